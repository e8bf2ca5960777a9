// The timeline view: margins, fit mode, layout rectangles, forwarding, the
// position, and the rubber band scrolling the timeline at its edge.

#include <gtest/gtest.h>

#include <memory>

#include "EditorFixtures.h"
#include "graphics/raster/Blits.h"
#include "music/views/MusicContext.h"
#include "music/views/detail/UITimeline.h"
#include "music/views/UITimelineRuler.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/controls/UIScrolling.h"
#include "ui/support/TestWindow.h"

namespace {

// Counts the presses and wheel turns it gets; fills its frame.
class CountingSide : public UITimelineSideView {
 public:
  CountingSide() : UITimelineSideView(0, nullptr, 0, 0) {}
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint, int32_t, int32_t, int32_t) override { presses++; }
  void MouseWheel(PPoint, float, int32_t) override { wheels++; }
  int32_t presses = 0;
  int32_t wheels = 0;
};

void CountingSide::Draw(PBitmap& canvas) {
  FillRect(canvas, Frame(), 0, 0xff336699);
}

// A timeline 872 px wide: a 20 px header, the ruler band to y 44, the editor
// below showing ticks 0..end.
struct Scene {
  explicit Scene(int32_t options, int32_t end = 16384) {
    timeline = std::make_unique<UITimeline>(options, 0);
    timeline->SetFrameDirect(PRect(0, 0, 872, 300));
    header = new UIView(PRect(0, 0, 872, 20), "header", kViewDraws, 1, 6000, 1, 6000, 0, 0);
    timeline->SetHeaderView(header);
    editor = new UIPhraseEditor(nullptr, 0, 2);
    timeline->AddChild(editor);
    editor->SetWindow(&window);
    editor->SetFrameDirect(PRect(0, 44, 872, 300));
    editor->SetVisibleTickRange(0, end);
    editor->Geometry().SetZoom(100);
    timeline->SetEditor(editor);
  }
  void Draw() { timeline->Draw(window.canvas); }
  TestWindow window{900, 300};
  std::unique_ptr<UITimeline> timeline;
  UIView* header = nullptr;
  UIPhraseEditor* editor = nullptr;
};

TEST(TimelineView, MarginsFollowTheHeaderColumn) {
  Scene s(0);
  UITimelineRuler* ruler = s.timeline->Ruler();
  EXPECT_EQ(ruler->origin_margin, 33);
  EXPECT_EQ(ruler->clip_margin, 33);
  EXPECT_EQ(ruler->options, UITimelineRuler::kOptMarker);
  s.timeline->SetHeaderWidth(50);
  EXPECT_EQ(ruler->origin_margin, 51);
  s.editor->AddOptions(UIPhraseEditor::kOptDiamonds);
  EXPECT_EQ(s.timeline->HeaderWidth(), 100);
  s.Draw();
  EXPECT_EQ(ruler->origin_margin, 101);
  EXPECT_EQ(ruler->clip_margin, 101);
  // Ruler options from the timeline's: fit makes it fixed, 0x2 edits ranges.
  EXPECT_EQ(UITimeline(UITimeline::kOptFit, 0).Ruler()->options, 3);
  EXPECT_EQ(UITimeline(UITimeline::kOptRangeEditing, 0).Ruler()->options, 5);
  EXPECT_EQ(s.timeline->ExtraFlags(), UITimeline::kViewCode);
}

TEST(TimelineView, FitModeFillsTheWidth) {
  Scene s(UITimeline::kOptFit, 4096);
  s.Draw();
  s.Draw();                                  // the scroll range from the fitted zoom
  EXPECT_FLOAT_EQ(s.editor->Geometry().Zoom(), 52.125f);  // (872 - 32 - 6) / 16
  EXPECT_EQ(s.editor->Frame().Width(), 872);
  PRect range;
  s.timeline->GetScrollRange(&range, nullptr, nullptr);
  s.timeline->ScrollTo(PPoint(50, 0), true);
  EXPECT_EQ(s.timeline->ScrollOffset().x, 0);  // nothing to scroll
  // A press in the ruler band never zooms: it moves the marker.
  s.window.ScriptPointer({{PPoint(400, 25), 0}});
  s.window.Lock();
  s.timeline->MouseDown(PPoint(400, 25), 1, 1, 0);
  s.window.Unlock();
  EXPECT_EQ(s.editor->Geometry().Zoom(), 52.125f);
  EXPECT_GT(s.timeline->Position(), 0);
}

