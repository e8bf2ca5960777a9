// The SDL window's logic under SDL's dummy video driver (no display): the
// test's thread is the main thread.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PClock.h"
#include "framework/app/PStartupSteps.h"
#include "framework/app/PThread.h"
#include "graphics/icons/Icons.h"
#include "platform/display/TextInput.h"
#include "tests/framework/app/Eventually.h"
#include "tests/framework/app/JoinOnExit.h"
#include "tests/framework/app/ThreadState.h"
#include "tests/ui/sdl/DummyVideo.h"
#include "tests/ui/sdl/SdlEvents.h"
#include "tests/ui/support/PumpUntil.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UINativeEdit.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowServices.h"

namespace {

// The dummy video driver for one test, and a count of the user events queued.
class DummyVideo : public DummyVideoTest {
 protected:
  int32_t CountUserEvents() {
    SDL_PumpEvents();
    uint32_t type = UISDLWindow::UserEventType();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
  }
};

// Collects the messages a window's looper dispatches.
struct Capture {
  std::mutex mutex;
  std::vector<PMessage> messages;
  static bool Record(void* self, PMessage* message) {
    auto* capture = static_cast<Capture*>(self);
    std::lock_guard<std::mutex> guard(capture->mutex);
    capture->messages.push_back(*message);
    return true;
  }
  static bool Refuse(void* self, PMessage* message) {
    Record(self, message);
    return false;  // a quit request is recorded, not obeyed
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(mutex);
    return messages.size();
  }
  // Waits (real time, bounded) until `n` messages arrived.
  bool WaitFor(size_t n) {
    return Eventually([&] { return Count() >= n; }, kWaitLimitMs);
  }
};

// What the display library sends when the renderer's device was reset.
void PushRenderReset() {
  SDL_Event reset;
  SDL_zero(reset);
  reset.type = SDL_RENDER_DEVICE_RESET;
  SDL_PushEvent(&reset);
}

}  // namespace

TEST(KeyTables, CodesCharactersAndNames) {
  struct Case {
    int32_t sdl;
    int32_t key;
    int32_t character;
  };
  const Case cases[] = {
      {'a', 65, 97},          {SDLK_F5, 4101, 0},
      {SDLK_F15, 4111, 0},    {SDLK_KP_1, SDLK_KP_1, '1'},
      {SDLK_KP_ENTER, 13, 0}, {SDLK_LSHIFT, 0, 0},
      {SDLK_HOME, 1, 0},      {SDLK_KP_PLUS, '+', '+'},
      {SDLK_ESCAPE, 27, 0},   {'1', '1', '1'},
      {SDLK_DELETE, 127, 0},  {SDLK_LEFT, 28, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateKeyCode(c.sdl), c.key) << c.sdl;
    EXPECT_EQ(KeyCharacter(c.sdl), c.character) << c.sdl;
  }
  struct Name {
    int32_t key;
    const char* name;
  };
  const Name names[] = {{4106, "F10"},  {200, "[200]"}, {65, "A"},       {11, "Page Up"},
                        {0, "Unknown"}, {220, "\\"},    {8207, "Pause"}, {32, "Space"}};
  for (const Name& n : names) EXPECT_STREQ(KeyName(n.key).Text(), n.name) << n.key;
  EXPECT_EQ(ModifierMaskFromSDL(KMOD_LSHIFT | KMOD_RCTRL),
            kModShift | kModLeftShift | kModCtrl | kModRightCtrl);
}

TEST_F(DummyVideo, ResizingToTheCurrentSizeSendsNothing) {
  UISDLWindow window(PRect(40, 30, 360, 230), "w", "w", 1, 0, nullptr);
  ASSERT_TRUE(window.IsAlive());
  ASSERT_TRUE(IsLiveWindow(&window));
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  EXPECT_FALSE(window.RequestSize(320, 200));
  window.MoveTo(PPoint(40, 30));
  EXPECT_EQ(CountUserEvents(), 0) << "nor does a move to where the window is";
  window.MoveTo(PPoint(50, 30));
  EXPECT_EQ(CountUserEvents(), 1);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  EXPECT_TRUE(window.RequestSize(400, 300));
  EXPECT_EQ(CountUserEvents(), 1);
  float limits[4];
  window.GetSizeLimits(&limits[0], &limits[1], &limits[2], &limits[3]);
  EXPECT_EQ(limits[0], -1) << "no limits before the first SetSizeLimits";
  window.SetSizeLimits(10, 20, 30, 40);
  window.SetSizeLimits(10, 20, 30, 40);
  EXPECT_EQ(CountUserEvents(), 2) << "the same limits send nothing";
  window.DestroyNative();
  EXPECT_FALSE(IsLiveWindow(&window));
}

