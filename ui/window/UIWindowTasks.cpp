/*
 * Runs a window's timed callbacks and layer animations on one thread, started when a task is
 * queued and ended after an idle spell. fMutex guards the task list and the thread's state;
 * callers add and cancel under it, while Loop wakes step by step, takes the window's lock and runs
 * what is due. Callbacks run with the window's lock held but without fMutex, so they may add or
 * cancel tasks themselves. Stop is final: later adds return 0.
 */
#include "ui/window/UIWindowTasks.h"

#include <cmath>

#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

int64_t Now() {
  return CurrentClock().SystemTime();
}

}  // namespace

UIWindowTasks::UIWindowTasks(UIWindowBase* window) : fWindow(window) {}

UIWindowTasks::~UIWindowTasks() {
  Stop();
}

void UIWindowTasks::EnsureThread() {
  if (fThread.joinable() && !fThreadEnded) return;
  // The caller holds fMutex, and the old thread set fThreadEnded under that same mutex on its way
  // out, so it needs the mutex no more and the join cannot deadlock.
  if (fThread.joinable()) fThread.join();  // ended by itself: start afresh
  fThreadEnded = false;
  fThread = std::thread([this] {
    SetThreadName("anim");
    Loop();
  });
}

// Must be called with fMutex held. Only a thread waiting on an empty list needs waking; otherwise
// the new task is seen at the next step.
int64_t UIWindowTasks::Queue(std::unique_ptr<Task> task) {
  task->id = fNextId++;
  int64_t id = task->id;
  bool was_empty = fTasks.empty();
  fTasks.push_back(std::shared_ptr<Task>(std::move(task)));
  EnsureThread();
  if (was_empty) fWake.notify_all();
  return id;
}

int64_t UIWindowTasks::Add(int64_t start, int64_t duration, Function fn) {
  std::lock_guard<std::mutex> guard(fMutex);
  if (fStopped || !fn) return 0;
  auto task = std::make_unique<Task>();
  task->start = start;
  // An end of 0 means no end: the task runs until its function returns false or it is cancelled. A
  // start of 1000 with duration 500 ends at 1500.
  task->end = duration > 0 ? start + duration : 0;
  task->fn = std::move(fn);
  return Queue(std::move(task));
}

int64_t UIWindowTasks::AddAnimation(int64_t start, std::unique_ptr<AnimationRecord> record) {
  std::lock_guard<std::mutex> guard(fMutex);
  if (fStopped || !record) return 0;
  auto* layer = static_cast<UIWindowBase::LayerRecord*>(record->layer);
  for (const auto& existing : fTasks) {
    AnimationRecord* old = existing->animation.get();
    if (!old || old->layer != record->layer || existing->cancelled) continue;
    // A new animation is merged into one on the same layer whose span, end excluded, contains the
    // new start. This keeps two tasks from driving the layer at once.
    if (!(existing->start <= start && start < existing->end)) continue;
    if (record->fade) {
      // A fade already under way goes on from the opacity the layer has now, which avoids a jump.
      // This must be read before old->fade is set below.
      old->from_opacity = old->fade && layer ? layer->opacity : record->from_opacity;
      old->to_opacity = record->to_opacity;
      old->fade = true;
    }
    if (record->move) {
      if (old->move && layer && layer->view) {
        old->from_rect = layer->view->Frame();
        old->to_rect = record->to_rect;
        if (record->resize_mode) old->resize_mode = true;
      } else {
        old->from_rect = record->from_rect;
        old->to_rect = record->to_rect;
        old->move = true;
      }
    }
    // The merged task starts its time afresh under its old id: one spanning 0 to 200, joined at
    // 150 by a 200 long animation, now spans 150 to 350.
    existing->start = start;
    existing->end = start + record->duration;
    old->duration = record->duration;
    // These flags are only ever switched on, so a merge cannot take back a removal asked for
    // earlier.
    if (record->remove_at_end) old->remove_at_end = true;
    if (record->delete_view) old->delete_view = true;
    return existing->id;
  }
  auto task = std::make_unique<Task>();
  task->start = start;
  task->end = start + record->duration;
  task->animation = std::move(record);
  return Queue(std::move(task));
}

int64_t UIWindowTasks::AddAnimationIfIdle(int64_t start, std::unique_ptr<AnimationRecord> record,
                                          int64_t* first) {
  {
    // The inner scope releases the mutex before AddAnimation, which locks it again; std::mutex is
    // not recursive.
    std::lock_guard<std::mutex> guard(fMutex);
    if (!fTasks.empty()) {
      if (first) *first = fTasks.front()->id;
      return 0;
    }
  }
  return AddAnimation(start, std::move(record));
}

void UIWindowTasks::Cancel(int64_t id) {
  std::lock_guard<std::mutex> guard(fMutex);
  for (auto it = fTasks.begin(); it != fTasks.end(); ++it) {
    // Erasing alone is not enough, since RunDueTasks may already hold the task in its own list;
    // the flag makes it skip the task. A step already running is not waited for.
    if ((*it)->id == id) {
      (*it)->cancelled = true;
      fTasks.erase(it);
      return;
    }
  }
}

