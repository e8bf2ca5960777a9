#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/app/PClock.h"
#include "graphics/raster/ColorMath.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/controls/PanelTestSupport.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"
#include "ui/window/UIWindowTasks.h"

namespace {

// A content view that scrolls in offset mode over a range of its own.
UIView* Content(float width, float height) {
  auto* view = new UIView(kViewDraws | kViewWantsMouse, 1, 6000, 1, 6000, 0, 0);
  view->SetScrollRange(PRect(0, 0, width, height), 1, 1, false);
  return view;
}

// The file-list arrangement: bars at the bottom and right, a square corner,
// a frame on the left, top and bottom, in a 400 × 300 window.
struct Scroller {
  TestWindow window{400, 300};
  UIView* target;
  UIScrollView* view;
  explicit Scroller(float width = 3000, float height = 20000, int32_t flags = 0x22,
                    int32_t hmode = 2, int32_t vmode = 2) {
    target = Content(width, height);
    view = new UIScrollView(flags, "filescroller", hmode, vmode, target);
    window.SetRootView(view, false, true, false);
    view->SetFrameDirect(PRect(0, 0, 400, 300));
    view->Layout(400, 300);
    window.InvalidateAll();
    window.Render();
  }
  UIScrollBar* Bar(bool vertical) { return view->ScrollBar(vertical); }
};

// Waits until the counting task has run `count` times and the animation
// thread sleeps again.
void AwaitStep(TestWindow& window, const std::atomic<int>& calls, int count) {
  ASSERT_TRUE(Eventually([&] { return calls.load() >= count; }, kWaitLimitMs));
  ASSERT_TRUE(window.clock.WaitForSleepers(1));
}

}  // namespace

TEST(ScrollView, LaysOutTheFileListScroller) {
  Scroller s;
  // Frame of 1 pixel: r = (1, 1, 399, 299); both bars 16 thick; the corner
  // square takes 16 from each bar.
  EXPECT_EQ(s.view->FrameView()->Frame(), PRect(0, 0, 400, 300));
  EXPECT_EQ(s.target->Frame(), PRect(1, 1, 383, 283));
  EXPECT_EQ(s.Bar(true)->Frame(), PRect(383, 1, 399, 283));
  EXPECT_EQ(s.Bar(false)->Frame(), PRect(1, 283, 383, 299));
  EXPECT_EQ(s.view->ContentRect(), PRect(1, 1, 383, 283));
  EXPECT_EQ(s.target->ScrollBar(true), s.Bar(true));
  EXPECT_EQ(s.target->ScrollBar(false), s.Bar(false));
}

TEST(ScrollView, KnobRectangles) {
  Scroller s;
  // Vertical: 250 free between the arrows, 282 / 20000 visible: the knob
  // would be 3.5 long and is held at the thickness.
  EXPECT_EQ(s.Bar(true)->ArrowRect(0), PRect(383, 1, 399, 17));
  EXPECT_EQ(s.Bar(true)->ArrowRect(1), PRect(383, 267, 399, 283));
  EXPECT_EQ(s.Bar(true)->KnobRect(), PRect(383, 17, 399, 33));
  // Horizontal: 350 free, 382 / 3000 visible: 44.57 rounds to 45.
  EXPECT_EQ(s.Bar(false)->KnobRect(), PRect(17, 283, 62, 299));

  s.target->ScrollTo(PPoint(1309, 10000), true);
  float position, proportion;
  s.Bar(true)->GetPosition(&position, &proportion);
  EXPECT_NEAR(position, 10000.0f / (20000 - 282), 1e-5);
  EXPECT_NEAR(proportion, 282.0f / 20000, 1e-6);
  // floor(234 × 0.50715 + 0.499) = 119.
  EXPECT_EQ(s.Bar(true)->KnobRect(), PRect(383, 136, 399, 152));
  // The end: floor(305 × 1 + 0.499) = 305.
  s.target->ScrollTo(PPoint(3000, 0), true);
  EXPECT_EQ(s.target->ScrollOffset().x, 3000 - 382);
  EXPECT_EQ(s.Bar(false)->KnobRect(), PRect(322, 283, 367, 299));
}

