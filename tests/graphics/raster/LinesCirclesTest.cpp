#include <gtest/gtest.h>

#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/Circles.h"
#include "graphics/raster/Gradients.h"
#include "graphics/raster/Lines.h"

namespace {

PBitmap Canvas(int w, int h, uint32_t fill = 0) {
  PBitmap b;
  b.Create(PRect(0, 0, float(w), float(h)), 4);
  FillPixels(b.Row32(0), w * h, fill);
  return b;
}

bool SamePixels(const PBitmap& a, const PBitmap& b) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.PixelAt(x, y) != b.PixelAt(x, y)) return false;
  return true;
}

int CountChanged(const PBitmap& b, uint32_t background) {
  int n = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) n += b.PixelAt(x, y) != background;
  return n;
}

TEST(DrawLine, ShortColumnSplitsThePixel) {
  PBitmap b = Canvas(20, 12);
  DrawLine(b, 10, 5.25f, 11, 5.75f, 0xFF00FF00, 1, kFillCopy);
  EXPECT_EQ(b.PixelAt(10, 5), 0x7F00FF00u);  // alpha 127
  EXPECT_EQ(b.PixelAt(10, 6), 0x8000FF00u);  // alpha 128
  EXPECT_EQ(CountChanged(b, 0), 2);

  PBitmap w3 = Canvas(20, 12);
  DrawLine(w3, 10, 5.25f, 11, 5.75f, 0xFF00FF00, 3, kFillCopy);
  EXPECT_EQ(w3.PixelAt(10, 3) >> 24, 127u);  // row C - (w - 1)
  EXPECT_EQ(w3.PixelAt(10, 4) >> 24, 255u);
  EXPECT_EQ(w3.PixelAt(10, 5) >> 24, 255u);
  EXPECT_EQ(w3.PixelAt(10, 6) >> 24, 128u);
  EXPECT_EQ(CountChanged(w3, 0), 4);
}

TEST(DrawLine, WidthsAcross) {
  // A horizontal line at y = 10.5 sits on pixel row 10 with f = 0.5.
  struct Case {
    int width;
    int first_row, last_row;  // rows touched in the middle of the line
  };
  const Case cases[] = {{1, 10, 11}, {2, 9, 11}, {3, 9, 12}, {4, 8, 12}, {5, 8, 13}};
  for (const auto& c : cases) {
    PBitmap b = Canvas(30, 24);
    DrawLine(b, 3, 10.5f, 25, 10.5f, 0xFFFFFFFF, c.width, kFillCopy);
    for (int y = 0; y < 24; ++y) {
      bool touched = y >= c.first_row && y <= c.last_row;
      EXPECT_EQ(b.PixelAt(15, y) != 0, touched) << "width " << c.width << " row " << y;
    }
    // Core rows are opaque; the edges take (1 - f) and f of 255.
    if (c.width >= 2) {
      EXPECT_EQ(b.PixelAt(15, c.first_row + 1) >> 24, 255u);
    }
    EXPECT_EQ(b.PixelAt(15, c.first_row) >> 24, 127u) << c.width;
    EXPECT_EQ(b.PixelAt(15, c.last_row) >> 24, 127u) << c.width;
  }
  PBitmap five = Canvas(40, 40), eight = Canvas(40, 40);
  DrawLine(five, 2, 3, 35, 21.3f, 0xFFFF0000, 5, kFillBlend);
  DrawLine(eight, 2, 3, 35, 21.3f, 0xFFFF0000, 8, kFillBlend);
  EXPECT_TRUE(SamePixels(five, eight));
  EXPECT_GT(CountChanged(five, 0), 33 * 5);
}

TEST(DrawLine, NothingForDegenerateLines) {
  PBitmap b = Canvas(10, 10);
  DrawLine(b, 3, 3, 3, 3, 0xFFFFFFFF, 1, kFillCopy);
  DrawLine(b, NAN, 3, 5, 5, 0xFFFFFFFF, 3, kFillCopy);
  DrawLine(b, 1, 1, 8, NAN, 0xFFFFFFFF, 1, kFillCopy);
  DrawLine(b, 20, 1, 30, 8, 0xFFFFFFFF, 1, kFillCopy);  // outside the bounds
  DrawLineWu(b, NAN, 0, 1, 1, 0xFFFFFFFF, kFillCopy);
  EXPECT_EQ(CountChanged(b, 0), 0);
}

