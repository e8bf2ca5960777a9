#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/support/PRect.h"

class UIWindowBase;

// A window's timed tasks and the animation thread "anim" that runs them,
// about 60 steps a second while any are queued; it sleeps otherwise. Times
// are system microseconds of the installed clock (PClock), so tests drive
// the steps with a virtual clock.
//
// Threads: tasks are queued and cancelled from any thread. Each step runs the
// due tasks on the animation thread under the window's view lock (lock
// order: view lock, then the task lock, which is never held while a task
// function runs, so a task may queue or cancel tasks). Stop cancels every
// task, wakes the thread and joins it; nothing runs after it returns.
class UIWindowTasks {
 public:
  // Answers whether the task goes on.
  using Function = std::function<bool(int64_t elapsed)>;

  // The user data of a layer animation (owned by its task).
  struct AnimationRecord {
    void* layer = nullptr;  // UIWindowBase::LayerRecord
    int64_t duration = 0;
    bool fade = false;
    float from_opacity = 0, to_opacity = 0;
    bool move = false;
    bool resize_mode = false;
    PRect from_rect, to_rect;
    bool remove_at_end = false;
    bool delete_view = false;
    bool ease_out = false;
    int32_t step_count = 0;
  };

  static constexpr int64_t kStep = 16666;       // µs between steps
  static constexpr int64_t kOverrunGap = 1000;  // µs after an overrun step
  // A thread without a task for this long ends (a window at rest keeps no
  // thread for animations); the next task starts one again.
  static constexpr int64_t kIdleEnd = 500000;  // µs

  explicit UIWindowTasks(UIWindowBase* window);
  ~UIWindowTasks();
  UIWindowTasks(const UIWindowTasks&) = delete;
  UIWindowTasks& operator=(const UIWindowTasks&) = delete;

  // A task from `start` (system µs) for `duration` µs (0 = until it answers
  // false). Returns its id, or 0 once stopped.
  int64_t Add(int64_t start, int64_t duration, Function fn);
  // A layer animation; merged into a running animation of the same layer
  // whose span holds `start`. Returns the id of the task that carries it.
  int64_t AddAnimation(int64_t start, std::unique_ptr<AnimationRecord> record);
  // As AddAnimation, only when no task is queued; else 0 and `first` gets
  // the first task's id.
  int64_t AddAnimationIfIdle(int64_t start, std::unique_ptr<AnimationRecord> record,
                             int64_t* first);
  void Cancel(int64_t id);
  // Cancels the first task animating the layer; true when there was one.
  bool CancelLayer(const void* layer);
  bool Has(int64_t id);
  int64_t First();
  int32_t Count();
  bool ThreadRunning();
  void Stop();

 private:
  struct Task {
    int64_t id = 0;
    int64_t start = 0;
    int64_t end = 0;  // 0 = open-ended
    Function fn;
    std::unique_ptr<AnimationRecord> animation;
    bool cancelled = false;
  };

  int64_t Queue(std::unique_ptr<Task> task);  // with fMutex held
  void EnsureThread();                        // with fMutex held
  void Loop();
  void RunDueTasks();
  bool AnimateStep(Task& task, int64_t elapsed);

  UIWindowBase* fWindow;
  std::mutex fMutex;
  std::condition_variable fWake;
  std::vector<std::shared_ptr<Task>> fTasks;
  std::thread fThread;
  bool fStopped = false;      // for good: Stop was called
  bool fThreadEnded = false;  // the thread left its loop (window dead)
  int64_t fNextId = 1;
};

// Moves `value` a fifth of the way to `target`.
void EaseTowards(float& value, float target);
// Whether a lies within 0.02 % of b (or within 0.0002 of 0).
bool NearlyEqual(float a, float b);
