/*
 * Builds suspended threads on std::thread, along with helpers for thread ids, niceness, atomic
 * counters and shared libraries. Create starts the system thread at once, but it reports its id
 * and then waits at a gate in the shared Start block until Resume opens it or the owner cancels
 * it. WaitForExit opens the gate itself and joins; destruction cancels a waiting thread and
 * detaches. The mutex in Start guards the gate and the values the thread reports.
 */
#include "framework/app/PThread.h"

#include <errno.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/PlatformThread.h"

namespace {
// Marks a thread that keeps the niceness inherited from its creator; Create then makes no priority
// change.
constexpr int32_t kNoPriority = INT32_MIN;
}

// Shared by the object and its thread, so either may go first.
struct PThread::Start {
  // The gate leaves kWaiting once, for kGo or kCancel, and does not return to it.
  enum Gate { kWaiting, kGo, kCancel };

  std::mutex mutex;
  std::condition_variable cv;
  Gate gate = kWaiting;
  // Set together with thread_id and priority_failed under the mutex; both are meaningful only once
  // this is true.
  bool ready = false;
  bool priority_failed = false;
  int32_t thread_id = 0;
  int32_t exit_code = 0;
  std::function<int32_t()> body;
  std::thread thread;
};

PThread::PThread(const char* name, Entry entry, int32_t priority, void* argument) {
  if (!name || !entry) {
    fStatus = kBadArgument;
    fThreadId = kThreadIdNotCreated;
    return;
  }
  Create(name, priority, [entry, argument] { return entry(argument); });
}

PThread::PThread(std::function<void()> function) : fFunction(std::move(function)) {
  Create(nullptr, kNoPriority, [function = fFunction] {
    function();
    return int32_t(0);
  });
}

void PThread::Create(const char* name, int32_t priority, std::function<int32_t()> body) {
  auto start = std::make_shared<Start>();
  start->body = std::move(body);
  std::string thread_name = name ? name : "";
  const bool rename = name != nullptr;
  int nice = 0;
  // A new thread inherits its creator's niceness: only a different one is set.
  bool set_nice = false;
  if (priority != kNoPriority) {
    nice = ThreadNiceForPriority(priority);
    set_nice = PlatformThreadNice() != nice;
  }
  try {
    // The closure holds its own reference to Start, so the block outlives a PThread destroyed
    // while the thread runs.
    start->thread = std::thread([start, thread_name, rename, set_nice, nice] {
      if (rename) PlatformSetThreadName(thread_name.c_str());
      bool failed = false;
      if (set_nice && PlatformThreadNice() != nice) {
        int error = PlatformSetThreadNice(nice);
        // Without the privilege to raise its priority the thread keeps the
        // normal one rather than not running at all.
        failed = error != 0 && error != EPERM && error != EACCES;
      }
      std::unique_lock<std::mutex> lock(start->mutex);
      start->thread_id = CurrentThreadId();
      start->priority_failed = failed;
      start->ready = true;
      start->cv.notify_all();
      start->cv.wait(lock, [&] { return start->gate != Start::kWaiting; });
      if (start->gate == Start::kCancel) return;
      // The body runs unlocked, so Resume, Suspend and the destructor can take the mutex without
      // waiting for it to finish.
      lock.unlock();
      int32_t code = start->body();
      start->body = nullptr;  // free captured state on this thread
      lock.lock();
      start->exit_code = code;
    });
  } catch (const std::system_error&) {
    fStatus = kThreadCreateFailed;
    fThreadId = kThreadIdNotCreated;
    return;
  }
  fProcessId = PlatformProcessId();
  fStatus = kOk;
  fThreadId = kThreadIdPending;
  fStart = std::move(start);
  // Only a priority change can fail once the thread exists: without one the
  // creator goes on at once (a loaded machine may schedule the new thread
  // late) and the thread's id is fetched when first asked for.
  if (!set_nice) return;
  std::unique_lock<std::mutex> lock(fStart->mutex);
  fStart->cv.wait(lock, [&] { return fStart->ready; });
  if (fStart->priority_failed) {
    // The thread has to wake and see kCancel before it can be joined, and it needs the mutex to
    // leave its wait, hence the unlock before the join.
    fStart->gate = Start::kCancel;
    fStart->cv.notify_all();
    lock.unlock();
    fStart->thread.join();
    fStart.reset();
    fStatus = kError;
    fThreadId = kThreadIdNotCreated;
    return;
  }
  fThreadId = fStart->thread_id;
}

int32_t PThread::ThreadId() const {
  int32_t id = fThreadId.load(std::memory_order_acquire);
  // The pending value is replaced by the real id on the first call that waits for it; later calls
  // return from the atomic without locking.
  if (id != kThreadIdPending || !fStart) return id;
  std::unique_lock<std::mutex> lock(fStart->mutex);
  fStart->cv.wait(lock, [&] { return fStart->ready; });
  id = fStart->thread_id;
  fThreadId.store(id, std::memory_order_release);
  return id;
}

