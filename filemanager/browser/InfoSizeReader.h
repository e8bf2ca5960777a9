#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "filemanager/operations/FolderListing.h"
#include "framework/app/TWorkerQueue.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

// One folder as the properties view shows it while it is counted: the
// totals grow as the walk goes and are final once `finished` is set
// (`status` then tells whether the walk succeeded). A network folder is not
// walked: it is finished at once with nothing counted.
struct InfoFolderCount {
  explicit InfoFolderCount(const PString& folder) : path(folder) {}
  const PString path;
  LiveFolderTotals totals;
  std::atomic<bool> finished{false};
  std::atomic<status_t> status{kOk};
};

// Walks one folder of a count (the job of the properties view's reader):
// the live totals follow the walk, then hold its result. Answers true (the
// reader goes on).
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

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  TWorkerQueue<int32_t> queue_;
};
