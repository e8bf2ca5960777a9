/*
 * Builds a compact in-memory index of a folder tree and searches it by name. ListFolderRecursive
 * opens the top folder and hands it to IndexWalk, which adds each entry to a FileIndexStore and
 * then descends into the subfolders it kept. Names lie in one character pool and records refer to
 * them by offset, so the lowered search copy must have the same layout. The order of calls is
 * Reset, BeginRoot, the walk, then Finish; items added after the last Finish make Search return
 * without hits. Paths are not stored but rebuilt from parent ids.
 */
#include "filemanager/operations/FileIndexStore.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "filemanager/model/PackedDate.h"
#include "platform/FileSystem.h"
#include "platform/InodeKey.h"

namespace {

// Changes only A to Z, byte for byte, so UTF-8 names keep their length and the lowered pool has
// the same offsets as the original.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

FileIndexStore::FileIndexStore() {
  folders_.SetGrowStep(20000);
  items_.SetGrowStep(100000);
}

void FileIndexStore::Reset(int32_t expected_items, int32_t expected_folders) {
  TArray<FileIndexFolder> folders;
  TArray<FileIndexEntry> items;
  folders_ = folders;
  items_ = items;
  folders_.SetGrowStep(20000);
  items_.SetGrowStep(100000);
  folders_.SetCapacity(expected_folders);
  items_.SetCapacity(expected_items);
  names_.clear();
  // Reserves 16 bytes a name, NUL included: 1,000,000 expected items give 16,000,000 bytes. The
  // vector still grows if the names turn out longer.
  names_.reserve(size_t(expected_items) * 16);
  lowered_.clear();
  roots_.clear();
}

void FileIndexStore::BeginRoot(const std::string& root) {
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  roots_.push_back(Root{items_.CountItems(), r});
}

int32_t FileIndexStore::AddItem(int32_t folder_id, const char* name, size_t length, uint64_t size,
                                uint32_t modified, uint32_t flags) {
  FileIndexEntry e;
  e.folder_id = folder_id;
  // An offset stays valid when names_ grows and moves; a pointer would not.
  e.name = uint32_t(names_.size());
  e.size = size;
  e.modified = modified;
  e.flags = flags;
  names_.insert(names_.end(), name, name + length);
  names_.push_back(0);
  items_.Append(e);
  return items_.CountItems() - 1;
}

void FileIndexStore::AddFolder(int32_t id, int32_t parent_id, int32_t item) {
  FileIndexFolder f;
  f.id = id;
  f.parent_id = parent_id;
  f.name = items_[item].name;
  folders_.Append(f);
}

void FileIndexStore::Finish() {
  names_.shrink_to_fit();
  // The old copy is given up before the new one is allocated, which keeps the peak memory down.
  lowered_.clear();
  lowered_.shrink_to_fit();
  lowered_.resize(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) lowered_[i] = Lower(names_[i]);
}

const FileIndexFolder* FileIndexStore::FindFolder(int32_t id) const {
  // Ids run from 1, so id 7 is first looked for at index 6. If the record there has another id,
  // the linear scan below finds the right one.
  if (id >= 1 && id <= folders_.CountItems() && folders_[id - 1].id == id) return &folders_[id - 1];
  for (int32_t i = 0; i < folders_.CountItems(); ++i)
    if (folders_[i].id == id) return &folders_[i];
  return nullptr;
}

std::string FileIndexStore::PathOf(int32_t item) const {
  if (item < 0 || item >= items_.CountItems()) return {};
  const FileIndexEntry& e = items_[item];
  std::vector<const char*> parts{names_.data() + e.name};
  int32_t id = e.folder_id;
  // Climbs from the item's folder to the top, collecting names leaf first. The guard ends the loop
  // if parent ids ever form a cycle.
  for (int guard = 0; id != -1 && guard < 100000; ++guard) {
    const FileIndexFolder* f = FindFolder(id);
    if (!f) break;
    parts.push_back(names_.data() + f->name);
    id = f->parent_id;
  }
  std::string path;
  // Finds the first root that starts after the item; the one before it owns the item. With roots
  // starting at 0 and 500, item 499 belongs to the first and item 500 to the second.
  auto root = std::upper_bound(roots_.begin(), roots_.end(), item,
                               [](int32_t i, const Root& r) { return i < r.first_item; });
  if (root != roots_.begin()) path = std::prev(root)->path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (path.empty() || path.back() != '/') path += '/';
    path += *it;
  }
  return path;
}