TEST(ScrollBar, ContentThatFitsAndEmptyRanges) {
  struct Case {
    PRect range;
    float position, proportion;
  };
  const Case cases[] = {
      {PRect(0, 0, 382, 282), 0, 1},  // exactly the viewport
      {PRect(0, 0, 0, 0), 0, 1},      // a range of length 0: all visible
      {PRect(0, 0, -1, -1), 0, 1},    // no range at all
  };
  for (const Case& c : cases) {
    Scroller s;
    s.target->SetScrollRange(c.range, 1, 1, false);
    float position = -1, proportion = -1;
    s.Bar(true)->GetPosition(&position, &proportion);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(proportion, c.proportion);
    EXPECT_TRUE(s.Bar(true)->IsAllVisible());
    // The knob fills the space between the arrows.
    EXPECT_EQ(s.Bar(true)->KnobRect(), PRect(383, 17, 399, 267));
  }
}

TEST(ScrollBar, OneWheelNotchOnTheVirtualClock) {
  Scroller s;
  std::atomic<int> steps{0};
  s.window.RunTimed(0, [&](int64_t) {
    steps++;
    return true;
  });
  AwaitStep(s.window, steps, 1);
  UIScrollBar* bar = s.Bar(true);
  s.window.Lock();
  bar->MouseWheel(PPoint(390, 100), -1, 0);
  EXPECT_EQ(bar->Speed(), 4);
  EXPECT_TRUE(bar->IsSmoothScrolling());
  s.window.Unlock();
  std::vector<float> offsets;
  int count = 1;
  bool running = true;
  for (int i = 0; i < 12 && running; i++) {
    s.window.clock.Advance(UIWindowTasks::kStep);
    AwaitStep(s.window, steps, ++count);
    s.window.Lock();
    offsets.push_back(s.target->ScrollOffset().y);
    running = bar->IsSmoothScrolling();
    s.window.Unlock();
  }
  // 3.5, 3, 2.5, 2, 1.5, 1, 0.5 in whole pixels with the fraction carried;
  // a tick at speed 0, then the end.
  const std::vector<float> expected = {4, 7, 9, 11, 13, 14, 14, 14, 14};
  EXPECT_EQ(offsets, expected);
  EXPECT_EQ(s.target->ScrollOffset().x, 0);
}

TEST(ScrollBar, WheelEventsWithin12msCountOnce) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  UIView target(0, 1, 6000, 1, 6000, 0, 0);
  UIScrollBar bar(PRect(0, 0, 16, 200), "vscrollbar", 1, &target, 16);
  bar.MouseWheel(PPoint(), -1, 0);
  bar.MouseWheel(PPoint(), -1, 0);
  EXPECT_EQ(bar.Speed(), 4);
  clock.Advance(11999);
  bar.MouseWheel(PPoint(), -1, 0);
  EXPECT_EQ(bar.Speed(), 4);
  clock.Advance(1);
  bar.MouseWheel(PPoint(), -1, 0);
  EXPECT_EQ(bar.Speed(), 8);
  for (int i = 0; i < 20; i++) {
    clock.Advance(12000);
    bar.MouseWheel(PPoint(), -1, 0);
  }
  EXPECT_EQ(bar.Speed(), 50);
  for (int i = 0; i < 30; i++) {
    clock.Advance(12000);
    bar.MouseWheel(PPoint(), 1, 0);
  }
  EXPECT_EQ(bar.Speed(), -50);
}

TEST(ScrollBar, SmoothScrollStopsExactlyAtTheStart) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  UIView target(0, 1, 6000, 1, 6000, 0, 0);
  target.SetFrameDirect(PRect(0, 0, 100, 200));
  target.SetScrollRange(PRect(0, 0, 100, 1000), 1, 1, false);
  target.ScrollTo(PPoint(0, 5), true);
  UIScrollBar bar(PRect(100, 0, 116, 200), "vscrollbar", 1, &target, 16);
  bar.MouseWheel(PPoint(), 1, 0);
  EXPECT_EQ(bar.Speed(), -4);
  EXPECT_TRUE(bar.SmoothScrollStep());  // -3.5: 5 → 1.5 → 2 (whole pixels)
  EXPECT_EQ(target.ScrollOffset().y, 2);
  EXPECT_FALSE(bar.SmoothScrollStep()) << "reaches the start and stops";
  EXPECT_EQ(target.ScrollOffset().y, 0);
  EXPECT_EQ(bar.Speed(), 0);
  clock.Advance(20000);
  bar.MouseWheel(PPoint(), 1, 0);
  EXPECT_FALSE(bar.SmoothScrollStep()) << "at the start already: nothing applied";
  EXPECT_EQ(target.ScrollOffset().y, 0);
}

