// The window's mouse routing: presses and releases in order on the looper
// thread, hover transits, watchers, the modal pointer loops and pop-up help.

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "framework/app/PClock.h"
#include "framework/app/PMessage.h"
#include "framework/app/PTimerService.h"
#include "ui/view/UIView.h"
#include "ui/window/UIEvents.h"
#include "ui/window/detail/UIHelpBubble.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int32_t kHelpTimerId = 0x68656c70;  // 'help'
constexpr int32_t kClickSlop = 5;             // pixels; farther presses start a new click count
constexpr float kHelpLeaveDistance = 32;
constexpr int32_t kWatchMargin = 50;
constexpr int64_t kDragPoll = 4000;
constexpr int32_t kLongPressPolls = 150;
constexpr int64_t kTrackPoll = 20000;
constexpr int64_t kTrackStep = 10000;
constexpr int64_t kClickPoll = 50000;

// The help delay the 'help' timers were last given (process-wide, like the
// delay itself).
std::atomic<int32_t> g_seen_help_delay{-1};

uint64_t HelpPeriod() {
  return NearestPowerOfTwo(uint64_t(UIWindowBase::HelpDelay())) * 1000;
}

// Lets go of every hold the calling thread has on the lock for the length of
// a sleep, so the main thread can draw, then takes it back as often.
class ViewLockPause {
 public:
  explicit ViewLockPause(PLock& lock) : fLock(lock) {
    while (fLock.IsLockedByCaller()) {
      fLock.Unlock();
      fHeld++;
    }
  }
  ~ViewLockPause() {
    for (int32_t i = 0; i < fHeld; i++) fLock.Lock();
  }

 private:
  PLock& fLock;
  int32_t fHeld = 0;
};

}  // namespace

// --- Queued routes ---

void UIWindowBase::QueueMouseDown(int32_t x, int32_t y, int32_t modifiers, int32_t clicks,
                                  int32_t buttons) {
  mouse_down_info job{x, y, clicks, buttons > 2 ? 2 : buttons, modifiers};
  // The press ends the edit open now; by the time the looper gets it,
  // another edit may have opened, which it must leave alone.
  job.edit_generation = NativeEditGeneration();
  RunLambda([this, job] { HandleMouseButton(job); });
}

void UIWindowBase::QueueMouseUp(int32_t x, int32_t y) {
  mouse_down_info job{x, y, -1, 0, 0};
  RunLambda([this, job] { HandleMouseButton(job); });
}

void UIWindowBase::HandleMouseMoved(int32_t x, int32_t y, PMessage* drag) {
  if (fTrackingDepth.load() > 0) return;
  // The drag message belongs to the caller: the looper gets its own copy.
  std::shared_ptr<PMessage> copy = drag ? std::make_shared<PMessage>(*drag) : nullptr;
  RunLambda([this, x, y, copy] { RouteMouseMoved(PPoint(float(x), float(y)), copy.get()); });
}

void UIWindowBase::HandlePointerLeft() {
  RunLambda([this] { RoutePointerLeft(); });
}

void UIWindowBase::RoutePointerLeft() {
  // The views are told by the move that comes with the leaving; what stays
  // is that no help shows until the pointer moves here again.
  fPointerAway.store(true);
  CloseHelp(false);
}

void UIWindowBase::HandleWheel(int32_t x, int32_t y, int32_t modifiers, float delta) {
  RunLambda(
      [this, x, y, modifiers, delta] { RouteWheel(PPoint(float(x), float(y)), modifiers, delta); });
}

void UIWindowBase::RouteMouseDown(PPoint point, int32_t modifiers, int32_t clicks,
                                  int32_t buttons) {
  HandleMouseButton({int32_t(point.x), int32_t(point.y), clicks < 1 ? 1 : clicks,
                     buttons > 2 ? 2 : buttons, modifiers});
}

void UIWindowBase::RouteMouseUp(PPoint point) {
  HandleMouseButton({int32_t(point.x), int32_t(point.y), -1, 0, 0});
}

