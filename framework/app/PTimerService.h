#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app/PLock.h"

// One timer of a PTimerService. The caller keeps the pointer returned by
// AddTimer as its handle; the service owns and deletes the entry.
struct TimerEntry {
  int32_t id = 0;
  std::function<bool(int32_t)> function;
  bool (*callback)(void* user_data, int32_t fire_count) = nullptr;
  void* user_data = nullptr;
  uint64_t next_fire_time = 0;  // system time, microseconds; 0 = disarmed
  uint64_t first_delay = 0;
  uint64_t period = 0;  // 0 = one-shot
  // 0 repeats without end, -1 disarms after each firing, n > 0 ends after
  // the n-th firing.
  int32_t repeat = 0;
  int32_t fire_count = 0;
  bool allow_duplicates = false;
};

// Repeating and one-shot timers served by a thread of their own, "HelpTimer".
// Callbacks run on that thread under the service lock. Every operation only
// queues a command, applied by the timer thread at the start and end of each
// pass, so callers on any thread never wait for a callback; a callback may
// itself add, restart or remove timers.
//
// The destructor must not run on the timer thread.
class PTimerService {
 public:
  PTimerService(bool low_priority, uint64_t poll_interval);
  ~PTimerService();
  PTimerService(const PTimerService&) = delete;
  PTimerService& operator=(const PTimerService&) = delete;

  // A callback or function returns false to end its timer.
  TimerEntry* AddTimer(bool (*callback)(void*, int32_t), void* user_data, int32_t id,
                       uint64_t first_delay, uint64_t period, int32_t repeat,
                       bool allow_duplicates);
  TimerEntry* AddTimer(std::function<bool(int32_t)> function, int32_t id, uint64_t first_delay,
                       uint64_t period, int32_t repeat, bool allow_duplicates);

  void Remove(TimerEntry* entry);
  void RemoveId(int32_t id);
  void Restart(TimerEntry* entry);
  void RestartId(int32_t id);
  void Stop(TimerEntry* entry);
  void StopId(int32_t id);
  void SetPeriod(TimerEntry* entry, uint64_t period);
  void SetPeriodId(int32_t id, uint64_t period);

  // Called by the timer thread when no entry is left; returning true makes
  // the service delete itself on its thread.
  void SetOnEmpty(std::function<bool(PTimerService*)> function);

  // From now on the thread ends after a pass that leaves no entry armed and
  // no command queued, and the next command starts a new one: a service
  // whose timers wait for the user costs no thread while nothing happens.
  // Not with SetOnEmpty.
  void EndThreadWhenIdle();
  // Whether a thread serves the service now.
  bool ThreadRunning();

  // The first listed entry with the id (into `out` when not null).
  bool FindId(int32_t id, TimerEntry** out = nullptr);

  // The poll interval the entries ask for, at most 1024000 microseconds.
  uint64_t NextWait(bool include_first_delays);
  uint64_t NextWaitLocked(bool include_first_delays);

  uint64_t PollInterval() const { return fPollInterval.load(std::memory_order_relaxed); }
  PLock& Lock() { return fLock; }
  // Passes the timer thread has finished; lets tests step a virtual clock.
  uint64_t Passes() const { return fPasses.load(std::memory_order_acquire); }
  // The system time at which the thread wakes for its next pass, set before
  // Passes counts the pass that chose it: a test that moves a virtual clock
  // knows whether the move brings a pass (0 before the first pass, the
  // largest time after a pass that ended the thread).
  int64_t NextPassTime() const { return fNextPass.load(std::memory_order_acquire); }

  enum Op : int32_t {
    kAdd = 0,
    kRemove,
    kRemoveId,
    kRestart,
    kRestartId,
    kStop,
    kStopId,
    kSetPeriod,
    kSetPeriodId,
  };

  static constexpr uint64_t kMaxPollInterval = 1024000;

 private:
  struct TimerCommand {
    int32_t op;
    TimerEntry* entry;
    int32_t id;
    uint64_t value;
  };

  static int32_t ThreadEntry(void* service);
  void ThreadLoop();
  // With fCommandMutex held.
  void StartThreadLocked();
  bool AnyArmed() const;
  void Queue(int32_t op, TimerEntry* entry, int32_t id, uint64_t value);
  void ApplyCommands();
  void ApplyCommand(const TimerCommand& command);
  bool IsListed(TimerEntry* entry) const;
  void FreeEverything();

  std::atomic<uint64_t> fPollInterval;
  const bool fLowPriority;
  std::atomic<bool> fRunning{true};
  std::atomic<bool> fExited{false};
  std::atomic<uint64_t> fPasses{0};
  std::atomic<int64_t> fNextPass{0};
  std::vector<std::unique_ptr<TimerEntry>> fEntries;  // in order of adding
  PLock fLock;
  // Threads run detached: each says here when it has let go of the service,
  // which is what the destructor and a new thread wait for. A thread that
  // ended idle is then no thread left to join.
  struct ThreadEnd {
    std::mutex mutex;
    std::condition_variable done_condition;
    bool done = false;
  };
  static void Finish(const std::shared_ptr<ThreadEnd>& end);
  static void WaitFor(const std::shared_ptr<ThreadEnd>& end);
  std::shared_ptr<ThreadEnd> fThreadEnd;  // the newest thread's
  std::atomic<int32_t> fThreadId{0};      // the newest thread's, once it runs
  std::function<bool(PTimerService*)> fOnEmpty;
  std::mutex fCommandMutex;
  std::vector<TimerCommand> fCommands;
  // Guarded by fCommandMutex, as is fThreadEnd.
  bool fEndWhenIdle = false;
  bool fThreadRunning = false;
  // Wakes the sleeping timer thread when the service is destroyed.
  std::mutex fSleepMutex;
  std::condition_variable fSleepCondition;
};

// 1 for n below 2, else the power of two nearest to n (the larger on a tie).
uint64_t NearestPowerOfTwo(uint64_t n);