// A window fitted to content of the size it already has gets no size event
// for it; a resize from outside after that still takes the root along, and
// the grown part is drawn.
TEST_F(DummyVideo, AResizeFromOutsideAfterFittingToTheSameSizeMovesTheRoot) {
  UISDLWindow window(PRect(0, 0, 320, 200), "w", "w", 1, 0, nullptr);
  auto* root = new UIColorFill(0xff2040e0);
  window.SetRootView(root, false, true, false);
  ASSERT_TRUE(window.Lock());
  window.ResizeToContent(320, 200);
  window.Unlock();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

  // The outside resize: the native size changes and one event tells.
  SDL_SetWindowSize(window.NativeWindow(), 400, 300);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event grown;
  SDL_zero(grown);
  grown.type = SDL_WINDOWEVENT;
  grown.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  grown.window.windowID = window.WindowId();
  grown.window.data1 = 400;
  grown.window.data2 = 300;
  DispatchEvent(grown);
  MainLoopState state;
  MainLoopPass(nullptr, state, false);
  ASSERT_TRUE(window.Lock());
  EXPECT_EQ(root->Frame(), PRect(0, 0, 400, 300));
  EXPECT_EQ(window.Canvas()->PixelAt(390, 290), 0xff2040e0u) << "the grown part is drawn";
  window.Unlock();
  window.DestroyNative();
}

TEST_F(DummyVideo, CanvasGrowthRules) {
  UISDLWindow window(PRect(0, 0, 800, 600), "w", "w", 1, 0, nullptr);
  EXPECT_EQ(window.Canvas()->Frame(), PRect(0, 0, 800, 600));
  window.SetCanvasSize(1000, 400);
  EXPECT_EQ(window.Canvas()->Frame(), PRect(0, 0, 1000, 400)) << "remade at exactly the size";
  window.SetCanvasSize(700, 300);
  EXPECT_EQ(window.Canvas()->Frame(), PRect(0, 0, 1000, 400)) << "never shrinks alone";
  window.SetPixelScale(1.5f);
  window.SetCanvasSize(1100, 100);
  EXPECT_EQ(window.Canvas()->Frame(), PRect(0, 0, 1100, 100)) << "a scale of 1.5 counts as 1";
  window.DestroyNative();
}

TEST_F(DummyVideo, AnIdleLoopPresentsNothingAndSleeps) {
  UISDLWindow window(PRect(0, 0, 200, 100), "w", "w", 1, 0, nullptr);
  MainLoopState state;
  MainLoopPass(nullptr, state, false);  // the first pass draws the new window
  EXPECT_EQ(state.presented, 1);
  MainLoopPass(nullptr, state, true);
  EXPECT_EQ(state.presented, 0);
  EXPECT_EQ(state.wait_us, 10000) << "an idle pass waits 10 ms";
  window.Invalidate(PRect(0, 0, 10, 10), 0, nullptr);
  MainLoopPass(nullptr, state, true);
  EXPECT_EQ(state.presented, 1);
  EXPECT_EQ(state.wait_us, 0);

  // A render reset presents every window until each has presented once.
  PushRenderReset();
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(state.presented, 1);
  EXPECT_FALSE(state.reset) << "cleared once every live window presented";
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(state.presented, 0);
  window.DestroyNative();
}

// A window made to be drawn once shown is left alone by the loop, even on
// a render reset, while the thread that made it builds its views; Show
// lets the loop draw it.
TEST_F(DummyVideo, AWindowHeldUntilShownIsDrawnOnlyOnceShown) {
  UISDLWindow window(PRect(0, 0, 200, 100), "held", "held", 1, 0, nullptr, true);
  window.SetRootView(new UIColorFill(0xff20c040), false, true, false);
  MainLoopState state;
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(state.presented, 0);
  PushRenderReset();
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(state.presented, 0);
  ASSERT_TRUE(window.Lock());
  EXPECT_NE(window.Canvas()->PixelAt(100, 50), 0xff20c040u) << "not drawn while held";
  window.Unlock();

  window.Show();
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(state.presented, 1);
  EXPECT_EQ(window.Canvas()->PixelAt(100, 50), 0xff20c040u);
  window.DestroyNative();
}