// --- Presses and releases ---

void UIWindowBase::HandleMouseButton(const mouse_down_info& job) {
  PPoint point(float(job.x), float(job.y));
  int32_t clicks = job.clicks;
  if (clicks <= 0) {
    for (UIView* watcher : std::vector<UIView*>(fMouseUpWatchers))
      if (watcher->IsEnabled())
        watcher->WatchedMouseUp(point, job.buttons, job.clicks, job.modifiers);
    if (!Lock()) {
      fMouseDownView = nullptr;
      return;
    }
    UIView* view = fMouseDownView;
    fMouseDownView = nullptr;
    // Not routed through the hit test: the view that got the press gets the
    // release, wherever the pointer is now.
    if (view && ContainsView(view)) view->DispatchMouseUp(point);
    Unlock();
    return;
  }

  int32_t modifiers = job.modifiers;
  if (GetModifierKeys() & kModAlt) modifiers |= kModAlt;
  // The window's first press has nothing to compare with: the platform's
  // own count stands.
  if (fHadMouseDown && (std::fabs(point.x - fLastMouseDown.x) > kClickSlop ||
                        std::fabs(point.y - fLastMouseDown.y) > kClickSlop))
    clicks = 1;
  fLastMouseDown = point;
  fHadMouseDown = true;
  if (fHelpShown.load()) CloseHelp(false);
  fTrackingFlag.store(false);
  if (fHelpTimers) fHelpTimers->RestartId(kHelpTimerId);
  for (UIView* watcher : std::vector<UIView*>(fMouseDownWatchers))
    if (watcher->IsEnabled()) watcher->WatchedMouseDown(point, job.buttons, clicks, modifiers);
  if (job.edit_generation < 0)
    EndNativeTextEdit(true);
  else
    EndNativeTextEditOf(job.edit_generation, true);

  bool locked = Lock();
  if (locked) fMouseLock.Lock();
  fInMouseDown.store(true);
  UIView* target = FindTarget(point, false, true);
  if (target && target->IsEnabled()) {
    fMouseDownView = target;
    ClearLastDestroyedOnThisThread();
    target->DispatchMouseDown(point, job.buttons, clicks, modifiers);
    // A view may close its window from MouseDown: when this window was the
    // one destroyed, none of it (locks included) may be touched again. Only
    // this thread's answer counts: a test or another window's thread may
    // destroy another window in the meantime.
    if (LastDestroyedOnThisThread() == this) return;
    if (!ContainsView(target)) fMouseDownView = nullptr;
  }
  fInMouseDown.store(false);
  if (locked) {
    fMouseLock.Unlock();
    Unlock();
  }
}

// --- Moves and the wheel ---