TEST(ScrollBar, RightButtonTrackPressPagesByHalfAViewport) {
  Scroller s;
  UIScrollBar* bar = s.Bar(true);
  const PPoint press(390, 250);  // below the knob, above the lower arrow
  s.window.SetPointer(press, 2);
  std::vector<std::pair<int64_t, float>> seen;  // (time, offset) at each wait
  const int64_t start = s.window.clock.SystemTime();
  int waits = 0;
  RunAdvancing(
      s.window, [&] { bar->MouseDown(press, 2, 1, 0); }, 100000,
      [&] {
        seen.push_back({s.window.clock.SystemTime() - start, s.target->ScrollOffset().y});
        if (++waits == 4) s.window.SetPointer(press, 0);
      });
  // The first page at once, the second after 200 ms, then every 100 ms (the
  // clock moves 100 ms a round, so the first wait spans two rounds).
  const std::vector<std::pair<int64_t, float>> expected = {
      {0, 141}, {100000, 141}, {200000, 282}, {300000, 423}};
  EXPECT_EQ(seen, expected);
}

TEST(ScrollBar, LeftButtonKnobDragFollowsThePointer) {
  Scroller s;
  UIScrollBar* bar = s.Bar(true);
  const PPoint press(390, 20);  // on the knob (17 to 33), 3 below its top
  // 117 pixels of travel over 234 free: half way.
  s.window.ScriptPointer({{press, 1}, {PPoint(390, 137), 1}, {PPoint(390, 137), 0}});
  RunAdvancing(
      s.window, [&] { bar->MouseDown(press, 1, 1, 0); }, 50000);
  EXPECT_NEAR(s.target->ScrollOffset().y, (20000 - 282) * 0.5f, 1);
  // The right button moves a tenth as fast.
  Scroller r;
  r.window.ScriptPointer({{press, 2}, {PPoint(390, 137), 2}, {PPoint(390, 137), 0}});
  RunAdvancing(
      r.window, [&] { r.Bar(true)->MouseDown(press, 2, 1, 0); }, 50000);
  EXPECT_NEAR(r.target->ScrollOffset().y, (20000 - 282) * 0.05f, 1);
}

TEST(ScrollBar, DoubleClickOnAnArrowJumpsOnlyWithStyle1) {
  Scroller s;
  UIScrollBar* bar = s.Bar(true);
  s.target->ScrollTo(PPoint(0, 5000), true);
  s.window.SetPointer(PPoint(390, 5), 0);
  bar->MouseDown(PPoint(390, 5), 1, 2, 0);
  EXPECT_EQ(s.target->ScrollOffset().y, 0);
  bar->MouseDown(PPoint(390, 275), 1, 2, 0);
  EXPECT_EQ(s.target->ScrollOffset().y, 20000 - 282);
  bar->SetStyleFlags(0);
  // The step starts a smooth scroll on the window's task thread: read what
  // the click did before that task can move the offset.
  s.window.Lock();
  bar->MouseDown(PPoint(390, 5), 1, 2, 0);  // one step instead: speed 4 upwards
  EXPECT_EQ(bar->Speed(), -4);
  EXPECT_EQ(s.target->ScrollOffset().y, 20000 - 282);
  s.window.Unlock();
}

TEST(ScrollBar, AutoCollapseAndRestore) {
  Scroller s(300, 20000);  // everything visible horizontally
  UIScrollBar* bar = s.Bar(false);
  bar->SetStyleFlags(UIScrollBar::kAutoCollapse);
  s.window.InvalidateAll();
  s.window.Render();
  EXPECT_TRUE(bar->IsCollapsed());
  EXPECT_EQ(bar->EffectiveThickness(), 1);
  EXPECT_EQ(bar->Frame().top, 283 + 15);
  EXPECT_EQ(s.target->Frame().Height(), 282 + 15);
  EXPECT_EQ(s.view->ContentRect().bottom, 283 + 15);
  // The content grows wider than the view: the bar comes back.
  s.target->SetScrollRange(PRect(0, 0, 3000, 20000), 1, 1, false);
  s.window.InvalidateAll();
  s.window.Render();
  EXPECT_FALSE(bar->IsCollapsed());
  EXPECT_EQ(bar->Frame().top, 283);
  EXPECT_EQ(s.target->Frame().Height(), 282);
}

