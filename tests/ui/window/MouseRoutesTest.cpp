#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PTimerService.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/view/UIView.h"
#include "ui/window/detail/UIHelpBubble.h"
#include "ui/window/UIWindowBase.h"

namespace {

using Layer = UIWindowBase::LayerRecord;

// A view that writes down every mouse call it gets.
class Recorder : public UIColorFill {
 public:
  Recorder(const char* name, std::vector<std::string>* log)
      : UIColorFill(0xff808080, kViewDraws | kViewWantsMouse | kViewTracksPointer),
        fName(name),
        fLog(log) {}
  void MouseDown(PPoint p, int32_t buttons, int32_t clicks, int32_t modifiers) override {
    Add("down " + Point(p) + " b" + std::to_string(buttons) + " c" + std::to_string(clicks));
    if (on_down) on_down();
  }
  void MouseUp(PPoint p) override { Add("up " + Point(p)); }
  void MouseMoved(PPoint p, int32_t transit, PMessage*) override {
    Add("move" + std::to_string(transit));
  }
  void WatchedMouseDown(PPoint p, int32_t, int32_t clicks, int32_t) override {
    Add("watch-down c" + std::to_string(clicks));
  }
  void WatchedMouseUp(PPoint p, int32_t, int32_t, int32_t) override { Add("watch-up"); }
  void DragOver(PPoint p, PMessage*) override { Add("watch-move"); }
  std::function<void()> on_down;

 private:
  static std::string Point(PPoint p) {
    return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
  }
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> guard(sMutex);
    fLog->push_back(fName + " " + what);
  }
  std::string fName;
  std::vector<std::string>* fLog;

 public:
  static std::mutex sMutex;
};
std::mutex Recorder::sMutex;

// Two recording views side by side over a root that takes no mouse.
struct Scene {
  explicit Scene(TestWindow* w = nullptr)
      : own(w ? nullptr : std::make_unique<TestWindow>(400, 300)), window(w ? *w : *own) {
    root = new UIColorFill(0xff202020, kViewDraws);
    root->SetFrameDirect(PRect(0, 0, 400, 300));
    a = new Recorder("A", &log);
    b = new Recorder("B", &log);
    root->AddChild(a);
    root->AddChild(b);
    a->SetFrameDirect(PRect(0, 0, 200, 200));
    b->SetFrameDirect(PRect(200, 0, 400, 200));
    window.SetRootView(root, false, true, false);
    window.SetInitialSize(400, 300);  // what Run places
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(Recorder::sMutex);
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
  std::unique_ptr<TestWindow> own;
  TestWindow& window;
  UIView* root;
  Recorder* a;
  Recorder* b;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// A test window that counts the pointer reads of the modal loops.
class PolledWindow : public TestWindow {
 public:
  void GetMouse(PPoint* point, uint32_t* buttons) override {
    TestWindow::GetMouse(point, buttons);
    reads++;
  }
  std::atomic<int32_t> reads{0};
};

// Runs `loop` on a thread and moves the clock by `step` each time it sleeps,
// waiting after each step until it read the pointer again, so the clock
// never runs ahead of the loop.
void Drive(PolledWindow& window, int64_t step, const std::function<void()>& loop,
           const std::function<void()>& each_sleep = nullptr) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    loop();
    done = true;
  });
  while (!done) {
    if (!window.clock.WaitForSleepers(1, 50)) continue;
    if (each_sleep) each_sleep();
    int32_t reads = window.reads.load();
    window.clock.Advance(step);
    for (int i = 0; i < 1000000 && !done && window.reads.load() == reads; i++)
      std::this_thread::yield();
  }
  thread.join();
}

// Waits until the looper has handled everything posted before.
void Sync(UIWindowBase& window) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> future = done->get_future();
  window.RunLambda([done] { done->set_value(); });
  ASSERT_EQ(future.wait_for(std::chrono::milliseconds(kWaitLimitMs)), std::future_status::ready);
}

}  // namespace

