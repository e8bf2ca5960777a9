/*
 * Supplies the framework's time from the machine's clock or from a virtual one that moves only on
 * request, chosen through the atomic pointer gClock. The free functions at the end ask
 * CurrentClock on each call, so a swap takes effect with the next call. In the virtual clock
 * fMutex guards the time, the waiter list and the sleeper records; a waiting thread enters itself
 * there, and Advance or SetTime moves the time and wakes it. WaitUntil takes fMutex while holding
 * the caller's mutex, so code under fMutex must not take a caller's mutex.
 */
#include "framework/app/PClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A virtual-clock waiter wakes on its own condition variable; the clock
// cannot take the waiter's mutex (that would invert the lock order), so a
// notification may slip in just before the waiter blocks. The waiter
// therefore never blocks longer than this slice of real time.
constexpr auto kVirtualWaitSlice = std::chrono::milliseconds(2);

// Never destroyed: threads that outlive main (a window's own, ending by
// itself) may still ask the time while the process exits.
PClock& SystemClockInstance() {
  static PSystemClock* clock = new PSystemClock;
  return *clock;
}

// Null stands for the system clock, so nothing has to be installed at start-up.
std::atomic<PClock*> gClock{nullptr};

}  // namespace

int64_t PSystemClock::SystemTime() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() +
         kUnixEpochIn1601;
}

int64_t PSystemClock::Monotonic() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void PSystemClock::Sleep(int64_t microseconds) {
  if (microseconds <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// Waits once and judges by the clock, not by the reason for waking: a notification or a spurious
// wake-up before the deadline both give true.
bool PSystemClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             int64_t deadline) {
  int64_t remaining = deadline - SystemTime();
  if (remaining <= 0) return false;
  cv.wait_for(lock, std::chrono::microseconds(remaining));
  return SystemTime() < deadline;
}

// Lives on the waiting thread's stack, linked into fWaiters from there. The iterators let a thread
// erase exactly its own entries when others share the same deadline.
struct PVirtualClock::Waiter {
  std::condition_variable* cv;
  Waiter* next;
  std::multiset<int64_t>::iterator deadline;
  std::multiset<std::thread::id>::iterator sleeping;
};

PVirtualClock::PVirtualClock(int64_t start) : fStart(start), fNow(start) {}

PVirtualClock::~PVirtualClock() = default;

int64_t PVirtualClock::SystemTime() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fNow;
}

int64_t PVirtualClock::Monotonic() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fNow - fStart;
}

void PVirtualClock::Sleep(int64_t microseconds) {
  std::unique_lock<std::mutex> lock(fMutex);
  const int64_t until = fNow + (microseconds > 0 ? microseconds : 0);
  if (fNow >= until) return;
  fSleepers++;
  const auto deadline = fDeadlines.insert(until);
  const auto sleeping = fSleeping.insert(std::this_thread::get_id());
  // Tells WaitForSleepers that one more thread sleeps; the wait below then releases fMutex so that
  // Advance can get in.
  fChanged.notify_all();
  fChanged.wait(lock, [&] { return fNow >= until; });
  fDeadlines.erase(deadline);
  fSleeping.erase(sleeping);
  fSleepers--;
  fChanged.notify_all();
}

bool PVirtualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                              int64_t deadline) {
  Waiter self{&cv, nullptr, {}, {}};
  {
    std::lock_guard<std::mutex> guard(fMutex);
    if (fNow >= deadline) return false;
    self.next = fWaiters;
    fWaiters = &self;
    fSleepers++;
    self.deadline = fDeadlines.insert(deadline);
    self.sleeping = fSleeping.insert(std::this_thread::get_id());
    fChanged.notify_all();
  }
  // After one slice this returns even if neither notified nor due; true then tells the caller to
  // test its condition and call again.
  cv.wait_for(lock, kVirtualWaitSlice);
  // The caller's mutex is held again here, so fMutex comes second, as on entry.
  std::lock_guard<std::mutex> guard(fMutex);
  fDeadlines.erase(self.deadline);
  fSleeping.erase(self.sleeping);
  for (Waiter** w = &fWaiters; *w; w = &(*w)->next) {
    if (*w == &self) {
      *w = self.next;
      break;
    }
  }
  fSleepers--;
  fChanged.notify_all();
  return fNow < deadline;
}

