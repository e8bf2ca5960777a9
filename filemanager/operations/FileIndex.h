#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FileIndexStore.h"
#include "framework/app/PMessage.h"
#include "framework/support/PString.h"
#include "framework/support/TArray.h"
#include "framework/support/TList.h"

class FileIndex;
class PThread;

// A live search: its results are the indexes of the matching items, replaced
// by SetPattern; its callback is told when a new walk has finished (on the
// walk's thread) so that it searches again.
class FileIndexQuery {
 public:
  FileIndexQuery() = default;
  void SetPattern(const PString& pattern);

  FileIndex* index = nullptr;
  std::function<void(FileIndexQuery*)> change_callback;
  PString pattern;
  TArray<int32_t> results;
  std::mutex mutex;  // guards pattern and results
};

// The four settings the index keeps between runs.
struct FileIndexSettings {
  int32_t last_file_count = 0;
  int32_t last_folder_count = 0;
  // Folders to walk, separated by ";" or ","; empty = every drive.
  PString include_drives;
  // Folders not to walk, separated by ";" or ",".
  PString exclude_paths;

  // From the items "fs_last_file_count", "fs_last_folder_count",
  // "fs_include_drives" and "fs_exclude_paths"; absent items keep the defaults.
  static FileIndexSettings FromMessage(const PMessage& message);
  // Replaces those four items.
  void ToMessage(PMessage* message) const;
};

// An in-memory list of every file and folder of the drives, built by a
// background walk ("async" thread) so that names can be searched without
// touching the disks. Items are named by their index; indexes stay valid until
// the next walk starts, and the queries are told when it has ended.
// Thread-safe; the walk holds the data lock from start to end.
class FileIndex {
 public:
  explicit FileIndex(const FileIndexSettings& settings);
  explicit FileIndex(const PMessage& settings)
      : FileIndex(FileIndexSettings::FromMessage(settings)) {}
  ~FileIndex();
  FileIndex(const FileIndex&) = delete;
  FileIndex& operator=(const FileIndex&) = delete;

  void SaveSettings(FileIndexSettings* settings);
  void SaveSettings(PMessage* settings);
  void Rescan();
  bool IsWalking() const { return walking_.load(); }
  // Returns when no walk holds the data (one that was started has ended).
  void WaitForWalk();

  void AddQuery(FileIndexQuery* query);
  // Unregisters and deletes the query.
  void RemoveQuery(FileIndexQuery* query);

  // Indexes of the items whose names contain the text (ASCII case ignored),
  // or match it as a wildcard when it holds "*" or "?", in index order.
  void Search(const PString& pattern, TArray<int32_t>* out);
  void AllItems(TArray<int32_t>* out);
  int32_t CountItems();
  // An item as a file entry (name, size, modified date, flags); false when
  // the index is out of range.
  bool ItemEntry(int32_t index, FileEntry* entry);
  PString ItemPath(int32_t index);
  int64_t LastWalkMicroseconds() const { return last_duration_.load(); }
  // Walk threads not yet joined: the one running and at most one that has
  // ended since the last start.
  size_t CountWalkThreads();
  size_t MemoryBytes();

 private:
  void StartWalk();
  void Walk();
  std::vector<std::string> Roots();

  ChangeWatchers watchers_;
  ChangeWatcher* desktop_watcher_ = nullptr;
  std::mutex listener_mutex_;
  TOwnedList<FileIndexQuery> listeners_;
  std::mutex data_mutex_;
  FileIndexStore store_;
  std::atomic<bool> walking_{false};
  std::atomic<bool> stop_{false};
  int32_t last_file_count_ = 0;
  int32_t last_folder_count_ = 0;
  std::atomic<int64_t> last_duration_{0};
  PString include_drives_;
  PString exclude_paths_;
  int16_t walk_flags_ = kSkipHiddenFolders | kSkipDotFolders;

  // Walk threads: those that have ended are joined by the next walk's start,
  // the rest by the destructor; active_ counts those not yet done.
  struct WalkThread {
    FileIndex* index;
    PThread* thread;
    bool done;  // under threads_mutex_
  };
  std::mutex threads_mutex_;
  std::condition_variable threads_done_;
  std::vector<WalkThread*> threads_;
  int32_t active_ = 0;
};
