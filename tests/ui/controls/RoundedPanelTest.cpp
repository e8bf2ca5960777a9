/*
 * Checks panel drawing pixel by pixel, along with the pointer geometry of the popover panel and
 * the colour ramp. Most drawing tests set a panel's public fields, render it through Draw onto a
 * fresh opaque canvas and probe single pixels at corners, edges and holes. Calling Draw again
 * after changing a field shows what that field alone does. Only the press test needs a window,
 * since it looks at the message queue.
 */
#include <gtest/gtest.h>

#include "graphics/raster/ColorMath.h"
#include "tests/ui/controls/PanelTestSupport.h"
#include "ui/controls/UIPanels.h"

namespace {

// Opaque black, so a pixel that a panel cuts to alpha 0 can be told from one it never touched.
constexpr uint32_t kBack = 0xff000000;

// The frame is set before drawing because the panel takes its geometry from it. The default canvas
// leaves a margin of 10 pixels around the 100-pixel frames used below.
PBitmap Draw(UIView& view, PRect frame, int32_t w = 120, int32_t h = 120) {
  PBitmap canvas = MakeCanvas(w, h, kBack);
  view.SetFrameDirect(frame);
  view.Draw(canvas);
  return canvas;
}

uint32_t Alpha(uint32_t pixel) {
  return pixel >> 24;
}

}  // namespace

TEST(RoundedPanel, CornersAreCutToTheQuarterDiscs) {
  UIRoundedPanel panel(0xff4080c0, 0);
  PBitmap canvas = Draw(panel, PRect(10, 10, 110, 110));
  // Radius 6: the corner pixel lies outside the disc, the square's inner
  // corner inside it; the rest keeps the fill's alpha.
  EXPECT_EQ(Alpha(canvas.PixelAt(10, 10)), 0u);
  EXPECT_EQ(Alpha(canvas.PixelAt(109, 10)), 0u);
  EXPECT_EQ(Alpha(canvas.PixelAt(10, 109)), 0u);
  // Right and bottom edges are exclusive: a frame ending at 110 has its last pixel at 109.
  EXPECT_EQ(Alpha(canvas.PixelAt(109, 109)), 0u);
  EXPECT_EQ(Alpha(canvas.PixelAt(15, 15)), 255u);
  EXPECT_EQ(canvas.PixelAt(15, 15) & 0xffffff, 0x4080c0u);
  // With the disc centred at (16, 16), the middle of this pixel is about 5.7 away, within half a
  // pixel of the radius 6, so it is partly covered. The corner pixel is about 7.8 away and the one
  // at (15, 15) about 0.7.
  uint32_t edge = Alpha(canvas.PixelAt(11, 12));
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 255u) << "anti-aliased rim";
  EXPECT_EQ(canvas.PixelAt(60, 10), 0xff4080c0u) << "straight edge keeps the fill";
  EXPECT_EQ(canvas.PixelAt(9, 9), kBack) << "outside the frame untouched";
  SaveArtifact(canvas, "RoundedPanel_corners");
}

TEST(RoundedPanel, TransparentRoleDrawsNothingInBlendMode) {
  ColorScope colors;
  // 0x880000 is a role number looked up in the colour table, not a colour. Resolving it to 0 must
  // suppress the border and the grip as well as the fill.
  colors->SetRoleValue(0x880000, 0);
  UIRoundedPanel panel(0x880000, 1);
  panel.border_style = 1;
  panel.resize_grip = true;
  PBitmap canvas = Draw(panel, PRect(10, 10, 110, 110));
  for (int y = 0; y < 120; y += 7)
    for (int x = 0; x < 120; x += 7) ASSERT_EQ(canvas.PixelAt(x, y), kBack) << x << "," << y;
}