TEST(MouseRoutes, ReleaseGoesToThePressedView) {
  Scene s;
  s.window.RouteMouseDown(PPoint(50, 50), 0, 1, 1);
  s.window.RouteMouseUp(PPoint(250, 50));  // over B now
  s.window.RouteMouseUp(PPoint(250, 50));  // a second release has no view left
  EXPECT_EQ(s.Take(), (Log{"A down 50,50 b1 c1", "A up 250,50"}));
  // A press on a disabled view makes nobody the mouse-down view.
  s.b->SetEnabled(false);
  s.window.RouteMouseDown(PPoint(250, 50), 0, 1, 1);
  s.window.RouteMouseUp(PPoint(50, 50));
  EXPECT_EQ(s.Take(), Log{});
}

TEST(MouseRoutes, ClickCountResetsBeyondFivePixels) {
  struct Case {
    PPoint second;
    int32_t clicks;
  };
  const Case cases[] = {
      {{14, 10}, 2}, {{10, 15}, 2}, {{5, 5}, 2},  // within 5 pixels in x and y
      {{16, 10}, 1}, {{10, 16}, 1}, {{4, 4}, 1},  // 6 pixels in one of them
  };
  for (const Case& c : cases) {
    Scene s;
    s.window.RouteMouseDown(PPoint(10, 10), 0, 1, 1);
    s.window.RouteMouseUp(PPoint(10, 10));
    s.Take();
    s.window.RouteMouseDown(c.second, 0, 2, 1);
    Log log = s.Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].back() - '0', c.clicks) << c.second.x << "," << c.second.y;
  }
}

TEST(MouseRoutes, QueuedJobsKeepTheirOrderAndTheMiddleButtonArrivesAsTwo) {
  Scene s;
  s.window.Run();
  s.window.QueueMouseDown(20, 20, 0, 1, 4);
  s.window.QueueMouseUp(300, 20);
  s.window.QueueMouseDown(21, 20, 0, 2, 2);
  s.window.QueueMouseUp(21, 20);
  Sync(s.window);
  EXPECT_EQ(s.Take(),
            (Log{"A down 20,20 b2 c1", "A up 300,20", "A down 21,20 b2 c2", "A up 21,20"}));
}

TEST(MouseRoutes, HoverTransits) {
  Scene s;
  s.root->SetFlags(kViewDraws);  // the root takes no part in hover
  auto move = [&](float x, float y) { s.window.RouteMouseMoved(PPoint(x, y), nullptr); };
  move(10, 10);
  move(20, 10);
  move(20, 10);  // the same pixel: ignored
  move(250, 10);
  move(250, 250);  // over the root only: no hover view
  EXPECT_EQ(s.Take(), (Log{"A move2", "A move1", "A move3", "B move2", "B move3"}));
  EXPECT_EQ(s.window.HoverView(), nullptr);
  // A disabled view becomes the hover view without transits; a view
  // without pointer tracking never does.
  s.a->SetEnabled(false);
  move(10, 10);
  EXPECT_EQ(s.window.HoverView(), s.a);
  s.b->SetFlags(kViewDraws | kViewWantsMouse);
  move(250, 10);
  EXPECT_EQ(s.window.HoverView(), nullptr);
  EXPECT_EQ(s.Take(), Log{"A move3"}) << "leaving all views tells even a disabled view";
  // ReleaseMouseView tells the hover view it was left, and keeps it.
  s.a->SetEnabled(true);
  move(11, 10);
  s.Take();
  s.window.ReleaseMouseView(s.root);
  EXPECT_EQ(s.Take(), Log{"A move3"});
  EXPECT_EQ(s.window.HoverView(), s.a);
  s.window.ReleaseMouseView(s.b);
  EXPECT_EQ(s.Take(), Log{});
}

TEST(MouseRoutes, LeavingTheWindowWithAButtonHeldReleasesAtOnce) {
  Scene s;
  s.window.RouteMouseDown(PPoint(50, 50), 0, 1, 1);
  s.window.RouteMouseMoved(PPoint(60, 60), nullptr);
  s.window.RouteMouseMoved(PPoint(-5, 60), nullptr);
  s.window.RouteMouseUp(PPoint(-5, 60));
  EXPECT_EQ(s.Take(), (Log{"A down 50,50 b1 c1", "A move2", "A up -5,60", "A move3"}));
  EXPECT_EQ(s.window.MouseDownView(), nullptr);
}

