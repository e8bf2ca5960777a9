/*
 * Paints background panels and frame views onto a plain bitmap and checks single pixels, then
 * checks their size limits, layout and mouse dragging. DrawPanel is the common path for painting:
 * it makes a filled canvas, gives the view a frame, draws it and returns the bitmap to read. The
 * drag tests put a panel into DragWindow, which records the requested moves and sizes instead of
 * carrying them out. Role colours depend on the shared colour manager, so the tests that use them
 * first install one with ColorScope or remove it with DropColorManager.
 */
#include <gtest/gtest.h>

#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorSpace.h"
#include "tests/ui/controls/PanelTestSupport.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UIView.h"

namespace {

constexpr uint32_t kBack = 0xff102030;

// Channels within one step of each other (blending rounds down).
bool Near(uint32_t a, uint32_t b) {
  // Alpha is compared as well, since the shifts are 0, 8, 16 and 24. 0xff303030 matches
  // 0xff2f3130, but 0xff2e3030 fails because one channel is two steps away.
  for (int shift = 0; shift < 32; shift += 8) {
    int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
    if (d < -1 || d > 1) return false;
  }
  return true;
}
// The second use of each argument is evaluated only when the check fails, so arguments must have
// no side effects.
#define EXPECT_NEAR_COLOR(a, b) EXPECT_TRUE(Near((a), (b))) << std::hex << (a) << " vs " << (b)

// Draws a detached panel of frame `f` onto a fresh canvas.
PBitmap DrawPanel(UIView& view, PRect f, int32_t w = 60, int32_t h = 40) {
  PBitmap canvas = MakeCanvas(w, h, kBack);
  // The view has no parent here, so its frame is in canvas coordinates and has to be set before
  // the draw.
  view.SetFrameDirect(f);
  view.Draw(canvas);
  return canvas;
}

// A test window that records where its frame was asked to go.
class DragWindow : public TestWindow {
 public:
  DragWindow() : TestWindow(200, 150) { SetSizeLimits(100, 300, 80, 250); }
  // Neither MoveTo nor ResizeTo changes this rectangle, so a whole drag is measured from the
  // origin (50, 40) and the size 200 × 150.
  PRect Frame() override { return PRect(50, 40, 50 + size.x, 40 + size.y); }
  void MoveTo(PPoint point) override { moves.push_back(point); }
  void ResizeTo(float width, float height, bool flag) override {
    resizes.push_back(PPoint(width, height));
  }
  bool CanResizeDrag() override { return native_resize; }
  void BeginResizeDrag() override { native_resize_started++; }
  PPoint size{200, 150};
  std::vector<PPoint> moves, resizes;
  bool native_resize = false;
  int native_resize_started = 0;
};

}  // namespace

TEST(BackgroundPanel, ColourZeroAndAlphaZeroRoles) {
  ColorScope colors;
  // Must come before the draws. The table below resolves 0xf00000 through the same manager, so its
  // expected value fits whatever theme colour is installed.
  colors->SetRoleValue(0x880000, 0);  // a role whose colour is transparent
  struct Case {
    uint32_t color;
    int32_t mode;
    uint32_t inside;  // pixel at (10, 10) after drawing
  };
  const Case cases[] = {
      {0, 1, kBack},                // nothing at all, not even grip or bevel
      {0, 0, 0x00000000},           // cleared
      {0x880000, 1, kBack},         // transparent role, blended: nothing
      {0x880000, 0, 0x00000000},    // transparent role, copied
      {0xff00ff00, 0, 0xff00ff00},  // literal
      {0xf00000, 0, colors->ResolveColor(0xf00000)},
  };
  for (const Case& c : cases) {
    UIBackgroundPanel panel(c.color, c.mode);
    // Both are on in every case; otherwise the check at (0, 0) below would also pass for a panel
    // that simply has no bevel to draw.
    panel.grip = 1;
    panel.movable = 1;
    PBitmap canvas = DrawPanel(panel, PRect(0, 0, 40, 30));
    EXPECT_EQ(canvas.PixelAt(10, 10), c.inside) << std::hex << c.color << " mode " << c.mode;
    if (c.inside == kBack) {
      EXPECT_EQ(canvas.PixelAt(0, 0), kBack) << "no bevel";
    }
  }
}

