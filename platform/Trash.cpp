#include "platform/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/FileTransfer.h"
#include "platform/Mounts.h"
#include "platform/UserFolders.h"

namespace platform {
namespace {

constexpr size_t kMaxInfoBytes = 64 * 1024;  // a .trashinfo is a few lines

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == "/") return "/" + name;
  return dir + "/" + name;
}

// True when path lies strictly below dir (on a component boundary).
bool IsInside(const std::string& path, const std::string& dir) {
  if (dir == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

bool IsSameOrInside(const std::string& path, const std::string& dir) {
  return path == dir || IsInside(path, dir);
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Absolute against the current folder, "." and ".." tidied lexically.
std::string LexicalAbsolute(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return std::string();
    full = std::string(cwd) + "/" + full;
  }
  std::vector<std::string> parts;
  std::stringstream in(full);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? std::string("/") : out;
}

// The parent resolved through its links, the leaf itself kept (a trashed
// link is the link, not its target).
std::string RealParentPath(const std::string& absolute) {
  std::string parent = RealPath(ParentOf(absolute));
  if (parent.empty()) return std::string();
  return Join(parent, LeafOf(absolute));
}

std::string VolumeOf(const std::string& real, const std::vector<std::string>& mounts) {
  std::string best = "/";
  for (const std::string& m : mounts)
    if (IsSameOrInside(real, m) && m.size() > best.size()) best = m;
  return best;
}

bool IsRealDirectory(const std::string& path, struct stat* out = nullptr) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (out) *out = st;
  return true;
}

// Makes the missing folders of an absolute path; mode for each one made.
int MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty() || path == "/") return 0;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  int rc = MakeFolders(ParentOf(path), mode);
  if (rc != 0) return rc;
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

// The subfolder files/ or info/ of a trash; made when missing, never a link.
int EnsureTrashSubfolders(const std::string& dir) {
  for (const char* sub : {"files", "info"}) {
    std::string path = Join(dir, sub);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (!IsRealDirectory(path)) return ENOTDIR;
  }
  return 0;
}

TrashDate LocalDate(time_t seconds) {
  tm t;
  TrashDate d;
  if (!localtime_r(&seconds, &t)) return d;
  d.year = t.tm_year + 1900;
  d.month = t.tm_mon + 1;
  d.day = t.tm_mday;
  d.hour = t.tm_hour;
  d.minute = t.tm_min;
  d.second = t.tm_sec;
  return d;
}

bool ParseDeletionDate(const std::string& text, TrashDate* d) {
  TrashDate r;
  char sep = 0;
  if (sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &r.year, &r.month, &r.day, &sep, &r.hour,
             &r.minute, &r.second) != 7 ||
      (sep != 'T' && sep != ' '))
    return false;
  if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31 || r.hour < 0 || r.hour > 23 ||
      r.minute < 0 || r.minute > 59 || r.second < 0 || r.second > 60)
    return false;
  *d = r;
  return true;
}

int64_t LocalSeconds(const TrashDate& d) {
  if (d.year == 0) return 0;
  tm t = {};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  t.tm_hour = d.hour;
  t.tm_min = d.minute;
  t.tm_sec = d.second;
  t.tm_isdst = -1;
  return int64_t(mktime(&t));
}

// Trash of a volume other than the home trash's: $top/.Trash/$uid when
// $top/.Trash is a sticky folder (not a link), else $top/.Trash-$uid.
bool VolumeTrashDir(const std::string& top, uid_t uid, bool create, std::string* dir) {
  const std::string id = std::to_string(uid);
  struct stat st;
  std::string shared = Join(top, ".Trash");
  if (IsRealDirectory(shared, &st) && (st.st_mode & S_ISVTX)) {
    std::string mine = Join(shared, id);
    if (IsRealDirectory(mine, &st) && st.st_uid == uid) {
      *dir = mine;
      return true;
    }
    if (create && lstat(mine.c_str(), &st) != 0 && mkdir(mine.c_str(), 0700) == 0) {
      *dir = mine;
      return true;
    }
  }
  std::string own = Join(top, ".Trash-" + id);
  if (IsRealDirectory(own, &st)) {
    if (st.st_uid != uid) return false;
    *dir = own;
    return true;
  }
  if (create && lstat(own.c_str(), &st) != 0 && mkdir(own.c_str(), 0700) == 0) {
    *dir = own;
    return true;
  }
  return false;
}

TrashFolder HomeTrash(const TrashPlaces& places) {
  TrashFolder folder;
  folder.dir = Join(places.data_home, "Trash");
  folder.top_dir = places.data_home;
  std::string real = RealPath(places.data_home);
  folder.volume = VolumeOf(real.empty() ? places.data_home : real, places.mount_points);
  folder.home = true;
  folder.record_file = places.record_file;
  return folder;
}

// --- the directorysizes cache: "size mtime encoded-name" per line ---

struct CachedSize {
  int64_t size = 0;
  int64_t mtime = 0;
};

std::map<std::string, CachedSize> ReadSizeCache(const std::string& trash_dir) {
  std::map<std::string, CachedSize> cache;
  std::ifstream in(Join(trash_dir, "directorysizes"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long size = 0, mtime = 0;
    std::string encoded, name;
    if (!(fields >> size >> mtime >> encoded) || size < 0) continue;
    if (!DecodeTrashPath(encoded, &name) || name.find('/') != std::string::npos) continue;
    cache[name] = CachedSize{size, mtime};
  }
  return cache;
}

// Replaces a file whole through a temporary file beside it, readable by its
// owner only (it names what lies in a trash).
void ReplacePrivateFile(const std::string& target, const std::string& text) {
  std::string temp = target + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) unlink(temp.c_str());
}

