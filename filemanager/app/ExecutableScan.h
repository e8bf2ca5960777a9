#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app/TWorkerQueue.h"
#include "framework/support/PString.h"

// A program found by the scan: its path and how much of it is the folder
// the scan started from (the menu of found programs groups below that).
struct FoundProgram {
  PString path;
  int32_t root_length = 0;  // bytes of the root, without the '/' after it
};

// True for helpers nobody picks as a program: installers, uninstallers,
// updaters, services and the like (by the end of the path or a part of it).
bool IsExcludedExecutable(const char* path);

// The folders the scan walks: every absolute folder of $PATH, then
// ~/.local/bin and /opt, each once.
std::vector<PString> ExecutableScanRoots();

// Finds the executable files below a set of folders on a worker thread
// ("processor_thread", low priority). Folder links are not followed. The
// list is published whole once the "finalize" job has run; until then
// readers see an empty list. Any thread may read; Stop belongs to the
// owner's thread.
class ExecutableScan {
 public:
  static constexpr uint64_t kStopWait = 6000000;  // microseconds

  ExecutableScan();
  ~ExecutableScan();
  ExecutableScan(const ExecutableScan&) = delete;
  ExecutableScan& operator=(const ExecutableScan&) = delete;

  void Start(const std::vector<PString>& roots);
  // Cancels the walk and waits (at most kStopWait for a running job).
  void Stop();
  bool IsFinished() const { return state_->finished.load(); }
  std::vector<FoundProgram> Programs() const;

 private:
  // Shared with the worker, which may outlive a Stop that timed out.
  struct State {
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::vector<FoundProgram> found;  // the worker's own until published
    std::mutex lock;
    std::vector<FoundProgram> published;

    bool Handle(const PString& job);
    void Walk(const PString& folder, int32_t root_length, int32_t depth);
  };

  std::shared_ptr<State> state_;
  std::unique_ptr<TWorkerQueue<PString>> queue_;
};