void UIWindowBase::RouteMouseMoved(PPoint point, PMessage* drag) {
  int32_t x = int32_t(point.x), y = int32_t(point.y);
  if (fTrackingDepth.load() > 0 || (x == fLastMouseX && y == fLastMouseY)) return;
  fLastMouseX = x;
  fLastMouseY = y;
  fPointerAway.store(false);
  if (!Lock()) return;
  if (fHoverView && !ContainsView(fHoverView)) fHoverView = nullptr;

  if (fHelpShown.load()) {
    UIView* under = FindTarget(point, false, false);
    if (under != fHelpView) {
      CloseHelp(false);
    } else if (std::hypot(point.x - fHelpPoint.x, point.y - fHelpPoint.y) > kHelpLeaveDistance) {
      CloseHelp(false);
      fLastHelpView = fHelpView;
    }
  }

  PRect bounds = Bounds();
  if (!bounds.Contains(point) && fMouseDownView) {
    UIView* view = fMouseDownView;
    fMouseDownView = nullptr;
    if (ContainsView(view)) view->DispatchMouseUp(point);
  }

  PRect near(bounds.left - kWatchMargin, bounds.top - kWatchMargin, bounds.right + kWatchMargin,
             bounds.bottom + kWatchMargin);
  if (near.Contains(point) || fHoverView) {
    for (UIView* watcher : std::vector<UIView*>(fMouseMovedWatchers))
      if (watcher->IsEnabled()) watcher->DragOver(point, drag);
    UIView* target = FindTarget(point, true, false);
    if (!target) {
      if (fHoverView && ContainsView(fHoverView)) fHoverView->DispatchMouseMoved(point, 3, drag);
      if (fHelpShown.load()) CloseHelp(false);
      fHoverView = nullptr;
    } else if (target != fHoverView) {
      if (!ContainsView(target)) target = nullptr;
      if (fHoverView && ContainsView(fHoverView)) fHoverView->DispatchMouseMoved(point, 3, drag);
      if (target && target->IsEnabled()) {
        if ((target->Flags() & kViewWantsHelp) && fHelpShown.load()) CloseHelp(false);
        target->DispatchMouseMoved(point, 2, drag);
      }
      fHoverView = target;
    } else if (target->IsEnabled()) {
      target->DispatchMouseMoved(point, 1, drag);
    }
  }
  Unlock();
  if (!fTrackingFlag.load() && fHelpTimers) fHelpTimers->RestartId(kHelpTimerId);
}

bool UIWindowBase::RouteWheel(PPoint point, int32_t modifiers, float delta) {
  if (fHelpShown.load()) CloseHelp(false);
  if (!Lock()) return false;
  UIView* target = FindTarget(point, false, true);
  bool handled = false;
  if (target && target->IsEnabled()) {
    if (GetModifierKeys() & kModAlt) modifiers |= kModAlt;
    target->DispatchMouseWheel(point, delta, modifiers);
    handled = true;
  }
  Unlock();
  return handled;
}

// --- Watchers and the remembered views ---

void UIWindowBase::AddMouseWatcher(UIView* view, bool mouse_down, bool moves, bool mouse_up) {
  AddMouseWatcher(view, (moves ? 1 : 0) | (mouse_down ? 2 : 0) | (mouse_up ? 4 : 0));
}

void UIWindowBase::ReleaseMouseView(UIView* view) {
  if (!Lock()) return;
  UIView* hover = fHoverView;
  if (hover && (!view || IsInViewTree(hover, view))) {
    hover->DispatchMouseMoved(PPoint(0, 0), 3, nullptr);
    if ((hover->Flags() & kViewWantsHelp) && fHelpShown.load()) CloseHelp(false);
  }
  Unlock();
}

void UIWindowBase::ClearMouseViews() {
  if (!Lock()) return;
  fMouseDownView = nullptr;
  fHoverView = nullptr;
  Unlock();
}

// --- Modal pointer loops ---

bool UIWindowBase::DetectDrag() {
  PClock& clock = CurrentClock();
  PPoint start;
  uint32_t buttons = 0;
  GetMouse(&start, &buttons);
  const int64_t began = clock.Monotonic();
  PPoint pointer = start;
  while (buttons) {
    if (clock.Monotonic() - began > DragHoldTime()) return true;
    if (std::fabs(pointer.x - start.x) > kClickSlop || std::fabs(pointer.y - start.y) > kClickSlop)
      return true;
    {
      ViewLockPause pause(fViewLock);
      clock.Sleep(kDragPoll);
    }
    GetMouse(&pointer, &buttons);
  }
  return false;
}

bool UIWindowBase::DetectLongPress() {
  PPoint start, pointer;
  uint32_t buttons = 0;
  GetMouse(&start, &buttons);
  for (int32_t i = 0; i < kLongPressPolls; i++) {
    if (!buttons) return false;
    {
      ViewLockPause pause(fViewLock);
      CurrentClock().Sleep(kDragPoll);
    }
    GetMouse(&pointer, &buttons);
    if (!buttons || pointer != start) return false;
  }
  return true;
}