TEST(BackgroundPanel, NoColourManagerFallsBackToDarkGrey) {
  DropColorManager();
  UIBackgroundPanel panel(0xf00000, 0);
  PBitmap canvas = DrawPanel(panel, PRect(0, 0, 40, 30));
  EXPECT_EQ(canvas.PixelAt(5, 5), 0xff303030u);
}

TEST(BackgroundPanel, GradientsAndAccentLine) {
  UIBackgroundPanel vertical(0xff000000, 0xff0000ff, true);
  PBitmap v = DrawPanel(vertical, PRect(0, 0, 60, 40));
  EXPECT_EQ(v.PixelAt(30, 0) & 0xff, 0u);
  // A bound instead of 0xff leaves room for a ramp that ends one step early: 255 * 39 / 40 is
  // about 248, still above 0xf0 = 240.
  EXPECT_GT(v.PixelAt(30, 39) & 0xff, 0xf0u);
  EXPECT_EQ(v.PixelAt(0, 20), v.PixelAt(59, 20)) << "rows are even";

  UIBackgroundPanel horizontal(0xff000000, 0xff0000ff, false);
  PBitmap h = DrawPanel(horizontal, PRect(0, 0, 60, 40));
  EXPECT_EQ(h.PixelAt(30, 0), h.PixelAt(30, 39)) << "columns are even";
  EXPECT_GT(h.PixelAt(59, 0) & 0xff, 0xf0u);

  // A derived accent: the blue of the fill at saturation 150, value 255.
  UIBackgroundPanel accent(0xff0000ff, 0);
  accent.SetAccentLine(1);
  PBitmap a = DrawPanel(accent, PRect(0, 0, 60, 40));
  EXPECT_EQ(a.PixelAt(10, 38), 0xff0000ffu);
  uint32_t line = a.PixelAt(10, 39);
  uint8_t hue, sat, val;
  RgbToHsv(uint8_t(line >> 16), uint8_t(line >> 8), uint8_t(line), &hue, &sat, &val);
  EXPECT_EQ(line >> 24, 0xffu);
  EXPECT_NEAR(sat, 150, 2);
  EXPECT_EQ(val, 255);
  // Saturation 150 at value 255 leaves about 255 - 150 = 105 in red and green, so this accent
  // stays well below the cap of 230. The green fill below is the one that reaches it.
  EXPECT_LE((line >> 8) & 0xff, 230u);
  EXPECT_GT(line & 0xff, (line >> 16) & 0xff) << "still blue";

  // A green fill keeps its accent's green at 230.
  UIBackgroundPanel green(0xff00ff00, 0);
  green.SetAccentLine(1);
  EXPECT_EQ((DrawPanel(green, PRect(0, 0, 60, 40)).PixelAt(3, 39) >> 8) & 0xff, 230u);

  UIBackgroundPanel literal(0xff202020, 0);
  literal.SetAccentLine(0xffff0000);
  EXPECT_EQ(DrawPanel(literal, PRect(0, 0, 60, 40)).PixelAt(3, 39), 0xffff0000u);
}

TEST(BackgroundPanel, BevelDotsOnlyWhenResizable) {
  UIBackgroundPanel panel(0xff808080, 0);
  panel.movable = 1;
  PBitmap resizable = DrawPanel(panel, PRect(0, 0, 60, 40));
  // Comparing whole pixels works as a brightness test here: the alpha is equal and the channels of
  // a grey change together, so the top colour byte decides.
  EXPECT_GT(resizable.PixelAt(1, 0), 0xff808080u) << "light top row";
  EXPECT_LT(resizable.PixelAt(30, 39), 0xff808080u) << "dark bottom row";
  // The first dot (r = 0, k = 0) is light, its neighbour to the left dark.
  EXPECT_GT(resizable.PixelAt(57, 37), 0xff808080u);
  EXPECT_LT(resizable.PixelAt(55, 37), 0xff808080u);
  SaveArtifact(resizable, "BackgroundPanel_bevel");

  // Minimum and maximum are equal in both directions, so the panel cannot be resized and the two
  // dot positions must show the bare fill.
  panel.SetSizeLimits(60, 60, 40, 40, 0, 0);
  PBitmap fixed = DrawPanel(panel, PRect(0, 0, 60, 40));
  EXPECT_EQ(fixed.PixelAt(57, 37), 0xff808080u);
  EXPECT_EQ(fixed.PixelAt(55, 37), 0xff808080u);
}