void WriteSizeCache(const std::string& trash_dir, const std::map<std::string, CachedSize>& cache) {
  std::string text;
  for (const auto& [name, entry] : cache)
    text += std::to_string(entry.size) + " " + std::to_string(entry.mtime) + " " +
            EncodeTrashPath(name) + "\n";
  ReplacePrivateFile(Join(trash_dir, "directorysizes"), text);
}

void ForgetCachedSize(const std::string& trash_dir, const std::string& name) {
  auto cache = ReadSizeCache(trash_dir);
  if (cache.erase(name)) WriteSizeCache(trash_dir, cache);
}

int64_t DiskUsageAt(int dir_fd, const char* name) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  int64_t total = int64_t(st.st_blocks) * 512;
  if (!S_ISDIR(st.st_mode)) return total;
  int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return total;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return total;
  }
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    total += DiskUsageAt(dirfd(dir), e->d_name);
  }
  closedir(dir);
  return total;
}

// Removes an entry and, for a folder, all it holds; links are removed, not
// followed. Folders without write permission are opened up first.
int RemoveTreeAt(int dir_fd, const char* name) {
  if (unlinkat(dir_fd, name, 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_mode & 0700) != 0700) fchmod(fd, st.st_mode | 0700);
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int rc = errno;
    close(fd);
    return rc;
  }
  int rc = 0;
  while (dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    int sub = RemoveTreeAt(dirfd(dir), e->d_name);
    if (sub != 0 && rc == 0) rc = sub;
  }
  closedir(dir);
  if (unlinkat(dir_fd, name, AT_REMOVEDIR) != 0 && rc == 0) rc = errno;
  return rc;
}

int RemoveTree(const std::string& path) {
  return RemoveTreeAt(AT_FDCWD, path.c_str());
}

// Moves without ever replacing what is at the target. Across volumes the
// copy keeps what a move keeps (owner, modes, times, holes, hard links,
// extended attributes) and writes no file under its final name before it is
// complete; a source that cannot be removed afterwards leaves the move
// undone, so the item lies in one place only.
int MoveNoReplace(const std::string& from, const std::string& to) {
  bool source_kept = false;
  int rc = MoveTree(from.c_str(), to.c_str(), &source_kept);
  if (source_kept) RemoveTree(to);
  return rc;
}

// Decides where an item's recorded Path points, or refuses it.
bool ResolveOriginalPath(const std::string& decoded, const TrashFolder& folder, std::string* out) {
  if (decoded.empty()) return false;
  std::string joined = decoded[0] == '/' ? std::string() : folder.top_dir;
  // The root file system's top is "/" itself: its items lie at "/tmp/…".
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  std::stringstream in(decoded);
  std::string part;
  bool any = false;
  while (std::getline(in, part, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    joined += "/" + part;
    any = true;
  }
  if (!any || joined.empty() || joined[0] != '/') return false;
  // A volume's trash may come from removable media: its items go back only
  // inside that volume.
  if (!folder.home && !IsInside(joined, folder.top_dir)) return false;
  *out = joined;
  return true;
}

// --- what counts remember of info records ---
//
// Whether an info record makes an item is known only by reading it, and a
// count (the recycle bin's menu) needs nothing else from it: the verdict is
// remembered per record, keyed on the record's identity as the file system
// reports it. Any rewrite changes the change time and a replacement the
// inode, so a record whose identity is unchanged still holds what was read.
// Times are stamped from a coarse clock at the file system's granularity: a
// rewrite just after a read could keep every field, so only records left
// unchanged for longer than any granularity are remembered.

struct RecordIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_s = 0, ctime_s = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const RecordIdentity&) const = default;
};

constexpr unsigned int kRecordIdentityMask =
    STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
// Seconds a record must have been left unchanged before its verdict is kept:
// more than the coarsest timestamp granularity (two seconds) and a clock tick.
constexpr int64_t kSettledRecordSeconds = 4;

RecordIdentity IdentityOf(const struct statx& sx) {
  RecordIdentity id;
  id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id.inode = sx.stx_ino;
  id.size = sx.stx_size;
  id.mtime_s = sx.stx_mtime.tv_sec;
  id.mtime_ns = sx.stx_mtime.tv_nsec;
  id.ctime_s = sx.stx_ctime.tv_sec;
  id.ctime_ns = sx.stx_ctime.tv_nsec;
  return id;
}

RecordIdentity IdentityOf(const struct stat& st) {
  RecordIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = uint64_t(st.st_size);
  id.mtime_s = st.st_mtim.tv_sec;
  id.mtime_ns = st.st_mtim.tv_nsec;
  id.ctime_s = st.st_ctim.tv_sec;
  id.ctime_ns = st.st_ctim.tv_nsec;
  return id;
}

// The verdicts of one trash folder, in the order the last whole walk met
// their records: a walk of an unchanged folder finds each one at its cursor,
// without hashing names. Owned by one walk at a time (see BorrowVerdicts).
class FolderVerdicts {
 public:
  struct Entry {
    std::string name;
    RecordIdentity identity;
    bool valid = false;  // holds a Path: an item when its file exists
    uint32_t walk = 0;   // the last walk that kept it
  };

  void BeginWalk() {
    walk_++;
    cursor_ = 0;
    seen_.clear();
    added_.clear();
    index_.clear();
    changed_ = false;
  }