bool UIWindowTasks::CancelLayer(const void* layer) {
  std::lock_guard<std::mutex> guard(fMutex);
  for (auto it = fTasks.begin(); it != fTasks.end(); ++it) {
    // Takes out only the first match. Animations whose spans did not meet stay separate tasks,
    // each needing its own call.
    if ((*it)->animation && (*it)->animation->layer == layer) {
      (*it)->cancelled = true;
      fTasks.erase(it);
      return true;
    }
  }
  return false;
}

bool UIWindowTasks::Has(int64_t id) {
  std::lock_guard<std::mutex> guard(fMutex);
  for (const auto& task : fTasks)
    if (task->id == id) return true;
  return false;
}

int64_t UIWindowTasks::First() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fTasks.empty() ? 0 : fTasks.front()->id;
}

int32_t UIWindowTasks::Count() {
  std::lock_guard<std::mutex> guard(fMutex);
  return int32_t(fTasks.size());
}

bool UIWindowTasks::ThreadRunning() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fThread.joinable() && !fThreadEnded;
}

void UIWindowTasks::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fStopped = true;
    for (auto& task : fTasks) task->cancelled = true;
    fTasks.clear();
    // The thread is moved out under the mutex but joined after its release, because Loop needs the
    // mutex to see fStopped. When a callback calls Stop on the animation thread itself, it is
    // detached, as a thread cannot join itself.
    thread = std::move(fThread);
    fWake.notify_all();
  }
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
    thread.join();
  else if (thread.joinable())
    thread.detach();
}

void UIWindowTasks::Loop() {
  std::unique_lock<std::mutex> lock(fMutex);
  int64_t next = -1;
  while (!fStopped) {
    if (fTasks.empty()) {
      // Fixed once for each idle spell, so a wake-up without work does not lengthen it.
      const int64_t end = Now() + kIdleEnd;
      while (!fStopped && fTasks.empty()) {
        if (!CurrentClock().WaitUntil(fWake, lock, end) && !fStopped && fTasks.empty()) {
          // Set while the mutex is held with the list still empty, so a task queued afterwards
          // finds the thread ended and starts another.
          fThreadEnded = true;
          return;
        }
      }
      next = Now();
      continue;
    }
    if (next == -1) next = Now();
    // RunDueTasks takes fMutex inside the window's lock; holding fMutex while waiting for that
    // lock would reverse the order and could deadlock.
    lock.unlock();
    // The window's view lock; a dead window (or one bound to another
    // thread) ends the thread.
    if (!fWindow->Lock()) {
      lock.lock();
      fThreadEnded = true;
      return;
    }
    RunDueTasks();
    fWindow->Unlock();
    lock.lock();
    // Counting from the planned time, not from now, keeps the steps from drifting. After an
    // overrun the missed steps are skipped: planned 100 but now 130 gives 130 + kOverrunGap.
    next += kStep;
    int64_t now = Now();
    if (next <= now) next = now + kOverrunGap;
    while (!fStopped && Now() < next) {
      if (!CurrentClock().WaitUntil(fWake, lock, next)) break;
    }
  }
}

void UIWindowTasks::RunDueTasks() {
  std::vector<std::shared_ptr<Task>> due;
  int64_t now;
  {
    std::lock_guard<std::mutex> guard(fMutex);
    // One time serves the whole pass, so tasks with the same start see the same elapsed time.
    now = Now();
    for (const auto& task : fTasks)
      if (now >= task->start) due.push_back(task);
  }
  for (const auto& task : due) {
    int64_t elapsed;
    bool last;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      // Checked again for each task, as one that ran earlier in this pass may have cancelled it.
      if (task->cancelled) continue;
      last = task->end != 0 && now >= task->end;
      // The last step gets exactly the full duration: with a span of 1000 to 1500 and now 1512,
      // elapsed is 500, not 512.
      elapsed = last ? task->end - task->start : now - task->start;
    }
    bool goes_on = task->animation ? AnimateStep(*task, elapsed) : task->fn(elapsed);
    if (last || !goes_on) {
      std::lock_guard<std::mutex> guard(fMutex);
      // The callback may have changed the list, so the task is searched for again; it may already
      // be gone.
      for (auto it = fTasks.begin(); it != fTasks.end(); ++it) {
        if (*it == task) {
          fTasks.erase(it);
          break;
        }
      }
    }
  }
}

bool UIWindowTasks::AnimateStep(Task& task, int64_t elapsed) {
  AnimationRecord* a = task.animation.get();
  return fWindow->AnimateLayerStep(a, elapsed);
}

void EaseTowards(float& value, float target) {
  // Each call closes a fifth of the gap: from 0 towards 10 come 2, 3.6, then 4.88. The steps keep
  // shrinking, so arrival needs a tolerance test such as NearlyEqual.
  if (!(target > value))
    value = value - (value - target) * 0.2f;
  else
    value = value + (target - value) * 0.2f;
}

bool NearlyEqual(float a, float b) {
  if (a == b) return true;
  // The tolerance is a share of b, which would leave no range at 0, so a fixed one is used there.
  // For b = 1000 the range is 999.8 to 1000.2, ends excluded; a negative b turns the bounds round,
  // hence the swap.
  if (b == 0) return -0.0002f < a && a < 0.0002f;
  float low = b * 0.9998f, high = b * 1.0002f;
  if (b < 0) std::swap(low, high);
  return low < a && a < high;
}
