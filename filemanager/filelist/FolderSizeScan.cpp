/*
 * Measures one folder repeatedly on its own thread until stopped. Run() alternates a walk with a
 * rest, publishing totals under the mutex, while Figures() reads them or the first walk's running
 * atomics. Stop() ends both phases through one flag and a wake-up.
 */
#include "filemanager/filelist/FolderSizeScan.h"

#include <algorithm>

#include "framework/app/PClock.h"
#include "framework/app/PThread.h"

// A 0.1 s walk rests the minimum 1 s; a 3 s walk rests 12 s.
int64_t FolderSizeScan::RestAfter(int64_t walk_time) {
  return std::max(kMinimumGap, kSpacingFactor * std::max<int64_t>(walk_time, 0));
}

FolderSizeScan::FolderSizeScan(const PString& path) : fPath(path) {}

FolderSizeScan::~FolderSizeScan() {
  Stop();
}

void FolderSizeScan::Start() {
  if (fThread.joinable()) return;
  fCancel = false;
  fThread = std::thread([this] { Run(); });
}

void FolderSizeScan::Stop() {
  {
    // Setting the flag under the mutex keeps the wake-up from falling between Run()'s check and
    // its wait. The join comes after unlocking, since Run() needs the mutex to finish.
    std::lock_guard<std::mutex> lock(fMutex);
    fCancel = true;
  }
  fWake.notify_all();
  if (fThread.joinable()) fThread.join();
}

FolderTotals FolderSizeScan::Figures(bool* finished) const {
  std::lock_guard<std::mutex> lock(fMutex);
  if (finished) *finished = fHaveTotals;
  if (fHaveTotals) return fTotals;
  FolderTotals live;
  live.size = fLive.size.load();
  live.size_on_disk = fLive.size_on_disk.load();
  live.files = fLive.files.load();
  live.folders = fLive.folders.load();
  return live;
}

void FolderSizeScan::Run() {
  SetThreadName("folder_size_reader_for_info");
  PClock& clock = CurrentClock();
  while (!fCancel.load()) {
    const int64_t start = clock.SystemTime();
    FolderTotals totals;
    const status_t status =
        ComputeFolderSize(fPath.Text(), &totals, &fCancel, fHaveTotals ? nullptr : &fLive);
    if (status == kOk) {
      std::lock_guard<std::mutex> lock(fMutex);
      fTotals = totals;
      fHaveTotals = true;
      fWalks++;
    }
    const int64_t end = clock.SystemTime();
    const int64_t next = end + RestAfter(end - start);
    std::unique_lock<std::mutex> lock(fMutex);
    while (!fCancel.load() && clock.SystemTime() < next) clock.WaitUntil(fWake, lock, next);
  }
}