  // The entry remembered for the name, or null.
  Entry* Find(const std::string& name) {
    size_t at = kNone;
    // A record added or removed since shifts the rest a little.
    const size_t ahead = std::min(entries_.size(), cursor_ + kLookAhead);
    for (size_t i = cursor_; i < ahead && at == kNone; i++)
      if (entries_[i].name == name) at = i;
    if (at == kNone) {
      if (index_.empty()) {
        index_.reserve(entries_.size());
        for (size_t i = 0; i < entries_.size(); i++) index_.emplace(entries_[i].name, i);
      }
      auto it = index_.find(name);
      if (it == index_.end()) return nullptr;
      at = it->second;
    }
    cursor_ = at + 1;
    return &entries_[at];
  }

  // Keeps a found entry, with the verdict on the record as it is now.
  void Keep(Entry* entry, const RecordIdentity& identity, bool valid) {
    if (!(entry->identity == identity) || entry->valid != valid) {
      entry->identity = identity;
      entry->valid = valid;
      changed_ = true;
    }
    if (entry->walk == walk_) return;  // met twice in one walk
    entry->walk = walk_;
    seen_.push_back(entry - entries_.data());
  }

  void Add(const std::string& name, const RecordIdentity& identity, bool valid) {
    seen_.push_back(entries_.size() + added_.size());
    added_.push_back(Entry{name, identity, valid, walk_});
    changed_ = true;
  }

  // Ends a walk; true when what is remembered changed. A whole walk keeps
  // only what it saw, in the order it saw it.
  bool EndWalk(bool complete) {
    bool in_order = added_.empty() && seen_.size() == entries_.size();
    for (size_t i = 0; in_order && i < seen_.size(); i++) in_order = seen_[i] == i;
    if (!complete || in_order) {
      for (Entry& entry : added_) entries_.push_back(std::move(entry));
    } else {
      if (seen_.size() != entries_.size() + added_.size()) changed_ = true;
      std::vector<Entry> kept;
      kept.reserve(seen_.size());
      for (size_t at : seen_)
        kept.push_back(
            std::move(at < entries_.size() ? entries_[at] : added_[at - entries_.size()]));
      entries_ = std::move(kept);
    }
    added_.clear();
    index_.clear();
    seen_.clear();
    return changed_;
  }

  const std::vector<Entry>& Entries() const { return entries_; }
  void Load(std::vector<Entry> entries) { entries_ = std::move(entries); }

 private:
  static constexpr size_t kNone = size_t(-1);
  static constexpr size_t kLookAhead = 4;
  std::vector<Entry> entries_;
  std::vector<Entry> added_;  // met in this walk for the first time
  std::vector<size_t> seen_;  // kept and added entries in the order met (added after entries_)
  // Made on the first miss of a walk; its names are those of entries_,
  // which stays as it is until the walk ends.
  std::unordered_map<std::string_view, size_t> index_;
  size_t cursor_ = 0;
  uint32_t walk_ = 0;
  bool changed_ = false;
};

std::mutex verdicts_lock;
// By trash folder; null while a walk has it (a walk beside it starts empty).
std::map<std::string, std::unique_ptr<FolderVerdicts>> verdicts_by_folder;
std::atomic<int64_t (*)()> record_clock{nullptr};
std::atomic<int64_t> records_read{0};

int64_t RecordClockNow() {
  if (int64_t(*now)() = record_clock.load()) return now();
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec);
}

// The record file read into verdicts_by_folder (guarded by verdicts_lock).
std::string loaded_record_file;

// --- the record file ---

constexpr int64_t kNanosPerSecond = 1000000000;

void PutU32(std::string& out, uint32_t value) {
  char bytes[4];
  for (int i = 0; i < 4; i++) bytes[i] = char((value >> (8 * i)) & 0xff);
  out.append(bytes, sizeof bytes);
}

void PutU64(std::string& out, uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; i++) bytes[i] = char((value >> (8 * i)) & 0xff);
  out.append(bytes, sizeof bytes);
}

void PutRecord(std::string& out, const std::string& name, const RecordIdentity& id, bool valid) {
  PutU32(out, uint32_t(name.size()));
  out += name;
  PutU64(out, id.device);
  PutU64(out, id.inode);
  PutU64(out, id.size);
  PutU64(out, uint64_t(id.mtime_s));
  PutU32(out, uint32_t(id.mtime_ns));
  PutU64(out, uint64_t(id.ctime_s));
  PutU32(out, uint32_t(id.ctime_ns));
  out += char(valid ? 1 : 0);
}

// The smallest record and folder: a one-byte name, an empty path.
constexpr size_t kMinRecordBytes = 4 + 1 + 8 + 8 + 8 + 8 + 4 + 8 + 4 + 1;
constexpr size_t kMinFolderBytes = 4 + 1 + 4;