// While a new window waits for its first frame (held while its views are
// built, or shown and not yet drawn) the loop looks every millisecond: the
// wake from the thread that shows it goes round through the display
// server. Not for long: a window held for good lets the loop sleep again.
TEST_F(DummyVideo, TheLoopLooksOftenWhileANewWindowWaitsForItsFirstFrame) {
  UISDLWindow window(PRect(0, 0, 200, 100), "held", "held", 1, 0, nullptr, true);
  window.SetRootView(new UIColorFill(0xff406080), false, true, false);
  MainLoopState state;
  MainLoopPass(nullptr, state, true);
  EXPECT_EQ(state.presented, 0);
  EXPECT_EQ(state.wait_us, 1000) << "held, its first frame to come";
  window.Show();
  MainLoopPass(nullptr, state, true);
  EXPECT_EQ(state.presented, 1);
  MainLoopPass(nullptr, state, true);
  EXPECT_EQ(state.wait_us, 10000) << "drawn: an idle pass waits 10 ms again";

  UISDLWindow forgotten(PRect(0, 0, 200, 100), "forgotten", "forgotten", 1, 0, nullptr, true);
  EXPECT_TRUE(forgotten.AwaitsFirstFrame(CurrentClock().Monotonic()));
  EXPECT_FALSE(
      forgotten.AwaitsFirstFrame(CurrentClock().Monotonic() + UISDLWindow::kFirstFrameWait))
      << "held past the limit";
  forgotten.DestroyNative();
  window.DestroyNative();
}

// A window held until shown hands its size limits to the display when it
// is shown, so its first frame does not wait behind them.
TEST_F(DummyVideo, AHeldWindowSendsItsSizeLimitsWhenShown) {
  UISDLWindow window(PRect(0, 0, 200, 100), "held", "held", 1, 0, nullptr, true);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  window.SetSizeLimits(100, 900, 50, 700);
  EXPECT_EQ(CountUserEvents(), 0);
  float limits[4];
  window.GetSizeLimits(&limits[0], &limits[1], &limits[2], &limits[3]);
  EXPECT_EQ(limits[1], 900) << "kept meanwhile";
  window.Show();
  EXPECT_EQ(CountUserEvents(), 2) << "the limits, then the show";
  SDL_Event events[2];
  SDL_PeepEvents(events, 2, SDL_GETEVENT, UISDLWindow::UserEventType(),
                 UISDLWindow::UserEventType());
  EXPECT_EQ(events[0].user.code, UISDLWindow::kSizeLimits);
  EXPECT_EQ(uintptr_t(events[0].user.data2), uintptr_t((900u << 16) | 700u));
  window.SetSizeLimits(120, 900, 50, 700);
  EXPECT_EQ(CountUserEvents(), 1) << "once shown, at once";
  window.DestroyNative();
}

// A window made a moment ago and still held by its thread holds the
// loop's events back for its first frame, for kFirstFrameHold at most; a
// wait for its showing ends when another thread shows it.
TEST_F(DummyVideo, ANewHeldWindowHoldsTheEventsBackForAMoment) {
  UISDLWindow held(PRect(0, 0, 120, 80), "held", "held", 1, 0, nullptr, true);
  UISDLWindow plain(PRect(0, 0, 120, 80), "plain", "plain", 1, 0, nullptr);
  EXPECT_TRUE(held.HeldForFirstFrame());
  EXPECT_LE(held.FirstFrameHoldLeft(), UISDLWindow::kFirstFrameHold);
  EXPECT_FALSE(plain.HeldForFirstFrame());
  EXPECT_EQ(plain.FirstFrameHoldLeft(), 0) << "not held: nothing to wait for";
  const uint64_t seen = UISDLWindow::ShowCount();
  std::thread shower([&held] { held.Show(); });
  // Far longer than the hold: the showing ends the wait.
  UISDLWindow::WaitForShow(seen, 600000000);
  EXPECT_NE(UISDLWindow::ShowCount(), seen);
  shower.join();
  EXPECT_FALSE(held.HeldForFirstFrame());
  EXPECT_EQ(held.FirstFrameHoldLeft(), 0) << "shown: held no longer";
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  held.DestroyNative();
  plain.DestroyNative();
}

// What waits for a window's first frame runs once: after that frame, at
// once when it was already shown, or when the window goes without one.
TEST_F(DummyVideo, WhatWaitsForTheFirstFrameRunsOnce) {
  int32_t ran = 0;
  UISDLWindow shown(PRect(0, 0, 120, 80), "shown", "shown", 1, 0, nullptr, true);
  shown.SetRootView(new UIColorFill(0xff808080), false, true, false);
  shown.SetFirstFrameHook([&ran] { ran++; });
  shown.SetFirstFrameHook([&ran] { ran *= 1000; });
  MainLoopState state;
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(ran, 0) << "held: no frame yet";
  shown.Show();
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(ran, 1000) << "both hooks, in the order set";
  shown.InvalidateAll();
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(ran, 1000) << "later frames do not run them again";
  shown.SetFirstFrameHook([&ran] { ran += 10; });
  EXPECT_EQ(ran, 1010) << "set after the frame: at once";
  shown.DestroyNative();

  UISDLWindow never(PRect(0, 0, 120, 80), "never", "never", 1, 0, nullptr, true);
  never.SetFirstFrameHook([&ran] { ran += 100; });
  never.DestroyNative();
  EXPECT_EQ(ran, 1110) << "gone without a frame";
}