TEST(DrawLine, ClippedToBounds) {
  PBitmap b = Canvas(20, 20);
  b.bounds = PRect(5, 5, 15, 15);
  DrawLine(b, -100, -100, 200, 200, 0xFFFFFFFF, 5, kFillCopy);
  DrawLineWu(b, 0, 19, 19, 0, 0xFFFFFFFF, kFillCopy);
  int inside = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      bool in = x >= 5 && x < 15 && y >= 5 && y < 15;
      if (!in) {
        EXPECT_EQ(b.PixelAt(x, y), 0u) << x << "," << y;
      }
      inside += in && b.PixelAt(x, y) != 0;
    }
  EXPECT_GT(inside, 50);
}

TEST(DrawLine, FarEndpointsStillDrawTheVisiblePart) {
  PBitmap b = Canvas(16, 8);
  DrawLine(b, -1e30f, 5.5f, 1e30f, 5.5f, 0xFFFFFFFF, 1, kFillCopy);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(b.PixelAt(x, 5), 0x7FFFFFFFu) << x;  // f = 0.5 splits the pixel
    EXPECT_EQ(b.PixelAt(x, 6), 0x7FFFFFFFu) << x;
  }
  PBitmap c = Canvas(16, 8);
  DrawLine(c, -INFINITY, 2, 5, 2, 0xFFFFFFFF, 3, kFillCopy);
  FillShadedCircle(c, 1e30f, -1e30f, 5, 0xFFFFFFFF, true);
  FillGradient(c, PRect(0, 0, 16, 8), PPoint(0, -1e30f), 0xFF000000, PPoint(0, 1e30f), 0xFFFFFFFF);
  EXPECT_EQ(c.PixelAt(3, 3), 0xFF000000u);  // the ramp cannot move over 2e30 pixels
}

TEST(DrawLine, SteepLinesMirrorFlatOnes) {
  PBitmap flat = Canvas(30, 30), steep = Canvas(30, 30);
  DrawLine(flat, 2.3f, 4.6f, 27.1f, 12.2f, 0xFFFFFFFF, 3, kFillCopy);
  DrawLine(steep, 4.6f, 2.3f, 12.2f, 27.1f, 0xFFFFFFFF, 3, kFillCopy);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(flat.PixelAt(x, y), steep.PixelAt(y, x));
}

TEST(PixelPairs, SplitAcrossRowsAndColumns) {
  PBitmap b = Canvas(8, 8);
  BlendPixelPairVertical(b, 2, 3.0f, kFillCopy, 0xFFFFFFFF);
  EXPECT_EQ(b.PixelAt(2, 3), 0xFFFFFFFFu);
  EXPECT_EQ(b.PixelAt(2, 4), 0x00FFFFFFu);
  BlendPixelPairHorizontal(b, 4.25f, 6, kFillCopy, 0xFF0000FF);
  EXPECT_EQ(b.PixelAt(4, 6), 0xC00000FFu);  // 255 - trunc(0.25 × 255) = 192
  EXPECT_EQ(b.PixelAt(5, 6), 0x3F0000FFu);
  BlendPixelPairVertical(b, 7, 7.5f, kFillCopy, 0xFFFFFFFF);  // second row outside
  EXPECT_EQ(b.PixelAt(7, 7), 0x80FFFFFFu);
}

TEST(ClipSegment, Cases) {
  struct Case {
    PPoint a, b;
    bool visible;
    PPoint ca, cb;
  };
  const PRect r(0, 0, 9, 9);
  const Case cases[] = {
      {{-10, 5}, {10, 5}, true, {0, 5}, {9, 5}},
      {{5, -3}, {5, 4}, true, {5, 0}, {5, 4}},
      {{2, 2}, {6, 7}, true, {2, 2}, {6, 7}},
      {{4, 4}, {14, 9}, true, {4, 4}, {9, 6.5f}},
      {{-5, 0}, {5, 10}, true, {0, 5}, {4, 9}},
      {{-5, 0}, {0, -5}, false, {}, {}},
      {{3, 12}, {8, 12}, false, {}, {}},
      {{9, 9}, {9, 9}, true, {9, 9}, {9, 9}},  // a point on the edge counts
  };
  for (const auto& c : cases) {
    PPoint a = c.a, b = c.b;
    ASSERT_EQ(ClipSegment(r, &a, &b), c.visible) << c.a.x << "," << c.a.y;
    if (!c.visible) continue;
    EXPECT_NEAR(a.x, c.ca.x, 1e-4);
    EXPECT_NEAR(a.y, c.ca.y, 1e-4);
    EXPECT_NEAR(b.x, c.cb.x, 1e-4);
    EXPECT_NEAR(b.y, c.cb.y, 1e-4);
  }
}