// Reads little-endian integers, refusing to run past the end.
class RecordReader {
 public:
  RecordReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - position_; }
  bool U8(uint8_t* value) {
    if (Left() < 1) return false;
    *value = data_[position_++];
    return true;
  }
  bool U32(uint32_t* value) {
    if (Left() < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; i++) *value |= uint32_t(data_[position_++]) << (8 * i);
    return true;
  }
  bool U64(uint64_t* value) {
    if (Left() < 8) return false;
    *value = 0;
    for (int i = 0; i < 8; i++) *value |= uint64_t(data_[position_++]) << (8 * i);
    return true;
  }
  bool Text(size_t length, std::string* text) {
    if (Left() < length) return false;
    text->assign(reinterpret_cast<const char*>(data_ + position_), length);
    position_ += length;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

bool ReadRecord(RecordReader& in, TrashRecord* record) {
  uint32_t length = 0, mtime_ns = 0, ctime_ns = 0;
  uint64_t mtime_s = 0, ctime_s = 0;
  uint8_t valid = 0;
  if (!in.U32(&length) || length == 0 || length > NAME_MAX || !in.Text(length, &record->name))
    return false;
  // A name in files/: one component.
  if (record->name.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
      record->name == "." || record->name == "..")
    return false;
  if (!in.U64(&record->device) || !in.U64(&record->inode) || !in.U64(&record->size) ||
      !in.U64(&mtime_s) || !in.U32(&mtime_ns) || !in.U64(&ctime_s) || !in.U32(&ctime_ns) ||
      !in.U8(&valid))
    return false;
  if (mtime_ns >= kNanosPerSecond || ctime_ns >= kNanosPerSecond || valid > 1) return false;
  record->mtime_s = int64_t(mtime_s);
  record->mtime_ns = mtime_ns;
  record->ctime_s = int64_t(ctime_s);
  record->ctime_ns = ctime_ns;
  record->valid = valid == 1;
  return true;
}

RecordIdentity IdentityOf(const TrashRecord& r) {
  RecordIdentity id;
  id.device = r.device;
  id.inode = r.inode;
  id.size = r.size;
  id.mtime_s = r.mtime_s;
  id.mtime_ns = r.mtime_ns;
  id.ctime_s = r.ctime_s;
  id.ctime_ns = r.ctime_ns;
  return id;
}

// Fills the verdicts of folders this process has not met yet from the record
// file; a file refused or missing leaves them to be learnt. Called with
// verdicts_lock held, once per process and file: a few milliseconds at most.
void LoadRecordFileLocked(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  std::string bytes;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      uint64_t(st.st_size) <= kMaxTrashRecordFile) {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);
  }
  close(fd);
  std::vector<TrashFolderRecords> folders;
  if (!ParseTrashRecordFile(bytes.data(), bytes.size(), &folders)) return;
  for (TrashFolderRecords& folder : folders) {
    if (verdicts_by_folder.count(folder.dir)) continue;
    std::vector<FolderVerdicts::Entry> entries;
    entries.reserve(folder.records.size());
    for (TrashRecord& r : folder.records)
      entries.push_back(FolderVerdicts::Entry{std::move(r.name), IdentityOf(r), r.valid, 0});
    auto verdicts = std::make_unique<FolderVerdicts>();
    verdicts->Load(std::move(entries));
    verdicts_by_folder[folder.dir] = std::move(verdicts);
  }
}

// Writes what is remembered now; folders a walk has in hand at the moment
// are left out (learnt again by the next process).
void SaveRecordFile(const std::string& path) {
  std::string bytes(kTrashRecordMagic, sizeof kTrashRecordMagic);
  PutU32(bytes, kTrashRecordVersion);
  {
    std::lock_guard<std::mutex> hold(verdicts_lock);
    uint32_t folders = 0;
    size_t wanted = bytes.size() + 4;
    for (const auto& [dir, verdicts] : verdicts_by_folder) {
      if (!verdicts) continue;
      folders++;
      wanted += kMinFolderBytes + dir.size() + verdicts->Entries().size() * kMinRecordBytes;
      for (const FolderVerdicts::Entry& entry : verdicts->Entries()) wanted += entry.name.size();
    }
    bytes.reserve(wanted);
    PutU32(bytes, folders);
    for (const auto& [dir, verdicts] : verdicts_by_folder) {
      if (!verdicts) continue;
      PutU32(bytes, uint32_t(dir.size()));
      bytes += dir;
      PutU32(bytes, uint32_t(verdicts->Entries().size()));
      for (const FolderVerdicts::Entry& entry : verdicts->Entries())
        PutRecord(bytes, entry.name, entry.identity, entry.valid);
    }
  }
  if (bytes.size() > kMaxTrashRecordFile) return;
  if (MakeFolders(ParentOf(path), 0700) != 0) return;
  ReplacePrivateFile(path, bytes);
}

std::unique_ptr<FolderVerdicts> BorrowVerdicts(const std::string& dir,
                                               const std::string& record_file) {
  std::lock_guard<std::mutex> hold(verdicts_lock);
  if (!record_file.empty() && loaded_record_file != record_file) {
    loaded_record_file = record_file;
    LoadRecordFileLocked(record_file);
  }
  std::unique_ptr<FolderVerdicts>& slot = verdicts_by_folder[dir];
  return slot ? std::move(slot) : std::make_unique<FolderVerdicts>();
}

// A walk that saw every record replaces what another walk returned meanwhile.
void ReturnVerdicts(const std::string& dir, std::unique_ptr<FolderVerdicts> verdicts,
                    bool complete) {
  std::lock_guard<std::mutex> hold(verdicts_lock);
  std::unique_ptr<FolderVerdicts>& slot = verdicts_by_folder[dir];
  if (!slot || complete) slot = std::move(verdicts);
}

void ForgetVerdictsOf(const std::string& dir) {
  std::lock_guard<std::mutex> hold(verdicts_lock);
  verdicts_by_folder.erase(dir);
}

// Reads an item's info file; true when it holds a Path. The texts are kept
// only where asked for (null: not wanted). Its times are read only when asked for, and
// its kind checked again only when the directory did not tell it was a
// regular file (opening without blocking keeps a swapped-in pipe harmless).
// With identity, the opened record's identity is stored there (taken before
// its bytes are read) and *identified tells whether it was.
bool ReadInfo(int info_fd, const char* info_name, bool known_regular, bool want_times,
              std::string* path_text, std::string* date_text, int64_t* info_mtime, int64_t* info_ns,
              RecordIdentity* identity = nullptr, bool* identified = nullptr) {
  if (identified) *identified = false;
  // Reading a record is no use of it: O_NOATIME spares an inode write per
  // item, but only the owner may ask for it, so a refusal falls back.
  static thread_local bool noatime_refused = false;
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = noatime_refused ? -1 : openat(info_fd, info_name, kFlags | O_NOATIME);
  if (fd < 0 && (noatime_refused || errno == EPERM)) {
    noatime_refused = true;
    fd = openat(info_fd, info_name, kFlags);
  }
  if (fd < 0) return false;
  records_read.fetch_add(1, std::memory_order_relaxed);
  if (!known_regular || want_times || identity) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return false;
    }
    *info_mtime = st.st_mtim.tv_sec;
    *info_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (identity) {
      *identity = IdentityOf(st);
      *identified = true;
    }
  }
  // One buffer a thread: the menu reads thousands of these in a row.
  static thread_local std::string buffer;
  buffer.resize(kMaxInfoBytes);
  size_t got = 0;
  while (got < buffer.size()) {
    const size_t wanted = buffer.size() - got;
    ssize_t n = read(fd, buffer.data() + got, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
    // A short read of a regular file is its end: no second call to learn it.
    if (size_t(n) < wanted) break;
  }
  close(fd);
  return ParseTrashInfo(std::string_view(buffer.data(), got), path_text, date_text);
}

}  // namespace