TEST(BackgroundPanel, MovableCornerMovesOrResizesTheWindow) {
  // A press at exactly right - 16 / bottom - 16 moves; one pixel further in
  // both directions resizes.
  struct Case {
    PPoint press;
    bool resizes;
  };
  const Case cases[] = {{PPoint(84, 84), false}, {PPoint(85, 85), true}, {PPoint(10, 10), false}};
  for (const Case& c : cases) {
    DragWindow window;
    auto* panel = new UIBackgroundPanel(0xff404040, 0);
    panel->SetFlags(panel->Flags() | kViewWantsMouse);
    panel->movable = 1;
    window.SetRootView(panel, false, true, false);
    // The corner is measured from this 100 × 100 frame and not from the window's 200 × 150, which
    // puts the limit at 100 - 16 = 84.
    panel->SetFrameDirect(PRect(0, 0, 100, 100));
    // The script presses, drags by (30, 500) and releases back at the start. The release position
    // must not cause a second request, hence the counts of exactly one below.
    window.ScriptPointer(
        {{c.press, 1}, {PPoint(c.press.x + 30, c.press.y + 500), 1}, {c.press, 0}});
    RunAdvancing(
        window, [&] { panel->MouseDown(c.press, 1, 1, 0); }, 10000);
    if (c.resizes) {
      ASSERT_EQ(window.resizes.size(), 1u);
      // 200 + 30 = 230 lies within the width limits of 100 to 300, while 150 + 500 = 650 is cut to
      // 250.
      EXPECT_EQ(window.resizes[0], PPoint(230, 250)) << "height held at its maximum";
      EXPECT_TRUE(window.moves.empty());
    } else {
      ASSERT_EQ(window.moves.size(), 1u);
      EXPECT_EQ(window.moves[0], PPoint(80, 540));
      EXPECT_TRUE(window.resizes.empty());
    }
    EXPECT_EQ(window.TrackingDepth(), 0);
  }
}

TEST(BackgroundPanel, GripPrefersTheNativeResizeDrag) {
  DragWindow window;
  window.native_resize = true;
  auto* panel = new UIBackgroundPanel(0xff404040, 0);
  panel->grip = 1;
  window.SetRootView(panel, false, true, false);
  panel->SetFrameDirect(PRect(0, 0, 100, 100));
  panel->MouseDown(PPoint(90, 90), 1, 1, 0);
  EXPECT_EQ(window.native_resize_started, 1);
  // 83 is below 100 - 16 = 84. The panel is not movable, so this press must not start a move
  // either.
  panel->MouseDown(PPoint(83, 90), 1, 1, 0);  // outside the 16 × 16 square
  EXPECT_EQ(window.native_resize_started, 1);
  EXPECT_TRUE(window.moves.empty());
}

