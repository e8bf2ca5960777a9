#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/raster/Blits.h"
#include "graphics/raster/Blur.h"
#include "graphics/raster/Gradients.h"
#include "graphics/raster/Grey.h"

namespace {

PBitmap Canvas(int w, int h, uint32_t fill = 0) {
  PBitmap b;
  b.Create(PRect(0, 0, float(w), float(h)), 4);
  FillPixels(b.Row32(0), w * h, fill);
  return b;
}

uint32_t Grey(uint32_t g, uint32_t a = 0xFF) {
  return (a << 24) | (g << 16) | (g << 8) | g;
}

TEST(FillGradient, VerticalExample) {
  PBitmap b = Canvas(10, 200);
  PRect r =
      FillGradient(b, PRect(0, 0, 10, 200), PPoint(0, 0), 0xFF000000, PPoint(0, 100), 0xFFFFFFFF);
  EXPECT_EQ(r, PRect(0, 0, 10, 200));
  // Step (255 << 16) / 100 truncated: row 50 gets 127, row 99 gets 252.
  struct Row {
    int y;
    uint32_t g;
  };
  const Row rows[] = {{0, 0}, {1, 2}, {50, 127}, {99, 252}, {100, 255}, {199, 255}};
  for (const auto& row : rows) {
    EXPECT_EQ(b.PixelAt(0, row.y), Grey(row.g)) << row.y;
    EXPECT_EQ(b.PixelAt(9, row.y), Grey(row.g)) << row.y;
  }
}

// A point that is no number (or points so far apart that the direction
// cannot be squared) draws nothing or a plain band: never a colour from an
// undefined conversion.
TEST(FillGradient, PointsThatAreNoNumbers) {
  const float nan = std::nanf("");
  const PPoint cases[][2] = {
      {PPoint(nan, 0), PPoint(5, 5)},       {PPoint(0, nan), PPoint(5, 5)},
      {PPoint(0, 0), PPoint(nan, 5)},       {PPoint(0, 0), PPoint(5, nan)},
      {PPoint(nan, nan), PPoint(nan, nan)},
  };
  for (const auto& points : cases) {
    PBitmap b = Canvas(8, 8, 0xFF123456);
    PRect r = FillGradient(b, PRect(0, 0, 8, 8), points[0], 0xFF000000, points[1], 0xFFFFFFFF);
    EXPECT_FALSE(r.IsValid());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(b.PixelAt(x, y), 0xFF123456u) << x << "," << y;
  }
  PBitmap far = Canvas(8, 8);
  FillGradient(far, PRect(0, 0, 8, 8), PPoint(-3e38f, -3e38f), 0xFF000000, PPoint(3e38f, 3e38f),
               0xFFFFFFFF);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t p = far.PixelAt(x, y);
      EXPECT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu || p == Grey((p >> 8) & 0xFF)) << p;
    }
}

TEST(FillGradient, PointsExchangedAndBands) {
  PBitmap b = Canvas(4, 60);
  // p2 above p1: the colour at p2 is still c2.
  FillGradient(b, PRect(0, 0, 4, 60), PPoint(1, 50), 0xFFFF0000, PPoint(1, 10), 0xFF0000FF);
  EXPECT_EQ(b.PixelAt(0, 0), 0xFF0000FFu);   // band above p2
  EXPECT_EQ(b.PixelAt(0, 10), 0xFF0000FFu);  // at p2
  EXPECT_EQ(b.PixelAt(0, 30), 0xFF7F007Fu);  // half way: 20 of 40 steps of ±(255 << 16) / 40
  EXPECT_EQ(b.PixelAt(0, 55), 0xFFFF0000u);

  // Clipped below the start: the accumulators start advanced.
  PBitmap c = Canvas(4, 60);
  c.bounds = PRect(0, 30, 4, 60);
  FillGradient(c, PRect(0, 0, 4, 60), PPoint(1, 50), 0xFFFF0000, PPoint(1, 10), 0xFF0000FF);
  EXPECT_EQ(c.PixelAt(0, 30), b.PixelAt(0, 30));
  EXPECT_EQ(c.PixelAt(0, 29), 0u);

  // Points half a pixel apart divide by 10 rather than by 0.
  PBitmap d = Canvas(2, 20);
  FillGradient(d, PRect(0, 0, 2, 20), PPoint(0, 10), 0xFF000000, PPoint(0, 10.5f), 0xFFFFFFFF);
  EXPECT_EQ(d.PixelAt(0, 5), 0xFF000000u);
  EXPECT_EQ(d.PixelAt(0, 15), 0xFFFFFFFFu);

  // Horizontal, translucent c1: every column is blended.
  PBitmap h = Canvas(5, 1, 0xFF000000);
  FillGradient(h, PRect(0, 0, 5, 1), PPoint(0, 0), 0x80FFFFFF, PPoint(4, 0), 0x80FFFFFF);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(h.PixelAt(x, 0), Grey(0x7F)) << x;
}