// Remembers only the last star. On a mismatch that star takes in one more byte of the name and the
// pattern resumes after it. For "*.txt" against "a.b.txt" the tries starting at bytes 0, 1 and 2
// fail, and the one at byte 3 matches to the end.
bool MatchLoweredWildcard(const char* p, const char* s) {
  const char* star_p = nullptr;
  const char* star_s = nullptr;
  while (*s) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      star_p = p;
      star_s = s;
    } else if (*p == '?' && *s != '.') {
      ++p;
      ++s;
      while ((uint8_t(*s) & 0xC0) == 0x80) ++s;  // one whole character
    } else if (*p == *s && *p != '?') {
      ++p;
      ++s;
    } else if (star_p) {
      p = star_p;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return !*p;
}

void FileIndexStore::Search(const char* text, TArray<int32_t>* out,
                            const std::atomic<bool>* stop) const {
  std::string pattern(text ? text : "");
  for (char& c : pattern) c = Lower(c);
  const int32_t n = items_.CountItems();
  out->SetCapacity(n);
  if (lowered_.size() != names_.size()) return;  // not finished
  const char* base = lowered_.data();
  if (pattern.find_first_of("*?") != std::string::npos) {
    for (int32_t i = 0; i < n; ++i) {
      // Looks at the stop flag once every 65,536 items, beginning with the first. Hits found
      // before a stop remain in out.
      if ((i & 0xFFFF) == 0 && stop && stop->load(std::memory_order_relaxed)) return;
      if (MatchLoweredWildcard(pattern.c_str(), base + items_[i].name)) out->Append(i);
    }
    return;
  }
  if (pattern.empty()) {
    for (int32_t i = 0; i < n; ++i) out->Append(i);
    return;
  }
  // One scan of the whole pool: a match cannot span a NUL, so each hit lies in
  // exactly one name, and names lie in item order.
  const char* end = base + lowered_.size();
  const char* at = base;
  int32_t item = 0;
  int32_t checks = 0;
  while (at < end) {
    if ((++checks & 0x3FF) == 0 && stop && stop->load(std::memory_order_relaxed)) return;
    const char* hit =
        static_cast<const char*>(memmem(at, size_t(end - at), pattern.data(), pattern.size()));
    if (!hit) break;
    const uint32_t offset = uint32_t(hit - base);
    // Advance to the item whose name holds the hit.
    int32_t lo = item, hi = n - 1;
    while (lo < hi) {
      // Rounds up so that lo = mid makes progress: with lo 4 and hi 5, mid is 5. For names at
      // offsets 0, 6 and 12, a hit at offset 8 ends at item 1.
      int32_t mid = lo + (hi - lo + 1) / 2;
      if (items_[mid].name <= offset)
        lo = mid;
      else
        hi = mid - 1;
    }
    item = lo;
    out->Append(item);
    // Goes on at the next item's name, so an item whose name holds the text twice is listed once.
    if (++item >= n) break;
    at = base + items_[item].name;
  }
}

size_t FileIndexStore::MemoryBytes() const {
  return size_t(items_.Capacity()) * sizeof(FileIndexEntry) +
         size_t(folders_.Capacity()) * sizeof(FileIndexFolder) + names_.capacity() +
         lowered_.capacity();
}

namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeDir = 0040000;
constexpr uint32_t kTypeFile = 0100000;

using platform::InodeHash;
using platform::InodeKey;

// The state of one walk. It holds a reference to the excluded list and raw pointers to the rest,
// so they must outlive it. All levels of the recursion share path_: each appends a child's name
// and cuts it off again.
class IndexWalk {
 public:
  IndexWalk(int32_t* next_id, FileIndexStore* store, const std::atomic<bool>* cancel,
            const std::vector<std::string>& excluded, int16_t flags)
      : next_id_(next_id), store_(store), cancel_(cancel), excluded_(excluded), flags_(flags) {}

