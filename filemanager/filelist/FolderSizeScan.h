#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "filemanager/operations/FolderListing.h"
#include "framework/support/PString.h"

// The size walk of a Properties view: one worker thread
// ("folder_size_reader_for_info") walks the folder again and again while
// the view is shown. The next walk waits at least kMinimumGap after the
// last one ended, and four times as long as that walk took, so a large tree
// costs a bounded share of a core instead of being walked back to back.
//
// The walker writes only the atomics of `live` and, under the mutex, the
// finished totals; the window thread reads them through Figures(). Stop
// (also from the destructor) cancels the walk and joins the thread.
// Waits use the framework clock, so tests drive the gaps virtually.
class FolderSizeScan {
 public:
  static constexpr int64_t kMinimumGap = 1000000;  // microseconds
  static constexpr int64_t kSpacingFactor = 4;

  // How long the walker rests after a walk that took `walk_time`.
  static int64_t RestAfter(int64_t walk_time);

  explicit FolderSizeScan(const PString& path);
  ~FolderSizeScan();
  FolderSizeScan(const FolderSizeScan&) = delete;
  FolderSizeScan& operator=(const FolderSizeScan&) = delete;

  void Start();
  void Stop();

  // The totals of the last finished walk, or while none has finished, the
  // running walk's figures so far. `finished` tells which.
  FolderTotals Figures(bool* finished = nullptr) const;
  int32_t FinishedWalks() const { return fWalks.load(); }
  bool IsRunning() const { return fThread.joinable(); }

 private:
  void Run();

  PString fPath;
  std::thread fThread;
  std::atomic<bool> fCancel{false};
  LiveFolderTotals fLive;
  mutable std::mutex fMutex;
  std::condition_variable fWake;
  FolderTotals fTotals;
  bool fHaveTotals = false;
  std::atomic<int32_t> fWalks{0};
};
