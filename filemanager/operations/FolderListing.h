#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileEntryArray.h"
#include "framework/app/PThread.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "framework/support/TList.h"
#include "platform/FileSystem.h"

// Reading folders into file entries, one family of operations over the
// platform's folder reader. Paths are UTF-8. Symbolic links are listed (flag
// kEntryLink) and never followed by the sizes and walks.
// Every operation keeps only its own buffers and descriptors, so any number of
// them may run at once on different threads. Cancel flags and live counters are
// written by one thread and read by another, hence atomic.

// Four totals of a folder tree. -1 in a total means "not counted yet".
struct FolderTotals {
  int64_t size = 0;          // apparent bytes, as `du -sb`
  int64_t size_on_disk = 0;  // allocated bytes, as `du -sB1`
  int64_t files = 0;         // regular files
  int64_t folders = 0;       // folders below the top one
};

// Totals that grow while a walk runs, for a progress display.
struct LiveFolderTotals {
  std::atomic<int64_t> size{0}, size_on_disk{0}, files{0}, folders{0};
};

// Entry flags from Windows file attributes (FILE_ATTRIBUTE_*), for records
// that carry them (recycle-bin items, flag editors).
uint32_t MapFileAttributes(uint32_t attributes);
// Entry flags of a file's status: folders, links, devices, read-only (no
// owner write permission), hidden (a name beginning with "."), compressed and
// encrypted as the file system reports them; content indexed always.
uint32_t MapFileStatus(const platform::FileStat& status, const char* name);

// Fills a zeroed entry from a file's status (name, type text, sizes, flags,
// dates, ages against `now_ns`, nanoseconds since 1970 UTC). `link_to_folder`:
// a link whose target is a folder shows as a folder.
void FillFileEntry(FileEntry* entry, const char* name, size_t name_length,
                   const platform::FileStat& status, bool link_to_folder, bool want_type_names,
                   int64_t now_ns);

// The type text of a file by its name: the MIME description, else "EXT File", else "File".
std::string FileTypeText(const char* name);

// Appends one entry per item of the folder ("." and ".." never), optionally
// only names matching a wildcard pattern (case ignored). 0 when the folder was
// read to its end; kAccessDenied or kError otherwise (entries read so far stay).
status_t ReadFolderListing(const char* path, FileEntryArray* entries, const char* pattern = nullptr,
                           bool want_type_names = false);

// Counts how many times ReadFolderListing and ReadFolderListingNamesFirst
// began to read one folder (by its path, trailing separators aside), on any
// thread, while the count lives: what a change that should need no listing
// of that folder is checked against, whatever other folders are read
// meanwhile.
class FolderListingCount {
 public:
  explicit FolderListingCount(const char* path);
  ~FolderListingCount();
  FolderListingCount(const FolderListingCount&) = delete;
  FolderListingCount& operator=(const FolderListingCount&) = delete;

  uint64_t Reads() const { return reads_.load(); }
  // A reading of `path` began (the listing functions tell it).
  static void Began(const char* path);

 private:
  std::string path_;
  std::atomic<uint64_t> reads_{0};
};

// A listing in two passes, for a large folder whose first rows are shown
// before the status of every item is read. Appends the folder's items as
// ReadFolderListing does (no pattern, plain type texts). When the folder
// holds at least `status_later_min` items (0: never), only their names and
// record types are read and *pending is set: each entry carries
// kEntryStatusPending, the folder, device and hidden flags, and no size or
// date (links and items of unknown type are read in full at once, as their
// status alone tells what they are). A smaller folder is read in full.
status_t ReadFolderListingNamesFirst(const char* path, FileEntryArray* entries,
                                     int32_t status_later_min, bool* pending);

// The second pass: reads the status of every pending entry of the folder's
// listing, on a few threads. An item gone since its name was read is marked
// kEntryGone and stays in its slot (views may point at it); list states
// (flags beyond the file's own attributes) are kept. 0, or the failure to
// open the folder, in which case every pending entry is marked gone.
// `gone`, when given, receives how many entries were marked.
status_t ReadPendingStatus(const char* path, FileEntryArray* entries, int32_t* gone = nullptr);