TEST(DrawLineBresenham, PixelsAndClip) {
  PBitmap b = Canvas(10, 10);
  EXPECT_TRUE(DrawLineBresenham(b, PRect(0, 0, 10, 10), PPoint(-5, 2), PPoint(20, 2), kFillCopy,
                                0xFFFFFFFF));
  for (int x = 0; x < 10; ++x) EXPECT_EQ(b.PixelAt(x, 2), 0xFFFFFFFFu) << x;
  EXPECT_EQ(CountChanged(b, 0), 10);

  PBitmap d = Canvas(10, 10);
  EXPECT_TRUE(DrawLineBresenham(d, PRect(0, 0, 10, 10), PPoint(1, 1), PPoint(7, 7), kFillBlend,
                                0x80FFFFFF));
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(d.PixelAt(k, k), 0x007F7F7Fu) << k;  // BlendColors
  EXPECT_EQ(CountChanged(d, 0), 7);

  PBitmap s = Canvas(20, 20);
  EXPECT_TRUE(DrawLineBresenham(s, PRect(0, 0, 20, 20), PPoint(2, 1), PPoint(5, 16), kFillCopy,
                                0xFFFFFFFF));
  for (int y = 1; y <= 16; ++y) {  // one pixel a row on a steep line
    int n = 0;
    for (int x = 0; x < 20; ++x) n += s.PixelAt(x, y) != 0;
    EXPECT_EQ(n, 1) << y;
  }
  EXPECT_FALSE(
      DrawLineBresenham(s, PRect(0, 0, 5, 5), PPoint(8, 8), PPoint(12, 9), kFillCopy, 0xFFFFFFFF));
}

