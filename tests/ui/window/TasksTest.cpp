/*
 * Tests of the tasks a window runs on its animation thread: when they are called, how they end,
 * how layer animations use them, and how the thread itself stops and starts. Time is virtual, so a
 * test advances the clock and then waits with AwaitStep until the step has run and the thread
 * sleeps again. Only then does it look at task counts, layers or recorded times. Where a layer is
 * animated, a second, counting task runs beside it to show that a step has passed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIWindowTasks.h"

namespace {

// Waits (in real time) until `calls` reaches `count`, then until the
// animation thread sleeps again.
void AwaitStep(TestWindow& window, const std::atomic<int>& calls, int count) {
  // The count alone is not enough: it rises inside the task, before the thread has dealt with the
  // task's answer. HasTask and CountTasks are reliable only once the thread sleeps.
  ASSERT_TRUE(Eventually([&] { return calls.load() >= count; }, kWaitLimitMs));
  ASSERT_TRUE(window.clock.WaitForSleepers(1));
}

}  // namespace

// With steps of 16666 the calls come at 0 and at six multiples up to 99996. The next advance takes
// the clock to 116662, beyond the duration, but the task is told exactly 100000, which makes eight
// calls.
TEST(Tasks, RunTimedReportsGrowingTimesAndEndsAtTheDuration) {
  TestWindow window;
  std::mutex mutex;
  std::vector<int64_t> seen;
  std::atomic<int> calls{0};
  int64_t id = window.RunTimed(100000, [&](int64_t elapsed) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      seen.push_back(elapsed);
    }
    // Raised after the time is stored, so whoever sees the count also finds the entry.
    calls++;
    return true;
  });
  ASSERT_NE(id, 0);
  EXPECT_TRUE(window.HasTask(id));
  AwaitStep(window, calls, 1);
  for (int step = 2; window.HasTask(id); step++) {
    window.clock.Advance(UIWindowTasks::kStep);
    AwaitStep(window, calls, step);
  }
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_GE(seen.size(), 3u);
  for (size_t i = 1; i < seen.size(); i++) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100000) << "the last call has exactly the duration";
  EXPECT_EQ(seen.size(), 8u) << "0, 16666, ..., 99996 and the end";
}

TEST(Tasks, OpenEndedTaskRunsUntilItAnswersFalse) {
  TestWindow window;
  std::atomic<int> calls{0};
  // Answers true on calls 1 and 2 and false on call 3, which removes the task.
  int64_t id = window.RunTimed(0, [&](int64_t) { return ++calls < 3; });
  AwaitStep(window, calls, 1);
  window.clock.Advance(UIWindowTasks::kStep);
  AwaitStep(window, calls, 2);
  window.clock.Advance(UIWindowTasks::kStep);
  AwaitStep(window, calls, 3);
  EXPECT_FALSE(window.HasTask(id));
  EXPECT_EQ(window.CountTasks(), 0);
}

TEST(Tasks, AnOverrunStepIsFollowedOneMillisecondAfterItEnds) {
  TestWindow window;
  std::atomic<int> calls{0};
  std::vector<int64_t> times;
  std::mutex mutex;
  int64_t start = window.clock.SystemTime();
  window.RunTimed(0, [&](int64_t elapsed) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      times.push_back(elapsed);
    }
    // The count is raised at the end, so 1 means the second call. It starts at 16666 and moves the
    // clock itself to 66666, past the time of the next regular step; the third call therefore
    // comes kOverrunGap after that.
    if (calls.load() == 1) window.clock.Advance(50000);  // a step that takes 50 ms
    calls++;
    return calls.load() < 4;
  });
  AwaitStep(window, calls, 1);
  window.clock.Advance(UIWindowTasks::kStep);
  AwaitStep(window, calls, 2);
  window.clock.Advance(UIWindowTasks::kOverrunGap);
  AwaitStep(window, calls, 3);
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[1], UIWindowTasks::kStep);
  EXPECT_EQ(times[2], UIWindowTasks::kStep + 50000 + UIWindowTasks::kOverrunGap);
  (void)start;
}

TEST(Tasks, FadeOutThenInMergesIntoOneTask) {
  TestWindow window;
  window.SetRootView(new UIColorFill(0xff000000), false, true, false);
  auto* view = new UIColorFill(0xffffffff);
  view->SetFrameDirect(PRect(0, 0, 50, 50));
  PPoint at(10, 10);
  UIWindowBase::LayerRecord* layer = window.AddLayer(view, at, 1, 0, 0x780, false, 0, 0);
  std::atomic<int> steps{0};
  // A counting task beside the animation tells the test when a step ran.
  window.RunTimed(0, [&](int64_t) {
    steps++;
    return true;
  });
  const int64_t begin = window.clock.SystemTime();
  int64_t fade = window.AnimateLayerFade(layer, 500000, true, 1, 0, false, false, PRect(), PRect(),
                                         false, false, false);
  AwaitStep(window, steps, 1);
  int count = 1;
  // 15 steps of 16666 make 249990, just short of 250000, so a sixteenth runs and the clock stops
  // at 266656. A linear fade from 1 is then at about 0.47.
  while (window.clock.SystemTime() < begin + 250000) {
    window.clock.Advance(UIWindowTasks::kStep);
    AwaitStep(window, steps, ++count);
  }
  // The lock stays held from reading the opacity to starting the second fade, so both belong to
  // the same moment.
  window.Lock();
  float halfway = layer->opacity;
  EXPECT_LT(layer->opacity_change, 0) << "fading out";
  int64_t fade_in = window.AnimateLayerFade(layer, 500000, true, 0, 1, false, false, PRect(),
                                            PRect(), false, false, false);
  window.Unlock();
  EXPECT_GT(halfway, 0.4f);
  EXPECT_LT(halfway, 0.6f);
  EXPECT_EQ(fade_in, fade) << "merged into the running task";
  EXPECT_EQ(window.CountTasks(), 2) << "the counter and the one animation";
  window.clock.Advance(UIWindowTasks::kStep);
  AwaitStep(window, steps, ++count);
  window.Lock();
  // The second fade was asked to start from 0; a jump back to that would fail here.
  EXPECT_GE(layer->opacity, halfway) << "continues from the current opacity";
  EXPECT_GT(layer->opacity_change, 0);
  window.Unlock();
  // The counting task goes on after the fade has ended, so AwaitStep still gets its step in the
  // last round.
  while (window.HasTask(fade)) {
    window.clock.Advance(UIWindowTasks::kStep);
    AwaitStep(window, steps, ++count);
  }
  EXPECT_EQ(layer->opacity, 1);
  EXPECT_FALSE(layer->animating);
}

TEST(Tasks, AnimationWithRemovalRemovesTheLayer) {
  TestWindow window;
  window.SetRootView(new UIColorFill(0xff000000), false, true, false);
  auto* view = new UIColorFill(0xffffffff);
  view->SetFrameDirect(PRect(0, 0, 50, 50));
  PPoint at(10, 10);
  UIWindowBase::LayerRecord* layer = window.AddLayer(view, at, 1, 0x4, 0x780, false, 0, 0);
  bool closed = false;
  layer->close_callback = [&](UIWindowBase::LayerRecord*) { closed = true; };
  std::atomic<int> steps{0};
  window.RunTimed(0, [&](int64_t) {
    steps++;
    return true;
  });
  window.AnimateLayerFade(layer, 50000, false, 0, 0, true, false, PRect(10, 10, 60, 60),
                          PRect(110, 60, 160, 110), true, true, true);
  AwaitStep(window, steps, 1);
  int count = 1;
  // 50000 µs need about four steps; the limit of 20 ends the loop if the layer is never removed.
  while (window.CountLayers() > 0 && count < 20) {
    window.clock.Advance(UIWindowTasks::kStep);
    AwaitStep(window, steps, ++count);
  }
  EXPECT_EQ(window.CountLayers(), 0);
  EXPECT_TRUE(closed);
  // The two rectangles of the move together cover only (10, 10) to (160, 110), so they alone would
  // not give the full bounds.
  EXPECT_EQ(window.DirtyRect(), window.Bounds()) << "a modal layer redraws the whole window";
}

TEST(Tasks, QuitStopsTheSleepingThreadAndTheTasks) {
  auto* window = new TestWindow;
  std::atomic<int> calls{0};
  window->RunTimed(0, [&](int64_t) {
    calls++;
    return true;
  });
  AwaitStep(*window, calls, 1);
  EXPECT_TRUE(window->IsAnimationThreadRunning());
  // Quit joins the thread although it sleeps until the next step.
  PVirtualClock* clock = &window->clock;
  (void)clock;
  // The clock is not advanced, so the thread's sleep would not end by itself; Quit has to wake it.
  window->Quit();
  EXPECT_EQ(calls.load(), 1) << "no task ran after Quit";

  // An idle thread (no task queued) is woken and ended too.
  auto* idle = new TestWindow;
  std::atomic<int> once{0};
  idle->RunTimed(0, [&](int64_t) {
    once++;
    return false;
  });
  AwaitStep(*idle, once, 1);
  EXPECT_EQ(idle->CountTasks(), 0);
  EXPECT_TRUE(idle->IsAnimationThreadRunning());
  idle->Quit();
}

// A thread left without tasks ends after a while (a window at rest keeps no
// thread for animations), and the next task starts one again.
TEST(Tasks, AnIdleThreadEndsAndTheNextTaskStartsOne) {
  TestWindow window;
  std::atomic<int> calls{0};
  auto once = [&calls](int64_t) {
    calls++;
    return false;
  };
  window.RunTimed(0, once);
  AwaitStep(window, calls, 1);
  // The clock moves a step at a time until the thread has ended.
  int64_t idle = 0;
  while (window.IsAnimationThreadRunning()) {
    window.clock.Advance(UIWindowTasks::kStep);
    idle += UIWindowTasks::kStep;
    ASSERT_TRUE(window.clock.WaitForDueSleepers());
    // After a step the thread has either ended or gone back to sleep. Waiting for one of the two
    // keeps the loop from advancing the clock while it is in between.
    ASSERT_TRUE(Eventually(
        [&] { return !window.IsAnimationThreadRunning() || window.clock.Sleepers() != 0; },
        kWaitLimitMs));
  }
  EXPECT_GE(idle, UIWindowTasks::kIdleEnd) << "not before it was idle for long enough";
  // The clock moves in whole steps, so the end can be seen a little late.
  EXPECT_LE(idle, UIWindowTasks::kIdleEnd + 2 * UIWindowTasks::kStep) << "nor much after";
  window.RunTimed(0, once);
  AwaitStep(window, calls, 2);
  EXPECT_TRUE(window.IsAnimationThreadRunning());
}

TEST(Tasks, EaseAndNearlyEqual) {
  float v = 0;
  // Each call covers a fifth of the remaining distance: 0 towards 10 gives 2, then 2 towards 0
  // gives 1.6.
  EaseTowards(v, 10);
  EXPECT_FLOAT_EQ(v, 2);
  EaseTowards(v, 0);
  EXPECT_FLOAT_EQ(v, 1.6f);
  struct Case {
    float a, b;
    bool equal;
  };
  // The tolerance grows with the values: near 100 a difference of 0.01 passes and 0.03 does not,
  // while near 0 the limit lies between 0.0001 and 0.0003.
  const Case cases[] = {{100, 100, true},       {100.01f, 100, true},    {100.03f, 100, false},
                        {-100.01f, -100, true}, {-100.03f, -100, false}, {0.0001f, 0, true},
                        {0.0003f, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(NearlyEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}