// A window shown while the loop works through its queue (its own thread
// shows it meanwhile) presents its first frame before the events waiting
// behind in that queue: size limits, say, each a round trip or more to the
// display server.
TEST_F(DummyVideo, AFirstFrameGoesBeforeTheEventsQueuedBehindItsShowing) {
  UISDLWindow window(PRect(0, 0, 200, 100), "held", "held", 1, 0, nullptr, true);
  window.SetRootView(new UIColorFill(0xff808080), false, true, false);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  int at_frame = -1;
  window.SetFirstFrameHook([&window, &at_frame] {
    int h = 0;
    SDL_GetWindowMinimumSize(window.NativeWindow(), &at_frame, &h);
  });
  // Queued from another thread, so the loop runs the showing as an event.
  std::thread([&window] { window.RunOnMainThread([&window] { window.Show(); }, false); }).join();
  SDL_Event limits;
  SDL_zero(limits);
  limits.type = UISDLWindow::UserEventType();
  limits.user.code = UISDLWindow::kSizeLimits;
  limits.user.windowID = SDL_GetWindowID(window.NativeWindow());
  limits.user.data1 = reinterpret_cast<void*>(uintptr_t((150u << 16) | 60u));
  limits.user.data2 = reinterpret_cast<void*>(uintptr_t((900u << 16) | 700u));
  ASSERT_EQ(SDL_PushEvent(&limits), 1);
  MainLoopState state;
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(at_frame, 128) << "the frame went first, with the limits the window was made with";
  int w = 0, h = 0;
  SDL_GetWindowMinimumSize(window.NativeWindow(), &w, &h);
  EXPECT_EQ(w, 150) << "the limits followed in the same pass";
  window.DestroyNative();
}

TEST_F(DummyVideo, ATaskThatQueuesATask) {
  UISDLWindow window(PRect(0, 0, 100, 100), "w", "w", 1, 0, nullptr);
  std::atomic<int> ran{0};
  std::thread worker([&] {
    window.RunOnMainThread(
        [&] {
          ran++;
          // Queued from inside a task of the same window: no deadlock.
          std::thread([&] { window.RunOnMainThread([&] { ran++; }, false); }).join();
        },
        false);
  });
  worker.join();
  PumpUntil([&] { return ran.load() >= 2; });
  EXPECT_EQ(ran.load(), 2);
  window.DestroyNative();
}

// Windows made on another thread while the main loop draws the listed
// ones: a window is listed only once its canvas exists, so the loop never
// draws into a canvas that the making thread is still setting up.
TEST_F(DummyVideo, WindowsMadeOnAnotherThreadAreListedWithTheirCanvas) {
  constexpr int kWindows = 12;
  std::mutex mutex;
  std::vector<UISDLWindow*> made;
  std::atomic<bool> done{false};
  std::thread maker([&] {
    for (int i = 0; i < kWindows; i++) {
      auto* window = new UISDLWindow(PRect(0, 0, 120, 80), "made", "made", 1, 0, nullptr);
      window->SetRootView(new UIColorFill(0xff2040e0), false, true, false);
      std::lock_guard<std::mutex> guard(mutex);
      made.push_back(window);
    }
    done.store(true);
  });
  JoinOnExit joined(maker);
  MainLoopState state;
  int listed_without_canvas = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        MainLoopPass(nullptr, state, false);
        std::shared_lock<std::shared_mutex> guard(WindowListLock());
        for (UISDLWindow* window : LiveWindows()) {
          if (!window->Lock()) continue;
          if (window->Canvas()->Frame().Width() < 120) listed_without_canvas++;
          window->Unlock();
        }
        return done.load();
      },
      kWaitLimitMs));
  maker.join();
  EXPECT_EQ(listed_without_canvas, 0);
  MainLoopPass(nullptr, state, false);
  ASSERT_EQ(made.size(), size_t(kWindows));
  for (UISDLWindow* window : made) {
    EXPECT_EQ(window->Canvas()->PixelAt(60, 40), 0xff2040e0u) << "drawn by the main loop";
    window->DestroyNative();
    delete window;
  }
}

