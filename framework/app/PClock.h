#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

// Every clock read and every timed wait of the framework goes through the one
// installed PClock, so tests can swap in a PVirtualClock and drive timers,
// delayed messages and repeat rates without sleeping.
//
// Times are signed 64-bit microseconds. "System time" counts from
// 1601-01-01 UTC; the monotonic clock has an arbitrary origin and never jumps.
// Deadlines of timed waits are given in system time.
// 1970-01-01 UTC in system time.
constexpr int64_t kUnixEpochIn1601 = 11644473600LL * 1000000LL;

class PClock {
 public:
  virtual ~PClock() = default;

  virtual int64_t SystemTime() = 0;
  virtual int64_t Monotonic() = 0;

  // Sleeps until the clock has advanced by `microseconds` (at least 0).
  virtual void Sleep(int64_t microseconds) = 0;

  // Waits on `cv` (whose mutex `lock` holds) until notified or until the
  // system time reaches `deadline`. May return early without either: callers
  // test their condition and the time in a loop. Returns false once the
  // deadline has passed.
  virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         int64_t deadline) = 0;
};

// The real clock of the machine.
class PSystemClock : public PClock {
 public:
  int64_t SystemTime() override;
  int64_t Monotonic() override;
  void Sleep(int64_t microseconds) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 int64_t deadline) override;
};

// A clock that moves only when told to. Sleepers and timed waiters wake when
// Advance or SetTime brings the time to their deadline. Waiters are counted so
// that a test can wait until a thread has gone to sleep before it advances.
class PVirtualClock : public PClock {
 public:
  // Starts at the given system time (default: 2026-01-01 00:00:00 UTC).
  explicit PVirtualClock(int64_t start = kDefaultStart);
  ~PVirtualClock() override;

  int64_t SystemTime() override;
  int64_t Monotonic() override;
  void Sleep(int64_t microseconds) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 int64_t deadline) override;

  void Advance(int64_t microseconds);
  void SetTime(int64_t system_time);  // never moves backwards

  // Threads now inside Sleep or WaitUntil.
  int Sleepers();
  // Blocks (in real time) until at least `count` threads sleep or wait on this
  // clock; false when that did not happen within `real_timeout_ms`.
  bool WaitForSleepers(int count, int real_timeout_ms = 10000);
  // As above, and `thread` must be one of them: a test driving a body on a
  // thread of its own advances only while that body sleeps, not while a
  // timer thread does and the body is still busy.
  bool WaitForSleepers(int count, std::thread::id thread, int real_timeout_ms);
  // Blocks (in real time) until every thread whose deadline the clock has
  // reached has left Sleep or WaitUntil, so that a test driving the clock
  // step by step lets each woken thread run on before the next step; false
  // when that did not happen within `real_timeout_ms`.
  bool WaitForDueSleepers(int real_timeout_ms = 10000);

  static constexpr int64_t kDefaultStart = 13407782400000000;  // 2026-01-01 UTC

 private:
  struct Waiter;
  void Notify();

  std::mutex fMutex;
  std::condition_variable fChanged;  // time moved or a sleeper came or left
  int64_t fStart;
  int64_t fNow;
  int fSleepers = 0;
  std::multiset<int64_t> fDeadlines;  // of the threads now sleeping or waiting
  std::multiset<std::thread::id> fSleeping;  // the threads now sleeping or waiting
  Waiter* fWaiters = nullptr;
};

// The installed clock (the system clock unless a test replaced it).
PClock& CurrentClock();
// Installs `clock` (null reinstalls the system clock); returns the previous
// one. Only while no thread of the framework waits on the old clock.
PClock* SetClock(PClock* clock);

// Installs a clock for the lifetime of the object.
class PScopedClock {
 public:
  explicit PScopedClock(PClock* clock) : fPrevious(SetClock(clock)) {}
  ~PScopedClock() { SetClock(fPrevious); }
  PScopedClock(const PScopedClock&) = delete;
  PScopedClock& operator=(const PScopedClock&) = delete;

 private:
  PClock* fPrevious;
};

// System time in microseconds since 1601-01-01 UTC.
int64_t SystemTimeMicroseconds();
// Monotonic microseconds, arbitrary origin.
int64_t MonotonicMicroseconds();
// Sleeps whole milliseconds: 999 sleeps 0 ms, 1500 sleeps 1 ms. Returns 0.
int32_t SnoozeMicroseconds(int64_t microseconds);
// Sleeps until the given system time when it lies ahead. Returns 0.
int32_t SnoozeUntil(int64_t system_time);
// Seconds since the first call in the process (the first call returns 0).
double ElapsedSeconds();
