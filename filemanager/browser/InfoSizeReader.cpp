/*
 * Counts folder sizes for a properties view on a background queue. Count files one InfoFolderCount
 * per path and queues its index; the worker looks the index up, and RunFolderSizeJob walks the
 * folder while the caller watches the shared totals. Entries are not removed from the list, so a
 * queued index stays good.
 */
#include "filemanager/browser/InfoSizeReader.h"

#include <mutex>
#include <vector>

#include "filemanager/operations/FolderSizeJobs.h"

namespace {

// How long the end of a view waits for the running walk, in microseconds.
constexpr uint64_t kReaderWait = 2000000;

}  // namespace

bool RunFolderSizeJob(InfoFolderCount& count, const std::atomic<bool>* cancel) {
  if (!IsNetworkFolderPath(count.path.Text())) {
    FolderTotals totals;
    const status_t result = ComputeFolderSize(count.path.Text(), &totals, cancel, &count.totals);
    if (result == kOk) {
      count.totals.size.store(totals.size);
      count.totals.size_on_disk.store(totals.size_on_disk);
      count.totals.files.store(totals.files);
      count.totals.folders.store(totals.folders);
    }
    count.status.store(result);
  }
  // Stored last: a thread that sees it true also sees the final totals and status above.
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
  // The handler holds its own reference and not this, since the worker may still run after the
  // reader is destroyed.
  std::shared_ptr<Shared> shared = shared_;
  queue_.SetHandler([shared](int32_t job) {
    if (shared->cancel.load()) return false;
    std::shared_ptr<InfoFolderCount> count;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (job < 0 || size_t(job) >= shared->counts.size()) return true;
      count = shared->counts[size_t(job)];
    }
    // The mutex is already released here, so Count does not wait for a long walk.
    return RunFolderSizeJob(*count, &shared->cancel);
  });
}

InfoFolderSizeReader::~InfoFolderSizeReader() {
  // Cancelled first, so that the running walk can end early while Stop waits for it.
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
    job = int32_t(shared_->counts.size());
    shared_->counts.push_back(count);
  }
  queue_.AddJobUnique(job);
  return count;
}
