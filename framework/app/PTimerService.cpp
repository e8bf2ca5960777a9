/*
 * Runs timers from a single polling thread. Public calls append commands under fCommandMutex, and
 * the timer thread drains them under the service lock, so in the code here the entry list changes
 * only on that thread or during destruction. Each pass applies commands, fires what is due,
 * applies commands again, decides whether to end, then sleeps for the poll interval. Locks nest in
 * one order, service lock before command mutex.
 */
#include "framework/app/PTimerService.h"

#include <algorithm>
#include <cstdint>

#include "framework/app/PClock.h"
#include "framework/app/PThread.h"

namespace {

// n & (n - 1) clears the lowest set bit, so it leaves zero for a single-bit value. Zero would pass
// that test too and is excluded first.
bool IsPowerOfTwo(uint64_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

// The poll interval that lets a timer of this interval fire near its time:
// the interval itself when it is a power-of-two count of milliseconds, else
// an eighth of it rounded to such a count.
uint64_t PollFor(uint64_t interval) {
  if (interval % 1000 == 0 && IsPowerOfTwo(interval / 1000)) return interval;
  // For 100000 the divisions give 12, which rounds to 16, so the poll is 16000. Quotients of 0 or
  // 1 give 1000, so the result is never zero.
  return NearestPowerOfTwo(interval / 8 / 1000) * 1000;
}

}  // namespace

uint64_t NearestPowerOfTwo(uint64_t n) {
  if (n < 2) return 1;
  // The highest set bit of n: 12 has 60 leading zeros, giving 1 << 3 = 8. The count is undefined
  // for zero, which the first test keeps out.
  uint64_t lower = uint64_t(1) << (63 - __builtin_clzll(n));
  if (lower == n) return n;
  // Doubling the top bit would overflow to zero, so values above it round down.
  if (lower == (uint64_t(1) << 63)) return lower;
  uint64_t upper = lower << 1;
  // 11 is 3 above 8 and 5 below 16, so it gives 8; 12 lies midway and gives 16.
  return (n - lower < upper - n) ? lower : upper;
}

PTimerService::PTimerService(bool low_priority, uint64_t poll_interval)
    : fPollInterval(poll_interval), fLowPriority(low_priority) {
  // The new thread takes this mutex in ThreadEntry, so it cannot enter its loop before
  // fThreadRunning is recorded.
  std::lock_guard<std::mutex> guard(fCommandMutex);
  fCommands.reserve(1);
  StartThreadLocked();
}

PTimerService::~PTimerService() {
  {
    // The timer thread tests fRunning under this same mutex before it waits. Changing the flag
    // without it could slip the notification between test and wait, and the thread would sleep out
    // its interval.
    std::lock_guard<std::mutex> guard(fSleepMutex);
    fRunning = false;
    fSleepCondition.notify_all();
  }
  std::shared_ptr<ThreadEnd> end;
  {
    // Only the pointer is copied under the mutex. Waiting while holding it would deadlock, since
    // the timer thread needs it to finish its pass.
    std::lock_guard<std::mutex> guard(fCommandMutex);
    end = fThreadEnd;
  }
  // On the timer thread (the on-empty function deleting the service) the
  // loop ends on its own; anywhere else wait for it.
  if (fThreadId.load() != CurrentThreadId()) WaitFor(end);
  FreeEverything();
}

void PTimerService::Finish(const std::shared_ptr<ThreadEnd>& end) {
  if (!end) return;
  std::lock_guard<std::mutex> guard(end->mutex);
  end->done = true;
  end->done_condition.notify_all();
}

void PTimerService::WaitFor(const std::shared_ptr<ThreadEnd>& end) {
  if (!end) return;
  std::unique_lock<std::mutex> lock(end->mutex);
  // The predicate covers a thread that finished before the wait began, whose notification is
  // already past.
  end->done_condition.wait(lock, [&] { return end->done; });
}

void PTimerService::StartThreadLocked() {
  // A thread that ended idle takes no lock after saying so: waiting for it
  // here cannot wait on the caller.
  WaitFor(fThreadEnd);
  // Each thread gets a fresh record; reusing the old one, already marked done, would let a waiter
  // through at once.
  fThreadEnd = std::make_shared<ThreadEnd>();
  // Detached when `thread` goes at the end of this scope.
  PThread thread("HelpTimer", &PTimerService::ThreadEntry,
                 fLowPriority ? kLowPriority : kNormalPriority, this);
  fThreadRunning = thread.Status() == kOk && thread.Resume() == kOk;
  if (!fThreadRunning) {
    // No thread will ever mark this record done, so keeping it would make the destructor wait
    // forever.
    fThreadEnd.reset();
    fExited = true;
  }
}

// Does not wake the thread: the flag is read at the end of the next pass that gets the service
// lock.
void PTimerService::EndThreadWhenIdle() {
  std::lock_guard<std::mutex> guard(fCommandMutex);
  fEndWhenIdle = true;
}

bool PTimerService::ThreadRunning() {
  std::lock_guard<std::mutex> guard(fCommandMutex);
  return fThreadRunning;
}

bool PTimerService::AnyArmed() const {
  for (const auto& entry : fEntries)
    if (entry->next_fire_time != 0) return true;
  return false;
}

void PTimerService::FreeEverything() {
  std::lock_guard<std::mutex> guard(fCommandMutex);
  // Entries whose addition never got applied belong to nobody else.
  for (const TimerCommand& command : fCommands)
    if (command.op == kAdd) delete command.entry;
  fCommands.clear();
  fOnEmpty = nullptr;
  fEntries.clear();
}

int32_t PTimerService::ThreadEntry(void* service) {
  auto* self = static_cast<PTimerService*>(service);
  // Stored before the loop starts, so a destructor reached from the loop recognises its own thread
  // and does not wait for itself.
  self->fThreadId = CurrentThreadId();
  std::shared_ptr<ThreadEnd> end;
  {
    std::lock_guard<std::mutex> guard(self->fCommandMutex);
    // This share keeps the record alive after the service is gone, so Finish can still signal
    // through it.
    end = self->fThreadEnd;
  }
  self->ThreadLoop();  // may have deleted the service
  Finish(end);
  return 0;
}

void PTimerService::ThreadLoop() {
  PClock& clock = CurrentClock();
  while (fRunning) {
    // One time serves the whole pass. Rescheduling counts from it, not from the due time: a timer
    // due at 100000 but served at 108000 with period 50000 fires next at 158000, and missed
    // periods are not made up.
    const uint64_t now = uint64_t(clock.SystemTime());
    // When this is true the whole pass is skipped, commands and the idle and on-empty checks
    // included; the thread sleeps and tries again.
    if (!fLock.IsBoundElsewhere()) {
      fLock.Lock();
      ApplyCommands();
      // The index moves on only past entries that stay, because erasing shifts the next one into
      // place. Timer calls made by callbacks are only queued, so they cannot disturb this walk.
      for (size_t i = 0; i < fEntries.size();) {
        TimerEntry* entry = fEntries[i].get();
        // Zero needs its own test: as a plain time it would look long overdue.
        if (entry->next_fire_time == 0 || entry->next_fire_time > now) {
          i++;
          continue;
        }
        // The callback sees the count before this firing, so the first call gets 0.
        const int32_t count = entry->fire_count++;
        bool result = false;
        if (entry->callback)
          result = entry->callback(entry->user_data, count);
        else if (entry->function)
          result = entry->function(count);
        // A zero period ends the timer after one firing whatever the callback answers or repeat
        // says.
        bool keep = result && entry->period != 0;
        if (keep) {
          if (entry->repeat == 0) {
            entry->next_fire_time = now + entry->period;
          } else if (entry->repeat < 0) {
            // Disarmed but still listed, so a later Restart can arm it again.
            entry->next_fire_time = 0;
          } else if (entry->fire_count < entry->repeat) {
            entry->next_fire_time = now + entry->period;
          } else {
            keep = false;
          }
        }
        if (keep)
          i++;
        else
          fEntries.erase(fEntries.begin() + ptrdiff_t(i));
      }
      // Commands queued by the callbacks must count before the empty and idle decisions, or a
      // timer that replaces itself would leave the service looking empty.
      ApplyCommands();
      const bool empty = fEntries.empty();
      bool idle = false;
      if (!AnyArmed()) {
        // Queue uses the same mutex, so a command is either seen here and keeps the thread, or
        // finds fThreadRunning false and starts a new one.
        std::lock_guard<std::mutex> guard(fCommandMutex);
        if (fEndWhenIdle && fCommands.empty() && fRunning) {
          fThreadRunning = false;
          idle = true;
        }
      }
      fLock.Unlock();
      if (idle) {
        fNextPass.store(INT64_MAX, std::memory_order_release);
        fPasses.fetch_add(1, std::memory_order_release);
        return;
      }
      // Destruction may have begun during the callbacks; the on-empty function is then not called.
      if (!fRunning) break;
      if (empty) {
        std::function<bool(PTimerService*)> on_empty;
        {
          std::lock_guard<std::mutex> guard(fCommandMutex);
          // Called from a copy with the mutex free, so the function may itself add timers or
          // replace fOnEmpty.
          on_empty = fOnEmpty;
        }
        if (on_empty && on_empty(this)) {
          fRunning = false;
          fExited = true;
          delete this;
          // Members are gone after the delete, so the loop must be left without testing fRunning
          // again.
          return;
        }
      }
    }
    // Read afresh, so time spent in callbacks is added to the cycle and not taken from the sleep.
    const int64_t wake = clock.SystemTime() + int64_t(fPollInterval.load());
    fNextPass.store(wake, std::memory_order_release);
    fPasses.fetch_add(1, std::memory_order_release);
    std::unique_lock<std::mutex> lock(fSleepMutex);
    while (fRunning && clock.WaitUntil(fSleepCondition, lock, wake)) {
    }
  }
  fExited = true;
}

// A sleeping thread is not woken, so a command may wait about a poll interval before it is
// applied.
void PTimerService::Queue(int32_t op, TimerEntry* entry, int32_t id, uint64_t value) {
  std::lock_guard<std::mutex> guard(fCommandMutex);
  fCommands.push_back({op, entry, id, value});
  // The command is already queued, so the new thread finds it on its first pass. In this mode an
  // earlier failed start is also tried again here.
  if (!fThreadRunning && fEndWhenIdle && fRunning) StartThreadLocked();
}

TimerEntry* PTimerService::AddTimer(bool (*callback)(void*, int32_t), void* user_data, int32_t id,
                                    uint64_t first_delay, uint64_t period, int32_t repeat,
                                    bool allow_duplicates) {
  auto* entry = new TimerEntry;
  entry->id = id;
  entry->callback = callback;
  entry->user_data = user_data;
  entry->first_delay = first_delay;
  entry->period = period;
  entry->repeat = repeat;
  entry->allow_duplicates = allow_duplicates;
  // Counted from the call, so time spent in the queue does not postpone the first firing.
  entry->next_fire_time = uint64_t(SystemTimeMicroseconds()) + first_delay;
  Queue(kAdd, entry, 0, 0);
  return entry;
}

TimerEntry* PTimerService::AddTimer(std::function<bool(int32_t)> function, int32_t id,
                                    uint64_t first_delay, uint64_t period, int32_t repeat,
                                    bool allow_duplicates) {
  auto* entry = new TimerEntry;
  entry->id = id;
  entry->function = std::move(function);
  entry->first_delay = first_delay;
  entry->period = period;
  entry->repeat = repeat;
  entry->allow_duplicates = allow_duplicates;
  entry->next_fire_time = uint64_t(SystemTimeMicroseconds()) + first_delay;
  Queue(kAdd, entry, 0, 0);
  return entry;
}

// Called from the timer's own callback, this takes effect after the firing walk, so the entry
// outlives the running call.
void PTimerService::Remove(TimerEntry* entry) {
  Queue(kRemove, entry, 0, 0);
}
void PTimerService::RemoveId(int32_t id) {
  Queue(kRemoveId, nullptr, id, 0);
}
void PTimerService::Restart(TimerEntry* entry) {
  // The time of the call travels with the command, so the new delay does not depend on when it is
  // applied.
  Queue(kRestart, entry, 0, uint64_t(SystemTimeMicroseconds()));
}
void PTimerService::RestartId(int32_t id) {
  Queue(kRestartId, nullptr, id, uint64_t(SystemTimeMicroseconds()));
}
void PTimerService::Stop(TimerEntry* entry) {
  Queue(kStop, entry, 0, 0);
}
void PTimerService::StopId(int32_t id) {
  Queue(kStopId, nullptr, id, 0);
}
// The armed firing time stays as it is; the new period counts from the next rescheduling or
// restart. Zero makes the next firing the last.
void PTimerService::SetPeriod(TimerEntry* entry, uint64_t period) {
  Queue(kSetPeriod, entry, 0, period);
}
void PTimerService::SetPeriodId(int32_t id, uint64_t period) {
  Queue(kSetPeriodId, nullptr, id, period);
}

void PTimerService::SetOnEmpty(std::function<bool(PTimerService*)> function) {
  std::lock_guard<std::mutex> guard(fCommandMutex);
  fOnEmpty = std::move(function);
}

// The walk runs under the service lock: the timer thread deletes entries.
bool PTimerService::FindId(int32_t id, TimerEntry** out) {
  // False here means the list was not searched, so it does not prove the id absent. An addition
  // still queued is not found either.
  if (fLock.IsBoundElsewhere()) return false;
  PAutoLock guard(fLock);
  for (const auto& entry : fEntries) {
    if (entry->id == id) {
      if (out) *out = entry.get();
      return true;
    }
  }
  return false;
}

// Takes the smallest poll over all entries, disarmed ones included. A first delay of 20000 asks
// for 2000 and a period of 100000 for 16000, so the result is 2000. The caller must keep the list
// from changing.
uint64_t PTimerService::NextWait(bool include_first_delays) {
  uint64_t result = kMaxPollInterval;
  for (const auto& entry : fEntries) {
    if (include_first_delays && entry->first_delay > 0)
      result = std::min(result, PollFor(entry->first_delay));
    if (entry->period != 0) result = std::min(result, PollFor(entry->period));
  }
  return std::clamp<uint64_t>(result, 1000, kMaxPollInterval);
}

uint64_t PTimerService::NextWaitLocked(bool include_first_delays) {
  if (fLock.IsBoundElsewhere()) return kMaxPollInterval;
  PAutoLock guard(fLock);
  return NextWait(include_first_delays);
}

// Compares addresses without reading through the pointer, so a handle whose entry was already
// deleted can be passed.
bool PTimerService::IsListed(TimerEntry* entry) const {
  for (const auto& listed : fEntries)
    if (listed.get() == entry) return true;
  return false;
}

// Called by the timer thread with the service lock held.
void PTimerService::ApplyCommands() {
  std::lock_guard<std::mutex> guard(fCommandMutex);
  if (fCommands.empty()) return;
  for (const TimerCommand& command : fCommands) ApplyCommand(command);
  fCommands.clear();
  uint64_t wait = NextWait(true);
  // The interval only shrinks: removing the fastest timer does not slow the polling again.
  if (wait < fPollInterval.load()) fPollInterval = wait;
}

void PTimerService::ApplyCommand(const TimerCommand& command) {
  auto for_id = [&](auto&& action) {
    for (const auto& entry : fEntries)
      if (entry->id == command.id) action(entry.get());
  };
  auto restart = [&](TimerEntry* entry) {
    // One-shot timers have no period and reuse their first delay. A period of 50000 restarted at
    // 1000000 fires at 1050000.
    entry->next_fire_time = (entry->period ? entry->period : entry->first_delay) + command.value;
  };
  switch (command.op) {
    case kAdd:
      // Only the new entry's flag matters, not those of the listed ones. Additions earlier in the
      // same batch are already listed and count as duplicates.
      if (!command.entry->allow_duplicates) {
        for (const auto& entry : fEntries) {
          if (entry->id == command.entry->id) {
            delete command.entry;  // never listed: nobody else frees it
            return;
          }
        }
      }
      fEntries.emplace_back(command.entry);
      break;
    case kRemove:
      for (size_t i = 0; i < fEntries.size(); i++) {
        if (fEntries[i].get() == command.entry) {
          fEntries.erase(fEntries.begin() + ptrdiff_t(i));
          break;
        }
      }
      break;
    case kRemoveId:
      std::erase_if(fEntries, [&](const auto& entry) { return entry->id == command.id; });
      break;
    case kRestart:
      if (IsListed(command.entry)) restart(command.entry);
      break;
    case kRestartId:
      for_id(restart);
      break;
    case kStop:
      if (IsListed(command.entry)) command.entry->next_fire_time = 0;
      break;
    case kStopId:
      for_id([](TimerEntry* entry) { entry->next_fire_time = 0; });
      break;
    case kSetPeriod:
      if (IsListed(command.entry)) command.entry->period = command.value;
      break;
    case kSetPeriodId:
      for_id([&](TimerEntry* entry) { entry->period = command.value; });
      break;
    default:
      break;
  }
}
