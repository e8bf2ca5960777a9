/*
 * Runs queued jobs one after another on a single background thread, which starts with the first
 * call to any function here. One mutex guards the queue, the pending count and the flags. One
 * condition wakes the thread, and another wakes callers waiting for the count to reach zero.
 */
#include "extractors/previews/PreviewWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class Worker {
 public:
  Worker() : fThread([this] { Loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fStop = true;
    }
    fWake.notify_all();
    fThread.join();
  }

  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fJobs.push_back(std::move(job));
      fPending++;
    }
    fWake.notify_all();
  }

  int32_t Pending() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fPending;
  }

  void WaitIdle() {
    std::unique_lock<std::mutex> lock(fMutex);
    fIdle.wait(lock, [this] { return fPending == 0 || fStop; });
  }

  void SetPaused(bool paused) {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fPaused = paused;
    }
    fWake.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
      fWake.wait(lock, [this] { return fStop || (!fPaused && !fJobs.empty()); });
      // Tested before a job is taken, so jobs still queued at shutdown are dropped, while one
      // already running finishes before the join.
      if (fStop) return;
      std::function<void()> job = std::move(fJobs.front());
      fJobs.pop_front();
      lock.unlock();
      job();
      // Frees the job's captures while the mutex is released and before the job counts as
      // finished.
      job = nullptr;
      lock.lock();
      if (--fPending == 0) fIdle.notify_all();
    }
  }

  std::mutex fMutex;
  std::condition_variable fWake, fIdle;
  std::deque<std::function<void()>> fJobs;
  int32_t fPending = 0;
  bool fPaused = false;
  bool fStop = false;
  // Declared last, so the mutex, conditions and flags exist before the thread starts to use them.
  std::thread fThread;
};

Worker& TheWorker() {
  static Worker worker;
  return worker;
}

}  // namespace

namespace PreviewWorker {

void Post(std::function<void()> job) {
  TheWorker().Post(std::move(job));
}
int32_t Pending() {
  return TheWorker().Pending();
}
void WaitIdle() {
  TheWorker().WaitIdle();
}
void SetPaused(bool paused) {
  TheWorker().SetPaused(paused);
}

}  // namespace PreviewWorker