  // Compares whole strings, so an excluded path must be written as path_ is, with no trailing
  // slash.
  bool Excluded(const std::string& p) const {
    return std::find(excluded_.begin(), excluded_.end(), p) != excluded_.end();
  }
  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  // Reads the open folder `fd` (closed here) at path_, holding id `folder_id`.
  status_t Folder(int fd, int32_t folder_id, uint64_t device) {
    struct Child {
      std::string name;
      int32_t id;
    };
    // Children are gathered first and visited after fd is closed, so a deep tree does not hold one
    // open descriptor per level.
    std::vector<Child> children;
    {
      platform::FolderReader reader(fd);
      const char* name;
      size_t len;
      uint8_t type;
      int r;
      while ((r = reader.Next(&name, &len, &type)) > 0) {
        if (Cancelled()) {
          platform::CloseFd(fd);
          return kCancelled;
        }
        platform::FileStat st;
        if (platform::StatAt(fd, name, &st) != 0) continue;
        const uint32_t flags = MapFileStatus(st, name);
        const bool folder = (st.mode & kTypeMask) == kTypeDir;
        // Added before the checks below, so a folder that is not entered is still listed as an
        // item.
        int32_t item = store_->AddItem(folder_id, name, len, folder ? kSizeNotCounted : st.size,
                                       PackUnixTime(st.modified.seconds), flags);
        if (folder) {
          if ((flags_ & kSkipHiddenFolders) && (flags & (kEntryHidden | kEntrySystem))) continue;
          if ((flags_ & kSkipDotFolders) && name[0] == '.') continue;
          // A folder met again, by device and inode, is listed but not counted or entered a second
          // time, which also ends cycles.
          if (!visited_.insert({st.device, st.inode}).second) continue;
          int32_t id = (*next_id_)++;
          store_->AddFolder(id, folder_id, item);
          ++sums_.folders;
          // Another file system mounted here is walked as a drive of its own.
          if (st.device != device) continue;
          children.push_back({std::string(name, len), id});
        } else if ((st.mode & kTypeMask) == kTypeFile) {
          ++sums_.files;
          sums_.size += int64_t(st.size);
          sums_.size_on_disk += int64_t(st.allocated);
        }
      }
    }
    platform::CloseFd(fd);
    const size_t base = path_.size();
    for (const auto& c : children) {
      if (Cancelled()) return kCancelled;
      path_.resize(base);
      if (path_.empty() || path_.back() != '/') path_ += '/';
      path_ += c.name;
      // An excluded folder keeps its record and count but is not read.
      if (Excluded(path_)) continue;
      int cfd = platform::OpenFolder(path_.c_str());
      if (cfd < 0) continue;
      // Opened by path: make sure no link was swapped in meanwhile.
      platform::FileStat st;
      if (platform::StatFd(cfd, &st) != 0 || st.device != device) {
        platform::CloseFd(cfd);
        continue;
      }
      if (Folder(cfd, c.id, device) == kCancelled) return kCancelled;
    }
    path_.resize(base);
    return kOk;
  }

  std::string path_;
  FolderTotals sums_;

 private:
  int32_t* next_id_;
  FileIndexStore* store_;
  const std::atomic<bool>* cancel_;
  const std::vector<std::string>& excluded_;
  int16_t flags_;
  std::unordered_set<InodeKey, InodeHash> visited_;
};

}  // namespace

status_t ListFolderRecursive(const char* path, int32_t folder_id, int32_t* next_folder_id,
                             FileIndexStore* store, FolderTotals* totals,
                             const std::atomic<bool>* cancel,
                             const std::vector<std::string>& excluded, int16_t walk_flags) {
  if (cancel && cancel->load()) return kCancelled;
  IndexWalk walk(next_folder_id, store, cancel, excluded, walk_flags);
  walk.path_ = path;
  while (walk.path_.size() > 1 && walk.path_.back() == '/') walk.path_.pop_back();
  if (walk.Excluded(walk.path_)) return kOk;
  int fd = platform::OpenFolder(walk.path_.c_str());
  // OpenFolder reports failure as a negated errno, so a refused folder can be told from other
  // errors.
  if (fd < 0) return fd == -EACCES || fd == -EPERM ? kAccessDenied : kError;
  platform::FileStat st;
  if (platform::StatFd(fd, &st) != 0) {
    platform::CloseFd(fd);
    return kError;
  }
  status_t r = walk.Folder(fd, folder_id, st.device);
  if (totals) {
    int64_t* t[4] = {&totals->size, &totals->size_on_disk, &totals->files, &totals->folders};
    const int64_t v[4] = {walk.sums_.size, walk.sums_.size_on_disk, walk.sums_.files,
                          walk.sums_.folders};
    for (int i = 0; i < 4; ++i) {
      // A total of -1 means not counted yet. Without the reset, adding 500 bytes to it would give
      // 499.
      if (*t[i] == -1) *t[i] = 0;
      *t[i] += v[i];
    }
  }
  return r;
}