TEST(MouseRoutes, Watchers) {
  Scene s;
  s.a->SetFlags(kViewDraws);  // A only watches
  s.window.AddMouseWatcher(s.a, true, true, true);
  s.window.RouteMouseDown(PPoint(250, 50), 0, 1, 1);
  s.window.RouteMouseMoved(PPoint(440, 50), nullptr);  // within 50 pixels of the window
  s.window.RouteMouseMoved(PPoint(460, 50), nullptr);  // farther, and no hover view left
  s.window.RouteMouseUp(PPoint(250, 50));
  EXPECT_EQ(s.Take(), (Log{"A watch-down c1", "B down 250,50 b1 c1", "B up 440,50", "A watch-move",
                           "A watch-up"}));
  s.a->SetEnabled(false);  // disabled watchers hear nothing
  s.window.RouteMouseDown(PPoint(250, 50), 0, 1, 1);
  s.window.RouteMouseUp(PPoint(250, 50));
  EXPECT_EQ(s.Take(), (Log{"B down 250,50 b1 c1", "B up 250,50"}));
  s.a->SetEnabled(true);
  s.window.RemoveMouseWatcher(s.a);
  s.window.RouteMouseDown(PPoint(250, 50), 0, 1, 1);
  EXPECT_EQ(s.Take(), (Log{"B down 250,50 b1 c1"}));
}

TEST(MouseRoutes, AWindowDeletedInsideMouseDownIsNotTouchedAgain) {
  // On the calling thread.
  {
    auto* window = new TestWindow(400, 300);
    Scene s(window);
    s.a->on_down = [window] { delete window; };
    window->RouteMouseDown(PPoint(50, 50), 0, 1, 1);  // ASan reports any use after the delete
    EXPECT_EQ(UIWindowBase::LastDestroyedWindow(), window);
  }
  // On the window's own looper thread, through Quit.
  {
    auto* window = new TestWindow(400, 300);
    Scene s(window);
    std::promise<void> gone;
    s.a->on_down = [window, &gone] {
      std::promise<void>* done = &gone;  // the view and this function go with the window
      window->Quit();
      done->set_value();
    };
    window->Run();
    window->QueueMouseDown(50, 50, 0, 1, 1);
    ASSERT_EQ(gone.get_future().wait_for(std::chrono::milliseconds(kWaitLimitMs)),
              std::future_status::ready);
  }
  // As above, while another thread destroys another window between the
  // delete and the dispatch's look at what was destroyed.
  {
    auto* window = new TestWindow(400, 300);
    auto* other = new TestWindow(400, 300, 0, false);
    Scene s(window);
    std::promise<void> gone;
    s.a->on_down = [window, other, &gone] {
      std::promise<void>* done = &gone;  // as above, kept before they go
      TestWindow* second = other;
      window->Quit();
      std::thread([second] { delete second; }).join();
      done->set_value();
    };
    window->Run();
    window->QueueMouseDown(50, 50, 0, 1, 1);
    ASSERT_EQ(gone.get_future().wait_for(std::chrono::milliseconds(kWaitLimitMs)),
              std::future_status::ready);
  }
}

TEST(MouseRoutes, DetectDrag) {
  struct Case {
    std::vector<TestWindow::PointerState> script;
    bool drag;
  };
  const Case cases[] = {
      {{{{10, 10}, 1}, {{15, 10}, 1}, {{10, 15}, 1}, {{15, 15}, 0}}, false},  // 5 pixels: a click
      {{{{10, 10}, 1}, {{12, 10}, 1}, {{16, 10}, 1}}, true},                  // 6 in x
      {{{{10, 10}, 1}, {{10, 4}, 1}}, true},                                  // 6 in y
      {{{{10, 10}, 1}}, true},  // held still for longer than the hold time
  };
  for (const Case& c : cases) {
    PolledWindow window;
    window.ScriptPointer(c.script);
    bool drag = false;
    int64_t start = window.clock.Monotonic();
    Drive(window, 4000, [&] { drag = window.DetectDrag(); });
    EXPECT_EQ(drag, c.drag) << c.script.size();
    if (c.script.size() == 1) {
      EXPECT_GT(window.clock.Monotonic() - start, UIWindowBase::DragHoldTime());
      EXPECT_LE(window.clock.Monotonic() - start, UIWindowBase::DragHoldTime() + 4000);
    }
  }
}

