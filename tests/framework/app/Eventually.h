#pragma once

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