// A window asked for on another thread with its native side later returns
// before the main thread made that side: the thread builds the views
// meanwhile, and FinishCreation waits for the main thread.
TEST_F(DummyVideo, AWindowWhoseNativeSideComesLaterIsBuiltMeanwhile) {
  UISDLWindow* window = nullptr;
  UIView* views = nullptr;
  std::atomic<int> stage{0};
  std::atomic<bool> alive{false};
  std::thread maker([&] {
    window = new UISDLWindow(PRect(0, 0, 120, 80), "later", "later", 1, 0, nullptr, true, true);
    views = new UIColorFill(0xff40a020);
    stage.store(1);
    ASSERT_TRUE(Eventually([&] { return stage.load() >= 2; }, kWaitLimitMs));
    alive.store(window->FinishCreation());
    window->SetRootView(views, false, true, false);
    window->Show();
    stage.store(3);
  });
  JoinOnExit joined(maker, [&] { stage.store(2); });
  ASSERT_TRUE(Eventually([&] { return stage.load() >= 1; }, kWaitLimitMs));
  EXPECT_FALSE(IsLiveWindow(window)) << "the main thread has not made it yet";
  stage.store(2);
  MainLoopState state;
  ASSERT_TRUE(Eventually(
      [&] {
        MainLoopPass(nullptr, state, false);
        return stage.load() >= 3;
      },
      kWaitLimitMs));
  maker.join();
  EXPECT_TRUE(alive.load());
  EXPECT_TRUE(IsLiveWindow(window));
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(window->Canvas()->PixelAt(60, 40), 0xff40a020u);
  window->DestroyNative();
  delete window;
}

// The steps the windows pass, in order, for one test.
std::mutex gStepsMutex;
std::vector<std::string> gSteps;
void RecordStep(const char* step) {
  std::lock_guard<std::mutex> guard(gStepsMutex);
  gSteps.push_back(step);
}

// Making a native window takes milliseconds: a window that is ready to show
// gets its frame before the loop makes the next window asked for.
TEST_F(DummyVideo, AWindowReadyToShowIsPresentedBeforeTheNextOneIsMade) {
  UISDLWindow first(PRect(0, 0, 120, 80), "first", "first", 1, 0, nullptr, true);
  first.SetRootView(new UIColorFill(0xff2060c0), false, true, false);
  first.Show();
  UISDLWindow* second = nullptr;
  std::thread maker([&] {
    second = new UISDLWindow(PRect(0, 0, 120, 80), "second", "second", 1, 0, nullptr, true, true);
  });
  maker.join();
  {
    std::lock_guard<std::mutex> guard(gStepsMutex);
    gSteps.clear();
  }
  SetStartupStepHook(&RecordStep);
  MainLoopState state;
  MainLoopPass(nullptr, state, false);
  SetStartupStepHook(nullptr);
  EXPECT_TRUE(second->FinishCreation());
  // (Events the dummy driver queues for the new window may redraw it after.)
  const auto frame = std::find(gSteps.begin(), gSteps.end(), "frame");
  const auto made = std::find(gSteps.begin(), gSteps.end(), "window");
  ASSERT_NE(made, gSteps.end());
  EXPECT_LT(frame, made) << "the first window's frame comes before the next window is made";
  EXPECT_EQ(first.Canvas()->PixelAt(60, 40), 0xff2060c0u);
  second->DestroyNative();
  delete second;
  first.DestroyNative();
}

// A layout on another thread may grow the canvas (under the window lock)
// while the main loop uploads it to the screen.
TEST_F(DummyVideo, CanvasGrownByAnotherThreadWhileTheLoopPresents) {
  UISDLWindow window(PRect(0, 0, 100, 80), "grow", "grow", 1, 0, nullptr);
  window.SetRootView(new UIColorFill(0xffc02020), false, true, false);
  std::atomic<bool> done{false};
  std::thread grower([&] {
    for (int i = 1; i <= 160; i++) {
      if (!window.Lock()) {
        ADD_FAILURE() << "the window's lock was refused";
        break;
      }
      window.HandleResize(100 + i, 80 + i, true);
      window.Unlock();
      window.InvalidateAll();
    }
    done.store(true);
  });
  MainLoopState state;
  JoinOnExit joined(grower);
  ASSERT_TRUE(Eventually(
      [&] {
        MainLoopPass(nullptr, state, false);
        return done.load();
      },
      kWaitLimitMs));
  grower.join();
  window.InvalidateAll();
  MainLoopPass(nullptr, state, false);
  EXPECT_EQ(window.Canvas()->Frame(), PRect(0, 0, 260, 240));
  EXPECT_EQ(window.Canvas()->PixelAt(50, 40), 0xffc02020u) << "drawn into the grown canvas";
  window.DestroyNative();
}