TEST(FrameView, RingKindsAndUnpaintedCorners) {
  const uint32_t red = 0xffff0000, green = 0xff00ff00, blue = 0xff0000ff, white = 0xffffffff;
  UIFrameView bevel(2, red, green, blue, white);
  PBitmap one = DrawPanel(bevel, PRect(10, 10, 50, 30));
  EXPECT_NEAR_COLOR(one.PixelAt(20, 10), green);
  EXPECT_NEAR_COLOR(one.PixelAt(20, 11), green);
  EXPECT_NEAR_COLOR(one.PixelAt(20, 29), white);
  EXPECT_NEAR_COLOR(one.PixelAt(10, 20), red);
  EXPECT_NEAR_COLOR(one.PixelAt(49, 20), blue);
  // The diagonal pairs at the top-right and bottom-right stay unpainted.
  EXPECT_EQ(one.PixelAt(49, 10), kBack);
  EXPECT_EQ(one.PixelAt(48, 11), kBack);
  EXPECT_EQ(one.PixelAt(49, 29), kBack);
  EXPECT_EQ(one.PixelAt(48, 28), kBack);
  EXPECT_NEAR_COLOR(one.PixelAt(10, 10), green) << "left corners belong to the rows";
  EXPECT_EQ(one.PixelAt(20, 20), kBack) << "inside stays";

  const uint32_t l[] = {red, red}, t[] = {green, green}, r[] = {blue, blue}, b[] = {white, white};
  UIFrameView rings(2, l, t, r, b);
  PBitmap two = DrawPanel(rings, PRect(10, 10, 50, 30));
  EXPECT_NEAR_COLOR(two.PixelAt(49, 10), green);
  EXPECT_NEAR_COLOR(two.PixelAt(48, 11), green);
  EXPECT_NEAR_COLOR(two.PixelAt(49, 29), white);

  UIFrameView plain(0x80ffffff, 1);
  PBitmap zero = DrawPanel(plain, PRect(10, 10, 50, 30));
  EXPECT_EQ(zero.PixelAt(20, 10), BlendColors(kBack, 0x80ffffff));
  // A corner lies on both a row and a column. Only a translucent colour shows this: the red
  // channel goes from 16 to about 136 and then to about 196.
  EXPECT_EQ(zero.PixelAt(10, 10), BlendColors(BlendColors(kBack, 0x80ffffff), 0x80ffffff))
      << "corners blended twice";

  // All kinds side by side for a reviewer.
  PBitmap sheet = MakeCanvas(200, 60, 0xff303030);
  UIFrameView* views[] = {&plain, &bevel, &rings};
  for (int i = 0; i < 3; i++) {
    views[i]->SetFrameDirect(PRect(10 + 60 * i, 10, 60 + 60 * i, 50));
    views[i]->Draw(sheet);
  }
  SaveArtifact(sheet, "FrameView_kinds");
}

TEST(FrameView, RingsResolveRolesAndFallBackWithoutAManager) {
  DropColorManager();
  UIFrameView without(1, 0xf00d28, 0xf00d28, 0, 0);
  PBitmap a = DrawPanel(without, PRect(0, 0, 20, 20));
  EXPECT_NEAR_COLOR(a.PixelAt(5, 0), 0xff303030u) << "literal fallback instead of a crash";
  EXPECT_EQ(a.PixelAt(5, 19), kBack) << "0 draws no line";
  // The manager appears only after the first draw, and the same view is then drawn again. The
  // changed result proves that roles are resolved while drawing, not in the constructor.
  ColorScope colors;
  PBitmap b = DrawPanel(without, PRect(0, 0, 20, 20));
  uint32_t contrast = colors->ResolveColor(0xf00d28);
  EXPECT_EQ(contrast >> 24, 0x28u) << std::hex << contrast;
  EXPECT_TRUE(Near(b.PixelAt(5, 0), BlendColors(kBack, contrast)))
      << std::hex << b.PixelAt(5, 0) << " " << contrast;
}