TEST(ScrollBar, DestroyedWhileSmoothScrollingCancelsItsTask) {
  Scroller s;
  std::atomic<int> steps{0};
  s.window.RunTimed(0, [&](int64_t) {
    steps++;
    return true;
  });
  AwaitStep(s.window, steps, 1);
  s.window.Lock();
  s.Bar(true)->MouseWheel(PPoint(), -1, 0);
  EXPECT_EQ(s.window.CountTasks(), 2);
  // Replacing the root deletes the scroll view with its bars.
  s.window.SetRootView(new UIBackgroundPanel(0xff000000), false, true, false);
  EXPECT_EQ(s.window.CountTasks(), 1) << "only the counter is left";
  s.window.Unlock();
  for (int i = 0; i < 3; i++) {
    s.window.clock.Advance(UIWindowTasks::kStep);
    AwaitStep(s.window, steps, 2 + i);
  }
}

TEST(ScrollBar, BevelStrengthSaturatesInsteadOfWrapping) {
  ColorScope colors;
  colors->SetRoleValue(0x800000, 0xff808080);
  colors->SetRoleValue(0x85ffff, 20);  // 25 × 20 = 500: held at 255
  Scroller s;
  PBitmap canvas = MakeCanvas(400, 300);
  s.Bar(true)->Draw(canvas);
  // The track's left edge is dark: black at full alpha over the grey.
  EXPECT_EQ(canvas.PixelAt(383, 150), BlendColors(0xff808080, 0xff000000));
  colors->SetRoleValue(0x85ffff, 2);
  s.Bar(true)->Draw(canvas);
  EXPECT_EQ(canvas.PixelAt(383, 150), BlendColors(0xff808080, 0x32000000));
  SaveArtifact(canvas, "ScrollBar_vertical");
}

TEST(ScrollBar, IconSetIsMadeOnceAcrossThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int i = 0; i < 4; i++)
    threads.emplace_back([&] {
      UIScrollBar bar(PRect(0, 0, 16, 100), "vscrollbar", 1, nullptr, 16);
      made++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 4);
}

TEST(ScrollBar, PreferredSize) {
  UIScrollBar bar(PRect(0, 0, 16, 100), "vscrollbar", 1, nullptr, 16);
  bar.SetFlags(bar.Flags() | 0x40000 | 0x80000 | 0x100000 | 0x200000);
  bar.ComputePreferredSize();
  float w, h, min_w, max_w, min_h, max_h;
  bar.GetPreferredSize(&w, &h);
  bar.GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 64);
  EXPECT_EQ(min_w, 16);
  EXPECT_EQ(max_w, 16);
  EXPECT_EQ(min_h, 48);
  EXPECT_EQ(max_h, 6000);
}

TEST(ScrollView, ModePairsPlaceBarsAndTarget) {
  struct Case {
    int32_t h, v;
    PRect hbar, vbar, target;
  };
  // No frame, no square corner: r = (0, 0, 400, 300).
  const Case cases[] = {
      {1, 0, PRect(0, 0, 400, 16), PRect(), PRect(0, 16, 400, 300)},
      {2, 0, PRect(0, 284, 400, 300), PRect(), PRect(0, 0, 400, 284)},
      {0, 1, PRect(), PRect(0, 0, 16, 300), PRect(16, 0, 400, 300)},
      {0, 2, PRect(), PRect(384, 0, 400, 300), PRect(0, 0, 384, 300)},
      {1, 1, PRect(16, 0, 400, 16), PRect(0, 16, 16, 300), PRect(16, 16, 400, 300)},
      {1, 2, PRect(0, 0, 384, 16), PRect(384, 16, 400, 300), PRect(0, 16, 384, 300)},
      {2, 1, PRect(16, 284, 400, 300), PRect(0, 0, 16, 284), PRect(16, 0, 400, 284)},
      {2, 2, PRect(0, 284, 384, 300), PRect(384, 0, 400, 284), PRect(0, 0, 384, 284)},
  };
  for (const Case& c : cases) {
    Scroller s(3000, 20000, 0, c.h, c.v);
    if (c.h) {
      EXPECT_EQ(s.Bar(false)->Frame(), c.hbar) << c.h << c.v;
    }
    if (c.v) {
      EXPECT_EQ(s.Bar(true)->Frame(), c.vbar) << c.h << c.v;
    }
    EXPECT_EQ(s.target->Frame(), c.target) << c.h << c.v;
    EXPECT_EQ(s.Bar(false)->IsHidden(), c.h == 0);
    EXPECT_EQ(s.Bar(true)->IsHidden(), c.v == 0);
  }
}