TEST(TimelineView, LayoutScrollAndForwarding) {
  Scene s(0);
  auto* side = new CountingSide;
  s.timeline->SetSideView(side);
  EXPECT_EQ(side->editor, s.editor);
  s.Draw();
  EXPECT_EQ(s.timeline->RulerRect(), PRect(0, 20, 6438, 44));  // 6400 + 32 + 6 wide
  EXPECT_EQ(s.timeline->SideViewRect(), PRect(0, 52, 32, 300));
  s.timeline->ScrollTo(PPoint(120, 0), true);
  s.Draw();
  EXPECT_EQ(s.editor->Frame().left, -120);
  EXPECT_EQ(s.timeline->RulerRect().left, -120);
  s.window.SavePng("TimelineView_scrolled");
  // The header column stays free of the ruler's drawing, which scrolled
  // under it; the side view fills the column below.
  EXPECT_EQ(s.window.Pixel(20, 30), 0u);
  EXPECT_EQ(s.window.Pixel(60, 22), UITimelineRuler::RulerColor(UITimelineRuler::kRoleBackground));
  EXPECT_EQ(s.window.Pixel(20, 60), 0xff336699u);
  s.window.ScriptPointer({{PPoint(400, 10), 0}});
  s.window.Lock();
  s.timeline->MouseDown(PPoint(400, 10), 1, 1, 0);  // in the header: nothing
  s.timeline->MouseDown(PPoint(10, 100), 1, 1, 0);  // the side column
  s.timeline->MouseWheel(PPoint(10, 100), 1, 0);
  s.window.Unlock();
  EXPECT_EQ(side->presses, 1);
  EXPECT_EQ(side->wheels, 1);
  EXPECT_EQ(s.timeline->Position(), 0);
}

TEST(TimelineView, PositionClampsTheMarkerNotTheCursor) {
  Scene s(0, 4096);
  int32_t calls = 0;
  s.editor->SetCursorSetCallback([&](UIPhraseEditor*) { calls++; });
  s.timeline->SetPosition(9000, false);
  EXPECT_EQ(s.timeline->Position(), 4096);
  EXPECT_EQ(s.editor->CursorTick(), 9000);
  EXPECT_EQ(calls, 2);
  s.timeline->SetPosition(100, true);  // the ruler alone
  EXPECT_EQ(s.timeline->Position(), 100);
  EXPECT_EQ(s.editor->CursorTick(), 9000);
}

TEST(TimelineView, FollowPlaybackStartsTheRulersThread) {
  Scene s(0);
  s.timeline->SetFollowPlayback(true, 512, -1);
  EXPECT_TRUE(s.timeline->Ruler()->IsFollowing());
  EXPECT_EQ(s.timeline->follow_start_tick, 512);
  EXPECT_EQ(s.timeline->follow_start_time, s.window.clock.SystemTime());
  s.timeline->SetFollowPlayback(true, 0, 77);
  EXPECT_EQ(s.timeline->follow_start_time, 77);
  EXPECT_EQ(s.timeline->Ruler()->FollowGeneration(), 1);
  s.timeline->SetFollowPlayback(false, 9, 9);
  EXPECT_FALSE(s.timeline->Ruler()->IsFollowing());
  EXPECT_EQ(s.timeline->follow_start_tick, 0);
}

TEST(TimelineView, RubberBandScrollsTheTimelineAtItsEdges) {
  TestWindow window(900, 300);
  MusicContext context;
  SetMusicContext(&window, &context);
  auto* timeline = new UITimeline(0, 0);
  timeline->SetFrameDirect(PRect(0, 0, 872, 300));
  auto scroll_view = std::make_unique<UIScrollView>(0, "sv", 2, 0, timeline);
  scroll_view->SetFrameDirect(PRect(0, 0, 872, 300));
  auto* editor = new UIPhraseEditor(nullptr, 0, 2);
  timeline->AddChild(editor);
  editor->SetWindow(&window);
  editor->SetFrameDirect(PRect(0, 24, 872, 300));
  editor->SetVisibleTickRange(0, 16384);
  editor->Geometry().SetZoom(100);
  timeline->SetEditor(editor);
  timeline->Draw(window.canvas);
  const PRect c = scroll_view->ContentRect();
  const PPoint press(300, 100);
  // Two readings 40 px past the right edge zone: 20 px each.
  const PPoint right(c.right - 32 + 40, 100);
  window.ScriptPointer({{press, 1}, {right, 1}, {right, 1}, {right, 0}});
  DriveModal(window, 10000, [&] { editor->TrackSelectionRect(press, nullptr); });
  EXPECT_EQ(timeline->ScrollOffset().x, 40);
  // Left of the header column: back, not below 0.
  const PPoint left(c.left + 32 - 60, 100);
  window.ScriptPointer({{press, 1}, {left, 1}, {left, 1}, {left, 0}});
  DriveModal(window, 10000, [&] { editor->TrackSelectionRect(press, nullptr); });
  EXPECT_EQ(timeline->ScrollOffset().x, 0);
  // Far right for many readings: it stops where the content ends.
  PRect range;
  timeline->GetScrollRange(&range, nullptr, nullptr);
  ASSERT_GT(range.Width(), c.Width());
  const PPoint far(c.right + 2000, 100);
  std::vector<TestWindow::PointerState> states = {{press, 1}};
  for (int i = 0; i < 12; i++) states.push_back({far, 1});
  states.push_back({far, 0});
  window.ScriptPointer(states);
  DriveModal(window, 10000, [&] { editor->TrackSelectionRect(press, nullptr); });
  EXPECT_EQ(timeline->ScrollOffset().x, range.Width() - c.Width());
  SetMusicContext(&window, nullptr);
}

}  // namespace
