#pragma once

#include <functional>

#include "framework/app/PClock.h"
#include "framework/app/PLooper.h"
#include "framework/app/PSemaphore.h"

// The window thread of a file panel without a window: a running looper that
// the test hands functions to and waits for.
class PanelWindow {
 public:
  PanelWindow() : looper_(new PLooper("panel_window")) { looper_->Run(); }
  ~PanelWindow() {
    Do([] {});  // what the worker posted before is served first
    looper_->Quit();
  }
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  PLooper* Looper() { return looper_; }

  // Runs the function on the looper thread and waits until it is done.
  void Do(std::function<void()> function) {
    PSemaphore done;
    looper_->RunFunction([&](PMessage*, void*) {
      function();
      done.Release();
      return true;
    });
    done.Acquire();
  }

 private:
  PLooper* looper_;  // deleted by its Quit
};

// Counts results applied on the window thread; a test waits for a number of them.
class ResultCounter {
 public:
  void Count() { semaphore_.Release(); }
  // True when n results came within a generous minute of real time.
  bool WaitFor(int n) {
    for (int i = 0; i < n; i++)
      if (semaphore_.AcquireUntil(SystemTimeMicroseconds() + 60 * 1000000LL) != 0) return false;
    return true;
  }
  int32_t Pending() { return semaphore_.Count(); }

 private:
  PSemaphore semaphore_;
};
