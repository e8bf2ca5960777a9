#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// Waits in real time, up to `ms` milliseconds, for a condition another thread
// makes true. Generous by default: the tests assert outcomes, not timing.
template <typename F>
bool Eventually(F condition, int ms = 5000) {
  for (int i = 0; i < ms * 5; i++) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return condition();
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
