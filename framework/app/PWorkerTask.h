#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "framework/support/PString.h"

class PWorkerTask;

// Shared by a task's owner and its thread; freed by whoever drops the last
// reference.
struct PWorkerTaskState {
  PWorkerTask* owner;
  std::mutex mutex;
  bool stop = false;       // under mutex
  bool unattended = true;  // under mutex: nobody waits for the completion
  bool finished = false;   // under mutex: the loop has ended
  std::function<bool(PWorkerTaskState*)> job;
  std::atomic<int32_t> references{0};
};

// Runs one job over and over on a thread of its own until the job answers
// false or the owner stops the task. Stop returns at once (the thread ends
// on its own); StopAndWait returns when the thread has made its last call.
// The owner's calls come from any one thread. A low-priority task runs at
// the lowest priority (background work that input must not wait behind).
class PWorkerTask {
 public:
  using Job = std::function<bool(PWorkerTaskState*)>;

  PWorkerTask(Job job, const char* name, bool low_priority);
  ~PWorkerTask();
  PWorkerTask(const PWorkerTask&) = delete;
  PWorkerTask& operator=(const PWorkerTask&) = delete;

  void Stop();
  void StopAndWait();
  bool IsStopped() const { return fState == nullptr; }

 private:
  static int32_t Run(void* state);
  static void Release(PWorkerTaskState* state);

  PWorkerTaskState* fState = nullptr;
  std::mutex fMutex;
  std::condition_variable fCondition;
  int32_t fCompletions = 0;  // under fMutex
  int32_t fDone = 0;         // under fMutex
  PString fName;
};