TEST(ScrollView, SwitchingModesMovesHidesAndShows) {
  Scroller s(3000, 20000, 0, 0, 2);
  s.view->SetBarMode(true, 1);
  EXPECT_EQ(s.Bar(true)->Frame(), PRect(0, 0, 16, 300));
  s.view->SetBarMode(true, 0);
  EXPECT_TRUE(s.Bar(true)->IsHidden());
  EXPECT_EQ(s.target->Frame(), PRect(0, 0, 400, 300));
  s.view->SetBarMode(true, 2);
  EXPECT_FALSE(s.Bar(true)->IsHidden());
  EXPECT_EQ(s.Bar(true)->Frame(), PRect(384, 0, 400, 300));
}

TEST(ScrollView, FrameFlagsChooseTheSides) {
  struct Case {
    int32_t flags;
    bool left, top, right, bottom;
  };
  const Case cases[] = {
      {0x2, true, true, false, true},  {0x4, true, true, true, false},
      {0x8, true, true, false, false}, {0x10, true, true, true, true},
      {0x6, true, true, false, true},  // 0x2 wins
  };
  ColorScope colors;
  for (const Case& c : cases) {
    Scroller s(3000, 20000, c.flags, 0, 0);
    PBitmap canvas = MakeCanvas(400, 300);
    s.view->FrameView()->Draw(canvas);
    EXPECT_EQ(canvas.PixelAt(0, 150) != 0xff000000, c.left) << c.flags;
    EXPECT_EQ(canvas.PixelAt(200, 0) != 0xff000000, c.top) << c.flags;
    EXPECT_EQ(canvas.PixelAt(399, 150) != 0xff000000, c.right) << c.flags;
    EXPECT_EQ(canvas.PixelAt(200, 299) != 0xff000000, c.bottom) << c.flags;
    EXPECT_TRUE(s.view->FrameView()->Flags() & kViewPassThrough);
  }
}

TEST(ScrollView, CornerSquareWithGripAndAccessories) {
  ColorScope colors;
  Scroller s;
  s.view->SetCornerColor(0xf00000);
  s.view->grip = true;
  auto* accessory = new UIBackgroundPanel(0xffff0000, 0);
  accessory->SetFrameDirect(PRect(0, 0, 20, 16));
  s.view->SetAccessoryViews(accessory, nullptr, nullptr);
  s.view->SetAccessoryWidth(24);
  s.view->Layout(400, 300);
  EXPECT_EQ(accessory->Frame(), PRect(1, 283, 21, 299));
  EXPECT_EQ(s.Bar(false)->Frame(), PRect(25, 283, 383, 299));
  s.window.InvalidateAll();
  s.window.Render();
  const uint32_t background = colors->ResolveColor(0xf00000);
  // The corner square, two pixels larger on its inner sides.
  EXPECT_EQ(s.window.Pixel(382, 282), background);
  EXPECT_NE(s.window.Pixel(397, 297), background) << "grip dots";
  EXPECT_EQ(s.window.Pixel(5, 290), 0xffff0000u);
  s.window.SavePng("ScrollView_file_list");
}

TEST(ScrollView, FrameModeMovesTheTargetByItsOffset) {
  TestWindow window(400, 300);
  auto* target = new UIView(kViewDraws, 1, 6000, 1, 6000, 0, 0);
  target->SetFrameDirect(PRect(0, 0, 384, 2000));
  auto* view = new UIScrollView(0x1, "svgscroller", 0, 2, target);
  window.SetRootView(view, false, true, false);
  view->SetFrameDirect(PRect(0, 0, 400, 300));
  view->Layout(400, 300);
  PRect range;
  target->GetScrollRange(&range, nullptr, nullptr);
  EXPECT_EQ(range, PRect(0, 0, 384, 300)) << "the visible content rect";
  EXPECT_EQ(target->Frame(), PRect(0, 0, 384, 2000)) << "keeps its own size";
  EXPECT_TRUE(view->ScrollBar(true)->IsFrameMode());
  target->SetScrollOffset(PPoint(0, 500));
  window.InvalidateAll();
  window.Render();
  EXPECT_EQ(target->Frame().top, -500);
  // One page step in frame mode reaches the end of the content.
  window.SetPointer(PPoint(392, 250), 0);
  RunAdvancing(
      window, [&] { view->ScrollBar(true)->MouseDown(PPoint(392, 250), 1, 1, 0); }, 200000);
  EXPECT_EQ(target->ScrollOffset().y, 2000 - 300);
}

