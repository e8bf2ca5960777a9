#include "filemanager/browser/detail/ShareReader.h"

#include <chrono>

#include "filemanager/model/FileEntryArray.h"
#include "filemanager/operations/Drives.h"
#include "framework/app/PLooper.h"
#include "platform/PlatformThread.h"

struct ShareReader::Shared {
  std::mutex mutex;
  std::condition_variable ended_signal;
  std::deque<void*> jobs;
  std::atomic<bool> stop{false};
  bool ended = false;
  bool running = false;  // a thread is in Loop and will take the next job
  PLooper* window = nullptr;  // null once stopped; guarded by mutex
  Deliver deliver;
  Lister lister;
};

ShareReader::ShareReader(PLooper* window, Deliver deliver, Lister lister)
    : shared_(std::make_shared<Shared>()) {
  shared_->window = window;
  shared_->deliver = std::move(deliver);
  shared_->lister =
      lister ? std::move(lister) : [](FileEntryArray* entries, const std::atomic<bool>* cancel) {
        EnumerateNetwork(entries, cancel);
      };
}

ShareReader::~ShareReader() {
  Stop();
}

void ShareReader::Start(void* key) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->stop.load()) return;
  shared_->jobs.push_back(key);
  if (!shared_->running) {
    // A thread that ran out of work has left Loop and takes the lock no
    // more, so joining it here cannot wait on us.
    if (thread_.joinable()) thread_.join();
    shared_->running = true;
    shared_->ended = false;
    thread_ = std::thread(&ShareReader::Loop, shared_);
  }
}

int32_t ShareReader::JobsQueued() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return int32_t(shared_->jobs.size());
}

bool ShareReader::IsRunning() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->running;
}

bool ShareReader::Stop() {
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stop.store(true);
    shared_->window = nullptr;
    shared_->jobs.clear();
    if (!thread_.joinable()) return true;
    if (!shared_->ended_signal.wait_for(lock, std::chrono::microseconds(kWaitTime),
                                        [&] { return shared_->ended; })) {
      // Still held by a server: it keeps its shared state and ends alone.
      lock.unlock();
      thread_.detach();
      return false;
    }
  }
  thread_.join();
  return true;
}

void ShareReader::Loop(std::shared_ptr<Shared> shared) {
  PlatformSetThreadName("netshare_reader");
  for (;;) {
    void* key = nullptr;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      // An idle window keeps no reader: the thread ends with its last job,
      // in the same hold of the lock that finds the queue empty, so a job
      // queued afterwards starts another.
      if (shared->stop.load() || shared->jobs.empty() || !shared->window) {
        shared->running = false;
        shared->ended = true;
        shared->ended_signal.notify_all();
        return;
      }
      key = shared->jobs.front();
      shared->jobs.pop_front();
    }
    auto entries = std::make_shared<FileEntryArray>();
    shared->lister(entries.get(), &shared->stop);
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->stop.load() || !shared->window) continue;
    if (entries->CountItems() == 0) continue;  // nothing found: the list stays
    Deliver deliver = shared->deliver;
    shared->window->RunLambda([deliver, key, entries] { deliver(key, entries.get()); });
  }
}