TEST_F(DummyVideo, TwoKeyPressesWithinTenMillisecondsBothArrive) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  auto* window = new UISDLWindow(PRect(0, 0, 100, 100), "keys", "keys", 1, 0, nullptr);
  Capture capture;
  window->AddFilter(PLooper::kAnyWhat, &Capture::Record, &capture);
  window->Run();
  DispatchEvent(KeyDown(window, SDLK_F5));
  clock.Advance(3000);
  DispatchEvent(KeyDown(window, SDLK_F6, KMOD_LSHIFT));
  DispatchEvent(KeyDown(window, SDLK_LSHIFT));  // a modifier alone posts nothing
  EXPECT_EQ(window->FlushPendingKeys(clock.Monotonic()), clock.Monotonic() + 7000);
  clock.Advance(10000);
  window->FlushPendingKeys(clock.Monotonic());
  // A letter whose text follows.
  DispatchEvent(KeyDown(window, 'a', KMOD_LSHIFT));
  DispatchEvent(TextInput(window, "A"));
  DispatchEvent(TextInput(window, "stray"));  // text without a press: nothing
  ASSERT_TRUE(capture.WaitFor(3));
  {
    std::lock_guard<std::mutex> guard(capture.mutex);
    ASSERT_EQ(capture.messages.size(), 3u);
    EXPECT_EQ(capture.messages[0].GetInt32("key"), 4101);
    EXPECT_STREQ(capture.messages[0].GetString("mappedchar"), "");
    EXPECT_EQ(capture.messages[1].GetInt32("key"), 4102);
    EXPECT_EQ(capture.messages[1].GetInt32("modifiers") & kModShift, kModShift);
    EXPECT_EQ(capture.messages[2].GetInt32("key"), 65);
    EXPECT_EQ(capture.messages[2].GetInt32("char"), 97);
    EXPECT_STREQ(capture.messages[2].GetString("mappedchar"), "A");
  }
  window->Quit();
}