TEST(MouseRoutes, TrackMouseIgnoresMovesAndReportsThePointer) {
  auto* polled = new PolledWindow;
  Scene s(polled);
  std::unique_ptr<PolledWindow> owner(polled);
  s.window.ScriptPointer(
      {{{50, 50}, 1}, {{50, 50}, 1}, {{60, 50}, 1}, {{60, 50}, 1}, {{70, 55}, 1}, {{70, 55}, 0}});
  std::vector<PPoint> seen;
  std::atomic<int32_t> depth{0};
  Drive(
      *polled, 20000,
      [&] {
        s.window.TrackMouse(
            [&](PPoint p) {
              seen.push_back(p);
              depth = s.window.TrackingDepth();
            },
            true);
      },
      // Pointer moves that arrive meanwhile are dropped.
      [&] { s.window.RouteMouseMoved(PPoint(300, 100), nullptr); });
  EXPECT_EQ(seen, (std::vector<PPoint>{PPoint(60, 50), PPoint(70, 55)}));
  EXPECT_EQ(depth.load(), 1);
  EXPECT_EQ(s.window.TrackingDepth(), 0);
  EXPECT_TRUE(s.window.IsTracking());
  EXPECT_EQ(s.Take(), Log{});
  // The next press clears the tracking flag.
  s.window.RouteMouseDown(PPoint(50, 50), 0, 1, 1);
  EXPECT_FALSE(s.window.IsTracking());
}

TEST(MouseRoutes, TrackMouseWithWaitsAsAsked) {
  PolledWindow window;
  window.ScriptPointer(
      {{{5, 5}, 1}, {{5, 5}, 1}, {{5, 5}, 1}, {{5, 5}, 1}, {{5, 5}, 1}, {{5, 5}, 1}, {{5, 5}, 0}});
  std::vector<int64_t> calls;
  Drive(window, 10000, [&] {
    window.TrackMouseWith([&](PPoint) {
      calls.push_back(window.clock.Monotonic());
      return int64_t(25000);  // two steps of 10 ms
    });
  });
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1] - calls[0], 20000);
  EXPECT_EQ(calls[2] - calls[1], 20000);
}

TEST(MouseRoutes, WaitForClickWaitsForAFreshPress) {
  PolledWindow window;
  window.ScriptPointer({{{1, 1}, 1}, {{2, 2}, 1}, {{3, 3}, 0}, {{4, 4}, 0}, {{70, 80}, 2}});
  PPoint at;
  Drive(window, 50000, [&] { at = window.WaitForClick(); });
  EXPECT_EQ(at, PPoint(70, 80));
}

