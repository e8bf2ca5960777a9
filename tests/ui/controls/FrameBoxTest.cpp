/*
 * Draws boxes with DrawFrameBox into small off-screen bitmaps and reads single pixels back to
 * check edge bands, rounded corners, shading, the pressed state, copying and clipping. Each bitmap
 * is first filled with a known background, so a pixel the box left alone can be told from one it
 * wrote. Rectangles are left, top, right, bottom, with right and bottom exclusive: a box from 10
 * to 30 covers columns 10 to 29. The last test draws a grid of boxes into a TestWindow and also
 * saves it as a picture.
 */
#include <gtest/gtest.h>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/PBitmap.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/controls/UIFrameBox.h"

namespace {

// The default background is fully transparent, so the alpha read back after a draw shows how much
// of the pixel the box covered.
struct Canvas {
  PBitmap bitmap;
  Canvas(uint32_t background = 0) {
    bitmap.Create(PRect(0, 0, 40, 30), 4);
    FillRect(bitmap, bitmap.Frame(), 0, background);
  }
  uint32_t At(int x, int y) const { return bitmap.PixelAt(x, y); }
};

constexpr uint32_t kEdge = 0xffff0000;
constexpr uint32_t kFill = 0xff0000ff;

}  // namespace

TEST(FrameBox, SquareEdgeWidths) {
  struct Case {
    int32_t edge_width;
    // Expected colours at x = 10, 11, 12, 13 on the middle row.
    uint32_t at[4];
  };
  const Case cases[] = {
      {0, {kFill, kFill, kFill, kFill}},
      {1, {kEdge, kFill, kFill, kFill}},
      {2, {kEdge, kEdge, kFill, kFill}},
      // Bands of 3 and 4, but the fill starts 1 in: only the outer pixel shows.
      {3, {kEdge, kFill, kFill, kFill}},
      {4, {kEdge, kFill, kFill, kFill}},
      // Out of range counts as 1.
      {7, {kEdge, kFill, kFill, kFill}},
      {-3, {kEdge, kFill, kFill, kFill}},
  };
  for (const Case& c : cases) {
    Canvas canvas(0xff000000);
    DrawFrameBox(&canvas.bitmap, PRect(10, 5, 30, 25), c.edge_width, kEdge, 0, kFill, 0, false,
                 false);
    for (int i = 0; i < 4; i++)
      EXPECT_TRUE(PixelNear(canvas.At(10 + i, 15), c.at[i], 1)) << c.edge_width << " x " << 10 + i;
    // Columns 9 and 30 are the first ones outside the box on either side and must keep the
    // background at every edge width.
    EXPECT_EQ(canvas.At(9, 15), 0xff000000u) << c.edge_width;
    EXPECT_EQ(canvas.At(30, 15), 0xff000000u) << c.edge_width;
  }
}

TEST(FrameBox, RoundedRadiusOneSoftensCorners) {
  Canvas canvas;
  DrawFrameBox(&canvas.bitmap, PRect(10, 5, 30, 25), 0, 0, 1, kFill, 0, false, false);
  const int corners[4][2] = {{10, 5}, {29, 5}, {10, 24}, {29, 24}};
  for (const auto& c : corners) {
    // With nothing beneath it, the pixel's alpha is its coverage: 0.31 of 255 is about 79, and the
    // tolerance admits 74 to 84.
    const uint32_t alpha = canvas.At(c[0], c[1]) >> 24;
    EXPECT_NEAR(double(alpha) / 255.0, 0.31, 0.02) << c[0] << "," << c[1];
  }
  // The direct neighbours of the corner are already full fill, so radius 1 softens one pixel per
  // corner and no more.
  EXPECT_TRUE(PixelNear(canvas.At(11, 5), kFill, 1));
  EXPECT_TRUE(PixelNear(canvas.At(10, 6), kFill, 1));
}

TEST(FrameBox, RoundedCornersAreTransparentOutsideTheArc) {
  Canvas canvas;
  DrawFrameBox(&canvas.bitmap, PRect(0, 0, 24, 24), 1, kEdge, 6, kFill, 0, false, false);
  // The very corner lies outside the disc; the middle of the edge is edge.
  EXPECT_EQ(canvas.At(0, 0) >> 24, 0u);
  EXPECT_EQ(canvas.At(23, 23) >> 24, 0u);
  EXPECT_TRUE(PixelNear(canvas.At(12, 0), kEdge, 1));
  EXPECT_TRUE(PixelNear(canvas.At(0, 12), kEdge, 1));
  EXPECT_TRUE(PixelNear(canvas.At(12, 12), kFill, 1));
  // Along the arc the alpha falls between none and full.
  const uint32_t rim = canvas.At(1, 2) >> 24;
  // With radius 6 the arc is centred on (6, 6). The middle of pixel (1, 2) is about 5.7 away from
  // it, so the rim crosses that pixel and covers it in part.
  EXPECT_GT(rim, 0u);
  EXPECT_LT(rim, 255u);
}

