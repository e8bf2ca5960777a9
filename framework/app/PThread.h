#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/support/Status.h"

// Framework thread priorities are small integers: 5 or less lowest, 6-7
// below normal, 8-10 normal, 11-15 above normal, 16-110 highest, above that
// time critical.
constexpr int32_t kLowestPriority = 5;
constexpr int32_t kLowPriority = 7;
constexpr int32_t kNormalPriority = 10;
constexpr int32_t kHighPriority = 15;

// A thread created suspended: it runs its entry only after Resume (or
// WaitForExit). Destroying the object neither stops nor waits for a thread
// that runs; a thread that was never started ends without running its entry.
// One owner thread drives the object.
class PThread {
 public:
  using Entry = int32_t (*)(void* argument);

  // Status kBadArgument for a null name or entry, kThreadCreateFailed when no
  // thread could be made; ThreadId() is then kThreadIdNotCreated. The thread
  // names itself with `name` (cut to the 15 bytes Linux keeps). Returns
  // without waiting for the thread to begin, unless it is to run at another
  // niceness than its creator's: only setting that can fail once it exists.
  PThread(const char* name, Entry entry, int32_t priority, void* argument);
  // Runs `function` with normal priority; no name of its own.
  explicit PThread(std::function<void()> function);
  ~PThread();
  PThread(const PThread&) = delete;
  PThread& operator=(const PThread&) = delete;

  // 0 when started now, kThreadNotSuspended when it already runs,
  // kThreadNotCreated for a thread that failed to be made.
  status_t Resume();
  // Only a thread that has not started can be held: 0 for it, -1 for a
  // running thread (Linux cannot stop another thread safely).
  status_t Suspend();
  // Starts the thread when needed and waits for its end. The entry's result
  // goes to `exit_code`.
  status_t WaitForExit(int32_t* exit_code = nullptr);

  // Waits, the first time, until a thread just made has begun.
  int32_t ThreadId() const;
  status_t Status() const { return fStatus; }
  int32_t ProcessId() const { return fProcessId; }
  void CopyIdentity(const PThread& other);

 private:
  struct Start;
  void Create(const char* name, int32_t priority, std::function<int32_t()> body);

  std::function<void()> fFunction;
  // Asked for from any thread (a looper's id); 0 until the thread reported it.
  static constexpr int32_t kThreadIdPending = 0;
  mutable std::atomic<int32_t> fThreadId{kThreadIdNotCreated};
  int32_t fProcessId = 0;
  status_t fStatus = kThreadCreateFailed;
  std::shared_ptr<Start> fStart;
  bool fJoined = false;
  int32_t fExitCode = 0;
};

// The kernel id of the calling thread.
int32_t CurrentThreadId();
// Names the calling thread (cut to 15 bytes).
void SetThreadName(const char* name);
// Runs `function` once on a new thread "async" at normal priority; nobody
// waits for it. The function object must own what it needs.
void RunAsync(std::function<void()> function);

// Niceness used for a framework priority on Linux.
int PriorityToNice(int32_t priority);
// The niceness a thread of `priority` runs at: the process's base moved by
// PriorityToNice, within the kernel's range.
int ThreadNiceForPriority(int32_t priority);
// Moves the calling thread to `priority`, as if it had been made with it: a
// thread that others wait for at its start may take a lower one after.
// 0, or the errno of the refusal (a raise without the privilege for it).
int SetCurrentThreadPriority(int32_t priority);
// The priority class as the original values -2, -1, 0, 1, 2, 15.
int PriorityToWindows(int32_t priority);

int32_t AtomicIncrement(int32_t* value);
int32_t AtomicDecrement(int32_t* value);

// A loaded shared library.
class PLibrary {
 public:
  PLibrary() = default;
  ~PLibrary() = default;  // the library stays loaded
  PLibrary(const PLibrary&) = delete;
  PLibrary& operator=(const PLibrary&) = delete;

  status_t Load(const char* path);
  void Unload();
  bool IsLoaded() const { return fHandle != nullptr; }
  void* FindSymbol(const char* name) const;

 private:
  void* fHandle = nullptr;
};