TEST(MouseRoutes, HelpShowsAfterTheDelayAndClosesAfterThirtyTwoPixels) {
  Scene s;
  s.a->SetHelpText("Help for A");
  s.a->SetFlags(s.a->Flags() | kViewWantsHelp);
  s.b->SetHelpText("Help for B");
  s.b->SetFlags(s.b->Flags() | kViewWantsHelp);
  s.window.SetHelpMode(2, nullptr, nullptr);
  s.window.Run();
  s.window.StartHelpTimer();
  PTimerService* timers = s.window.HelpTimerService();
  ASSERT_NE(timers, nullptr);
  const int64_t period = int64_t(NearestPowerOfTwo(uint64_t(UIWindowBase::HelpDelay()))) * 1000;
  auto& clock = s.window.clock;
  // Steps the clock; when the step reaches the timer's next pass, waits for
  // that pass; then lets the looper finish what the pass posted.
  auto step = [&](int64_t us) {
    const uint64_t passes = timers->Passes();
    const bool due = clock.SystemTime() + us >= timers->NextPassTime();
    clock.Advance(us);
    if (due) {
      ASSERT_TRUE(Eventually([&] { return timers->Passes() > passes; }));
    }
    Sync(s.window);
  };
  auto rest_until_shown = [&](int64_t limit) {
    int64_t rested = 0;
    while (!s.window.IsHelpShown() && rested < limit) {
      step(64000);
      rested += 64000;
    }
    return rested;
  };
  // A move re-arms the timer, starting its thread again when it had ended:
  // the thread's first pass says when the next comes, which `step` needs.
  auto move = [&](int32_t x, int32_t y) {
    s.window.HandleMouseMoved(x, y, nullptr);
    Sync(s.window);
    ASSERT_TRUE(Eventually([&] { return timers->NextPassTime() != INT64_MAX; }));
  };

  // The timer's first pass comes at once; the pointer is not over the
  // window yet.
  ASSERT_TRUE(Eventually([&] { return timers->Passes() > 0; }));
  Sync(s.window);
  move(40, 40);
  int64_t start = clock.Monotonic();
  // Not before the pointer rested for the delay.
  while (clock.Monotonic() - start < period - 64000) step(64000);
  EXPECT_FALSE(s.window.IsHelpShown());
  rest_until_shown(2 * period);
  ASSERT_TRUE(s.window.IsHelpShown());
  EXPECT_EQ(s.window.HelpShownView(), s.a);
  UIHelpPopup* bubble = s.window.HelpBubble();
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->Position(), PPoint(56, 56));
  EXPECT_TRUE(s.window.HasLayer(bubble->Layer()));
  // Fired once for the rest: the timer's thread ends until the next move.
  EXPECT_TRUE(Eventually([&] { return !timers->ThreadRunning(); }));

  // 30 pixels away within the view: it stays; beyond 32 it closes, and
  // the view gets no help again until another view had some.
  move(40 + 18, 40 + 24);
  EXPECT_TRUE(timers->ThreadRunning());
  EXPECT_TRUE(s.window.IsHelpShown());
  move(40 + 24, 40 + 24);
  EXPECT_FALSE(s.window.IsHelpShown());
  EXPECT_EQ(s.window.LastHelpView(), s.a);
  EXPECT_EQ(s.window.HelpBubble(), nullptr);
  rest_until_shown(2 * period);
  EXPECT_FALSE(s.window.IsHelpShown());

  move(250, 40);
  rest_until_shown(2 * period);
  ASSERT_TRUE(s.window.IsHelpShown());
  EXPECT_EQ(s.window.HelpShownView(), s.b);
  // Moving to another view closes it at once.
  move(40, 40);
  EXPECT_FALSE(s.window.IsHelpShown());
  rest_until_shown(2 * period);
  EXPECT_TRUE(s.window.IsHelpShown()) << "A had no help since B had some";
  EXPECT_EQ(s.window.HelpShownView(), s.a);
  // A press closes it.
  s.window.QueueMouseDown(40, 40, 0, 1, 1);
  Sync(s.window);
  EXPECT_FALSE(s.window.IsHelpShown());
  EXPECT_EQ(s.window.CountLayers(), 0);
}

// Pop-up help names what was under the pointer: a scroll moves something
// else there, and a view that leaves the window takes its help along, even
// with the pointer still.
TEST(MouseRoutes, HelpClosesWhenWhatItNamedMovesOrGoes) {
  Scene s;
  s.a->SetHelpText("Help for A");
  s.a->SetFlags(s.a->Flags() | kViewWantsHelp);
  s.window.SetHelpMode(2, nullptr, nullptr);
  s.window.Run();
  s.window.HandleMouseMoved(40, 40, nullptr);
  Sync(s.window);
  auto show = [&] {
    s.window.HelpTick();
    return s.window.IsHelpShown() && s.window.HelpShownView() == s.a;
  };
  ASSERT_TRUE(show());
  ASSERT_TRUE(s.window.Lock());
  s.root->ScrollTo(PPoint(0, 20), false);
  s.window.Unlock();
  EXPECT_FALSE(s.window.IsHelpShown()) << "scrolled";
  EXPECT_EQ(s.window.HelpBubble(), nullptr);

  ASSERT_TRUE(s.window.Lock());
  s.root->ScrollTo(PPoint(0, 0), false);
  s.window.Unlock();
  ASSERT_TRUE(show());
  ASSERT_TRUE(s.window.Lock());
  s.root->RemoveChild(s.a, false);
  s.window.Unlock();
  EXPECT_FALSE(s.window.IsHelpShown()) << "removed";
  EXPECT_EQ(s.window.HelpBubble(), nullptr);
  EXPECT_EQ(s.window.CountLayers(), 0);
  delete s.a;
}