TEST(RoundedPanel, BevelBorderHoleAndGrip) {
  UIRoundedPanel panel(0xff808080, 0);
  panel.border_style = 2;
  panel.border_width = 1;
  panel.hole = PRect(40, 40, 50, 50);
  panel.resize_grip = true;
  PBitmap canvas = Draw(panel, PRect(10, 10, 110, 110));
  // White or black at alpha 0x60 over grey 128 gives roughly 176 for the lit top and left edges
  // and 80 for the bottom and right ones.
  const uint32_t light = BlendColors(0xff808080, 0x60ffffff);
  const uint32_t dark = BlendColors(0xff808080, 0x60000000);
  auto near = [](uint32_t a, uint32_t b) { return NearColor(a, b); };
  EXPECT_TRUE(near(canvas.PixelAt(60, 10), light)) << std::hex << canvas.PixelAt(60, 10);
  EXPECT_TRUE(near(canvas.PixelAt(10, 60), light));
  EXPECT_TRUE(near(canvas.PixelAt(60, 109), dark));
  EXPECT_TRUE(near(canvas.PixelAt(109, 60), dark));
  // The top-right arc runs from light (upper left of it) to dark.
  uint32_t upper = canvas.PixelAt(104, 10) & 0xff, lower = canvas.PixelAt(109, 15) & 0xff;
  EXPECT_GT(upper, lower) << std::hex << upper << " " << lower;
  // The hole is fully transparent.
  EXPECT_EQ(Alpha(canvas.PixelAt(40, 40)), 0u);
  EXPECT_EQ(Alpha(canvas.PixelAt(49, 49)), 0u);
  // The hole excludes its right and bottom edges: 49 is cut and 50 is not.
  EXPECT_EQ(Alpha(canvas.PixelAt(50, 50)), 255u);
  // The grip's first square lies 3 pixels in from the corner.
  EXPECT_NE(canvas.PixelAt(103, 107), canvas.PixelAt(80, 80));
  SaveArtifact(canvas, "RoundedPanel_bevel_hole");

  // Equal minimum and maximum on both axes leave nothing to resize, so the grip disappears
  // although resize_grip is still true.
  panel.SetSizeLimits(100, 100, 100, 100, 0, 0);
  panel.hole = PRect(0, 0, -1, -1);
  PBitmap fixed = Draw(panel, PRect(10, 10, 110, 110));
  EXPECT_EQ(fixed.PixelAt(103, 107), fixed.PixelAt(80, 80)) << "no grip without resizing";
}

TEST(RoundedPanel, SolidBorderAndGradient) {
  UIRoundedPanel* panel = UIRoundedPanel::UIRoundedPanelGradient(0xff000000, 0xff0000ff, true);
  panel->border_style = 1;
  panel->border_color = 0xffff0000;
  panel->border_width = 2;
  PBitmap canvas = Draw(*panel, PRect(10, 10, 110, 110));
  EXPECT_TRUE(NearColor(canvas.PixelAt(60, 10), 0xffff0000)) << "top strip, 2 rows";
  EXPECT_TRUE(NearColor(canvas.PixelAt(60, 11), 0xffff0000));
  EXPECT_FALSE(NearColor(canvas.PixelAt(60, 12), 0xffff0000));
  // The gradient runs from top to bottom: row 100 is 90 of 100 rows down, which gives about 230 of
  // 255 blue, and row 20 about 26.
  EXPECT_GT(canvas.PixelAt(60, 100) & 0xff, 0xd0u) << "gradient toward blue";
  EXPECT_LT(canvas.PixelAt(60, 20) & 0xff, 0x30u);
  SaveArtifact(canvas, "RoundedPanel_solid_gradient");
  // The factory returns a heap object that the caller must delete. Failed EXPECT checks do not
  // leave the test, so this line is still reached.
  delete panel;
}

