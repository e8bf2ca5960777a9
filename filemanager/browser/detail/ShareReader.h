#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class FileEntryArray;
class PLooper;

// The "netshare_reader" of a browser window: lists the mounted network
// places (whose file systems may block on a server that does not answer)
// on a thread of its own and hands each listing to the window's looper.
//
// The thread's state is shared: a reader that does not end within its wait
// time is left to end on its own, holding what it uses, and posts nothing
// once stopped (the window may be gone by then).
class ShareReader {
 public:
  static constexpr int64_t kWaitTime = 6000000;  // microseconds a stop waits
  // Lists the network places into the array; stops early when the flag is set.
  using Lister = std::function<void(FileEntryArray*, const std::atomic<bool>*)>;
  // Runs on the window's looper with the job's key and the listing.
  using Deliver = std::function<void(void* key, FileEntryArray* entries)>;

  ShareReader(PLooper* window, Deliver deliver, Lister lister = nullptr);
  ~ShareReader();  // stops
  ShareReader(const ShareReader&) = delete;
  ShareReader& operator=(const ShareReader&) = delete;

  // Queues a listing for a tab (its key). A thread starts with a job and
  // ends once the queue is empty, so an idle window holds none.
  void Start(void* key);
  // Asks the thread to end and waits for it at most the wait time (real
  // time: a server may hold it). True when it ended in time.
  bool Stop();
  int32_t JobsQueued();
  bool IsRunning() const;

 private:
  struct Shared;
  static void Loop(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