TEST(MouseRoutes, HelpSuppressionAndStatusMode) {
  Scene s;
  s.a->SetHelpText("Status help");
  s.a->SetFlags(s.a->Flags() | kViewWantsHelp);
  std::vector<std::string> status;
  s.window.SetHelpMode(1, &status, [&](const char* text) { status.push_back(text); });
  EXPECT_EQ(s.window.HelpData(), &status);
  s.window.RouteMouseMoved(PPoint(30, 30), nullptr);
  s.window.SetHelpLock(false);  // below 0: suppressed
  s.window.HelpTick();
  EXPECT_FALSE(s.window.IsHelpShown());
  EXPECT_TRUE(status.empty());
  s.window.SetHelpLock(true);
  s.window.HelpTick();
  EXPECT_TRUE(s.window.IsHelpShown());
  EXPECT_EQ(status, std::vector<std::string>{"Status help"});
  // Releasing below 0 while shown closes it.
  s.window.SetHelpLock(false);
  EXPECT_FALSE(s.window.IsHelpShown());
  s.window.SetHelpLock(true);
  // A tracking window shows no help.
  s.window.SetTracking(true);
  s.window.RouteMouseMoved(PPoint(31, 30), nullptr);
  s.window.HelpTick();
  EXPECT_FALSE(s.window.IsHelpShown());
}

// A click that comes and goes between two looks at the pointer (a quick
// click on a menu row) is still the click waited for, at its own point; a
// press counted before the wait began is not.
TEST(WaitForClick, AQuickClickBetweenTwoLooksIsNotMissed) {
  TestWindow window(200, 100);
  window.SetPointer(PPoint(5, 5), 0);
  UIWindowBase::NotePointerPress(window.ConvertToScreen(PPoint(90, 90)));  // before: not it
  const uint64_t since = UIWindowBase::PointerPressSerial();
  UIWindowBase::NotePointerPress(window.ConvertToScreen(PPoint(40, 30)));
  const PPoint got = window.WaitForClick(since);
  EXPECT_EQ(got.x, 40);
  EXPECT_EQ(got.y, 30);
  EXPECT_EQ(UIWindowBase::PointerPressSerial(), since + 1);
}

// The pointer leaving the window (for another window, maybe one opened over
// this one, with the pointer still within this window's rectangle) closes
// the help, and a rest does not bring it back until the pointer moves here
// again.
TEST(MouseRoutes, HelpClosesWhenThePointerLeavesTheWindow) {
  Scene s;
  s.a->SetHelpText("Help for A");
  s.a->SetFlags(s.a->Flags() | kViewWantsHelp);
  s.window.SetHelpMode(2, nullptr, nullptr);
  s.window.Run();
  s.window.HandleMouseMoved(40, 40, nullptr);
  Sync(s.window);
  s.window.HelpTick();
  ASSERT_TRUE(s.window.IsHelpShown());
  s.window.HandlePointerLeft();
  Sync(s.window);
  EXPECT_FALSE(s.window.IsHelpShown());
  EXPECT_EQ(s.window.CountLayers(), 0);
  s.window.HelpTick();
  EXPECT_FALSE(s.window.IsHelpShown()) << "a rest outside brings nothing";
  s.window.HandleMouseMoved(41, 40, nullptr);
  Sync(s.window);
  s.window.HelpTick();
  EXPECT_TRUE(s.window.IsHelpShown()) << "back in the window";
}
