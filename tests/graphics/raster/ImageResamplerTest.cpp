/*
 * Tests the image resampler at two levels: the plan that describes its filter stages, and the
 * pixels it produces. The plan tests pass only sizes, a scale and a build mode, then inspect the
 * stages chosen for rows and columns. The pixel tests cover empty and refused input, gamma,
 * rounding, uniform images, agreement between modes and threads, and closeness to an external
 * scaler. Nearly all of them share one resampler that is set up on first use and afterwards only
 * read. The last test runs the convert program, which must be on the search path.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/raster/ImageResampler.h"

// POSIX leaves the declaration of environ to the program. It has to stand outside the unnamed
// namespace, where it would name a different variable with internal linkage.
extern char** environ;

namespace {

// Builds the resampler on the first call and hands out the same const object from then on.
// Initialisation of a local static is thread-safe, and the object is deliberately kept until the
// process ends, so no destruction order matters.
const ImageResampler& Shared() {
  static const ImageResampler* resampler = [] {
    auto* r = new ImageResampler;
    // EXPECT is needed here, since ASSERT returns without a value and cannot be used in a lambda
    // that returns a pointer.
    EXPECT_EQ(ResizerSetup(r, 8, 0, ResamplerParams()), kOk);
    return r;
  }();
  return *resampler;
}

// Describes a four-channel resize from sw × sh to nw × nh without touching pixels. A k of 0
// derives the scale from the sizes; other values fix it. The result is only meaningful if the
// expectation inside holds.
ResizePlan Plan(int32_t sw, int32_t sh, int32_t nw, int32_t nh, double k, int32_t mode) {
  ResamplerOptions options;
  options.build_mode = mode;
  ResizePlan plan;
  EXPECT_EQ(DescribeResize(Shared(), sw, sh, nw, nh, 4, k, &options, &plan), kOk);
  return plan;
}

// A deterministic busy image: smooth ramps plus a hash, so every channel and
// position differs.
std::vector<uint8_t> Pattern(int32_t w, int32_t h, int32_t channels) {
  std::vector<uint8_t> p(size_t(w) * size_t(h) * size_t(channels));
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++)
      for (int32_t c = 0; c < channels; c++) {
        uint32_t v = uint32_t(x * 7 + y * 13 + c * 50);
        // The shift keeps the top 5 bits of the product, so the hash disturbs only the low 5 bits
        // of the ramp, by a pattern that depends on the column. The cast below wraps modulo 256,
        // which adds sharp edges.
        v ^= (uint32_t(x) * 2654435761u) >> 27;
        p[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c)] = uint8_t(v);
      }
  return p;
}

TEST(ImageResamplerPlan, ReducingEnlargingAndFixedScales) {
  // 256² to 32² at mode 0: a 31-tap low-pass decimating by 4, the resizing
  // stage on the fixed bank, the correction filter last.
  const ResizePlan reduce = Plan(256, 256, 32, 32, 0, 0);
  // Rows and columns must get the same plan because the image is square in both sizes.
  for (const ResizePassInfo* pass : {&reduce.rows, &reduce.columns}) {
    EXPECT_DOUBLE_EQ(pass->scale, 8);
    // Reducing aligns the centres: (8 - 1) / 2 = 3.5. The last sample lies at 251.5, as far from
    // the last source pixel, 255, as the first lies from pixel 0.
    EXPECT_DOUBLE_EQ(pass->offset, 3.5);
    ASSERT_EQ(pass->stages.size(), 3u);
    EXPECT_EQ(pass->stages[0].kind, ResizeStageInfo::kDecimate);
    EXPECT_EQ(pass->stages[0].factor, 4);
    EXPECT_EQ(pass->stages[0].taps, 31);
    // The delay of a symmetric filter is its centre tap: (31 - 1) / 2 = 15.
    EXPECT_EQ(pass->stages[0].latency, 15);
    EXPECT_EQ(pass->stages[0].edge_pixels, 3);
    EXPECT_EQ(pass->stages[1].kind, ResizeStageInfo::kResize);
    EXPECT_TRUE(pass->stages[1].fixed_bank);
    EXPECT_EQ(pass->stages[1].fractions, 606);
    EXPECT_EQ(pass->stages[1].order, 0);
    EXPECT_EQ(pass->stages[1].output_length, 32);
    // Positions are counted in source pixels, although this stage reads an image already decimated
    // by 4.
    EXPECT_NEAR(pass->stages[1].first_position, 3.5, 1e-9);
    EXPECT_NEAR(pass->stages[1].last_position, 31 * 8 + 3.5, 1e-9);
    EXPECT_EQ(pass->stages[2].kind, ResizeStageInfo::kCorrection);
    EXPECT_EQ(pass->stages[2].factor, 1);
    EXPECT_EQ(pass->stages[2].edge_pixels, 0);
    EXPECT_EQ(pass->stages[2].output_buffer, 2);
  }

  // 2×2 to 4×4: the corners of the result lie on the corners of the source;
  // the correction filter comes first and keeps 3 edge pixels.
  const ResizePlan enlarge = Plan(2, 2, 4, 4, 0, 0);
  // Enlarging maps end to end: (2 - 1) / (4 - 1) = 1/3, so output 3 falls exactly on source pixel
  // 1.
  EXPECT_DOUBLE_EQ(enlarge.rows.scale, 1.0 / 3);
  EXPECT_DOUBLE_EQ(enlarge.rows.offset, 0);
  ASSERT_EQ(enlarge.rows.stages.size(), 3u);
  EXPECT_EQ(enlarge.rows.stages[0].kind, ResizeStageInfo::kCorrection);
  EXPECT_EQ(enlarge.rows.stages[0].edge_pixels, 3);
  EXPECT_EQ(enlarge.rows.stages[0].untrimmed_taps, 7);
  EXPECT_EQ(enlarge.rows.stages[1].kind, ResizeStageInfo::kUpsample);
  EXPECT_EQ(enlarge.rows.stages[1].factor, 2);
  EXPECT_EQ(enlarge.rows.stages[2].kind, ResizeStageInfo::kResize);
  EXPECT_TRUE(enlarge.rows.stages[2].fixed_bank);
  EXPECT_NEAR(enlarge.rows.stages[2].first_position, 0, 1e-9);
  EXPECT_NEAR(enlarge.rows.stages[2].last_position, 1, 1e-9);

  struct Case {
    double k;
    double scale, offset;
  };
  // A nonzero k overrides the ratio of the sizes, here 2 throughout. A positive factor above 1 is
  // centred with offset (k - 1) / 2, so 3 gives 1. A negative k uses its magnitude and starts at
  // offset 0, as does a positive factor below 1.
  const Case fixed[] = {{2, 2, 0.5}, {-2, 2, 0}, {0.5, 0.5, 0}, {-0.5, 0.5, 0}, {3, 3, 1}};
  for (const Case& c : fixed) {
    const ResizePlan plan = Plan(20, 20, 10, 10, c.k, 0);
    EXPECT_DOUBLE_EQ(plan.rows.scale, c.scale) << c.k;
    EXPECT_DOUBLE_EQ(plan.rows.offset, c.offset) << c.k;
    EXPECT_DOUBLE_EQ(plan.columns.scale, c.scale) << c.k;
    EXPECT_DOUBLE_EQ(plan.columns.offset, c.offset) << c.k;
  }
}

TEST(ImageResamplerPlan, BanksAndModes) {
  EXPECT_EQ(Shared().FixedBankFractions(), 606);
  EXPECT_EQ(Shared().FixedBankOrder(), 0);
  // Order 1 gets by with 11 fractions where order 0 needs 606. The shared bank was built for order
  // 0, which is why the stage below cannot use it.
  EXPECT_EQ(BankFractionCount(8, 0), 606);
  EXPECT_EQ(BankFractionCount(8, 1), 11);

  // Mode bit 2 forces order 1, and with it a bank of its own.
  const ResizePlan order1 = Plan(256, 256, 32, 32, 0, kResizeModeOrder1);
  const ResizeStageInfo& resize = order1.rows.stages[1];
  EXPECT_EQ(resize.kind, ResizeStageInfo::kResize);
  EXPECT_EQ(resize.order, 1);
  EXPECT_EQ(resize.fractions, 11);
  EXPECT_FALSE(resize.fixed_bank);

  // Mode bit 1 folds the low-pass into the bank: the resizing stage comes
  // first and its filters are longer than the bank's own taps.
  const ResizePlan combined = Plan(256, 256, 32, 32, 0, kResizeModeCombine);
  ASSERT_EQ(combined.rows.stages.size(), 2u);
  EXPECT_EQ(combined.rows.stages[0].kind, ResizeStageInfo::kResize);
  EXPECT_GT(combined.rows.stages[0].filter_size, combined.rows.stages[0].filter_length);
  EXPECT_EQ(combined.rows.stages[1].kind, ResizeStageInfo::kCorrection);

  // Decimation by more than 16 always takes a stage of its own; mode bit 4
  // adds stages while a factor of 2 or more remains.
  auto factors = [](const ResizePlan& plan) {
    std::vector<int32_t> f;
    for (const ResizeStageInfo& s : plan.rows.stages)
      if (s.kind == ResizeStageInfo::kDecimate) f.push_back(s.factor);
    return f;
  };
  // The total factor is 128. The stages take 16 × 4 = 64 and leave 2 for the resizing stage. That
  // remaining 2 is what makes the repeating mode add one more stage, whose own factor is 1. In the
  // last case 32 / 16 also leaves 2. Only the rows are looked at, since the height does not
  // change.
  EXPECT_EQ(factors(Plan(1024, 8, 8, 8, 0, 0)), (std::vector<int32_t>{16, 4}));
  EXPECT_EQ(factors(Plan(1024, 8, 8, 8, 0, kResizeModeRepeatDecimation)),
            (std::vector<int32_t>{16, 4, 1}));
  EXPECT_EQ(factors(Plan(256, 8, 8, 8, 0, 0)), (std::vector<int32_t>{16}));

  // Chosen automatically: every mode is costed and the cheapest taken.
  const ResizePlan automatic = Plan(256, 256, 32, 32, 0, kResizeModeAuto);
  EXPECT_EQ(automatic.rows.modes_costed, 4);
  // The choice is recomputed from the reported costs, so the test does not depend on which mode
  // wins.
  EXPECT_EQ(automatic.rows.mode,
            PickCheapestMode(automatic.rows.mode_costs, automatic.rows.modes_costed));
}

TEST(ImageResamplerPlan, CheapestModeTakesTheLowerOnATie) {
  struct Case {
    std::vector<int64_t> costs;
    int32_t mode;
  };
  // The mode is the index of the first smallest cost: in {9, 8, 3, 3} both 2 and 3 cost 3, and 2
  // is taken. The count is passed separately, so shorter lists work too.
  const Case cases[] = {
      {{5, 5, 5, 5}, 0}, {{9, 4, 4, 7}, 1}, {{9, 8, 3, 3}, 2}, {{1, 0}, 1}, {{2, 2}, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(PickCheapestMode(c.costs.data(), int32_t(c.costs.size())), c.mode);
}

TEST(ImageResamplerPlan, TrimmingAtTheThreshold) {
  struct Case {
    std::vector<double> taps;
    int32_t latency;
    size_t kept;
    int32_t new_latency;
  };
  // Small taps go in pairs, one from each end, so the filter stays symmetric about its centre.
  // Each pair lowers the latency by 1 and the length by 2: in the second case two pairs go, from 7
  // taps to 3 and from latency 3 to 1.
  const Case cases[] = {
      {{1e-6, 0.25, 0.5, 0.25, 1e-6}, 2, 3, 1},
      {{-2e-6, 3e-6, 0.25, 0.5, 0.25, 3e-6, -2e-6}, 3, 3, 1},
      {{1e-5, 0.25, 0.5, 0.25, 1e-5}, 2, 5, 2},  // not below the threshold
      {{0, 0, 1, 0, 0}, 2, 1, 0},
      {{0, 0, 0}, 1, 1, 0},  // never past the centre
  };
  for (const Case& c : cases) {
    // TrimTaps shortens the vector in place, so it works on a copy of the const case.
    std::vector<double> taps = c.taps;
    EXPECT_EQ(TrimTaps(&taps, c.latency), c.new_latency);
    EXPECT_EQ(taps.size(), c.kept);
  }
  // Designed filters report their counts before and after.
  const ResizePlan plan = Plan(2, 2, 4, 4, 0, 0);
  EXPECT_EQ(plan.rows.stages[1].untrimmed_taps, 7);
  EXPECT_LE(plan.rows.stages[1].taps, plan.rows.stages[1].untrimmed_taps);
}

TEST(ImageResampler, EmptySizes) {
  std::vector<uint8_t> source = Pattern(4, 4, 3);
  // A source width or height of 0 clears every destination byte.
  for (const auto& size : {std::pair{0, 4}, std::pair{4, 0}}) {
    // The filler 0xab differs from 0, so a byte that was not cleared is noticed. The buffer is 5 ×
    // 3 pixels of 3 channels.
    std::vector<uint8_t> destination(5 * 3 * 3, 0xab);
    EXPECT_EQ(ResizeImage(Shared(), source.data(), size.first, size.second, 0, destination.data(),
                          5, 3, 3, 0),
              kOk);
    EXPECT_EQ(destination, std::vector<uint8_t>(destination.size(), 0));
  }
  // A new width or height of 0 writes nothing.
  std::vector<uint8_t> untouched(16, 0xab);
  // Nothing to write counts as success, not as an error, and the filler must survive.
  EXPECT_EQ(ResizeImage(Shared(), source.data(), 4, 4, 0, untouched.data(), 0, 4, 3, 0), kOk);
  EXPECT_EQ(ResizeImage(Shared(), source.data(), 4, 4, 0, untouched.data(), 4, 0, 3, 0), kOk);
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xab));
}

TEST(ImageResampler, RefusalsLeaveAClearedDestination) {
  std::vector<uint8_t> source = Pattern(64, 64, 4);
  struct Case {
    int32_t sw, sh, row_bytes, nw, nh, channels;
    double k;
    int64_t limit;
    status_t status;
  };
  // A row_bytes of 0 means tightly packed rows. A limit of 0 does not mean unlimited: the first
  // case passes 0 and is still refused, as its intermediate image would take 3.2 × 10⁹ bytes. A k
  // that is no number, or finite but absurdly large, is a bad argument.
  const Case cases[] = {
      // The intermediate image alone is 2 × 10⁸ × 4 floats: refused before
      // a byte of the (short) source is read.
      {1, 100000000, 0, 2, 2, 4, 0, 0, kResizeNoMemory},
      {64, 64, 0, 32, 32, 4, 0, 1000, kResizeNoMemory},  // the caller's limit
      {64, 64, 10, 8, 8, 4, 0, 0, kBadArgument},         // rows shorter than a width
      {64, 64, 0, 8, 8, 4, NAN, 0, kBadArgument},
      {64, 64, 0, 8, 8, 4, 1e300, 0, kBadArgument},
  };
  for (const Case& c : cases) {
    ResamplerOptions options;
    options.memory_limit = c.limit;
    std::vector<uint8_t> destination(size_t(c.nw) * size_t(c.nh) * size_t(c.channels), 0xab);
    EXPECT_EQ(ResizeImage(Shared(), source.data(), c.sw, c.sh, c.row_bytes, destination.data(),
                          c.nw, c.nh, c.channels, c.k, &options),
              c.status)
        << c.sw << "x" << c.sh;
    // A caller that ignores the status still gets defined pixels, because the destination size is
    // known in these cases.
    EXPECT_EQ(destination, std::vector<uint8_t>(destination.size(), 0)) << c.sw << "x" << c.sh;
  }
  // Five channels are no image: the destination size is unknown, so it is
  // left alone.
  std::vector<uint8_t> destination(64, 0xab);
  EXPECT_EQ(ResizeImage(Shared(), source.data(), 4, 4, 0, destination.data(), 2, 2, 5, 0),
            kBadArgument);
  // An object that never went through ResizerSetup is refused rather than used, and a setup with
  // depth 0 is refused as well.
  ImageResampler not_set_up;
  EXPECT_EQ(ResizeImage(not_set_up, source.data(), 4, 4, 0, destination.data(), 2, 2, 4, 0),
            kBadArgument);
  EXPECT_EQ(ResizerSetup(&not_set_up, 0, 0, ResamplerParams()), kBadArgument);
}

// The sRGB transfer curves in double precision, as the yardstick for the float approximations.
// Both take values from 0 to 1. Their linear pieces meet at matching points: 0.04045 / 12.92 is
// about 0.0031308.
double ExactSrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double ExactLinearToSrgb(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

TEST(ImageResampler, SrgbApproximations) {
  for (int b = 0; b < 256; b++) {
    const float v = float(b) / 255.0f;
    // The tolerance is a hundredth of one 8-bit step. The line after it asks more of the pair:
    // each of the 256 codes must survive the trip to linear light and back unchanged.
    EXPECT_NEAR(SrgbToLinear(v), ExactSrgbToLinear(v), 0.01 / 255) << b;
    EXPECT_EQ(StoreSample(255.0f * LinearToSrgb(SrgbToLinear(v)), 8), b);
  }
  for (int i = 0; i <= 10000; i++) {
    const double v = i / 10000.0;
    // The exact curve gets the same float-rounded input, so only the error of the approximation is
    // measured and not that of rounding v.
    EXPECT_NEAR(LinearToSrgb(float(v)), ExactLinearToSrgb(float(v)), 0.01 / 255) << v;
  }

  // Alternate black and white columns reduced by 8: their plain average, or
  // in linear light the sRGB value of half the light. The outer pixels see
  // the repeated edge columns (one black, one white) and are left out.
  std::vector<uint8_t> stripes(128 * 4);
  // The width is even, so the parity of the byte index equals the parity of the column in each
  // row.
  for (size_t i = 0; i < stripes.size(); i++) stripes[i] = (i % 2) ? 255 : 0;
  for (bool linear : {false, true}) {
    ResamplerOptions options;
    options.linear_light = linear;
    std::vector<uint8_t> out(16 * 1);
    ASSERT_EQ(ResizeImage(Shared(), stripes.data(), 128, 4, 0, out.data(), 16, 1, 1, 0, &options),
              kOk);
    // The plain average is 127.5. Half the light is 1.055 × 0.5^(1 / 2.4) - 0.055 = 0.735, which
    // is about 187.5 on the 8-bit scale.
    const int expected = linear ? 188 : 128;
    for (size_t i = 3; i + 3 < out.size(); i++) EXPECT_NEAR(out[i], expected, 1) << linear;
  }
}

TEST(ImageResampler, StoringRoundsHalfAwayAndClamps) {
  struct Case {
    float value;
    int32_t depth;
    int expected;
  };
  // Depth d leaves 2^d - 1 steps of T = 255 / (2^d - 1). The value is divided by T, rounded and
  // scaled back: at depth 3, 200 / 36.43 = 5.49 rounds to 5, and 5 × 36.43 gives 182. At depth 8 a
  // value of -0.5 rounds away to -1 and is then clamped to 0.
  const Case cases[] = {
      {0.5f, 8, 1},     {1.5f, 8, 2},  {2.49f, 8, 2}, {-0.5f, 8, 0}, {-30, 8, 0},
      {254.5f, 8, 255}, {300, 8, 255}, {NAN, 8, 0},   {100, 1, 0},   {128, 1, 255},  // T = 255
      {25, 4, 17},      {26, 4, 34},   {255, 4, 255},                                // T = 17
      {200, 3, 182},    {240, 3, 255},                                               // T = 255 / 7
  };
  for (const Case& c : cases)
    EXPECT_EQ(StoreSample(c.value, c.depth), c.expected) << c.value << " at " << c.depth;

  // A result depth of 1 leaves only black and white.
  ImageResampler one_bit;
  ASSERT_EQ(ResizerSetup(&one_bit, 1, 8, ResamplerParams()), kOk);
  std::vector<uint8_t> source = Pattern(16, 16, 1), out(5 * 7);
  ASSERT_EQ(ResizeImage(one_bit, source.data(), 16, 16, 0, out.data(), 5, 7, 1, 0), kOk);
  for (uint8_t v : out) EXPECT_TRUE(v == 0 || v == 255) << int(v);
}

TEST(ImageResampler, UniformImagesStayUniform) {
  // Includes 0 and 255, the ends of the range, where a filter whose gain is not 1 would be partly
  // hidden by clamping; 17 and 200 show it in both directions.
  const uint8_t colour[4] = {17, 200, 255, 0};
  struct Size {
    int32_t sw, sh, nw, nh;
  };
  // Covers enlarging, reducing, both at once on different axes, equal sizes, and single pixels as
  // source or result, where the filters see almost nothing but repeated edges.
  const Size sizes[] = {{7, 5, 13, 11},   {13, 11, 5, 3},  {1, 1, 3, 3},
                        {9, 9, 9, 9},     {33, 17, 4, 30}, {3, 100, 7, 1},
                        {64, 64, 31, 31}, {5, 5, 1, 1},    {101, 3, 250, 2}};
  // Every build mode: combined banks, order 1 and repeated decimation each
  // have their own path through the chain.
  for (int32_t mode = kResizeModeAuto; mode <= 7; mode++) {
    ResamplerOptions options;
    options.build_mode = mode;
    for (int32_t channels = 1; channels <= 4; channels++) {
      for (const Size& s : sizes) {
        std::vector<uint8_t> source(size_t(s.sw) * size_t(s.sh) * size_t(channels));
        // Rows are packed, so the byte index modulo the channel count is the channel. A mix-up
        // between channels would show as a wrong colour.
        for (size_t i = 0; i < source.size(); i++) source[i] = colour[i % size_t(channels)];
        std::vector<uint8_t> out(size_t(s.nw) * size_t(s.nh) * size_t(channels));
        ASSERT_EQ(ResizeImage(Shared(), source.data(), s.sw, s.sh, 0, out.data(), s.nw, s.nh,
                              channels, 0, &options),
                  kOk);
        for (size_t i = 0; i < out.size(); i++)
          ASSERT_NEAR(out[i], colour[i % size_t(channels)], 1)
              << "mode " << mode << ", " << channels << " channels " << s.sw << "x" << s.sh
              << " to " << s.nw << "x" << s.nh << " at " << i;
      }
    }
  }
}

// Declared ahead of its definition further down, because the next test already needs it.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The build modes are ways to compute the same filtering: on a smooth picture
// they agree closely, enlarging and reducing, so none is shifted or scaled.
TEST(ImageResampler, BuildModesAgree) {
  const int32_t sw = 200, sh = 150;
  std::vector<uint8_t> source(size_t(sw) * sh * 3);
  for (int32_t y = 0; y < sh; y++)
    for (int32_t x = 0; x < sw; x++)
      for (int32_t c = 0; c < 3; c++)
        source[(size_t(y) * sw + size_t(x)) * 3 + size_t(c)] =
            uint8_t(127.5 + 60 * std::sin(x * 0.09 + c) * std::cos(y * 0.07) +
                    60 * std::sin(x * 0.031 - y * 0.05));
  // One strong reduction, one enlargement and one mild reduction, since the modes build different
  // stages for each. The source stays within 127.5 ± 120, so the cast to bytes never wraps and the
  // picture stays smooth.
  for (const auto& size : {std::pair{37, 29}, std::pair{331, 247}, std::pair{150, 112}}) {
    std::vector<uint8_t> reference(size_t(size.first) * size_t(size.second) * 3);
    ResamplerOptions options;
    options.build_mode = 0;
    ASSERT_EQ(ResizeImage(Shared(), source.data(), sw, sh, 0, reference.data(), size.first,
                          size.second, 3, 0, &options),
              kOk);
    // The modes are combinations of the bits 1, 2 and 4, so 1 to 7 are all that differ from the
    // reference mode 0.
    for (int32_t mode = 1; mode <= 7; mode++) {
      options.build_mode = mode;
      std::vector<uint8_t> out(reference.size());
      ASSERT_EQ(ResizeImage(Shared(), source.data(), sw, sh, 0, out.data(), size.first, size.second,
                            3, 0, &options),
                kOk);
      // 40 dB is a mean squared error of 65025 / 10⁴ = 6.5, or about 2.5 levels. A shift of the
      // picture by a noticeable part of a pixel would cost more than that.
      EXPECT_GE(Psnr(out, reference), 40.0) << "mode " << mode << " to " << size.first;
    }
  }
}

TEST(ImageResampler, SameResultForAnyWorkloadCountAndSharedUse) {
  const int32_t sw = 301, sh = 203, nw = 77, nh = 151;
  std::vector<uint8_t> source = Pattern(sw, sh, 4);
  std::vector<uint8_t> reference(size_t(nw) * nh * 4);
  ASSERT_EQ(ResizeImage(Shared(), source.data(), sw, sh, 0, reference.data(), nw, nh, 4, 0), kOk);
  for (int32_t workloads : {1, 2, 4}) {
    // The pool is passed by pointer, so it is declared outside the options and lives until the
    // call has returned.
    ThreadedResamplerPool pool(workloads);
    ResamplerOptions options;
    options.pool = &pool;
    std::vector<uint8_t> out(reference.size());
    ASSERT_EQ(ResizeImage(Shared(), source.data(), sw, sh, 0, out.data(), nw, nh, 4, 0, &options),
              kOk);
    // Compared byte for byte: dividing the work must not change the order or rounding of any sum.
    EXPECT_EQ(out, reference) << workloads;
  }
  // Four plain threads use the one resampler at the same time, each writing to its own vector. The
  // outer vector must not grow while they run, as the lambdas refer to its elements.
  std::vector<std::vector<uint8_t>> outs(4, std::vector<uint8_t>(reference.size()));
  std::vector<std::thread> threads;
  for (auto& out : outs)
    threads.emplace_back(
        [&] { ResizeImage(Shared(), source.data(), sw, sh, 0, out.data(), nw, nh, 4, 0); });
  for (std::thread& t : threads) t.join();
  for (const auto& out : outs) EXPECT_EQ(out, reference);
}

// ---------------------------------------------------------------------------
// Against the reference scaler.

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Reads a binary PPM with 8-bit channels. Returns false for a file that is absent, of another kind
// or cut short; the image may then be partly filled.
bool ReadPpm(const std::string& path, Image* image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> image->width >> image->height >> max;
  if (magic != "P6" || max != 255 || image->width <= 0 || image->height <= 0) return false;
  // Exactly one white-space byte separates the header from the pixels. Skipping more could swallow
  // pixel bytes that happen to have the value of a space or newline.
  in.get();
  image->rgb.resize(size_t(image->width) * size_t(image->height) * 3);
  in.read(reinterpret_cast<char*>(image->rgb.data()), std::streamsize(image->rgb.size()));
  return bool(in);
}

// Runs a program found through the search path and waits for it. No shell is involved, so
// arguments need no quoting. Returns the exit code, or -1 if it could not be started or awaited or
// was ended by a signal. The list must hold at least the program name.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from the strings in args, which outlive the child's start. The array must
  // end with a null pointer.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Peak signal-to-noise ratio in decibels: a mean squared error of 1 gives about 48.1. Equal images
// would give infinity, so 99 is returned instead. The vectors must be non-empty and of equal
// length.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(ImageResamplerQuality, CloseToTheReferenceScaler) {
  struct Case {
    int32_t sw, sh, nw, nh;
  };
  // The second case shrinks by the same factor as a 4000x3000 photo to a
  // 256x192 thumbnail, on a quarter of the pixels.
  const Case cases[] = {{1024, 768, 100, 75}, {2000, 1500, 128, 96}};
  // The process number keeps test runs that overlap from sharing files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("resampler_quality_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.sw) + "x" + std::to_string(c.sh);
    const std::string target = std::to_string(c.nw) + "x" + std::to_string(c.nh);
    const std::string fixture = (dir / (size + ".ppm")).string();
    const std::string reference = (dir / (target + ".ppm")).string();
    // The fixed seed makes the generated picture repeatable, so the measured quality does not vary
    // by chance between runs.
    ASSERT_EQ(
        RunProgram({"convert", "-seed", "7", "-size", size, "plasma:", "-depth", "8", fixture}), 0);
    ASSERT_EQ(RunProgram({"convert", fixture, "-resize", target, "-depth", "8", reference}), 0);
    Image source, expected;
    ASSERT_TRUE(ReadPpm(fixture, &source));
    ASSERT_TRUE(ReadPpm(reference, &expected));
    ASSERT_EQ(expected.width, c.nw);
    ASSERT_EQ(expected.height, c.nh);
    std::vector<uint8_t> out(size_t(c.nw) * size_t(c.nh) * 3);
    ASSERT_EQ(ResizeImage(Shared(), source.rgb.data(), c.sw, c.sh, 0, out.data(), c.nw, c.nh, 3, 0),
              kOk);
    // 35 dB allows a mean squared error of about 20.6, or 4.5 levels: the filters differ from
    // those of convert, so closeness is asked for and not equality.
    EXPECT_GE(Psnr(out, expected.rgb), 35.0) << size << " to " << target;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