TEST(FillGradient, Diagonal) {
  PBitmap opaque = Canvas(10, 10);
  FillGradient(opaque, PRect(0, 0, 10, 10), PPoint(0, 0), 0xFF000000, PPoint(10, 10), 0x00FFFFFF);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(opaque.PixelAt(x, y) >> 24, 255u);
  EXPECT_EQ(opaque.PixelAt(9, 9), Grey(242));  // t = 0.95
  EXPECT_EQ(opaque.PixelAt(0, 9), opaque.PixelAt(9, 0));

  PBitmap blended = Canvas(10, 10, 0xFFFFFFFF);
  FillGradient(blended, PRect(0, 0, 10, 10), PPoint(0, 0), 0x80000000, PPoint(10, 10), 0xFFFFFFFF);
  // t = 0.05 gives 12; mixed half way into white: (255 × 128 + 12 × 128) >> 8.
  EXPECT_EQ(blended.PixelAt(0, 0), Grey(133));
}

TEST(GradientLine, OpaqueRamp) {
  PBitmap b = Canvas(12, 2);
  GradientLineHorizontal(b, 0, 10, 1, 0x00000000, 0x00FFFFFF);
  EXPECT_EQ(b.PixelAt(0, 1), Grey(0));
  EXPECT_EQ(b.PixelAt(5, 1), Grey(127));
  EXPECT_EQ(b.PixelAt(9, 1), Grey(229));
  EXPECT_EQ(b.PixelAt(10, 1), 0u);
  EXPECT_EQ(b.PixelAt(5, 0), 0u);
  PBitmap c = Canvas(12, 1);
  c.bounds = PRect(4, 0, 12, 1);
  GradientLineHorizontal(c, 0, 10, 0, 0xFF000000, 0xFFFFFFFF);
  EXPECT_EQ(c.PixelAt(4, 0), Grey(102));
  EXPECT_EQ(c.PixelAt(3, 0), 0u);
}

TEST(AlphaRamp, AcrossTheUnclippedWidth) {
  PBitmap b = Canvas(10, 2);
  b.bounds = PRect(5, 0, 10, 2);
  PRect r = FillRectAlphaRamp(b, PRect(0.4f, 0, 9.6f, 2), 0, 0x120000FF, 0x100, 0x1FF);
  EXPECT_EQ(r, PRect(5, 0, 10, 2));
  // Rounded to (0, 10): 25.5 a pixel from 0 to 255 (low bytes of the alphas).
  const uint32_t alphas[5] = {127, 153, 178, 204, 229};
  for (int x = 5; x < 10; ++x) EXPECT_EQ(b.PixelAt(x, 1), (alphas[x - 5] << 24) | 0xFF) << x;
  EXPECT_EQ(b.PixelAt(4, 1), 0u);

  PBitmap m = Canvas(4, 1, 0xFF000000);
  AlphaRampLine(m, 0, 4, 0, 0xFFFFFFFF, 0, 255, 1);
  // Mode 1: (ramp × c + p × (256 - ramp)) >> 8 per channel, alpha 255.
  const uint32_t greys[4] = {0, 62, 126, 190};  // ramp 0, 63, 127, 191
  for (int x = 0; x < 4; ++x) EXPECT_EQ(m.PixelAt(x, 0), Grey(greys[x])) << x;
}

TEST(FadeAlphaVertical, Factors) {
  PBitmap b = Canvas(3, 4, 0xFF102030);
  FadeAlphaVertical(b, PRect(0.6f, 0, 2.4f, 4), 255, 0);
  // Factor 255, 191, 127, 63 (step trunc(-255 × 65536 / 4)), alpha × f >> 8.
  const uint32_t alphas[4] = {254, 190, 126, 62};
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(b.PixelAt(1, y), (alphas[y] << 24) | 0x102030u) << y;
    EXPECT_EQ(b.PixelAt(0, y), 0xFF102030u);  // rounded to columns 1 and 2 only
  }
}

TEST(BlurRect, RadiusZeroAndTheWhiteDot) {
  PBitmap b = Canvas(12, 12, 0xFF000000);
  b.SetPixel(6, 5, 0xFFFFFFFF);
  BlurRect(b, PRect(0, 0, 12, 12), 0);
  EXPECT_EQ(b.PixelAt(6, 5), 0xFFFFFFFFu);
  EXPECT_EQ(b.PixelAt(5, 5), 0xFF000000u);

  BlurRect(b, PRect(0, 0, 12, 12), 1);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      bool block = (x == 5 || x == 6) && (y == 4 || y == 5);
      // The last row and column average a window of one sample, where
      // floor(sum / 2) × 2 drops the odd 255 of alpha to 254.
      uint32_t alpha = (x == 11 || y == 11) ? 254 : 255;
      EXPECT_EQ(b.PixelAt(x, y), Grey(block ? 63 : 0, alpha)) << x << "," << y;
    }
}

