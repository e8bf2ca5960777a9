#include "ui/window/UIMainLoop.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "framework/app/PApplication.h"
#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "platform/MessageBox.h"
#include "platform/QuitSignals.h"
#include "platform/display/Display.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/detail/UIWindowPlace.h"

namespace {

std::atomic<int32_t> g_main_thread{0};
std::atomic<bool> g_wake_pending{false};
std::atomic<bool> g_signalled{false};
// When a quit signal's end was first held up by a box (0: not yet).
std::atomic<int64_t> g_end_held_since{0};
// How long that end waits for the application's thread to be free.
constexpr int64_t kEndWait = 5000000;  // µs
// How often it looks meanwhile.
constexpr int64_t kEndCheck = 10000;  // µs
// With a driver that waits on its display connection, an idle pass may wait
// long: events, new tasks and invalidations from other threads wake it.
constexpr int64_t kLongIdleWait = 250000;  // µs
constexpr uint32_t kQuitWhat = FrameworkTag("QWIT");
constexpr int64_t kIdleWait = 10000;  // µs
// How often the loop looks while a new window waits for its first frame.
constexpr int64_t kFirstFrameCheck = 1000;  // µs
// How often it looks while a window waits for its decorations to be known
// (UIWindowPlace.h).
constexpr int64_t kPlaceCheck = 10000;  // µs

}  // namespace

int32_t UIMainThreadId() {
  return g_main_thread.load();
}

void SetUIMainThreadId(int32_t id) {
  g_main_thread.store(id);
}

void WakeMainLoop() {
  // Until the display has started the loop has not either: its first pass
  // sees what this wake would tell it.
  if (platform::VideoStartUnderWay()) return;
  SDL_Event event;
  SDL_zero(event);
  event.type = UISDLWindow::UserEventType();
  event.user.code = UISDLWindow::kWake;
  event.user.windowID = 0;
  SDL_PushEvent(&event);
}

void WakeMainLoopOnce() {
  if (!g_wake_pending.exchange(true)) WakeMainLoop();
}