TEST(FrameBox, ShadingOneIsLighterWhenRounded) {
  // On black, the added white is the only light: alpha 0x13 gives about 19 per channel and 0x23
  // about 35, far enough apart for a tolerance of 1.
  const uint32_t fill = 0xff000000;
  Canvas square, rounded;
  DrawFrameBox(&square.bitmap, PRect(0, 0, 20, 20), 0, 0, 0, fill, 1, false, false);
  DrawFrameBox(&rounded.bitmap, PRect(0, 0, 20, 20), 0, 0, 4, fill, 1, false, false);
  // The top row carries the top colour: black blended with 0x13 / 0x23 white.
  EXPECT_TRUE(PixelNear(square.At(10, 0), BlendColors(fill, 0x13ffffff), 1));
  EXPECT_TRUE(PixelNear(rounded.At(10, 0), BlendColors(fill, 0x23ffffff), 1));
  uint32_t top, bottom;
  FrameBoxShadeColors(fill, 3, true, &top, &bottom);
  EXPECT_EQ(top, BlendColors(fill, 0x5bffffff));
  EXPECT_EQ(bottom, BlendColors(fill, 0x5b000000));
}

TEST(FrameBox, PressedDarkensOnlyRoundedTwoPartShading) {
  struct Case {
    int32_t radius;
    int32_t shading;
    bool changes;
  };
  const Case cases[] = {{0, 4, false}, {4, 4, true},  {4, 1, false},
                        {4, 0, false}, {0, 6, false}, {3, 6, true}};
  for (const Case& c : cases) {
    Canvas a, b;
    DrawFrameBox(&a.bitmap, PRect(0, 0, 30, 20), 0, 0, c.radius, 0xff3070c0, c.shading, false,
                 false);
    DrawFrameBox(&b.bitmap, PRect(0, 0, 30, 20), 0, 0, c.radius, 0xff3070c0, c.shading, true,
                 false);
    // The two draws differ only in the pressed argument. The pixel must change when the radius is
    // above 0 and the shading is 4 or 6, and stay equal otherwise.
    EXPECT_EQ(a.At(15, 2) != b.At(15, 2), c.changes) << c.radius << " " << c.shading;
  }
}

TEST(FrameBox, TwoPartShadingStepsAtTheMiddle) {
  Canvas canvas;
  // The box is 20 rows high, so row 9 ends the upper half and row 10 begins the lower.
  DrawFrameBox(&canvas.bitmap, PRect(0, 0, 30, 20), 0, 0, 0, 0xff3070c0, 4, false, false);
  // The upper half ends dark (c2, value 0x66) and the lower begins light (c3, 0xc6).
  const uint32_t above = canvas.At(15, 9), below = canvas.At(15, 10);
  EXPECT_GT(Luminance(below), Luminance(above) + 40);
}

TEST(FrameBox, CopyClearsWithATransparentFill) {
  Canvas blended(0xff808080), copied(0xff808080);
  DrawFrameBox(&blended.bitmap, PRect(5, 5, 25, 25), 0, 0, 0, 0x00000000, 0, false, false);
  DrawFrameBox(&copied.bitmap, PRect(5, 5, 25, 25), 0, 0, 0, 0x00000000, 0, false, true);
  // Blending a fill of alpha 0 leaves the grey as it was, while copying writes the zero over it.
  EXPECT_EQ(blended.At(15, 15), 0xff808080u);
  EXPECT_EQ(copied.At(15, 15), 0u);
  EXPECT_EQ(copied.At(4, 15), 0xff808080u);
}

TEST(FrameBox, ClipIsRespectedAndRestored) {
  Canvas canvas(0xff000000);
  // The bitmap's bounds act as the clip. The box reaches to column 25, so column 20 lies inside
  // the box but outside the clip.
  canvas.bitmap.bounds = PRect(0, 0, 15, 30);
  DrawFrameBox(&canvas.bitmap, PRect(5, 5, 25, 25), 1, kEdge, 4, kFill, 0, false, false);
  EXPECT_EQ(canvas.bitmap.bounds, PRect(0, 0, 15, 30));
  EXPECT_TRUE(PixelNear(canvas.At(12, 15), kFill, 1));
  EXPECT_EQ(canvas.At(20, 15), 0xff000000u);
}

TEST(FrameBox, Snapshot) {
  TestWindow window(360, 80);
  PBitmap& canvas = window.canvas;
  FillRect(canvas, canvas.Frame(), 0, 0xff303030);
  const int32_t shadings[6] = {0, 1, 2, 4, 5, 6};
  for (int i = 0; i < 6; i++) {
    // Boxes are 50 wide with gaps of 8; the sixth runs from 300 to 350 and still fits the 360
    // pixel window.
    const float x = 10 + float(i) * 58;
    DrawFrameBox(&canvas, PRect(x, 10, x + 50, 34), 1, 0xff747474, 0, 0xff3070c0, shadings[i],
                 false, false);
    // The lower row varies everything at once: edge widths 1, 2, 3, 4, 1, 2, radii 4 to 9, and
    // every second box pressed.
    DrawFrameBox(&canvas, PRect(x, 44, x + 50, 68), i % 4 + 1, 0xffa0a0a0, 4 + i, 0xff3070c0,
                 shadings[i], i % 2 == 1, false);
  }
  window.SavePng("frame_boxes");
  EXPECT_TRUE(PixelNear(window.Pixel(35, 22), 0xff3070c0, 1));  // flat square fill
  EXPECT_TRUE(PixelNear(window.Pixel(10, 22), 0xff747474, 1));  // its edge
}
