#include "framework/app/PWorkerTask.h"

#include <utility>

#include "framework/app/PThread.h"

PWorkerTask::PWorkerTask(Job job, const char* name, bool low_priority) : fName(name) {
  auto* state = new PWorkerTaskState;
  state->owner = this;
  state->job = std::move(job);
  state->references = 1;
  fState = state;
  // The thread's reference is taken before it exists, so a Stop right after
  // construction cannot free the state under the starting thread.
  state->references.fetch_add(1);
  const char* thread_name = fName.Length() > 0 ? fName.Text() : "worker_thread";
  PThread thread(thread_name, &PWorkerTask::Run, low_priority ? kLowestPriority : kNormalPriority,
                 state);
  if (thread.Status() != kOk || thread.Resume() != kOk) {
    // No thread: the task behaves as one whose job has ended.
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      state->finished = true;
    }
    Release(state);
  }
}

PWorkerTask::~PWorkerTask() {
  Stop();
}

void PWorkerTask::Release(PWorkerTaskState* state) {
  if (state->references.fetch_sub(1) == 1) delete state;
}

int32_t PWorkerTask::Run(void* argument) {
  auto* state = static_cast<PWorkerTaskState*>(argument);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      if (state->stop) break;
    }
    if (!state->job(state)) break;
  }
  bool attended;
  PWorkerTask* owner;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->finished = true;
    attended = !state->unattended;
    owner = state->owner;
  }
  // Someone waits in StopAndWait, so the owner is still alive.
  if (attended && owner) {
    std::lock_guard<std::mutex> guard(owner->fMutex);
    owner->fCompletions++;
    owner->fDone = 1;
    owner->fCondition.notify_one();
  }
  Release(state);
  return 0;
}

void PWorkerTask::Stop() {
  PWorkerTaskState* state = fState;
  if (!state) return;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    if (state->stop) return;
    state->unattended = true;
    state->stop = true;
    state->owner = nullptr;
  }
  fState = nullptr;
  Release(state);
}

void PWorkerTask::StopAndWait() {
  PWorkerTaskState* state = fState;
  if (!state) return;
  bool finished;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    if (state->stop) return;
    finished = state->finished;
    // A loop that has already ended signals nobody: no wait then.
    state->unattended = finished;
    state->stop = true;
  }
  if (!finished) {
    std::unique_lock<std::mutex> lock(fMutex);
    fCondition.wait(lock, [this] { return fCompletions >= 1 && fDone; });
    fCompletions--;
  }
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->owner = nullptr;
  }
  fState = nullptr;
  Release(state);
}