bool ParseTrashInfo(std::string_view text, std::string* path_text, std::string* date_text) {
  bool in_group = false, have_path = false, have_date = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '[') {
      in_group = line == "[Trash Info]";
      continue;
    }
    if (!in_group) continue;
    if (!have_path && line.substr(0, 5) == "Path=") {
      if (path_text) path_text->assign(line.substr(5));
      have_path = true;
      if (!date_text || have_date) break;  // the rest can change nothing
    } else if (date_text && !have_date && line.substr(0, 13) == "DeletionDate=") {
      date_text->assign(line.substr(13));
      have_date = true;
      if (have_path) break;
    }
  }
  return have_path;
}

TrashPlaces CurrentTrashPlaces() {
  TrashPlaces places;
  places.uid = getuid();
  const char* data = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  if (data && data[0] == '/')
    places.data_home = data;
  else
    places.data_home = std::string(home && *home ? home : "/") + "/.local/share";
  const std::string cache = BaseDirectory("XDG_CACHE_HOME", ".cache");
  if (!cache.empty() && cache[0] == '/') places.record_file = cache + "/quorl/trash-records";

  // Kernel file systems hold no trash; tmpfs does (and must count as a volume
  // of its own, or a move into the home trash would cross devices).
  static const char* const kPseudo[] = {
      "proc",      "sysfs",       "cgroup",   "cgroup2", "devpts",     "mqueue",   "debugfs",
      "tracefs",   "securityfs",  "pstore",   "bpf",     "autofs",     "configfs", "fusectl",
      "hugetlbfs", "binfmt_misc", "devtmpfs", "nsfs",    "rpc_pipefs", "efivarfs", "selinuxfs"};
  std::vector<MountEntry> mounts;
  ReadMountTable(&mounts);
  for (const MountEntry& m : mounts) {
    if (std::find(std::begin(kPseudo), std::end(kPseudo), m.fs_type) != std::end(kPseudo)) continue;
    if (std::find(places.mount_points.begin(), places.mount_points.end(), m.mount_point) ==
        places.mount_points.end())
      places.mount_points.push_back(m.mount_point);
  }
  if (places.mount_points.empty()) places.mount_points.push_back("/");
  return places;
}

std::string EncodeTrashPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool DecodeTrashPath(const std::string& text, std::string* path) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') return false;
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    int value = int(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
    if (value == 0) return false;
    out += char(value);
    i += 2;
  }
  *path = out;
  return true;
}

