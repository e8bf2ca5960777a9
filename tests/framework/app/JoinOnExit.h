#pragma once

#include <functional>
#include <thread>
#include <utility>

// Joins a test's thread on every way out of the scope, a failed fatal
// assertion's early return included, so the failure is reported instead of
// ending the process in std::terminate. `stop`, when given, runs first on
// such a way out and must make the thread finish (set the flag it loops on,
// release what it waits for); a thread already joined is left alone.
class JoinOnExit {
 public:
  explicit JoinOnExit(std::thread& thread, std::function<void()> stop = nullptr)
      : thread_(thread), stop_(std::move(stop)) {}
  ~JoinOnExit() {
    if (!thread_.joinable()) return;
    if (stop_) stop_();
    thread_.join();
  }
  JoinOnExit(const JoinOnExit&) = delete;
  JoinOnExit& operator=(const JoinOnExit&) = delete;

 private:
  std::thread& thread_;
  std::function<void()> stop_;
};
