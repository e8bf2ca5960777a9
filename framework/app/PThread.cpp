#include "framework/app/PThread.h"

#include <errno.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/PlatformThread.h"

namespace {
constexpr int32_t kNoPriority = INT32_MIN;
}

// Shared by the object and its thread, so either may go first.
struct PThread::Start {
  enum Gate { kWaiting, kGo, kCancel };

  std::mutex mutex;
  std::condition_variable cv;
  Gate gate = kWaiting;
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
  if (priority != kNoPriority) {
    nice = PlatformProcessNice() + PriorityToNice(priority);
    nice = nice < -20 ? -20 : nice > 19 ? 19 : nice;
  }
  try {
    start->thread = std::thread([start, thread_name, rename, priority, nice] {
      if (rename) PlatformSetThreadName(thread_name.c_str());
      bool failed = false;
      if (priority != kNoPriority && PlatformThreadNice() != nice) {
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
  std::unique_lock<std::mutex> lock(start->mutex);
  start->cv.wait(lock, [&] { return start->ready; });
  if (start->priority_failed) {
    start->gate = Start::kCancel;
    start->cv.notify_all();
    lock.unlock();
    start->thread.join();
    fStatus = kError;
    fThreadId = kThreadIdNotCreated;
    return;
  }
  fThreadId = start->thread_id;
  fProcessId = PlatformProcessId();
  fStatus = kOk;
  fStart = std::move(start);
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
  Resume();
  if (!fJoined) {
    if (fStart->thread.get_id() == std::this_thread::get_id()) return kError;
    fStart->thread.join();
    fJoined = true;
  }
  if (exit_code) *exit_code = fStart->exit_code;
  return kOk;
}

void PThread::CopyIdentity(const PThread& other) {
  fThreadId = other.fThreadId;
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
  if (thread.Status() != kOk) {
    delete heap;
    return;
  }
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

int PriorityToWindows(int32_t priority) {
  if (priority <= 5) return -2;
  if (priority <= 7) return -1;
  if (priority <= 10) return 0;
  if (priority <= 15) return 1;
  if (priority <= 110) return 2;
  return 15;
}

int32_t AtomicIncrement(int32_t* value) {
  return std::atomic_ref<int32_t>(*value).fetch_add(1) + 1;
}

int32_t AtomicDecrement(int32_t* value) {
  return std::atomic_ref<int32_t>(*value).fetch_sub(1) - 1;
}

status_t PLibrary::Load(const char* path) {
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