int MoveToTrash(const std::string& path, const TrashPlaces& places, std::string* trash_dir,
                std::string* trash_name) {
  if (path.empty()) return EINVAL;
  std::string absolute = LexicalAbsolute(path);
  if (absolute.empty()) return errno ? errno : EINVAL;
  if (absolute == "/") return EINVAL;
  struct stat st;
  if (lstat(absolute.c_str(), &st) != 0) return errno;
  std::string real = RealParentPath(absolute);
  if (real.empty()) return errno ? errno : ENOENT;

  TrashFolder home = HomeTrash(places);
  std::string volume = VolumeOf(real, places.mount_points);
  if (real == volume) return EBUSY;  // a mount point itself cannot be moved
  std::string dir, recorded;
  if (volume == home.volume) {
    int rc = MakeFolders(home.dir, 0700);
    if (rc != 0) return rc;
    dir = home.dir;
    recorded = absolute;
  } else {
    if (!VolumeTrashDir(volume, places.uid, true, &dir)) return EACCES;
    recorded = volume == "/" ? real.substr(1) : real.substr(volume.size() + 1);
  }
  std::string real_dir = RealPath(dir);
  if (IsSameOrInside(real, real_dir) || IsInside(real_dir, real)) return EINVAL;
  int rc = EnsureTrashSubfolders(dir);
  if (rc != 0) return rc;

  // The info file is made first and exclusively: it reserves the name, so two
  // programs trashing at once never pick the same one.
  const std::string leaf = LeafOf(absolute);
  size_t dot = leaf.rfind('.');
  // A long "extension" is part of the name, so shortening has a stem to cut.
  if (dot != std::string::npos && leaf.size() - dot > 16) dot = std::string::npos;
  std::string stem = dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? std::string() : leaf.substr(dot);
  std::string name, info;
  int fd = -1;
  for (int n = 1; n < 100000 && fd < 0; ++n) {
    std::string number = n == 1 ? std::string() : "." + std::to_string(n);
    // The info file adds ".trashinfo" to the name, and both must fit the
    // file-name limit: a longer name is shortened inside the trash only
    // (at a character boundary); Path keeps the whole original.
    constexpr size_t kMaxTrashName = NAME_MAX - (sizeof ".trashinfo" - 1);
    std::string cut = stem;
    if (cut.size() + number.size() + ext.size() > kMaxTrashName) {
      cut.resize(kMaxTrashName - number.size() - ext.size());
      while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
        cut.pop_back();
      if (!cut.empty() && static_cast<unsigned char>(cut.back()) >= 0xC0) cut.pop_back();
    }
    name = cut + number + ext;
    struct stat existing;
    if (lstat(Join(Join(dir, "files"), name).c_str(), &existing) == 0) continue;
    info = Join(Join(dir, "info"), name + ".trashinfo");
    fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  char date[32];
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  std::string text =
      "[Trash Info]\nPath=" + EncodeTrashPath(recorded) + "\nDeletionDate=" + date + "\n";
  bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  struct stat info_st;
  fstat(fd, &info_st);
  if (close(fd) != 0) written = false;
  if (!written) {
    unlink(info.c_str());
    return EIO;
  }

  std::string target = Join(Join(dir, "files"), name);
  if (renameat2(AT_FDCWD, absolute.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    rc = errno;
    if (rc == EINVAL || rc == ENOSYS)
      rc = rename(absolute.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (rc != 0) {
      unlink(info.c_str());
      return rc;
    }
  }
  if (S_ISDIR(st.st_mode)) {
    auto cache = ReadSizeCache(dir);
    cache[name] = CachedSize{DiskUsage(target), int64_t(info_st.st_mtim.tv_sec)};
    WriteSizeCache(dir, cache);
  }
  if (trash_dir) *trash_dir = dir;
  if (trash_name) *trash_name = name;
  return 0;
}

std::vector<TrashFolder> FindTrashFolders(const TrashPlaces& places) {
  std::vector<TrashFolder> folders;
  std::vector<std::string> seen;
  TrashFolder home = HomeTrash(places);
  if (IsRealDirectory(home.dir)) {
    folders.push_back(home);
    seen.push_back(RealPath(home.dir));
  }
  for (const std::string& mount : places.mount_points) {
    std::string dir;
    if (!VolumeTrashDir(mount, places.uid, false, &dir)) continue;
    std::string real = RealPath(dir);
    if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
    seen.push_back(real);
    TrashFolder folder;
    folder.dir = dir;
    folder.top_dir = mount;
    folder.volume = mount;
    folder.record_file = places.record_file;
    folders.push_back(folder);
  }
  // Trashes no longer found (a volume gone) take their verdicts with them.
  {
    std::lock_guard<std::mutex> hold(verdicts_lock);
    std::erase_if(verdicts_by_folder, [&](const auto& entry) {
      return std::none_of(folders.begin(), folders.end(),
                          [&](const TrashFolder& f) { return f.dir == entry.first; });
    });
  }
  return folders;
}

void ForgetTrashRecords() {
  std::lock_guard<std::mutex> hold(verdicts_lock);
  verdicts_by_folder.clear();
  loaded_record_file.clear();
}

bool ParseTrashRecordFile(const void* data, size_t size, std::vector<TrashFolderRecords>* folders) {
  if (size > kMaxTrashRecordFile) return false;
  RecordReader in(static_cast<const uint8_t*>(data), size);
  std::string magic;
  uint32_t version = 0, folder_count = 0;
  if (!in.Text(sizeof kTrashRecordMagic, &magic) ||
      magic.compare(0, magic.size(), kTrashRecordMagic, sizeof kTrashRecordMagic) != 0 ||
      !in.U32(&version) || version != kTrashRecordVersion || !in.U32(&folder_count) ||
      folder_count > in.Left() / kMinFolderBytes)
    return false;
  std::vector<TrashFolderRecords> found(folder_count);
  for (TrashFolderRecords& folder : found) {
    uint32_t length = 0, record_count = 0;
    if (!in.U32(&length) || length == 0 || length > PATH_MAX || !in.Text(length, &folder.dir))
      return false;
    if (folder.dir[0] != '/' || folder.dir.find('\0') != std::string::npos) return false;
    if (!in.U32(&record_count) || record_count > in.Left() / kMinRecordBytes) return false;
    folder.records.resize(record_count);
    for (TrashRecord& record : folder.records)
      if (!ReadRecord(in, &record)) return false;
  }
  if (in.Left() != 0) return false;
  *folders = std::move(found);
  return true;
}

std::string BuildTrashRecordFile(const std::vector<TrashFolderRecords>& folders) {
  std::string bytes(kTrashRecordMagic, sizeof kTrashRecordMagic);
  PutU32(bytes, kTrashRecordVersion);
  PutU32(bytes, uint32_t(folders.size()));
  for (const TrashFolderRecords& folder : folders) {
    PutU32(bytes, uint32_t(folder.dir.size()));
    bytes += folder.dir;
    PutU32(bytes, uint32_t(folder.records.size()));
    for (const TrashRecord& r : folder.records) PutRecord(bytes, r.name, IdentityOf(r), r.valid);
  }
  return bytes;
}

TrashRecordStats CurrentTrashRecordStats() {
  TrashRecordStats stats;
  stats.read = records_read.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> hold(verdicts_lock);
  for (const auto& [dir, verdicts] : verdicts_by_folder)
    if (verdicts) stats.remembered += int64_t(verdicts->Entries().size());
  return stats;
}

void SetTrashRecordClock(int64_t (*now)()) {
  record_clock.store(now);
}

void ListTrash(const TrashPlaces& places, std::vector<TrashItem>& items, bool with_sizes) {
  for (const TrashFolder& folder : FindTrashFolders(places))
    ListTrashFolder(folder, items, with_sizes);
}

namespace {

// Walks the valid items of a trash folder (file and readable info both
// present): `visit(name, statx, path_text, date_text, info_time_ns, size)`
// for each in directory order, until it returns false. Without `full` (a
// count) the statx holds only type, mode and size, the texts are empty, and
// a record is read only when its remembered verdict does not match it:
// nothing is kept that the count does not use. A full walk reads every record
// and leaves its verdicts for the next count. Folder sizes come
// from directorysizes or a walk when with_sizes, else 0; the cache is
// written back when it changed and the walk was not stopped.
template <typename Visit>
void WalkTrashFolder(const TrashFolder& folder, bool with_sizes, bool want_info_times, bool full,
                     Visit visit) {
  int info_fd =
      open(Join(folder.dir, "info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (info_fd < 0) {
    ForgetVerdictsOf(folder.dir);
    return;
  }
  int files_fd =
      open(Join(folder.dir, "files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = files_fd < 0 ? nullptr : fdopendir(info_fd);
  if (!dir) {
    close(info_fd);
    if (files_fd >= 0) close(files_fd);
    return;
  }
  std::map<std::string, CachedSize> cache;
  bool cache_read = false, cache_changed = false, stopped = false;
  std::map<std::string, CachedSize> live;  // sizes of the folders still present
  uint64_t volume_size = 0;                  // read at the first cached size
  auto volume_bytes = [&]() {
    if (volume_size == 0) {
      SpaceInfo space;
      volume_size = GetSpace(folder.dir.c_str(), &space) == 0 && space.total > 0
                        ? space.total
                        : uint64_t(INT64_MAX);
    }
    return volume_size;
  };

  std::unique_ptr<FolderVerdicts> verdicts = BorrowVerdicts(folder.dir, folder.record_file);
  verdicts->BeginWalk();
  // Records changed since then may yet change without a trace.
  const int64_t settled_before = RecordClockNow() - kSettledRecordSeconds;
  // Remembers the verdict on a record; known: what was remembered for its name.
  auto remember = [&](FolderVerdicts::Entry* known, const std::string& name,
                      const RecordIdentity& identity, bool valid) {
    if (identity.ctime_s >= settled_before || identity.mtime_s >= settled_before) return;
    if (known)
      verdicts->Keep(known, identity, valid);
    else
      verdicts->Add(name, identity, valid);
  };

  static const char kSuffix[] = ".trashinfo";
  const size_t suffix_length = sizeof kSuffix - 1;
  const unsigned int stat_mask =
      full ? STATX_BASIC_STATS | STATX_BTIME : STATX_TYPE | STATX_MODE | STATX_SIZE;
  std::string name;
  while (dirent* e = readdir(dir)) {
    size_t length = strlen(e->d_name);
    if (length <= suffix_length || strcmp(e->d_name + length - suffix_length, kSuffix) != 0)
      continue;
    name.assign(e->d_name, length - suffix_length);
    struct statx sx;
    if (statx(files_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, stat_mask, &sx) != 0) continue;
    std::string path_text, date_text;
    int64_t info_mtime = 0, info_ns = 0;
    if (full) {
      RecordIdentity identity;
      bool identified = false;
      const bool valid = ReadInfo(dirfd(dir), e->d_name, e->d_type == DT_REG, true, &path_text,
                                  &date_text, &info_mtime, &info_ns, &identity, &identified);
      if (identified) remember(verdicts->Find(name), name, identity, valid);
      if (!valid) continue;
    } else {
      // A record's identity is always taken before its bytes are read: a
      // change after that makes it differ next time.
      FolderVerdicts::Entry* known = verdicts->Find(name);
      bool valid;
      if (!known) {
        // Nothing remembered: read it, its identity taken from the opened record.
        RecordIdentity identity;
        bool identified = false;
        valid = ReadInfo(dirfd(dir), e->d_name, e->d_type == DT_REG, false, nullptr, nullptr,
                         &info_mtime, &info_ns, &identity, &identified);
        if (identified) remember(nullptr, name, identity, valid);
      } else {
        struct statx ix;
        if (statx(dirfd(dir), e->d_name, AT_SYMLINK_NOFOLLOW, kRecordIdentityMask, &ix) != 0 ||
            !S_ISREG(ix.stx_mode))
          continue;
        info_mtime = ix.stx_mtime.tv_sec;
        info_ns = int64_t(ix.stx_mtime.tv_sec) * 1000000000 + ix.stx_mtime.tv_nsec;
        const bool identified = (ix.stx_mask & kRecordIdentityMask) == kRecordIdentityMask;
        const RecordIdentity identity = IdentityOf(ix);
        if (identified && known->identity == identity) {
          valid = known->valid;
          verdicts->Keep(known, identity, valid);
        } else {
          // Not kept unless remembered anew: a whole walk then forgets it.
          int64_t unused_mtime = 0, unused_ns = 0;
          valid = ReadInfo(dirfd(dir), e->d_name, true, false, nullptr, nullptr, &unused_mtime,
                           &unused_ns);
          if (identified) remember(known, name, identity, valid);
        }
      }
      if (!valid) continue;
    }
    int64_t size = 0;
    if (!S_ISDIR(sx.stx_mode)) {
      size = int64_t(sx.stx_size);
    } else if (with_sizes) {
      if (!cache_read) {
        cache = ReadSizeCache(folder.dir);
        cache_read = true;
      }
      auto it = cache.find(name);
      // The cache comes with the volume: a size larger than the volume
      // holds is damaged (or made up), and the folder is counted instead.
      if (it != cache.end() && it->second.mtime == info_mtime &&
          uint64_t(it->second.size) <= volume_bytes()) {
        size = it->second.size;
      } else {
        size = DiskUsageAt(files_fd, name.c_str());
        cache_changed = true;
      }
      live[name] = CachedSize{size, info_mtime};
    }
    if (!visit(name, sx, path_text, date_text, info_ns, size)) {
      stopped = true;
      break;
    }
  }
  closedir(dir);
  close(files_fd);
  // What a whole walk did not see is gone: the memory follows the records present.
  const bool verdicts_changed = verdicts->EndWalk(!stopped);
  ReturnVerdicts(folder.dir, std::move(verdicts), !stopped);
  if (!stopped && verdicts_changed && !folder.record_file.empty())
    SaveRecordFile(folder.record_file);
  if (!stopped && cache_read && (cache_changed || cache.size() != live.size()))
    WriteSizeCache(folder.dir, live);
}

}  // namespace

void ListTrashFolder(const TrashFolder& folder, std::vector<TrashItem>& items, bool with_sizes) {
  WalkTrashFolder(folder, with_sizes, true, true,
                  [&](const std::string& name, const struct statx& sx, const std::string& path_text,
                      const std::string& date_text, int64_t info_ns, int64_t size) {
                    TrashItem item;
                    item.name = name;
                    item.info_time_ns = info_ns;
                    item.trash_dir = folder.dir;
                    item.top_dir = folder.top_dir;
                    item.volume = folder.volume;
                    item.home = folder.home;
                    std::string decoded;
                    if (DecodeTrashPath(path_text, &decoded))
                      ResolveOriginalPath(decoded, folder, &item.original_path);
                    ParseDeletionDate(date_text, &item.deleted);
                    item.deleted_seconds = LocalSeconds(item.deleted);
                    item.mode = sx.stx_mode;
                    item.is_directory = S_ISDIR(sx.stx_mode);
                    item.is_link = S_ISLNK(sx.stx_mode);
                    item.modified = LocalDate(time_t(sx.stx_mtime.tv_sec));
                    item.accessed = LocalDate(time_t(sx.stx_atime.tv_sec));
                    item.created = LocalDate(time_t(
                        (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec));
                    item.size = size;
                    items.push_back(std::move(item));
                    return true;
                  });
}

// Sizes of several volumes' items, held at the largest value rather than
// wrapped round.
int64_t AddBytes(int64_t sum, int64_t more) {
  if (more <= 0) return sum;
  return sum > INT64_MAX - more ? INT64_MAX : sum + more;
}

void CountTrashFolder(const TrashFolder& folder, int64_t* count, int64_t* size) {
  int64_t n = 0, bytes = 0;
  WalkTrashFolder(folder, true, false, false,
                  [&](const std::string&, const struct statx&, const std::string&,
                      const std::string&, int64_t, int64_t item_size) {
                    n++;
                    bytes = AddBytes(bytes, item_size);
                    return true;
                  });
  if (count) *count += n;
  if (size) *size = AddBytes(*size, bytes);
}

bool TrashFolderHasItems(const TrashFolder& folder) {
  bool found = false;
  WalkTrashFolder(folder, false, false, false,
                  [&](const std::string&, const struct statx&, const std::string&,
                      const std::string&, int64_t, int64_t) {
                    found = true;
                    return false;
                  });
  return found;
}

int RestoreTrashItem(const TrashItem& item) {
  if (item.original_path.empty() || item.name.empty()) return EINVAL;
  struct stat st;
  if (lstat(item.FilePath().c_str(), &st) != 0) return errno;
  const std::string& target = item.original_path;
  if (lstat(target.c_str(), &st) == 0) return EEXIST;
  std::string parent = ParentOf(target);
  if (!item.home) {
    // Checked before any folder is made: the deepest folder that exists
    // already must lie inside the volume (the names below it are plain).
    std::string existing = parent;
    while (lstat(existing.c_str(), &st) != 0 && existing != "/") existing = ParentOf(existing);
    std::string real_existing = RealPath(existing);
    std::string real_top = RealPath(item.top_dir);
    if (real_existing.empty() || real_top.empty() || !IsSameOrInside(real_existing, real_top))
      return EACCES;
  }
  int rc = MakeFolders(parent, 0755);
  if (rc != 0) return rc;
  if (!item.home) {
    // A link on the volume must not lead the restore elsewhere.
    std::string real_parent = RealPath(parent);
    std::string real_top = RealPath(item.top_dir);
    if (real_parent.empty() || real_top.empty() || !IsSameOrInside(real_parent, real_top))
      return EACCES;
  }
  rc = MoveNoReplace(item.FilePath(), target);
  if (rc != 0) return rc;
  unlink(item.InfoPath().c_str());
  if (S_ISDIR(st.st_mode) || item.is_directory) ForgetCachedSize(item.trash_dir, item.name);
  return 0;
}

int DeleteTrashItem(const TrashItem& item) {
  if (item.name.empty() || item.name.find('/') != std::string::npos) return EINVAL;
  int rc = RemoveTree(item.FilePath());
  if (rc != 0 && rc != ENOENT) return rc;
  if (unlink(item.InfoPath().c_str()) != 0 && errno != ENOENT) return errno;
  if (item.is_directory) ForgetCachedSize(item.trash_dir, item.name);
  return 0;
}

int EmptyTrashFolder(const TrashFolder& folder) {
  int rc = 0;
  for (const char* sub : {"files", "info"}) {
    int fd = open(Join(folder.dir, sub).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      continue;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    for (const std::string& name : names) {
      int sub_rc = RemoveTreeAt(dirfd(dir), name.c_str());
      if (sub_rc != 0 && rc == 0) rc = sub_rc;
    }
    closedir(dir);
  }
  unlink(Join(folder.dir, "directorysizes").c_str());
  return rc;
}

int64_t DiskUsage(const std::string& path) {
  return DiskUsageAt(AT_FDCWD, path.c_str());
}

}  // namespace platform