// The second pass split in two, so that the status calls may run on another
// thread while the window draws (and selects) the entries: the names of the
// pending entries are copied when it is made, Read touches only the copy,
// and Apply fills the entries afterwards on the entries' own thread.
class PendingStatusRead {
 public:
  explicit PendingStatusRead(const FileEntryArray& entries);
  PendingStatusRead(const PendingStatusRead&) = delete;
  PendingStatusRead& operator=(const PendingStatusRead&) = delete;

  // Reads every copied name's status (on this thread and a few helpers of
  // `priority`, a framework thread priority). 0; the failure to open the
  // folder; kCancelled when *cancel was set (the read is then of no use:
  // Apply leaves the entries pending).
  status_t Read(const char* path, const std::atomic<bool>* cancel = nullptr,
                int32_t priority = kNormalPriority);
  // Fills each entry still pending in its slot under the same name, keeping
  // its list states; an item gone since it was named (or every pending one,
  // when the folder could not be opened) is marked kEntryGone. The number
  // marked gone.
  int32_t Apply(FileEntryArray* entries) const;

 private:
  struct Slot {
    int32_t index;
    uint32_t name_at, name_length;
  };
  struct ItemStatus {
    int result;  // of the status call
    bool link_to_folder;
    platform::FileStat status;
  };
  // Made on the entries' thread, so kept small; the statuses are made by
  // the reader.
  std::string names_;
  std::vector<Slot> slots_;
  std::vector<ItemStatus> reads_;
  status_t read_ = kCancelled;
  int64_t now_ = 0;
};

// Fills the entry for one item of a folder; 0, or a failure with the entry untouched.
status_t StatFileEntry(const char* folder, const char* name, FileEntry* entry,
                       bool want_type_names);

// The names of the subfolders of a folder (links to folders left out), with
// their entry flags when asked. 0 or a failure.
status_t ListSubfolderNames(const char* path, std::vector<std::string>* names,
                            std::vector<int32_t>* flags = nullptr);

// Adds up a folder tree: every item once (hard links and folders met twice are
// counted once), links counted as themselves and never entered. Totals holding
// -1 are set to 0, then the tree's sums are added. 0; kError when the folder
// cannot be read or a subfolder cannot be opened for want of descriptors or
// memory; kCancelled when the flag was set (totals unchanged, live counters
// as far as they got). Subfolders that permission keeps closed count as
// folders with nothing in them; items removed while the walk runs are passed
// over. Depth is limited only by descriptors.
status_t ComputeFolderSize(const char* path, FolderTotals* totals,
                           const std::atomic<bool>* cancel = nullptr,
                           LiveFolderTotals* live = nullptr);

// Collects the full paths of the regular files of a tree whose paths end with
// `suffix` (case-sensitive; null or empty: every file). 0, kError, kCancelled.
status_t WalkFolderTreePaths(const char* path, const char* suffix, std::vector<std::string>* paths,
                             const std::atomic<bool>* cancel = nullptr);

// 0 when the folder opens for listing; kAccessDenied when permission is
// refused; kError otherwise.
status_t CheckFolderAccess(const char* path);

// The forms the file manager's callers use, with framework lists. The lists
// receive new strings that the caller deletes (an owning list does it).

// One new string per subfolder name; `flags`, when given, is emptied and
// receives each subfolder's entry flags.
status_t ListFolderNt(const char* path, TList<PString>* names, TArray<int32_t>* flags = nullptr);

// One new string per regular file whose full path ends with `suffix`.
status_t WalkFolderTree(const char* path, const char* suffix, TList<PString>* paths,
                        const std::atomic<bool>* cancel = nullptr);

// Network shares are mounted file systems here and are read like any folder;
// these keep the contract of the network readers: 0 or -1.
status_t CanListFolder(const char* path);
status_t ReadNetworkFolderListing(const char* path, FileEntryArray* entries);
status_t StatNetworkPath(const char* folder, const char* name, FileEntry* entry);