TEST(InputMethodArea, CanvasPixelsBecomeWindowPoints) {
  struct Case {
    PRect placed;
    float scale;
    platform::TextInputArea area;
  };
  const Case cases[] = {
      {PRect(20, 30, 299, 57), 1, {20, 30, 279, 27}},
      {PRect(20, 30, 299, 57), 2, {10, 15, 140, 14}},
      {PRect(21, 31, 300, 58), 1.5f, {14, 20, 186, 18}},
      {PRect(20, 30, 299, 57), 0, {20, 30, 279, 27}},  // no scale yet: as 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(UINativeEdit::InputMethodArea(c.placed, c.scale), c.area) << c.scale;
}

// The input method is on while an edit is open, its area in window points;
// once the edit closes typed text still comes (type-ahead reads it), with
// no area kept.
TEST_F(DummyVideo, TheInputMethodFollowsTheEdit) {
  TestWindow window(400, 200);
  window.SetRootView(new UIColorFill(0xffd0d0d0), false, true, false);
  window.SetPixelScale(2);
  platform::StopTextInput();
  ASSERT_FALSE(platform::IsTextInputOn());
  window.BeginNativeTextEdit(PRect(20, 30, 300, 58), "abc", nullptr, nullptr, 0, nullptr, 0,
                             UINativeEdit::kSingleLine);
  EXPECT_TRUE(platform::IsTextInputOn());
  // The overlay is placed at (20, 30) with 279 x 26 pixels.
  EXPECT_EQ(platform::LastTextInputArea(), (platform::TextInputArea{10, 15, 140, 13}));
  window.EndNativeTextEdit(true);
  EXPECT_TRUE(platform::IsTextInputOn());
  EXPECT_EQ(platform::LastTextInputArea(), platform::TextInputArea());
}

TEST(AutoLock, NestedScopesRedrawOnce) {
  TestWindow window(100, 100);
  window.SetRootView(new UIColorFill(0xff000000), false, true, false);
  window.Render();
  window.ClearLogs();
  {
    UIWindowAutoLock outer(&window, true);
    EXPECT_TRUE(outer.Locked());
    {
      UIWindowAutoLock inner(&window, true);
      window.RootView()->Invalidate(false);
    }
    EXPECT_EQ(window.rect_invalidated_calls, 0) << "still suspended";
  }
  EXPECT_EQ(window.rect_invalidated_calls, 1) << "one redraw when the outer scope ends";
  EXPECT_EQ(window.UpdateCounter(), 0);

  // A refused lock says so, and still balances the suspension.
  window.Locker().SetOwner(kNoThreadsId);
  {
    UIWindowAutoLock refused(&window, false);
    EXPECT_FALSE(refused.Locked());
  }
  window.Locker().SetOwner(0);
  EXPECT_EQ(window.UpdateCounter(), 0);
  UIWindowAutoLock none(nullptr, true);
  EXPECT_FALSE(none.Locked());
}

TEST(WheelAcceleration, UpdatesAndDecay) {
  TestWindow window;
  WheelAccelerator wheel;
  std::atomic<int> steps{0};
  auto step = [&](int64_t) {
    steps++;
    return true;
  };
  wheel.Update(-1, &window, step);
  window.clock.Advance(5000);
  wheel.Update(-1, &window, step);
  EXPECT_EQ(wheel.Speed(), 4.0f) << "notches 5 ms apart count once";
  EXPECT_TRUE(wheel.IsRunning());
  for (int i = 0; i < 15; i++) {
    window.clock.Advance(12000);
    wheel.Update(-1, &window, step);
  }
  EXPECT_EQ(wheel.Speed(), 50.0f) << "capped at the limit";
  wheel.Stop();
  EXPECT_FALSE(wheel.IsRunning());
  EXPECT_EQ(window.CountTasks(), 0);

  // Mode 0 decays by 0.5 and ends instead of crossing 0.
  WheelAccelerator decay;
  window.clock.Advance(12000);
  decay.Update(1, &window, [](int64_t) { return false; });
  EXPECT_EQ(decay.Speed(), -4.0f);
  for (int i = 0; i < 7; i++) EXPECT_TRUE(decay.Advance()) << i;
  EXPECT_FLOAT_EQ(decay.Speed(), -0.5f);
  EXPECT_TRUE(decay.Advance()) << "exactly 0 still goes on";
  EXPECT_FALSE(decay.Advance()) << "speed 0 ends";
  EXPECT_FALSE(decay.IsRunning());
}

TEST(WheelAcceleration, DecayExample) {
  // Modes 2 and 1 step by a quarter: up to 1.25, then mode 0 decays by a half.
  WheelAccelerator wheel;
  wheel.Start(2, nullptr, nullptr);
  for (int i = 0; i < 5; i++) EXPECT_TRUE(wheel.Advance());
  EXPECT_FLOAT_EQ(wheel.Speed(), 1.25f);
  wheel.Start(0, nullptr, nullptr);
  EXPECT_TRUE(wheel.Advance());
  EXPECT_FLOAT_EQ(wheel.Speed(), 0.75f);
  EXPECT_TRUE(wheel.Advance());
  EXPECT_FLOAT_EQ(wheel.Speed(), 0.25f);
  EXPECT_FALSE(wheel.Advance()) << "0.25 - 0.5 would cross 0";
  EXPECT_EQ(wheel.Speed(), 0.0f);
}

TEST(TextBubble, ShowsMovesAndCloses) {
  TestWindow window(300, 200);
  window.SetRootView(new UIColorFill(0xff000000), false, true, false);
  UITextBubble bubble(&window, PPoint(150, 100), "Hello", 0xffffffc0, 0, 2, 4);
  ASSERT_NE(bubble.Layer(), nullptr);
  PRect frame = bubble.Panel()->Frame();
  EXPECT_EQ(frame.bottom, 100) << "placement 2: bottom at the point";
  EXPECT_NEAR((frame.left + frame.right) / 2, 150, 1);
  EXPECT_EQ(bubble.Layer()->flags, 0x818);
  bubble.MoveTo(PPoint(100, 150));
  EXPECT_EQ(bubble.Panel()->Frame().bottom, 150);
  bubble.SetText("A longer text", 0, 0xff000000);
  EXPECT_GT(bubble.Panel()->Frame().Width(), frame.Width());
  window.InvalidateAll();
  window.Render();
  window.SavePng("TextBubble_ShowsMovesAndCloses");
  bubble.Close();
  EXPECT_EQ(window.CountLayers(), 0);
  bubble.SetText("after", 0, 0);  // nothing once closed
}

namespace {

// A view whose removal (on the quitting window's thread, with the view lock
// held) waits until another thread waits for that lock.
class WaitsForALockWaiter : public UIColorFill {
 public:
  WaitsForALockWaiter(UIWindowBase* window, std::atomic<bool>* removing)
      : UIColorFill(0xff000000), fWindow(window), fRemoving(removing) {}
  ~WaitsForALockWaiter() override {
    fRemoving->store(true);
    EXPECT_TRUE(Eventually([&] { return fWindow->Locker().HasWaiters(); }, kWaitLimitMs));
  }

 private:
  UIWindowBase* fWindow;
  std::atomic<bool>* fRemoving;
};

}  // namespace

// The main loop starts to draw (and waits for the view lock) just as the
// window's own thread, quitting, holds that lock and is about to have its
// native side destroyed on the main thread: the quit never waits for the
// main thread with the lock held, and the drawer finds the window dead.
TEST_F(DummyVideo, QuitWhileTheMainLoopWaitsToDrawEnds) {
  UIWindowBase::ClearLastDestroyedWindow();
  auto* window = new UISDLWindow(PRect(0, 0, 100, 80), "quit", "quit", 1, 0, nullptr);
  auto* root = new UIColorFill(0xff102030);
  std::atomic<bool> removing{false};
  root->AddChild(new WaitsForALockWaiter(window, &removing));
  window->SetRootView(root, false, true, false);
  window->Run();
  MainLoopState state;
  MainLoopPass(nullptr, state, false);
  window->PostWhat(PLooper::kQuitRequest);
  ASSERT_TRUE(Eventually([&] { return removing.load(); }, kWaitLimitMs));
  // Draws: waits for the lock, which the quitting thread holds.
  ASSERT_TRUE(PumpUntil([&] { return UIWindowBase::LastDestroyedWindow() == window; }));
  std::shared_lock<std::shared_mutex> guard(WindowListLock());
  EXPECT_TRUE(LiveWindows().empty());
}

// A window's own thread, holding its lock, asks whether a window lives
// while the main loop, going through the window list, waits for that lock
// to draw: the question is answered and both go on.
TEST_F(DummyVideo, AskingWhetherAWindowLivesWhileTheLoopWaitsForItsLock) {
  auto* window = new UISDLWindow(PRect(0, 0, 100, 80), "ask", "ask", 1, 0, nullptr);
  window->SetRootView(new UIColorFill(0xff102030), false, true, false);
  window->Run();
  MainLoopState state;
  MainLoopPass(nullptr, state, false);
  std::atomic<bool> answered{false}, asked{false};
  std::thread asker([&] {
    // Told on every way out, so the loop below never waits for ever.
    struct Told {
      std::atomic<bool>& flag;
      ~Told() { flag.store(true); }
    } told{asked};
    ASSERT_TRUE(window->Lock());
    window->InvalidateAll();
    // Wait until the main loop waits for this lock, then ask.
    const bool waited = Eventually([&] { return window->Locker().HasWaiters(); }, kWaitLimitMs);
    EXPECT_TRUE(waited);
    if (waited) answered.store(IsLiveWindow(window));
    window->Unlock();
  });
  JoinOnExit joined(asker);
  ASSERT_TRUE(Eventually(
      [&] {
        MainLoopPass(nullptr, state, false);
        return asked.load();
      },
      kWaitLimitMs));
  asker.join();
  EXPECT_TRUE(answered.load());
  UIWindowBase::ClearLastDestroyedWindow();
  window->PostWhat(PLooper::kQuitRequest);
  ASSERT_TRUE(PumpUntil([&] { return UIWindowBase::LastDestroyedWindow() == window; }));
}

// The program's icon, drawn from its SVG at 64 pixels, reaches SDL; a bitmap
// that holds no colour pixels is refused.
TEST_F(DummyVideo, TheWindowIconIsHandedToSDL) {
  UISDLWindow window(PRect(0, 0, 200, 100), "w", "w", 1, 0, nullptr);
  ASSERT_TRUE(window.IsAlive());
  std::unique_ptr<PBitmap> icon =
      RenderSvgFileRecolored(QUORL_SOURCE_DIR "/data/quorl.svg", 0, 64, 0);
  ASSERT_EQ(icon->width, 64);
  bool drawn = false;
  for (int32_t i = 0; i < 64 * 64 && !drawn; i++) drawn = icon->pixels[i * 4 + 3] != 0;
  EXPECT_TRUE(drawn) << "the SVG gave an empty picture";
  EXPECT_TRUE(window.SetIcon(*icon));
  EXPECT_EQ(window.IconsSet(), 1);
  PBitmap empty;
  PBitmap mask;
  mask.Create(PRect(0, 0, 8, 8), 1);
  EXPECT_FALSE(window.SetIcon(empty));
  EXPECT_FALSE(window.SetIcon(mask));
  EXPECT_EQ(window.IconsSet(), 1);
  window.DestroyNative();
}