TEST(RoundedPanel, PressesCallPostAndDragTheWindow) {
  TestWindow window(200, 200);
  auto* panel = new UIRoundedPanel(0xff303030, 0);
  window.SetRootView(panel, false, true, false);
  panel->SetFrameDirect(PRect(0, 0, 100, 100));
  std::vector<PPoint> pressed;
  panel->mouse_function = [&](PPoint p, int32_t) { pressed.push_back(p); };
  panel->SetClickCode(0x636c6b21);  // 'clk!'
  EXPECT_TRUE(panel->Flags() & kViewWantsMouse);
  // No button is reported as held, so the press below is a plain click.
  window.SetPointer(PPoint(50, 50), 0);
  panel->MouseDown(PPoint(50, 50), 1, 1, 0);
  // One press does both things: it calls the function and queues the click message.
  EXPECT_EQ(pressed.size(), 1u);
  EXPECT_EQ(window.CountQueued(), 1);
  panel->SetClickCode(0);
  // Clearing the code also drops the mouse flag, even though mouse_function is still set.
  EXPECT_FALSE(panel->Flags() & kViewWantsMouse);
}

TEST(ColorRamp, StepsEachChannel) {
  int32_t ramp[3];
  MakeColorRamp(ramp, 3, 0xff000000, 0xff0000ff);
  // Entries are signed, so opaque colours are negative and are converted before comparing.
  EXPECT_EQ(uint32_t(ramp[0]), 0xff000000u);
  // Half of 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(uint32_t(ramp[1]), 0xff00007fu);
  EXPECT_EQ(uint32_t(ramp[2]), 0xff0000ffu);
  int32_t one;
  // A single entry has no distance to divide over (count - 1 is 0), so it takes the start colour.
  MakeColorRamp(&one, 1, 0x80123456, 0xffffffff);
  EXPECT_EQ(uint32_t(one), 0x80123456u);
}

TEST(MaskedPanel, CornersFromTheMaskMiddleFromItsCentre) {
  // n = 5: h = 2 and m = 4, so the last row and column read the mask's row
  // and column 3. Transparent there and at (0, 0), half covered at (1, 0).
  PBitmap mask = MakeCanvas(5, 5, 0xffffffff);
  for (int y : {0, 3})
    for (int x : {0, 3}) mask.SetPixel(x, y, 0x00ffffff);
  mask.SetPixel(1, 0, 0x80ffffff);
  PBitmap canvas = MakeCanvas(40, 30, kBack);
  DrawMaskedPanel(canvas, mask, 5, PRect(5, 5, 35, 25), 0xffff0000);
  EXPECT_EQ(canvas.PixelAt(5, 5), kBack) << "mask corner skipped";
  EXPECT_EQ(canvas.PixelAt(34, 5), kBack);
  EXPECT_EQ(canvas.PixelAt(5, 24), kBack);
  EXPECT_EQ(canvas.PixelAt(34, 24), kBack);
  EXPECT_TRUE(NearColor(canvas.PixelAt(20, 15), 0xffff0000));
  // Canvas x 6 is one pixel in from the frame and reads the mask at (1, 0), so its alpha 0x80 is
  // applied to the red.
  EXPECT_TRUE(NearColor(canvas.PixelAt(6, 5), BlendColors(kBack, 0x80ff0000)));
  EXPECT_TRUE(NearColor(canvas.PixelAt(20, 5), 0xffff0000)) << "the middle column";
}