TEST(ScrollView, NoTargetIsNeverPlaced) {
  TestWindow window(200, 100);
  auto* view = new UIScrollView(0x2, "scroller", 0, 2, nullptr);
  window.SetRootView(view, false, true, false);
  view->SetFrameDirect(PRect(0, 0, 200, 100));
  view->UpdateSizeLimits();
  EXPECT_FALSE(view->Layout(200, 100));
  EXPECT_EQ(view->ScrollBar(true)->Frame(), PRect(183, 1, 199, 99));
  window.InvalidateAll();
  window.Render();
}

TEST(ScrollView, MeasuresTheTargetPlusBarsAndFrame) {
  Scroller s;
  s.target->SetSizeLimits(50, 2000, 40, 1000, 0, 0);
  s.target->SetFrameDirect(PRect(0, 0, 300, 200));
  s.view->SetPreferredSize(-1, -1);
  s.view->UpdateSizeLimits();
  float min_w, max_w, min_h, max_h;
  s.view->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  // The target's limits plus a 16-pixel bar on each axis and twice the frame.
  EXPECT_EQ(min_w, 50 + 16 + 2);
  EXPECT_EQ(max_w, 2000 + 16 + 2);
  EXPECT_EQ(min_h, 40 + 16 + 2);
  EXPECT_EQ(max_h, 1000 + 16 + 2);
}

TEST(ScrollBar, LinkedViewFollowsAlongTheBarsAxis) {
  Scroller s;
  UIView* header = Content(3000, 20);
  s.view->AddChild(header);
  header->SetFrameDirect(PRect(1, 0, 383, 20));
  header->ScrollTo(PPoint(0, 0), true);
  s.view->SetLinkedView(header, false);
  EXPECT_EQ(s.view->LinkedView(false), header);
  s.window.SetPointer(PPoint(200, 290), 0);
  // A track press right of the knob pages the content and the header.
  RunAdvancing(
      s.window, [&] { s.Bar(false)->MouseDown(PPoint(200, 290), 1, 1, 0); }, 200000);
  EXPECT_EQ(s.target->ScrollOffset().x, 382);
  EXPECT_EQ(header->ScrollOffset().x, 382);
  EXPECT_EQ(header->ScrollOffset().y, 0);
}

namespace {

struct ZoomCall {
  float length, start;
  int32_t which;
};
std::vector<ZoomCall> g_zoom_calls;
void RecordZoom(float length, float start, void*, int32_t which) {
  g_zoom_calls.push_back({length, start, which});
}

}  // namespace

TEST(ScrollBar, ZoomHandlesAndTheKnobsDoubleClickFit) {
  Scroller s;
  UIScrollBar* bar = s.Bar(false);
  bar->SetStyleFlags(UIScrollBar::kZoomHandles);
  bar->SetZoomCallback(&RecordZoom, nullptr);
  g_zoom_calls.clear();
  // The knob is (17, 283, 62, 299): its last 16 pixels are the end handle.
  const PPoint press(55, 290);
  s.window.ScriptPointer({{press, 1}, {PPoint(75, 290), 1}, {PPoint(75, 290), 0}});
  RunAdvancing(
      s.window, [&] { bar->MouseDown(press, 1, 1, 0); }, 50000);
  ASSERT_EQ(g_zoom_calls.size(), 1u);
  // A knob 65 long over 350 free shows 382 × 350 / 65 of content.
  EXPECT_EQ(g_zoom_calls[0].length, 2057);
  EXPECT_EQ(g_zoom_calls[0].start, 0);
  EXPECT_EQ(g_zoom_calls[0].which, 0);
  // A double click in the knob's middle fits: the state is saved and the
  // host told the viewport length.
  g_zoom_calls.clear();
  s.window.SetPointer(PPoint(35, 290), 0);
  bar->MouseDown(PPoint(35, 290), 1, 2, 0);
  ASSERT_EQ(g_zoom_calls.size(), 1u);
  EXPECT_EQ(g_zoom_calls[0].length, 382);
  EXPECT_EQ(g_zoom_calls[0].which, 2);
}
