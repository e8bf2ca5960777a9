#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/operations/FolderListing.h"
#include "framework/support/PString.h"
#include "framework/support/TArray.h"

// A folder met by an index walk. Ids start at 1; -1 is the walk's top folder.
struct FileIndexFolder {
  int32_t id;
  int32_t parent_id;
  uint32_t name;  // offset of the leaf name in the store's name pool
};

// One item (file or folder) met by an index walk, 24 bytes plus its name in
// the pool: a whole disk of a million files takes tens of megabytes, not
// hundreds.
struct FileIndexEntry {
  int32_t folder_id;  // the folder that holds it; -1 for items of the top folder
  uint32_t name;      // offset of the name in the pool
  uint64_t size;      // bytes; folders -1
  uint32_t modified;  // packed date
  uint32_t flags;     // entry flags
};

// Walk flags.
enum : int16_t {
  kSkipHiddenFolders = 1,  // do not enter hidden or system folders
  kSkipDotFolders = 2,     // do not enter folders whose name begins with "."
};

// The compact store an index walk fills: items and folders in walk order and
// one pool of NUL-terminated names (with an ASCII-lowered copy for searching).
// Not thread-safe: the file index guards it.
class FileIndexStore {
 public:
  FileIndexStore();

  void Reset(int32_t expected_items, int32_t expected_folders);
  // Returns the item's index.
  int32_t AddItem(int32_t folder_id, const char* name, size_t length, uint64_t size,
                  uint32_t modified, uint32_t flags);
  // A folder record named as the item it was listed as. Ids are handed out
  // in order from 1, so the folder with id k is record k - 1.
  void AddFolder(int32_t id, int32_t parent_id, int32_t item);
  // Items and folders added from now on come from a walk of `root`.
  void BeginRoot(const std::string& root);
  // Builds the search copy of the names; call when a walk has ended.
  void Finish();

  int32_t CountItems() const { return items_.CountItems(); }
  int32_t CountFolders() const { return folders_.CountItems(); }
  const FileIndexEntry& ItemAt(int32_t i) const { return items_[i]; }
  const FileIndexFolder& FolderAt(int32_t i) const { return folders_[i]; }
  const char* NameOf(const FileIndexEntry& e) const { return names_.data() + e.name; }
  // The full path of an item: the walk root it came from, its folders, its name.
  std::string PathOf(int32_t item) const;

  // Indexes of the items whose names hold `text` (ASCII case ignored) or, when
  // it holds "*" or "?", match it as a wildcard. Stops early when `stop` is set.
  void Search(const char* text, TArray<int32_t>* out, const std::atomic<bool>* stop) const;
  size_t MemoryBytes() const;

 private:
  const FileIndexFolder* FindFolder(int32_t id) const;

  TArray<FileIndexFolder> folders_;
  TArray<FileIndexEntry> items_;
  std::vector<char> names_;
  std::vector<char> lowered_;
  // The walk roots: items from `first_item` on came from `path`.
  struct Root {
    int32_t first_item;
    std::string path;
  };
  std::vector<Root> roots_;
};

// True when `name` matches `pattern`: "*" any run, "?" one character but ".",
// ASCII case ignored (both texts given lowered).
bool MatchLoweredWildcard(const char* pattern, const char* name);

// Walks a folder tree into the store (the file index walk). Stays on the
// folder's own file system; never follows links; does not enter excluded
// paths, nor hidden or dot folders as the walk flags say, but lists them.
// Totals as ComputeFolderSize. 0, or kCancelled when the flag was set.
status_t ListFolderRecursive(const char* path, int32_t folder_id, int32_t* next_folder_id,
                             FileIndexStore* store, FolderTotals* totals,
                             const std::atomic<bool>* cancel,
                             const std::vector<std::string>& excluded, int16_t walk_flags);