void PVirtualClock::Advance(int64_t microseconds) {
  std::lock_guard<std::mutex> guard(fMutex);
  if (microseconds > 0) fNow += microseconds;
  Notify();
}

void PVirtualClock::SetTime(int64_t system_time) {
  std::lock_guard<std::mutex> guard(fMutex);
  if (system_time > fNow) fNow = system_time;
  Notify();
}

// Called with fMutex held. The waiters' condition variables stay alive while
// they are listed: a waiter unlists itself under fMutex before returning.
void PVirtualClock::Notify() {
  for (Waiter* w = fWaiters; w; w = w->next) w->cv->notify_all();
  fChanged.notify_all();
}

int PVirtualClock::Sleepers() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fSleepers;
}

bool PVirtualClock::WaitForSleepers(int count, int real_timeout_ms) {
  std::unique_lock<std::mutex> lock(fMutex);
  return fChanged.wait_for(lock, std::chrono::milliseconds(real_timeout_ms),
                           [&] { return fSleepers >= count; });
}

bool PVirtualClock::WaitForSleepers(int count, std::thread::id thread, int real_timeout_ms) {
  std::unique_lock<std::mutex> lock(fMutex);
  return fChanged.wait_for(lock, std::chrono::milliseconds(real_timeout_ms), [&] {
    return fSleepers >= count && fSleeping.count(thread) > 0;
  });
}

bool PVirtualClock::WaitForDueSleepers(int real_timeout_ms) {
  std::unique_lock<std::mutex> lock(fMutex);
  // The set is sorted, so its first entry decides: at time 100 with deadlines 100 and 250, this
  // waits until the thread due at 100 has erased its entry.
  return fChanged.wait_for(lock, std::chrono::milliseconds(real_timeout_ms),
                           [&] { return fDeadlines.empty() || *fDeadlines.begin() > fNow; });
}

PClock& CurrentClock() {
  PClock* clock = gClock.load(std::memory_order_acquire);
  return clock ? *clock : SystemClockInstance();
}

PClock* SetClock(PClock* clock) {
  PClock* previous = gClock.exchange(clock, std::memory_order_acq_rel);
  return previous ? previous : &SystemClockInstance();
}

int64_t SystemTimeMicroseconds() {
  return CurrentClock().SystemTime();
}

int64_t MonotonicMicroseconds() {
  return CurrentClock().Monotonic();
}

int32_t SnoozeMicroseconds(int64_t microseconds) {
  if (microseconds < 0) microseconds = 0;
  // The result may be 0, which PSystemClock turns into a yield.
  CurrentClock().Sleep(microseconds / 1000 * 1000);
  return 0;
}

int32_t SnoozeUntil(int64_t system_time) {
  PClock& clock = CurrentClock();
  int64_t ahead = system_time - clock.SystemTime();
  // Rounds down to whole milliseconds, so 2700 ahead sleeps 2000 and the wake-up may come slightly
  // early.
  if (ahead > 0) clock.Sleep(ahead / 1000 * 1000);
  return 0;
}

double ElapsedSeconds() {
  // One shared start for the whole process; the first caller sets it.
  static std::atomic<int64_t> start{0};
  int64_t now = MonotonicMicroseconds();
  int64_t expected = 0;
  // Zero marks an unset start, hence a first reading of 0 is stored as 1. A failed exchange loads
  // the stored start into expected: with a start of 2000000, a reading of 3500000 gives 1.5.
  if (start.compare_exchange_strong(expected, now == 0 ? 1 : now)) return 0.0;
  return double(now - expected) / 1e6;
}
