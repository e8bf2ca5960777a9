/*
 * Counts folders on a worker queue and publishes the figures through atomics. Count() stores a
 * record in a shared list and queues its index; the handler looks it up and RunFolderSizeJob()
 * walks the folder. DueAgain() then tells when the rest is over and Again() can queue the same
 * index once more.
 */
#include "filemanager/filelist/InfoSizeReader.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "filemanager/operations/FolderSizeJobs.h"
#include "framework/app/PClock.h"

namespace {

// How long the end of a view waits for the running walk, in microseconds.
constexpr uint64_t kReaderWait = 2000000;

}  // namespace

int64_t InfoWalkRestAfter(int64_t walk_time) {
  return std::max(kInfoWalkMinimumGap, kInfoWalkSpacingFactor * std::max<int64_t>(walk_time, 0));
}

// After a walk of 2 s that ended at 10 s, this turns true at 18 s.
bool InfoFolderCount::DueAgain(int64_t now) const {
  if (!finished.load()) return false;
  return now >= ended_at.load() + InfoWalkRestAfter(took.load());
}

bool RunFolderSizeJob(InfoFolderCount& count, const std::atomic<bool>* cancel) {
  PClock& clock = CurrentClock();
  const int64_t start = clock.SystemTime();
  if (!IsNetworkFolderPath(count.path.Text())) {
    // Only a folder not counted yet shows its running totals.
    const bool first = count.walks.load() == 0;
    // The walk fills a local total, so a failed or cancelled recount leaves the earlier figures
    // standing.
    FolderTotals totals;
    const status_t result =
        ComputeFolderSize(count.path.Text(), &totals, cancel, first ? &count.totals : nullptr);
    if (result == kOk) {
      count.totals.size.store(totals.size);
      count.totals.size_on_disk.store(totals.size_on_disk);
      count.totals.files.store(totals.files);
      count.totals.folders.store(totals.folders);
    }
    count.status.store(result);
  }
  const int64_t end = clock.SystemTime();
  count.took.store(end - start);
  count.ended_at.store(end);
  count.walks.fetch_add(1);
  // Stored last, so whoever first sees it set also finds the status, end time and duration of a
  // walk.
  count.finished.store(true);
  return true;
}

// What the worker shares with the reader; it outlives a reader whose walk
// ran on past the wait.
struct InfoFolderSizeReader::Shared {
  std::mutex mutex;
  std::vector<std::shared_ptr<InfoFolderCount>> counts;  // a job is an index here
  std::atomic<bool> cancel{false};
};

InfoFolderSizeReader::InfoFolderSizeReader()
    : shared_(std::make_shared<Shared>()),
      queue_("folder_size_reader_for_info", kReaderWait, true, true) {
  // The handler holds the shared state itself and not the reader, which may be gone while a walk
  // still runs.
  std::shared_ptr<Shared> shared = shared_;
  queue_.SetHandler([shared](int32_t job) {
    if (shared->cancel.load()) return false;
    std::shared_ptr<InfoFolderCount> count;
    {
      // Locked only for the lookup; a walk under the mutex would block Count() and Again() for its
      // whole length.
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (job < 0 || size_t(job) >= shared->counts.size()) return true;
      count = shared->counts[size_t(job)];
    }
    return RunFolderSizeJob(*count, &shared->cancel);
  });
}

InfoFolderSizeReader::~InfoFolderSizeReader() {
  // The flag goes first so that the running walk can give up while Stop() waits for it.
  shared_->cancel.store(true);
  queue_.RemoveJobsIf([](const int32_t&) { return true; });
  queue_.Stop();
}

std::shared_ptr<InfoFolderCount> InfoFolderSizeReader::Count(const PString& path) {
  int32_t job;
  std::shared_ptr<InfoFolderCount> count;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (const auto& known : shared_->counts)
      if (known->path == path) return known;
    count = std::make_shared<InfoFolderCount>(path);
    // Records are only appended, so an index stays valid for the reader's life.
    job = int32_t(shared_->counts.size());
    shared_->counts.push_back(count);
  }
  queue_.AddJobUnique(job);
  return count;
}

bool InfoFolderSizeReader::Again(const std::shared_ptr<InfoFolderCount>& count) {
  int32_t job = -1;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (size_t i = 0; i < shared_->counts.size(); i++)
      if (shared_->counts[i] == count) job = int32_t(i);
  }
  return job >= 0 && queue_.AddJobUnique(job);
}
