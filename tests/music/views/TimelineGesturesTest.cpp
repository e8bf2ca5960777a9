// The ruler's gestures on the scripted pointer and the virtual clock.

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "EditorFixtures.h"
#include "music/views/MusicContext.h"
#include "music/views/UITimelineRuler.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/support/TestWindow.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowTasks.h"

namespace {

using State = TestWindow::PointerState;

AudioRenderer* FakeRenderer() {
  static int stand_in = 0;
  return reinterpret_cast<AudioRenderer*>(&stand_in);
}

// A scroller (the editor's parent) 800 px wide holding the editor below the
// ruler; 100 px a quarter note, ticks 0..16384.
struct Gestures {
  explicit Gestures(int32_t options = 0, int32_t first = 0, int32_t last = 16384)
      : ruler(options | UITimelineRuler::kOptMarker, 0) {
    context.renderer = FakeRenderer();
    SetMusicContext(&window, &context);
    scroller = std::make_unique<UIView>(PRect(0, 0, 800, 200), "scroller", kViewDraws, 1, 6000, 1,
                                        6000, 0, 0);
    editor = new UIPhraseEditor(nullptr, 0, 1);
    scroller->AddChild(editor);
    editor->SetWindow(&window);
    editor->SetFrameDirect(PRect(0, 24, 800, 200));
    editor->SetVisibleTickRange(first, last);
    editor->Geometry().SetZoom(100);
    scroller->SetScrollRange(PRect(0, 0, 3000, 200), 1, 1, false);
    ruler.SetFrame(PRect(0, 0, 800, 24));
    ruler.SetEditor(editor);
  }
  ~Gestures() { SetMusicContext(&window, nullptr); }
  void Press(PPoint press, const std::vector<State>& moves, int32_t clicks = 1,
             int32_t modifiers = 0) {
    std::vector<State> script{{press, 1}};
    script.insert(script.end(), moves.begin(), moves.end());
    window.ScriptPointer(script);
    DriveModal(window, 10000, [&] { ruler.MouseDown(press, 1, clicks, modifiers); });
  }
  bool Animating() {
    window.Lock();
    const bool running = ruler.AnimationTask() != 0;
    window.Unlock();
    return running;
  }
  // Steps the animation thread until the ruler's animation ended.
  void RunAnimation() {
    while (Animating()) {
      if (!window.clock.WaitForSleepers(1, 20)) continue;
      window.clock.Advance(UIWindowTasks::kStep);
      window.clock.WaitForDueSleepers();
    }
  }
  float Scroll() const { return scroller->ScrollOffset().x; }
  TestWindow window{800, 200};
  MusicContext context;
  std::unique_ptr<UIView> scroller;
  UIPhraseEditor* editor = nullptr;
  UITimelineRuler ruler;
};

TEST(TimelineGestures, ZoomDragKeepsTheAnchoredTick) {
  struct Case {
    float zoom0;
    int32_t max_zoom;
    PPoint to;
    float zoom;
    float scroll;
  };
  // Pressed at x 400 with the scroller at 800: tick 3072 (at zoom 100).
  const Case cases[] = {
      {100, 1024, PPoint(450, 105), 150, 1350},  // down: x1.5, tick under x 450
      {100, 1024, PPoint(400, -95), 50, 200},    // up: x0.5
      {20, 1024, PPoint(400, -95), 16, 560},     // never below 16
      {100, 120, PPoint(400, 105), 120, 1040},   // nor above the maximum
  };
  for (const Case& c : cases) {
    Gestures g;
    g.editor->Geometry().SetZoom(c.zoom0);
    g.editor->SetMaxHorizontalZoom(c.max_zoom);
    g.scroller->ScrollTo(PPoint(800, 0), false);
    const float anchor = std::trunc(std::trunc((400 + 800) * 256 / c.zoom0));
    g.Press(PPoint(400, 5), {{c.to, 1}, {c.to, 0}});
    EXPECT_EQ(g.editor->Geometry().Zoom(), c.zoom) << c.to.y;
    EXPECT_EQ(g.Scroll(), c.scroll) << c.to.y;
    if (c.scroll > 0) {
      EXPECT_EQ(std::round((g.Scroll() + c.to.x) * 256 / c.zoom), anchor) << c.to.y;
    }
  }
}

TEST(TimelineGestures, AltDragScrollsAndWidthDragZooms) {
  Gestures g;
  // A quarter of the distance from the press per reading.
  g.Press(PPoint(400, 5),
          {{PPoint(440, 5), 1}, {PPoint(440, 5), 1}, {PPoint(440, 5), 1}, {PPoint(440, 5), 0}}, 1,
          kModAlt);
  EXPECT_EQ(g.Scroll(), 30);
  EXPECT_EQ(g.editor->Geometry().Zoom(), 100);

  Gestures w;
  const PPoint press(400, 5);
  w.window.ScriptPointer({{press, 1}, {PPoint(450, 5), 1}, {PPoint(450, 5), 0}});
  DriveModal(w.window, 10000, [&] { w.ruler.TrackWidthZoomDrag(press); });
  // 50 px right: x1.5, tick 1024 kept at the press x.
  EXPECT_EQ(w.editor->Geometry().Zoom(), 150);
  EXPECT_EQ(w.Scroll(), 200);
}

TEST(TimelineGestures, DoubleClickAnimatesTheFitAndEndsAtScrollZero) {
  Gestures g;
  g.scroller->ScrollTo(PPoint(300, 0), false);
  g.window.Lock();
  g.ruler.MouseDown(PPoint(400, 5), 1, 2, 0);  // returns at once
  g.window.Unlock();
  EXPECT_TRUE(g.Animating());
  g.window.clock.WaitForSleepers(1);
  g.window.clock.Advance(UIWindowTasks::kStep);
  g.window.clock.WaitForDueSleepers();
  g.window.Lock();
  const float first_step = g.editor->Geometry().Zoom();
  const float scroll = g.Scroll();
  g.window.Unlock();
  EXPECT_LT(first_step, 100);
  EXPECT_GT(first_step, 12);
  EXPECT_EQ(scroll, 300);  // the scroll jumps only with the last step
  g.RunAnimation();
  // 64 beats into 800 - 16 px: 12.25 floored.
  EXPECT_EQ(g.editor->Geometry().Zoom(), 12);
  EXPECT_EQ(g.Scroll(), 0);
}

TEST(TimelineGestures, FitOfALongSpanKeepsItsFraction) {
  Gestures g(0, 0, 256 * 4000);
  g.editor->SetWindow(nullptr);  // no animation thread: the steps run at once
  g.ruler.AnimateFitToWidth();
  EXPECT_NEAR(g.editor->Geometry().Zoom(), 256.0f / (256 * 4000) * 784, 1e-4);
  EXPECT_GT(g.editor->Geometry().Zoom(), 0.1f);
  g.editor->Geometry().SetZoom(5);
  g.ruler.FitToWidth();
  EXPECT_NEAR(g.editor->Geometry().Zoom(), 0.196f, 1e-4);
}

TEST(TimelineGestures, MarkerDragWithin12PixelsElseJump) {
  struct Case {
    float press_x;
    float to_x;
    int32_t position;
  };
  // The marker at tick 768 (x 300); 3072 / 100 = 30 ticks grab it.
  const Case cases[] = {
      {311, 400, 1024},  // 28 ticks away: dragged to x 400
      {312, 400, 768},   // 30 ticks away: jumps to the nearest 64 of 798
      {390, 500, 1024},  // jumps to the nearest 64 of 998
  };
  for (const Case& c : cases) {
    Gestures g;
    g.ruler.SetPosition(768, false, false);
    g.Press(PPoint(c.press_x, 18), {{PPoint(c.to_x, 18), 1}, {PPoint(c.to_x, 18), 0}});
    EXPECT_EQ(g.ruler.Position(), c.position) << c.press_x;
    EXPECT_EQ(g.editor->CursorTick(), c.position) << c.press_x;
    EXPECT_TRUE(g.ruler.page_turning);
  }
}

TEST(TimelineGestures, MarkerDragAuditionsAndScrollsAtTheEdge) {
  Gestures g;
  auto phrase = MakePhrase(0, 4096, {{600, 128, 60}, {900, 128, 64}, {2100, 128, 67}});
  g.editor->AddPhraseInstance(phrase.get());
  std::vector<int> heard;
  g.editor->SetAuditionNotesCallback([&](const std::vector<AuditionNote>& notes) {
    for (const AuditionNote& n : notes) heard.push_back(n.note);
  });
  g.ruler.SetPosition(512, false, false);
  g.Press(PPoint(200, 18),
          {{PPoint(250, 18), 1}, {PPoint(790, 18), 1}, {PPoint(790, 18), 1}, {PPoint(790, 18), 0}});
  EXPECT_EQ(heard, (std::vector<int>{60, 64}));
  // Two passes 22 px into the right edge zone: 11 px each.
  EXPECT_EQ(g.Scroll(), 22);
}

// With tracks, each track's phrases in order are auditioned from the
// composition's harmony; notes starting in [lo, hi) sound once.
TEST(TimelineGestures, AuditionRangeOverTracks) {
  Gestures g;
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> a;
  a.push_back(MakePhrase(0, 1024, {{0, 128, 60}, {700, 128, 62}}));
  a.push_back(MakePhrase(2048, 1024, {{0, 128, 64}}));
  std::vector<std::unique_ptr<PhraseInstance>> b;
  b.push_back(MakePhrase(256, 1024, {{100, 128, 67}, {900, 128, 69}}));
  g.editor->AddTrack(AddTrackWith(composition, std::move(a)));
  g.editor->AddTrack(AddTrackWith(composition, std::move(b)));
  std::vector<int> heard;
  g.editor->SetAuditionNotesCallback([&](const std::vector<AuditionNote>& notes) {
    for (const AuditionNote& n : notes) heard.push_back(n.note);
  });
  g.editor->AuditionRange(1000, 300);  // either direction
  EXPECT_EQ(heard, (std::vector<int>{62, 67}));
  heard.clear();
  SetMusicContext(&g.window, nullptr);  // no context: nothing plays
  g.editor->AuditionRange(0, 4000);
  EXPECT_TRUE(heard.empty());
}

struct Range {
  bool on = true;
  int32_t start = 512;  // x 200
  int32_t end = 1024;   // x 400
  int32_t grid = 64;
  int32_t calls = 0;
  void Bind(UITimelineRuler& ruler) {
    ruler.range_enabled = &on;
    ruler.range_start = &start;
    ruler.range_end = &end;
    ruler.snap_grid = &grid;
    ruler.on_range_changed = [this] { calls++; };
  }
};

TEST(TimelineGestures, RangeDrags) {
  struct Case {
    const char* name;
    bool on;
    int32_t first_visible;
    PPoint press;
    int32_t modifiers;
    std::vector<float> moves;
    bool on_after;
    int32_t start_after, end_after;
  };
  const Case cases[] = {
      // The start grabbed and dragged past the end: now the end moves.
      {"start past end", true, 0, PPoint(200, 5), kModCtrl, {300, 500}, true, 768, 1280},
      // Released with start = end: off.
      {"start onto end", true, 0, PPoint(200, 5), kModCtrl, {400}, false, 1024, 1024},
      // A new range dragged left of the first tick: negatives end as 0.
      {"new, negative", false, -1024, PPoint(500, 5), kModCtrl, {0}, true, 0, 256},
      // Shift extends the end.
      {"shift extends", true, 0, PPoint(600, 5), kModCtrl | kModShift, {}, true, 512, 1536},
      // Inside: the whole range moves by the snapped distance.
      {"move", true, 0, PPoint(300, 5), kModCtrl, {350}, true, 640, 1152},
  };
  for (const Case& c : cases) {
    Gestures g(UITimelineRuler::kOptRangeEditing, c.first_visible);
    Range range;
    range.on = c.on;
    range.Bind(g.ruler);
    std::vector<State> states;
    for (float x : c.moves) states.push_back({PPoint(x, 5), 1});
    const PPoint last = c.moves.empty() ? c.press : PPoint(c.moves.back(), 5);
    states.push_back({last, 0});
    g.Press(c.press, states, 1, c.modifiers);
    EXPECT_EQ(range.on, c.on_after) << c.name;
    EXPECT_EQ(range.start, c.start_after) << c.name;
    EXPECT_EQ(range.end, c.end_after) << c.name;
    EXPECT_GT(range.calls, 0) << c.name;
    EXPECT_EQ(g.ruler.cursor_kind, 0) << c.name;
  }
}

TEST(TimelineGestures, WheelStepsOnTheAnimationThread) {
  struct Case {
    float from;
    float delta;
    float to;
  };
  const Case cases[] = {
      {0, 0, 128},      // delta 0 scrolls towards the end
      {0, 3, 128},      //
      {500, -1, 372},   //
      {100, -1, 0},     // not below 0
      {2150, 1, 2200},  // nor past the range less the frame
  };
  for (const Case& c : cases) {
    Gestures g;
    g.scroller->ScrollTo(PPoint(c.from, 0), false);
    g.window.Lock();
    g.ruler.MouseWheel(PPoint(400, 5), c.delta, 0);
    g.window.Unlock();
    // The looper is free at once; the steps follow on the clock.
    EXPECT_TRUE(g.Animating()) << c.from;
    g.RunAnimation();
    EXPECT_EQ(g.Scroll(), c.to) << c.from;
  }
}

TEST(TimelineGestures, RoutingAndPointerShapes) {
  Gestures g(UITimelineRuler::kOptRangeEditing);
  Range range;
  range.Bind(g.ruler);
  EXPECT_TRUE(g.ruler.InGestureZone(PPoint(400, 11)));
  EXPECT_FALSE(g.ruler.InGestureZone(PPoint(400, 12)));
  g.ruler.origin_margin = 33;
  EXPECT_FALSE(g.ruler.InGestureZone(PPoint(33, 5)));
  g.ruler.origin_margin = 0;
  g.window.SetPointer(PPoint(), 0);
  struct Case {
    PPoint at;
    SDL_Keymod keys;
    int32_t kind;
  };
  const Case cases[] = {
      {PPoint(400, 18), KMOD_NONE, 0},  // outside the zone: arrow
      {PPoint(300, 5), KMOD_NONE, 3},   // in the zone: move
      {PPoint(205, 5), KMOD_LCTRL, 1},  // near the start
      {PPoint(300, 5), KMOD_LCTRL, 6},  // inside the range
      {PPoint(600, 5), KMOD_LCTRL, 4},  // elsewhere
  };
  for (const Case& c : cases) {
    SDL_SetModState(c.keys);
    g.ruler.MouseMoved(c.at, 1, nullptr);
    EXPECT_EQ(g.ruler.cursor_kind, c.kind) << c.at.x << "," << c.at.y;
  }
  SDL_SetModState(KMOD_NONE);
  // Option 0x2: every press moves the marker (a jump here).
  Gestures fixed(UITimelineRuler::kOptFixed);
  fixed.Press(PPoint(400, 5), {{PPoint(400, 5), 0}});
  EXPECT_EQ(fixed.ruler.Position(), 1024);
  EXPECT_EQ(fixed.editor->Geometry().Zoom(), 100);
}

}  // namespace