TEST(FillCircle, SolidCopy) {
  PBitmap b = Canvas(12, 12, 0xFF123456);
  FillCircle(b, true, 5, 5, 4, -1, 0xFF00FF00, kFillCopy, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(b.PixelAt(0, 0), 0u);  // box corner: outside, cleared
  EXPECT_EQ(b.PixelAt(9, 9), 0u);
  EXPECT_EQ(b.PixelAt(5, 5), 0xFF00FF00u);
  EXPECT_EQ(b.PixelAt(10, 5), 0xFF123456u);  // beyond the box
  // An edge pixel: centre (9.5, 5.5), d = 4.53: coverage trunc((4.5 - d) × 255) < 0 → outside.
  EXPECT_EQ(b.PixelAt(9, 5), 0u);
  EXPECT_EQ(b.PixelAt(7, 5) >> 24, 255u);  // d = 2.55: fully inside
  EXPECT_EQ(b.PixelAt(8, 5) >> 24, 245u);  // d = 3.54: trunc((4.5 - d) × 255)
  const uint32_t edge = b.PixelAt(8, 8);   // d = 4.95 > 4.5: outside
  EXPECT_EQ(edge, 0u);
  const uint32_t partial = b.PixelAt(8, 7);  // d = 4.30: trunc(0.20 × 255)
  EXPECT_EQ(partial >> 24, uint32_t((4.5f - std::hypot(3.5f, 2.5f)) * 255.0f));
}

TEST(FillCircle, AlphaModesCutTheBox) {
  PBitmap b = Canvas(12, 12, 0xFF336699);
  FillCircle(b, true, 5, 5, 4, -1, 0, kFillSetAlpha, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(b.PixelAt(5, 5), 0xFF336699u);
  EXPECT_EQ(b.PixelAt(0, 0), 0x00336699u);
  EXPECT_EQ(b.PixelAt(11, 11), 0xFF336699u);  // beyond the box

  PBitmap blend = Canvas(12, 12, 0xFF000000);
  FillCircle(blend, true, 5, 5, 4, -1, 0x80FFFFFF, kFillBlend, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(blend.PixelAt(5, 5), 0xFF7F7F7Fu);
  EXPECT_EQ(blend.PixelAt(0, 0), 0xFF000000u);  // outside: untouched in mode 1
}

TEST(FillCircle, RingWithGradient) {
  PBitmap b = Canvas(30, 30);
  FillCircle(b, true, 15, 15, 12, 4, 0, kFillCopy, kGradientDiagonal, 5, 0x60FF0000, 45, 0xFF0000FF,
             true);
  // (15, 4): centre d = 10.5, well inside the band: fully covered.
  const uint32_t ring = b.PixelAt(15, 4);
  EXPECT_EQ(ring >> 24, 0x5Fu);  // (255 × 0x60) >> 8
  // p = 15.5 + 4.5 = 20 of 5..45: red 255 - 15 × 255 / 40 = 159.4, blue 95.6.
  EXPECT_EQ((ring >> 16) & 0xFF, 159u);
  EXPECT_EQ(ring & 0xFF, 95u);
  EXPECT_EQ(b.PixelAt(15, 15), 0u);  // hole cleared
  EXPECT_EQ(b.PixelAt(0, 0), 0u);

  PBitmap keep = Canvas(30, 30, 0xFF202020);
  FillCircle(keep, true, 15, 15, 12, 4, 0xFFFFFFFF, kFillCopy, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(keep.PixelAt(15, 15), 0xFF202020u);  // hole kept
  EXPECT_EQ(keep.PixelAt(15, 4), 0xFEFFFFFFu);   // alpha (255 × 255) >> 8
  EXPECT_EQ(keep.PixelAt(1, 1), 0xFF202020u);    // beyond the box
  EXPECT_EQ(keep.PixelAt(3, 3), 0u);             // outside the ring, inside the box

  // Ring width >= radius is a full disc with its gradient: no hole, no dim centre.
  PBitmap disc = Canvas(30, 30);
  FillCircle(disc, true, 15, 15, 8, 8, 0, kFillCopy, kGradientVertical, 7, 0xFFFF0000, 23,
             0xFF00FF00, false);
  EXPECT_EQ(disc.PixelAt(15, 15) >> 24, 254u);  // (255 × 255) >> 8
  // Row 8 (p = 8.5 of 7..23): red 255 - 1.5 × 255 / 16, green 1.5 × 255 / 16.
  EXPECT_EQ(disc.PixelAt(15, 8), 0xFEE71700u);
}

TEST(FillDiscFromColumn, RowColours) {
  PBitmap b = Canvas(20, 20, 0xFF000000);
  FillRect(b, PRect(10, 0, 11, 10), kFillCopy, 0xFFFF0000);
  FillRect(b, PRect(10, 10, 11, 20), kFillCopy, 0xFF0000FF);
  FillDiscFromColumn(b, true, 10, 10, 5, 1);
  EXPECT_EQ(b.PixelAt(8, 8), 0xFFFE0000u);  // upper rows take red, blended opaque
  EXPECT_EQ(b.PixelAt(8, 12), 0xFF0000FEu);
  EXPECT_EQ(b.PixelAt(2, 10), 0xFF000000u);
}

TEST(FillShadedCircle, LargeDiscsDarkenInsteadOfWrapping) {
  PBitmap b = Canvas(100, 100, 0xFFFFFFFF);
  FillShadedCircle(b, 50, 50, 40, 0xFFFFFFFF, true);
  // (77, 77) lies inside the disc, far from the highlight: F - R ≈ 15, so the
  // darkening factor is clamped to 0 and the pixel is black.
  EXPECT_EQ(b.PixelAt(77, 77), 0xFF000000u);
  // Near the highlight the colour moves toward white; white stays white.
  EXPECT_EQ(b.PixelAt(38, 38), 0xFFFFFFFFu);

  PBitmap plain = Canvas(20, 20, 0xFF000000);
  FillShadedCircle(plain, 10, 10, 5, 0x00FF0000, false);  // colour alpha plays no part
  EXPECT_EQ(plain.PixelAt(10, 10), 0xFFFE0000u);
  EXPECT_EQ(plain.PixelAt(0, 0), 0xFF000000u);
}

TEST(FillConicGradient, ArcAndOutside) {
  PBitmap b = Canvas(20, 20);
  // Arc from 0 to pi/2 (right, turning down): red falls off from the end angle.
  FillConicGradient(b, true, 10, 10, 0.0f, 1.5707964f, 0xFF000000, 0xFF00FF00, 100, 0, 0, 0);
  const uint32_t near_end = b.PixelAt(10, 18);    // angle just below pi/2
  const uint32_t near_start = b.PixelAt(18, 10);  // angle just above 0
  EXPECT_EQ(near_end & 0xFF00FF00u, 0xFF000000u);
  EXPECT_LT((near_end >> 16) & 0xFF, 10u);
  EXPECT_GT((near_start >> 16) & 0xFF, 140u);
  EXPECT_EQ(b.PixelAt(2, 2), 0xFF00FF00u);  // outside the arc
  // An arc through angle 0 is found one turn later.
  PBitmap wrap = Canvas(20, 20);
  FillConicGradient(wrap, true, 10, 10, 5.5f, 7.0f, 0xFFFFFFFF, 0xFF000000, 0, 0, 0, 0);
  EXPECT_EQ(wrap.PixelAt(18, 10), 0xFFFFFFFFu);
  EXPECT_EQ(wrap.PixelAt(2, 10), 0xFF000000u);
}

}  // namespace