void UIWindowBase::TrackMouse(std::function<void(PPoint)> callback, bool only_when_moved) {
  fTrackingDepth.fetch_add(1);
  fTrackingFlag.store(true);
  PPoint pointer;
  uint32_t buttons = 0;
  GetMouse(&pointer, &buttons);
  PPoint last = pointer;
  while (buttons) {
    if (pointer != last || !only_when_moved) callback(pointer);
    last = pointer;
    {
      ViewLockPause pause(fViewLock);
      CurrentClock().Sleep(kTrackPoll);
    }
    GetMouse(&pointer, &buttons);
  }
  fTrackingDepth.fetch_sub(1);
  callback = nullptr;
}

void UIWindowBase::TrackMouseWith(std::function<int64_t(PPoint)> callback) {
  fTrackingDepth.fetch_add(1);
  fTrackingFlag.store(true);
  PPoint pointer;
  uint32_t buttons = 0;
  GetMouse(&pointer, &buttons);
  while (buttons) {
    int64_t wait = callback(pointer);
    int64_t steps = wait / kTrackStep;
    if (steps < 1) steps = 1;
    for (int64_t i = 0; i < steps && buttons; i++) {
      {
        ViewLockPause pause(fViewLock);
        CurrentClock().Sleep(kTrackStep);
      }
      GetMouse(&pointer, &buttons);
    }
  }
  fTrackingDepth.fetch_sub(1);
  callback = nullptr;
}

namespace {

std::mutex g_press_mutex;
uint64_t g_press_serial = 0;  // guarded by g_press_mutex
PPoint g_press_point;         // guarded by g_press_mutex

}  // namespace

uint64_t UIWindowBase::PointerPressSerial(PPoint* last_screen_point) {
  std::lock_guard<std::mutex> hold(g_press_mutex);
  if (last_screen_point) *last_screen_point = g_press_point;
  return g_press_serial;
}

void UIWindowBase::NotePointerPress(PPoint screen_point) {
  std::lock_guard<std::mutex> hold(g_press_mutex);
  g_press_serial++;
  g_press_point = screen_point;
}

PPoint UIWindowBase::WaitForClick() {
  return WaitForClick(PointerPressSerial());
}

PPoint UIWindowBase::WaitForClick(uint64_t since) {
  PPoint pointer;
  uint32_t buttons = 0;
  GetMouse(&pointer, &buttons);
  // The press under way when the wait began (the one that opened a menu)
  // is not the click waited for.
  while (buttons) {
    CurrentClock().Sleep(kClickPoll);
    GetMouse(&pointer, &buttons);
  }
  while (!buttons) {
    PPoint pressed;
    if (PointerPressSerial(&pressed) != since) return ConvertFromScreen(pressed);
    CurrentClock().Sleep(kClickPoll);
    GetMouse(&pointer, &buttons);
  }
  return pointer;
}

PRect UIWindowBase::ConvertRectToScreen(const PRect& rect) {
  PPoint lt = ConvertToScreen(rect.LeftTop());
  return PRect(lt.x, lt.y, lt.x + rect.Width(), lt.y + rect.Height());
}

PRect UIWindowBase::ConvertRectFromScreen(const PRect& rect) {
  PPoint lt = ConvertFromScreen(rect.LeftTop());
  return PRect(lt.x, lt.y, lt.x + rect.Width(), lt.y + rect.Height());
}

// --- Pop-up help ---

void UIWindowBase::SetHelpMode(int32_t mode, void* data, HelpStatusFunction status) {
  fHelpMode = mode;
  fHelpData = data;
  fHelpStatus = std::move(status);
}

void UIWindowBase::ShowHelp(const char* text, PPoint point, UIView* help_view) {
  if (fHelpSuppression.load() < 0 || !Lock()) return;
  if (fHelpMode == 1) {
    if (fHelpStatus) fHelpStatus(text ? text : "");
  } else if (fHelpMode == 2 && !fHelpBubble) {
    fHelpPoint = point;
    fHelpBubble = new UIHelpPopup(this, PPoint(point.x + 16, point.y + 16), text, help_view);
  }
  fHelpShown.store(true);
  Unlock();
}