void MainLoopPass(PApplication* app, MainLoopState& state, bool wait) {
  g_wake_pending.store(false);
  state.presented = 0;
  state.quit_posted = false;
  state.end_held = false;
  if (app && platform::TakeQuitSignal() != 0) {
    // Ends like closing the window, but nothing waits for a user: boxes
    // at exit go to standard error.
    g_signalled.store(true);
    app->EndWithoutBoxes();
    app->PostWhat(kQuitWhat);
    state.quit_posted = true;
  }
  // A box open after a quit signal would hold the end up for good: the
  // settings are written and the process ends at once (the box with it).
  // The application's thread may be at its own quit meanwhile (posted
  // above), changing the settings: they are written once it is between
  // messages or held by a box itself, and the passes go on until then (it
  // may wait on this thread). One that stays busy is not waited for long.
  if (g_signalled.load() && app && platform::HoldBoxCallersForTheEnd()) {
    // Real time, whatever clock the application runs on: threads are waited for.
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t since = 0;
    if (g_end_held_since.compare_exchange_strong(since, now)) since = now;
    if (!app->EndAtOnceWhenFree() && now - since >= kEndWait) app->EndAtOnce();
    state.end_held = true;
  }
  // The windows presented in this pass, each counted once.
  std::vector<UISDLWindow*> presented;
  auto count = [&state, &presented](UISDLWindow* window) {
    if (std::find(presented.begin(), presented.end(), window) != presented.end()) return;
    presented.push_back(window);
    state.presented++;
  };
  // Presents every live window that has something new; under the list lock
  // so no window goes meanwhile.
  auto present = [&state, &count](int64_t now, int64_t* next_key) {
    std::shared_lock<std::shared_mutex> guard(WindowListLock());
    const std::vector<UISDLWindow*> windows = LiveWindows();
    for (UISDLWindow* window : windows)
      *next_key = std::min(*next_key, window->FlushPendingKeys(now));
    int32_t listed = 0;
    for (UISDLWindow* window : windows) {
      if (!window->Present(false, state.reset)) continue;
      listed++;
      count(window);
    }
    // The reset mark holds until every live window has presented once.
    if (state.reset && listed == int32_t(windows.size())) state.reset = false;
  };
  // A window's first frame goes before the events queued meanwhile (moves,
  // size limits, other windows to make: each a round trip to the display),
  // and so before the events queued after it was shown in this very pass
  // (its size limits go with its showing).
  bool awaiting = false;
  auto present_first_frames = [&count, &awaiting] {
    const int64_t now = CurrentClock().Monotonic();
    std::shared_lock<std::shared_mutex> guard(WindowListLock());
    awaiting = false;
    for (UISDLWindow* window : LiveWindows()) {
      if (window->FirstFrameDue() && window->Present(false, false)) count(window);
      awaiting = awaiting || window->AwaitsFirstFrame(now);
    }
  };
  present_first_frames();
  // A window made a moment ago that its thread is about to show has its
  // first frame go before the display's queued events too: handling them
  // takes round trips (the keyboard's and the pointer's state when it gets
  // the focus) that would hold that frame up by milliseconds. Bounded: a
  // window not shown soon has its events handled as before.
  for (;;) {
    const uint64_t seen = UISDLWindow::ShowCount();
    int64_t hold = 0;
    {
      std::shared_lock<std::shared_mutex> guard(WindowListLock());
      for (UISDLWindow* window : LiveWindows()) hold = std::max(hold, window->FirstFrameHoldLeft());
    }
    if (hold == 0) break;
    UISDLWindow::WaitForShow(seen, hold);
    present_first_frames();
  }
  SDL_Event event;
  // Once the display went away, only the program's own events are taken
  // (nothing is asked of the display, whose calls could wait for good).
  const bool display_lost = platform::DisplayConnectionLost();
  auto next_event = [display_lost](SDL_Event* e) {
    return display_lost ? SDL_PeepEvents(e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0
                        : SDL_PollEvent(e) != 0;
  };
  while (next_event(&event)) {
    if (awaiting) present_first_frames();
    if (event.type == SDL_QUIT) {
      if (app) app->PostWhat(kQuitWhat);
      state.quit_posted = true;
      continue;
    }
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
      state.reset = true;
      break;
    }
    // Making a native window takes milliseconds: a window ready to show
    // (the first one, say) is presented before a later one is made.
    if (event.type == UISDLWindow::UserEventType() &&
        event.user.code == UISDLWindow::kCreateNative) {
      int64_t next_key = INT64_MAX;
      present(CurrentClock().Monotonic(), &next_key);
    }
    DispatchEvent(event);
    if ((event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) && event.drop.file)
      SDL_free(event.drop.file);
    if (app) app->RunDueTasks();
    if (app && !app->IsEventLoopRunning()) break;
  }
  // Due tasks run every pass, not only after an event, so an idle program
  // still runs its delayed tasks.
  if (app) app->RunDueTasks();

  int64_t next_key = INT64_MAX;
  const int64_t now = CurrentClock().Monotonic();
  const bool placing = ResolvePendingPlaces(now);
  present(now, &next_key);
  state.wait_us = 0;
  if (state.presented > 0 || !wait) return;
  // Drivers that can wait on their display connection wake on the next event
  // (or the wait's end); the others would poll every millisecond, so the
  // loop sleeps 10 ms instead.
  static const bool native_wait = [] {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
  }();
  int64_t wait_us = native_wait ? kLongIdleWait : kIdleWait;
  if (app) {
    int64_t due = app->TaskList() ? app->TaskList()->NextDueTime() : INT64_MAX;
    if (due != INT64_MAX)
      wait_us = std::min(wait_us, std::max<int64_t>(0, due - CurrentClock().SystemTime()));
  }
  if (next_key != INT64_MAX) wait_us = std::min(wait_us, std::max<int64_t>(0, next_key - now));
  if (placing) wait_us = std::min(wait_us, kPlaceCheck);
  if (state.end_held) wait_us = std::min(wait_us, kEndCheck);
  {
    std::shared_lock<std::shared_mutex> guard(WindowListLock());
    for (UISDLWindow* window : LiveWindows())
      if (window->AwaitsFirstFrame(now)) wait_us = std::min(wait_us, kFirstFrameCheck);
  }
  state.wait_us = wait_us;
  if (display_lost)
    SDL_Delay(Uint32(std::min<int64_t>(wait_us, kIdleWait) + 999) / 1000);
  else if (native_wait)
    SDL_WaitEventTimeout(nullptr, int((wait_us + 999) / 1000));
  else
    SDL_Delay(Uint32((wait_us + 999) / 1000));
}

void RunMainLoop() {
  SetUIMainThreadId(CurrentThreadId());
  PApplication* app = gApplication;
  MainLoopState state;
  while (app && app->IsEventLoopRunning()) MainLoopPass(app, state, true);
  // A window quitting with the application waits for its native side to be
  // destroyed here: it gets that before video stops.
  while (UIWindowBase::QuittingWindows() > 0) MainLoopPass(app, state, true);
}

void InstallMainLoop() {
  platform::WatchQuitSignals();
  PApplication::SetMainLoop(&RunMainLoop);
  PApplication::SetWakeFunction(&WakeMainLoop);
}
