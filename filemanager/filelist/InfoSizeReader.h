#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "filemanager/operations/FolderListing.h"
#include "framework/app/TWorkerQueue.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

// One folder as the properties view shows it while it is counted: during
// the first walk the totals grow as the walk goes; later walks replace them
// only once they succeed, so the figures never drop back to a running
// count. `walks` counts the finished walks (`status` tells how the last one
// ended). A network folder is not walked: it is finished at once with
// nothing counted.
struct InfoFolderCount {
  explicit InfoFolderCount(const PString& folder) : path(folder) {}
  const PString path;
  LiveFolderTotals totals;
  std::atomic<bool> finished{false};  // at least one walk ended
  std::atomic<int32_t> walks{0};
  std::atomic<status_t> status{kOk};
  // When the last walk ended and how long it took (microseconds, current
  // clock), for spacing the next one.
  std::atomic<int64_t> ended_at{0};
  std::atomic<int64_t> took{0};

  // Whether the folder has rested long enough after its last walk to be
  // walked again at `now`.
  bool DueAgain(int64_t now) const;
};

// Walks are spaced so that a large tree costs a bounded share of a core
// while its properties stay open: the next walk waits at least
// kMinimumGap after the last one ended, and four times as long as that walk
// took.
constexpr int64_t kInfoWalkMinimumGap = 1000000;  // microseconds
constexpr int64_t kInfoWalkSpacingFactor = 4;
int64_t InfoWalkRestAfter(int64_t walk_time);

// Walks one folder of a count (the job of the properties view's reader).
// Answers true (the reader goes on).
bool RunFolderSizeJob(InfoFolderCount& count, const std::atomic<bool>* cancel);

// The folder-size reader of a properties view: the folders it is given are
// counted one after another on "folder_size_reader_for_info", below normal
// priority, from the first one on. It ends with its view: the running walk
// is cancelled and what is still queued dropped.
class InfoFolderSizeReader {
 public:
  InfoFolderSizeReader();
  ~InfoFolderSizeReader();
  InfoFolderSizeReader(const InfoFolderSizeReader&) = delete;
  InfoFolderSizeReader& operator=(const InfoFolderSizeReader&) = delete;

  // The count of the folder: queued now, or the one already asked for.
  std::shared_ptr<InfoFolderCount> Count(const PString& path);
  // Queues a count of this reader again; false while it is still waiting
  // (a folder is never queued twice at once).
  bool Again(const std::shared_ptr<InfoFolderCount>& count);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  TWorkerQueue<int32_t> queue_;
};
