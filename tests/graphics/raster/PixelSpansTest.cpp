/*
 * Checks the pixel span routines in two ways: hand-worked single pixels fix the exact rounding,
 * and random data then holds the vector kernels to the scalar ones bit for bit. The blends share
 * one step, d + floor((s - d) × weight / 256), and differ in where the weight comes from and which
 * value alpha moves toward. Dividing by 256 rather than 255 is why full weight over 0 gives 254. A
 * last test covers the processor feature queries.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/raster/detail/CpuFeatures.h"
#include "graphics/raster/PixelSpans.h"

namespace {

uint32_t One(void (*span)(uint32_t*, int32_t, uint32_t), uint32_t pixel, uint32_t color) {
  span(&pixel, 1, color);
  return pixel;
}

TEST(PixelSpans, ColourSpansWorkedValues) {
  struct Case {
    uint32_t pixel, color, want;
  };
  // Alpha moves toward 255, not toward the colour's own alpha: 0x80FFFFFF over 0 gives 255 × 128 /
  // 256 = 127 in all four channels. Differences round down, so 129 toward 0 falls by 65, not 64.
  const Case blend[] = {
      {0xFF000000, 0xFFFF0000, 0xFFFE0000},  // opaque red over opaque black: 254
      {0x00000000, 0xFFFF0000, 0xFEFE0000},  // over transparent black: alpha 254 too
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // over 255 keeps 255
      {0x12345678, 0x00FFFFFF, 0x12345678},  // A = 0 leaves the pixel
      {0x00000000, 0x80FFFFFF, 0x7F7F7F7F},
      {0xFF808080, 0x80000000, 0xFF404040},  // floor of a negative difference
      {0xFF818181, 0x80000000, 0xFF404040},  // 129 + floor(-129 × 128 / 256) = 64
  };
  for (const auto& c : blend) EXPECT_EQ(One(BlendColorSpan, c.pixel, c.color), c.want);
  EXPECT_EQ(One(SetAlphaSpan, 0x12345678, 0x9A000000), 0x9A345678u);
  EXPECT_EQ(One(FillPixels, 0x12345678, 0x9A000001), 0x9A000001u);
  uint32_t p = 0x80FFFFFF;
  // Only the top byte of the colour matters: alpha becomes (0x80 × 0x80) >> 8 = 0x40 and the other
  // channels stay.
  ScaleAlpha(&p, 0x80000000, 1);
  EXPECT_EQ(p, 0x40FFFFFFu);
  ScaleAlpha(nullptr, 0x80000000, 5);
}

TEST(PixelSpans, PixelBlendsWorkedValues) {
  struct Case {
    uint32_t src, dst, want;
  };
  const Case over[] = {
      {0x00FFFFFF, 0x12345678, 0x12345678},  // source alpha 0: unchanged
      {0xFFFFFFFF, 0x00000000, 0xFEFEFEFE},  // d + floor(255 × 255 / 256)
      {0xFF000000, 0xFF808080, 0xFF000000},  // 128 + floor(-127.5) = 0
      {0x80FF0000, 0xFF000000, 0xBF7F0000},  // alpha moves toward the source's
  };
  for (const auto& c : over) {
    uint32_t d = c.dst;
    BlendPixelSpan(&c.src, &d, 1);
    EXPECT_EQ(d, c.want) << std::hex << c.src;
    d = c.dst;
    BlendPixelsScalar(&c.src, &d, 1);
    EXPECT_EQ(d, c.want) << std::hex << c.src;
    d = c.dst;
    BlendPixelSpanAlpha(&c.src, &d, 1, 256);  // 256 is the unfaded form
    EXPECT_EQ(d, c.want) << std::hex << c.src;
  }
  uint32_t white = 0xFFFFFFFF, d = 0xFF000000;
  // The fade scales the source alpha first: (255 × 255) >> 8 = 254, then 255 × 254 / 256 gives 253
  // = 0xFD.
  BlendPixelSpanAlpha(&white, &d, 1, 255);
  EXPECT_EQ(d, 0xFFFDFDFDu);
  d = 0xFF000000;
  BlendPixelSpanAlpha(&white, &d, 1, 0);
  EXPECT_EQ(d, 0xFF000000u);

  // Scalar faded forms: by the global alpha alone, or by (g × As) >> 8.
  uint32_t half = 0x00FFFFFF;
  d = 0x00000000;
  // The source's alpha of 0 neither stops the blend nor pulls the result down: 127 is what a full
  // source alpha would give.
  MixPixelsScalar(&half, &d, 1, 128);
  EXPECT_EQ(d, 0x7F7F7F7Fu);
  d = 0xFF000000;
  BlendPixelsScalarAlpha(&white, &d, 1, 255);
  EXPECT_EQ(d, 0xFFFDFDFDu);  // e = 254
  uint32_t src = 0x80FFFFFF;
  d = 0x00000000;
  BlendPixelsScalarAlpha(&src, &d, 1, 128);
  EXPECT_EQ(d, 0x203F3F3Fu);  // e = 64: alpha 128 × 64 / 256, colour 255 × 64 / 256
}

TEST(PixelSpans, CoverageWorkedValues) {
  uint8_t full = 255;
  uint32_t d = 0x00000000;
  BlendColorCoverageAlpha(&full, &d, 1, 0xFFFFFFFF);
  EXPECT_EQ(d, 0xFDFDFDFDu);  // e = 254: floor(255 × 254 / 256) = 253
  d = 0xFFFFFFFF;
  // Alpha aims at A | e instead of A, which keeps an opaque pixel opaque here. Aiming at 128 would
  // lower it to 255 + floor(-127 × 127 / 256) = 191.
  BlendColorCoverageAlpha(&full, &d, 1, 0x80000000);
  EXPECT_EQ(d, 0xFF808080u);  // e = 127, target alpha 128 | 127 = 255
  uint8_t none = 0;
  d = 0x12345678;
  BlendColorCoverageAlpha(&none, &d, 1, 0xFFFFFFFF);
  EXPECT_EQ(d, 0x12345678u);

  uint8_t half = 128;
  d = 0xFF000000;
  // The weight is the coverage alone; the colour's alpha is just a fourth channel to move toward,
  // so 255 drops to 255 + floor(-127.5) = 127.
  BlendColorCoverage(&half, &d, 1, 0x00FFFFFF);  // all four channels, toward alpha 0
  EXPECT_EQ(d, 0x7F7F7F7Fu);
  d = 0x10203040;
  BlendColorCoverage(&full, &d, 1, 0xFFFFFFFF);
  EXPECT_EQ(d, 0xFEFEFEFEu);  // 16 + floor(239 × 255 / 256) = 254, and alike
}

TEST(PixelSpans, EmptyAndNegativeCountsChangeNothing) {
  uint32_t pixels[3] = {1, 2, 3};
  uint8_t coverage[3] = {255, 255, 255};
  // Counts are signed: -1 taken as unsigned would mean over four billion pixels.
  for (int32_t count : {0, -1, -100}) {
    FillPixels(pixels, count, 0xFFFFFFFF);
    BlendColorSpan(pixels, count, 0xFFFFFFFF);
    SetAlphaSpan(pixels, count, 0xFFFFFFFF);
    CopyPixels(pixels + 1, pixels, count);
    BlendPixelSpan(pixels + 1, pixels, count);
    BlendPixelSpanAlpha(pixels + 1, pixels, count, 100);
    BlendColorCoverageAlpha(coverage, pixels, count, 0xFFFFFFFF);
    BlendColorCoverage(coverage, pixels, count, 0xFFFFFFFF);
    ScaleAlpha(pixels, 0, count);
  }
  EXPECT_EQ(pixels[0], 1u);
  EXPECT_EQ(pixels[1], 2u);
  EXPECT_EQ(pixels[2], 3u);
}

// Every vector form must give every pixel the scalar value, whatever the
// start alignment, the count (odd ones leave a tail) and the data.
TEST(PixelSpans, VectorFormsEqualScalarOnRandomData) {
  // The scalar kernels are the reference. A null table means the path cannot run on this
  // processor, so it must not be called.
  const PixelSpanKernels* scalar = SpanKernelsFor(SpanPath::kScalar);
  std::vector<SpanPath> paths = {SpanPath::kSse2};
  if (SpanKernelsFor(SpanPath::kAvx2) != nullptr)
    paths.push_back(SpanPath::kAvx2);
  else
    GTEST_LOG_(INFO) << "no AVX2 here: only the SSE2 form is compared";

  // The fixed seed makes a failure repeat with the same data.
  std::mt19937 rng(1234);
  auto random_pixel = [&]() {
    uint32_t v = rng();
    switch (rng() % 4) {  // favour the alpha extremes, where rounding bites
      case 0:
        return v | 0xFF000000u;
      case 1:
        return v & 0x00FFFFFFu;
      default:
        return v;
    }
  };
  // The furthest span ends at 7 + 70 = 77 of 86 pixels, so at least 9 stay behind it to catch
  // writes past the tail.
  constexpr int kMax = 70;
  alignas(64) uint32_t src[kMax + 16], base[kMax + 16], want[kMax + 16], got[kMax + 16];
  alignas(64) uint8_t coverage[kMax + 16];

  for (SpanPath path : paths) {
    const PixelSpanKernels* vec = SpanKernelsFor(path);
    // Eight pixels fill a 32-byte AVX2 register, so these offsets try each start position within
    // one.
    for (int offset = 0; offset < 8; ++offset) {
      for (int count = 0; count <= kMax; ++count) {
        for (int round = 0; round < 3; ++round) {
          for (auto& v : src) v = random_pixel();
          for (auto& v : base) v = random_pixel();
          for (auto& c : coverage) c = uint8_t(rng() % 3 == 0 ? (rng() % 2) * 255 : rng());
          const uint32_t color = random_pixel();
          const int32_t g = int32_t(rng() % 258);
          // This yields 0, 3, 6, 1, 4, 7, 2, 5; the two offsets agree only at 0 and 4.
          const int s_offset = (offset * 3) % 8;  // source and destination misaligned apart
          // Both forms start from fresh copies of base, so no kernel sees another's output. The
          // whole buffer is compared, including pixels before and after the span. A failed ASSERT
          // leaves only this lambda, and the next kernel is still checked.
          auto check = [&](const char* what, auto run_scalar, auto run_vector) {
            std::copy(base, base + kMax + 16, want);
            std::copy(base, base + kMax + 16, got);
            run_scalar();
            run_vector();
            for (int i = 0; i < kMax + 16; ++i)
              ASSERT_EQ(got[i], want[i]) << what << " path " << int(path) << " offset " << offset
                                         << " count " << count << " pixel " << i;
          };
          check(
              "blend_color", [&] { scalar->blend_color(want + offset, count, color); },
              [&] { vec->blend_color(got + offset, count, color); });
          check(
              "blend_pixels", [&] { scalar->blend_pixels(src + s_offset, want + offset, count); },
              [&] { vec->blend_pixels(src + s_offset, got + offset, count); });
          check(
              "blend_pixels_alpha",
              [&] { scalar->blend_pixels_alpha(src + s_offset, want + offset, count, g); },
              [&] { vec->blend_pixels_alpha(src + s_offset, got + offset, count, g); });
          check(
              "blend_coverage_alpha",
              [&] {
                scalar->blend_coverage_alpha(coverage + s_offset, want + offset, count, color);
              },
              [&] { vec->blend_coverage_alpha(coverage + s_offset, got + offset, count, color); });
          check(
              "blend_coverage",
              [&] { scalar->blend_coverage(coverage + s_offset, want + offset, count, color); },
              [&] { vec->blend_coverage(coverage + s_offset, got + offset, count, color); });
        }
      }
    }
  }
}

TEST(CpuFeatures, Answers) {
  EXPECT_FALSE(CpuHasFeature(24));
  EXPECT_FALSE(CpuHasFeature(26));
  EXPECT_FALSE(CpuHasFeature(38));
  EXPECT_FALSE(CpuHasFeature(-1));
  EXPECT_TRUE(CpuHasFeature(kCpuFeatureSse2));  // every x86-64 processor
  EXPECT_TRUE(CpuHasFeatureForward(kCpuFeatureSse));
  EXPECT_EQ(CpuVendor().Length(), 12);
  EXPECT_GT(CpuFamily(), 0);
  // AVX2 implies AVX, which implies the system saves the wide registers.
  if (CpuHasFeature(kCpuFeatureAvx2)) {
    EXPECT_TRUE(CpuHasFeature(kCpuFeatureAvx));
    // Bits 1 and 2 of XCR0 say that the system saves the SSE and AVX register state.
    EXPECT_EQ(ReadXcr0() & 0x6, 0x6u);
  }
  EXPECT_EQ(&EnsureCpuFeatures(), &EnsureCpuFeatures());
  // EnsureCpuFeatures() hands out one shared object, and a new detection must agree with it.
  EXPECT_EQ(DetectCpuFeatures().flags[0], EnsureCpuFeatures().flags[0]);
}

}  // namespace