void UIWindowBase::CloseHelp(bool fade) {
  if (!fHelpShown.load() || !Lock()) return;
  if (fHelpMode == 2 && fHelpBubble) {
    UIHelpPopup* bubble = fHelpBubble;
    fHelpBubble = nullptr;
    bubble->Close(!fade);
    delete bubble;
  }
  fHelpShown.store(false);
  Unlock();
}

void UIWindowBase::SetHelpLock(bool hold) {
  if (hold) {
    fHelpSuppression.fetch_add(1);
    return;
  }
  if (fHelpSuppression.fetch_sub(1) - 1 < 0) CloseHelp(false);
}

void UIWindowBase::StartHelpTimer() {
  std::lock_guard<std::mutex> guard(fTimerMutex);
  if (!fHelpTimers) {
    fHelpTimers = std::make_unique<PTimerService>(false, 1024000);
    fHelpTimers->EndThreadWhenIdle();
  }
  g_seen_help_delay.store(HelpDelay());
  PTimerService* service = fHelpTimers.get();
  fHelpTimers->AddTimer(
      [this, service](int32_t) {
        // The timer thread may not take the view lock: the pass runs on the
        // looper, once, however many ticks came while it waited.
        if (!fTrackingFlag.load() && !fHelpTickPending.exchange(true))
          RunLambda([this] {
            fHelpTickPending.store(false);
            HelpTick();
          });
        int32_t delay = HelpDelay();
        if (g_seen_help_delay.exchange(delay) != delay)
          service->SetPeriodId(kHelpTimerId, HelpPeriod());
        return true;
      },
      // Once per rest: it disarms after firing and every move re-arms it, so
      // while nothing moves the service needs no thread.
      kHelpTimerId, 0, HelpPeriod(), -1, false);
}

void UIWindowBase::HelpTick() {
  if (fTrackingFlag.load() || fPointerAway.load()) return;
  // The pointer rested where the last move left it; reading it from the
  // display here would mean calling the display from the looper thread.
  if (fLastMouseX == INT32_MIN) return;
  PPoint point(float(fLastMouseX.load()), float(fLastMouseY.load()));
  if (!Lock()) return;
  UIView* view = HelpViewAt(point);
  if (view && (view->Flags() & kViewWantsHelp) && !view->IsHidden() && NativeEditState() == 0 &&
      view != fLastHelpView && !(fHelpShown.load() && view == fHelpView)) {
    fHelpView = view;
    fLastHelpView = nullptr;
    view->HelpRequested(point);
    if (view->HelpText() || view->HelpView()) ShowHelp(view->HelpText(), point, view->HelpView());
    view->ClearHelpView();
  }
  Unlock();
}

PTimerService* UIWindowBase::TimerService() {
  std::lock_guard<std::mutex> guard(fTimerMutex);
  if (!fExtraTimers) fExtraTimers = std::make_unique<PTimerService>(false, 256000);
  return fExtraTimers.get();
}

int32_t UIWindowBase::AddLooperTimer(std::function<void()> work, int32_t id, uint64_t first_delay,
                                     uint64_t period, int32_t repeat) {
  auto shared = std::make_shared<std::function<void()>>(std::move(work));
  TimerService()->AddTimer(
      [this, shared](int32_t) {
        RunLambda([shared] { (*shared)(); });
        return true;
      },
      id, first_delay, period, repeat, false);
  return id;
}

void UIWindowBase::StopTimerServices() {
  std::unique_ptr<PTimerService> help, extra;
  {
    std::lock_guard<std::mutex> guard(fTimerMutex);
    help = std::move(fHelpTimers);
    extra = std::move(fExtraTimers);
  }
  help.reset();
  extra.reset();
}