// An independent average of the same window: the sliding sums, their ends
// and the reciprocal rounding must agree with it.
uint32_t WindowAverage(const std::vector<uint32_t>& run, int i, int size) {
  const int n = int(run.size());
  const int h = std::min({size / 2, 127, n / 2});
  if (size <= 1 || h < 1) return run[i];
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) {
    uint32_t sum = 0, count = 0;
    for (int j = std::max(0, i - h + 1); j <= std::min(n - 1, i + h); ++j, ++count)
      sum += (run[j] >> (8 * k)) & 0xFF;
    out |= (((sum >> 1) * (65536 / count)) >> 15) << (8 * k);
  }
  return out;
}

TEST(BoxBlur, RowsMatchAWindowAverage) {
  std::mt19937 rng(7);
  for (int n : {1, 2, 3, 7, 40, 300}) {
    std::vector<uint32_t> run(n), out(n);
    for (auto& p : run) p = rng();
    for (int size : {0, 1, 2, 3, 4, 9, 64, 255, 600}) {
      BoxBlurRows(out.data(), n, run.data(), n, 1, n, size);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(out[i], WindowAverage(run, i, size))
            << "n " << n << " size " << size << " i " << i;
    }
  }
  // Columns walk the same way down a strided buffer.
  std::vector<uint32_t> column(9), grid(9 * 3), blurred(9 * 3);
  for (int y = 0; y < 9; ++y) column[y] = grid[y * 3 + 1] = rng();
  BoxBlurColumns(blurred.data(), 3, grid.data(), 3, 9, 3, 5);
  for (int y = 0; y < 9; ++y) EXPECT_EQ(blurred[y * 3 + 1], WindowAverage(column, y, 5));
}

// The window slides: each pass touches every pixel a bounded number of times,
// so the work is the same for a blur of 3 pixels and one of 250.
TEST(BoxBlur, WorkDoesNotGrowWithTheSize) {
  PBitmap b = Canvas(300, 200, 0xFF336699);
  const uint64_t pixels = 300 * 200;
  uint64_t counts[3];
  const int32_t radii[3] = {1, 40, 250};
  for (int k = 0; k < 3; ++k) {
    const uint64_t before = BoxBlurSampleCount();
    BlurRect(b, PRect(0, 0, 300, 200), radii[k]);
    counts[k] = BoxBlurSampleCount() - before;
    EXPECT_LE(counts[k], 4 * pixels) << radii[k];  // two passes, at most 2 per pixel each
    EXPECT_GE(counts[k], 2 * pixels) << radii[k];
  }
}

TEST(DrawBlurred, IntoAnotherBitmap) {
  PBitmap source = Canvas(10, 10, 0xFF000000);
  source.SetPixel(5, 5, 0xFFFFFFFF);
  PBitmap dest = Canvas(10, 10, 0xFF0000FF);
  DrawBlurred(dest, source, PRect(2, 2, 8, 8), 1);
  EXPECT_EQ(dest.PixelAt(4, 4), Grey(63));
  EXPECT_EQ(dest.PixelAt(5, 5), Grey(63));
  EXPECT_EQ(dest.PixelAt(2, 2), Grey(0));
  EXPECT_EQ(dest.PixelAt(1, 1), 0xFF0000FFu);  // outside the rectangle
  // Radius 0 blends the source in instead.
  PBitmap plain = Canvas(10, 10, 0xFF0000FF);
  DrawBlurred(plain, source, PRect(0, 0, 10, 10), 0);
  EXPECT_EQ(plain.PixelAt(0, 0), 0xFF000000u);
}

TEST(Grey, Weights) {
  struct Case {
    uint32_t in, grey;
  };
  const Case cases[] = {{0xFFFF0000, 75},  {0xFF00FF00, 151}, {0xFF0000FF, 27},
                        {0xFFFFFFFF, 255}, {0x00FFFFFF, 255}, {0x80000000, 0}};
  for (const auto& c : cases) {
    uint32_t p = c.in;
    GreySpan(&p, 1);
    EXPECT_EQ(p, Grey(c.grey)) << std::hex << c.in;
  }
  PBitmap b = Canvas(4, 4, 0x40FF0000);
  b.bounds = PRect(0, 0, 2, 4);
  EXPECT_EQ(GreyRect(b, PRect(1, 1, 4, 3)), PRect(1, 1, 2, 3));
  EXPECT_EQ(b.PixelAt(1, 1), Grey(75));
  EXPECT_EQ(b.PixelAt(2, 1), 0x40FF0000u);
  EXPECT_EQ(b.PixelAt(0, 1), 0x40FF0000u);
}

}  // namespace
