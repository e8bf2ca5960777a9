#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// Waits for a condition another thread makes true, giving way to other
// threads between looks; `ms` milliseconds only bound a wait that would
// otherwise never end. Generous by default: the tests assert outcomes, not
// timing.
// The bound for a wait on another thread that must come: far beyond what any
// loaded machine needs, so that it fails only a fault, but well inside the
// run's per-test time-out, so that the fault is reported rather than hung.
inline constexpr int kWaitLimitMs = 120000;

template <typename F>
bool Eventually(F condition, int ms = 5000) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return condition();
    std::this_thread::yield();
  }
  return true;
}

// Sets `ended` once the calling thread has ended, after everything its entry
// function did (thread-local objects are destroyed last): a test waits on it
// to know that a thread touched nothing more.
inline void SignalAtThreadEnd(std::atomic<bool>* ended) {
  struct Signal {
    std::atomic<bool>* flag = nullptr;
    ~Signal() {
      if (flag) flag->store(true);
    }
  };
  thread_local Signal signal;
  signal.flag = ended;
}