TEST(FrameView, EtchedSeparators) {
  UIFrameView horizontal(1, 1, 6000);
  horizontal.ComputePreferredSize();
  float w, h, min_h, max_h;
  horizontal.GetPreferredSize(&w, &h);
  horizontal.GetSizeLimits(nullptr, nullptr, &min_h, &max_h);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(min_h, 12);
  EXPECT_EQ(max_h, 12);
  PBitmap rows = DrawPanel(horizontal, PRect(0, 10, 60, 22));
  for (int y = 10; y < 22; y++) {
    // The frame covers rows 10 to 21, so the pair sits at the middle: 10 + 12 / 2 = 16 is the
    // light line and the row before it the dark one.
    uint32_t expected = y == 15   ? BlendColors(kBack, 0x80000000)
                        : y == 16 ? BlendColors(kBack, 0x80ffffff)
                                  : kBack;
    EXPECT_EQ(rows.PixelAt(30, y), expected) << y;
  }
  SaveArtifact(rows, "FrameView_separator_rows");

  UIFrameView vertical(0, 1, 6000);
  vertical.ComputePreferredSize();
  float min_w, max_w;
  vertical.GetPreferredSize(&w, &h);
  vertical.GetSizeLimits(&min_w, &max_w, nullptr, nullptr);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(min_w, 12);
  EXPECT_EQ(max_w, 12);
  PBitmap columns = DrawPanel(vertical, PRect(20, 0, 32, 40));
  EXPECT_EQ(columns.PixelAt(25, 20), BlendColors(kBack, 0x80000000));
  EXPECT_EQ(columns.PixelAt(26, 20), BlendColors(kBack, 0x80ffffff));
  EXPECT_EQ(columns.PixelAt(24, 20), kBack);
}

TEST(FrameView, LinesWithInsetsAndACompanion) {
  TestWindow window(80, 40);
  auto* root = new UIView(1, "root", 0, 0);
  window.SetRootView(root, false, true, false);
  const uint32_t colors[] = {0xffff0000, 0xff00ff00};
  auto* companion = new UIBackgroundPanel(0xff0000ff, 0);
  auto* lines = new UIFrameView(2, 0, colors, 5, 10, companion);
  root->AddChild(companion);
  root->AddChild(lines);
  companion->SetFrameDirect(PRect(0, 0, 80, 40));
  lines->SetFrameDirect(PRect(0, 0, 60, 2));
  PBitmap canvas = MakeCanvas(80, 40, kBack);
  // Only the frame view is drawn, so blue at (20, 0) can come only from its drawing the companion,
  // cut to its own two rows.
  lines->Draw(canvas);
  // The companion covers the lines again, but only inside the frame view.
  EXPECT_NEAR_COLOR(canvas.PixelAt(20, 0), 0xff0000ffu);
  EXPECT_EQ(canvas.PixelAt(20, 2), kBack);
  EXPECT_EQ(canvas.bounds, PRect(0, 0, 80, 40)) << "clip restored";

  UIFrameView alone(2, 0, colors, 5, 10, nullptr);
  PBitmap plain = DrawPanel(alone, PRect(0, 0, 60, 2), 80, 40);
  // The insets 5 and 10 leave columns 5 to 49 of the 60 wide frame, as 60 - 10 = 50 is the first
  // one free again.
  EXPECT_EQ(plain.PixelAt(4, 0), kBack);
  EXPECT_NEAR_COLOR(plain.PixelAt(5, 0), 0xffff0000u);
  EXPECT_NEAR_COLOR(plain.PixelAt(49, 1), 0xff00ff00u);
  EXPECT_EQ(plain.PixelAt(50, 1), kBack);
}

TEST(FrameView, HoldsItsChildInsideTheBorder) {
  auto* frame = new UIFrameView(0xff808080, 3);
  auto* child = new UIView(1, "box", 0, 0);
  child->SetSizeLimits(50, 500, 20, 200, 0, 0);
  frame->AddChild(child);
  // Has to follow AddChild and the child's limits, because the frame adds its border of 3 on both
  // sides to them: 50 + 6 = 56 and 500 + 6 = 506.
  frame->UpdateSizeLimits();
  float min_w, max_w, min_h, max_h, w, h;
  frame->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  frame->GetPreferredSize(&w, &h);
  EXPECT_EQ(min_w, 56);
  EXPECT_EQ(max_w, 506);
  EXPECT_EQ(min_h, 26);
  EXPECT_EQ(max_h, 206);
  EXPECT_EQ(w, 56);
  frame->SetFrameDirect(PRect(10, 20, 110, 80));
  EXPECT_FALSE(frame->Layout(100, 60));
  // A child's frame uses the same coordinates as the frame view's own and is not an offset from
  // it: 10 + 3 = 13 and 110 - 3 = 107.
  EXPECT_EQ(child->Frame(), PRect(13, 23, 107, 77));
  delete frame;
}