PThread::~PThread() {
  if (!fStart || fJoined) return;
  {
    std::lock_guard<std::mutex> guard(fStart->mutex);
    if (fStart->gate == Start::kWaiting) {
      fStart->gate = Start::kCancel;
      fStart->cv.notify_all();
    }
  }
  // Destroying a std::thread that is still joinable ends the process, so it is detached before the
  // last reference to Start can go. A joined one has already returned above.
  fStart->thread.detach();
}

status_t PThread::Resume() {
  if (fStatus < 0 || !fStart) return kThreadNotCreated;
  std::lock_guard<std::mutex> guard(fStart->mutex);
  if (fStart->gate != Start::kWaiting) return kThreadNotSuspended;
  fStart->gate = Start::kGo;
  fStart->cv.notify_all();
  return kOk;
}

status_t PThread::Suspend() {
  if (fStatus < 0 || !fStart) return kThreadNotCreated;
  std::lock_guard<std::mutex> guard(fStart->mutex);
  return fStart->gate == Start::kWaiting ? kOk : kError;
}

status_t PThread::WaitForExit(int32_t* exit_code) {
  if (fStatus < 0 || !fStart) return kThreadNotCreated;
  // The result is ignored: a thread that already runs answers kThreadNotSuspended, which is fine
  // here.
  Resume();
  if (!fJoined) {
    // A thread joining itself would never finish.
    if (fStart->thread.get_id() == std::this_thread::get_id()) return kError;
    fStart->thread.join();
    fJoined = true;
  }
  // Read without the mutex because the join has already ordered the thread's write before this.
  // Later calls skip the join and return the same code.
  if (exit_code) *exit_code = fStart->exit_code;
  return kOk;
}

// Takes the id and status but not the Start block, so an object with no thread of its own still
// gets kThreadNotCreated from Resume. May wait for the other thread to report its id.
void PThread::CopyIdentity(const PThread& other) {
  fThreadId = other.ThreadId();
  fStatus = other.fStatus;
}

// Constant-initialised so reading it needs no TLS guard: locks ask for the
// id on every Lock.
int32_t CurrentThreadId() {
  static thread_local int32_t id = 0;
  if (__builtin_expect(id == 0, 0)) id = PlatformThreadId();
  return id;
}

void SetThreadName(const char* name) {
  PlatformSetThreadName(name);
}

void RunAsync(std::function<void()> function) {
  auto* heap = new std::function<void()>(std::move(function));
  PThread thread(
      "async",
      [](void* argument) -> int32_t {
        auto* call = static_cast<std::function<void()>*>(argument);
        (*call)();
        delete call;
        return 0;
      },
      kNormalPriority, heap);
  // The entry deletes the heap copy after the call. On failure the entry never ran, so the copy is
  // freed here and the function is dropped without being called.
  if (thread.Status() != kOk) {
    delete heap;
    return;
  }
  // Must come before `thread` goes out of scope: the destructor cancels a thread still at its
  // gate, but only detaches a resumed one.
  thread.Resume();
}

int PriorityToNice(int32_t priority) {
  if (priority <= 5) return 10;
  if (priority <= 7) return 5;
  if (priority <= 10) return 0;
  if (priority <= 15) return -5;
  if (priority <= 110) return -10;
  return -15;
}

int ThreadNiceForPriority(int32_t priority) {
  const int nice = PlatformProcessNice() + PriorityToNice(priority);
  // Clamped to -20..19: with a process base of 15, priority 5 adds 10 and the 25 becomes 19.
  return nice < -20 ? -20 : nice > 19 ? 19 : nice;
}

int SetCurrentThreadPriority(int32_t priority) {
  const int nice = ThreadNiceForPriority(priority);
  return PlatformThreadNice() == nice ? 0 : PlatformSetThreadNice(nice);
}

int PriorityToWindows(int32_t priority) {
  if (priority <= 5) return -2;
  if (priority <= 7) return -1;
  if (priority <= 10) return 0;
  if (priority <= 15) return 1;
  if (priority <= 110) return 2;
  return 15;
}

int32_t AtomicIncrement(int32_t* value) {
  // fetch_add returns the old value, so adding 1 gives the value this call produced, even when
  // other threads change the counter too.
  return std::atomic_ref<int32_t>(*value).fetch_add(1) + 1;
}

int32_t AtomicDecrement(int32_t* value) {
  return std::atomic_ref<int32_t>(*value).fetch_sub(1) - 1;
}

status_t PLibrary::Load(const char* path) {
  // The previous library is released first, so a failed load leaves the object with none.
  Unload();
  fHandle = PlatformLoadLibrary(path);
  return fHandle ? kOk : kError;
}

void PLibrary::Unload() {
  PlatformUnloadLibrary(fHandle);
  fHandle = nullptr;
}

void* PLibrary::FindSymbol(const char* name) const {
  return PlatformFindSymbol(fHandle, name);
}