TEST(PopoverPanel, PointerTipAndMoves) {
  UIPopoverPanel panel(0xff404040, 0);
  panel.SetFrameDirect(PRect(0, 0, 100, 60));
  // Along the top the tip can travel 100 - 12 - 16 = 72 pixels, leaving out a radius of 6 and a
  // pointer half-width of 8 at each end. It starts at 14, so 0.5 gives 14 + 36 = 50.
  panel.SetPointer(1, 0.5f, 8);
  EXPECT_EQ(panel.PointerTip(), PPoint(50, 0));
  panel.SetPointer(1, 0, 8);
  EXPECT_EQ(panel.PointerTip(), PPoint(14, 0));
  panel.SetPointer(1, 1, 8);
  EXPECT_EQ(panel.PointerTip(), PPoint(86, 0));
  panel.SetPointer(1, 0.5f, 8);
  panel.MovePointerX(10);
  // The tip moves from 50 to 60, and the position is stored as a fraction of the travel: 46 / 72,
  // about 0.64.
  EXPECT_NEAR(panel.pointer_position, (60.0f - 14) / 72, 1e-5);
  panel.MovePointerX(1000);
  EXPECT_EQ(panel.pointer_position, 1);
  panel.MovePointerY(-1000);
  EXPECT_EQ(panel.pointer_position, 1) << "a top pointer ignores vertical moves";
  panel.SetPointer(0, 0.5f, 8);  // left: span 60 - 12 - 16 = 32
  EXPECT_EQ(panel.PointerTip(), PPoint(0, 30));
  panel.MovePointerX(10);
  EXPECT_EQ(panel.pointer_position, 0.5f);
  panel.MovePointerY(-100);
  EXPECT_EQ(panel.pointer_position, 0);
  // 20 - 12 - 16 = -8 leaves no room to travel, so a move must keep the position and not divide by
  // the span.
  panel.SetFrameDirect(PRect(0, 0, 100, 20));  // span below 0
  panel.MovePointerY(5);
  EXPECT_EQ(panel.pointer_position, 0);
}

TEST(PopoverPanel, DrawsTheTipOverAClearedStrip) {
  UIPopoverPanel panel(0xff4060a0, 0);
  panel.border_style = 1;
  panel.border_color = 0xffffffff;
  panel.SetPointer(1, 0.5f, 8);
  PBitmap canvas = Draw(panel, PRect(10, 10, 110, 70));
  // Tip at (60, 10); the strip (10..110, 10..18) is cleared but for the tip.
  EXPECT_EQ(canvas.PixelAt(20, 12), 0u);
  EXPECT_EQ(canvas.PixelAt(100, 17), 0u);
  // The row next to the tip is 2 pixels wide with edge pieces of 1 pixel.
  EXPECT_TRUE(NearColor(canvas.PixelAt(59, 10), 0xffffffff));
  EXPECT_TRUE(NearColor(canvas.PixelAt(60, 10), 0xffffffff));
  EXPECT_EQ(canvas.PixelAt(58, 10), 0u);
  // Further down the triangle is filled between its edges.
  EXPECT_EQ(canvas.PixelAt(60, 15), 0xff4060a0u);
  // The triangle widens by one pixel per side and row. Row 15 is the sixth, so its left edge is at
  // 60 - 6 = 54, and 52 is still cleared.
  EXPECT_TRUE(NearColor(canvas.PixelAt(54, 15), 0xffffffff)) << "slanted edge";
  EXPECT_EQ(canvas.PixelAt(52, 15), 0u);
  // The base reaches over the body's border.
  EXPECT_EQ(canvas.PixelAt(60, 18), 0xff4060a0u);
  EXPECT_TRUE(NearColor(canvas.PixelAt(30, 18), 0xffffffff)) << "body border elsewhere";
  EXPECT_EQ(canvas.PixelAt(60, 40), 0xff4060a0u);
  SaveArtifact(canvas, "PopoverPanel_tip");
}

TEST(PopoverPanel, ZeroSizePointerAndGrip) {
  UIPopoverPanel panel(0xff4060a0, 0);
  panel.border_style = 1;
  panel.border_color = 0xffffffff;
  panel.border_width = 2;
  panel.resize_grip = true;
  panel.SetPointer(0, 0.5f, 0);
  PBitmap canvas = Draw(panel, PRect(10, 10, 110, 70));
  // The dot sits 7 pixels from the right edge and 3 from the bottom, the same offsets as on the
  // rounded panel.
  EXPECT_NE(canvas.PixelAt(103, 67), canvas.PixelAt(80, 40)) << "grip dot";
  panel.SetSizeLimits(100, 100, 60, 60, 0, 0);
  PBitmap fixed = Draw(panel, PRect(10, 10, 110, 70));
  EXPECT_EQ(fixed.PixelAt(103, 67), fixed.PixelAt(80, 40));
}
