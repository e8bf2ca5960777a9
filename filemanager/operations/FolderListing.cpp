#include "filemanager/operations/FolderListing.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/PackedDate.h"
#include "framework/app/PThread.h"
#include "platform/FileSystem.h"
#include "platform/InodeKey.h"
#include "platform/Memory.h"
#include "platform/MimeTypes.h"
#include "platform/SystemInfo.h"

namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kTypeDir = 0040000;
constexpr uint32_t kTypeFile = 0100000;
constexpr uint32_t kTypeLink = 0120000;
constexpr uint32_t kTypeChar = 0020000;
constexpr uint32_t kTypeBlock = 0060000;
constexpr uint32_t kTypeFifo = 0010000;
constexpr uint32_t kTypeSocket = 0140000;
constexpr uint32_t kOwnerWrite = 0200;

constexpr int64_t kNanosPerMinute = 60'000'000'000;
constexpr int64_t kNanosPerDay = 86'400'000'000'000;

status_t StatusFromErrno(int negative_errno) {
  if (negative_errno == -EACCES || negative_errno == -EPERM) return kAccessDenied;
  if (negative_errno == -ENOTDIR) return kNotDirectory;
  return kError;
}

int64_t Nanos(const platform::FileTime& t) {
  return t.seconds * 1'000'000'000 + t.nanoseconds;
}

int16_t ClampInt16(int64_t v) {
  return int16_t(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
}

void Age(int64_t now_ns, int64_t file_ns, int16_t* days, int16_t* minutes) {
  int64_t elapsed = now_ns - file_ns;
  int64_t d = elapsed / kNanosPerDay;
  *days = ClampInt16(d);
  *minutes = d < 1 ? ClampInt16(elapsed / kNanosPerMinute) : int16_t(-1);
}

int64_t NowNanos() {
  return Nanos(platform::CurrentTime());
}

// Reads one folder record's status; links to folders are noted.
int StatRecord(int dir_fd, const char* name, platform::FileStat* st, bool* link_to_folder) {
  int r = platform::StatAt(dir_fd, name, st);
  *link_to_folder = false;
  if (r == 0 && (st->mode & kTypeMask) == kTypeLink) {
    platform::FileStat target;
    *link_to_folder =
        platform::StatFollowAt(dir_fd, name, &target) == 0 && (target.mode & kTypeMask) == kTypeDir;
  }
  return r;
}

}  // namespace

uint32_t MapFileAttributes(uint32_t a) {
  if (a == 0x80) return kEntryContentIndexed;  // FILE_ATTRIBUTE_NORMAL alone
  uint32_t f = 0;
  if (a & 0x10) f |= kEntryFolder;
  if (a & 0x2) f |= kEntryHidden;
  if (a & 0x1) f |= kEntryReadOnly;
  if (a & 0x20) f |= kEntryArchive;
  if (a & 0x800) f |= kEntryCompressed;
  if (a & 0x4000) f |= kEntryEncrypted;
  if (a & 0x40) f |= kEntryDevice;
  if (a & 0x4) f |= kEntrySystem;
  if (a & 0x400) f |= kEntryLink;
  if (!(a & 0x2000)) f |= kEntryContentIndexed;
  return f;
}

namespace {

// The entry flags of a status; inline, as every listed entry needs them.
inline uint32_t StatusFlags(const platform::FileStat& st, const char* name) {
  uint32_t f = kEntryContentIndexed;
  switch (st.mode & kTypeMask) {
    case kTypeDir:
      f |= kEntryFolder;
      break;
    case kTypeLink:
      f |= kEntryLink;
      break;
    case kTypeChar:
    case kTypeBlock:
    case kTypeFifo:
    case kTypeSocket:
      f |= kEntryDevice;
      break;
    default:
      break;
  }
  if (name && name[0] == '.') f |= kEntryHidden;
  // A link's own permissions mean nothing.
  if ((st.mode & kTypeMask) != kTypeLink && !(st.mode & kOwnerWrite)) f |= kEntryReadOnly;
  if (st.attributes & platform::kAttrCompressed) f |= kEntryCompressed;
  if (st.attributes & platform::kAttrEncrypted) f |= kEntryEncrypted;
  return f;
}

}  // namespace

uint32_t MapFileStatus(const platform::FileStat& st, const char* name) {
  return StatusFlags(st, name);
}

std::string FileTypeText(const char* name) {
  std::string text = platform::MimeDescriptionForName(name);
  if (!text.empty()) {
    // Descriptions start in lower case ("plain text document"); a column
    // shows them as a title.
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
    return text;
  }
  const char* dot = name[0] ? strrchr(name + 1, '.') : nullptr;
  if (dot && dot[1]) {
    for (const char* p = dot + 1; *p; ++p)
      text += (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
    return text + " File";
  }
  return "File";
}

namespace {

// A date packed by the listing's packer when there is one.
uint32_t PackDate(LocalTimePacker* dates, int64_t seconds) {
  return dates ? dates->Pack(seconds) : PackUnixTime(seconds);
}

// Every field a listing fills but the name (read from the entry). `dates`:
// the packer of the listing's thread, or null for a lone entry.
void FillFromStatus(FileEntry* e, const platform::FileStat& st, bool link_to_folder,
                    bool want_type_names, int64_t now_ns, LocalTimePacker* dates) {
  uint32_t flags = StatusFlags(st, e->name);
  if (link_to_folder) flags |= kEntryFolder;
  e->flags = flags;
  e->identity = FileIdentity(st.inode, st.has_birth, st.birth.seconds, st.birth.nanoseconds);
  if (flags & kEntryFolder) {
    e->size = e->size_on_disk = e->file_count = e->folder_count = kSizeNotCounted;
  } else {
    e->size = st.size;
    e->size_on_disk = st.allocated;
    e->file_count = e->folder_count = 0;
  }
  // The common texts are interned once; the table answers the rest.
  static const char* const kFolderText = InternTypeText("Folder", 6);
  static const char* const kFolderLinkText = InternTypeText("Folder (Link)", 13);
  static const char* const kFileText = InternTypeText("File", 4);
  static const char* const kFileLinkText = InternTypeText("File (Link)", 11);
  const bool link = flags & kEntryLink;
  if (flags & kEntryFolder) {
    e->type_text.SetInterned(link ? kFolderLinkText : kFolderText);
  } else if (!want_type_names) {
    e->type_text.SetInterned(link ? kFileLinkText : kFileText);
  } else {
    std::string type = FileTypeText(e->name);
    if (link) type += " (Link)";
    e->SetTypeText(type.c_str(), type.size());
  }

  // Without a birth time the last write is the earliest date the file is known by.
  const platform::FileTime& born = st.has_birth ? st.birth : st.modified;
  // The three times are often the same second: each is converted once.
  const uint32_t modified = PackDate(dates, st.modified.seconds);
  const uint32_t created =
      born.seconds == st.modified.seconds ? modified : PackDate(dates, born.seconds);
  e->modified = modified;
  e->created = created;
  e->accessed = st.accessed.seconds == st.modified.seconds ? modified
                : st.accessed.seconds == born.seconds      ? created
                                                           : PackDate(dates, st.accessed.seconds);
  Age(now_ns, Nanos(born), &e->created_days, &e->created_minutes);
  Age(now_ns, Nanos(st.modified), &e->modified_days, &e->modified_minutes);
  Age(now_ns, Nanos(st.accessed), &e->accessed_days, &e->accessed_minutes);
}

}  // namespace

void FillFileEntry(FileEntry* e, const char* name, size_t name_length, const platform::FileStat& st,
                   bool link_to_folder, bool want_type_names, int64_t now_ns) {
  e->SetName(name, name_length);
  FillFromStatus(e, st, link_to_folder, want_type_names, now_ns, nullptr);
}

namespace {

// Large folders are converted by a few threads at once: the status calls
// dominate a listing, and they run in parallel well.
constexpr int32_t kEntriesPerTask = 2048;
constexpr int32_t kMaxListingThreads = 4;

// Fills a listed entry, whose name is set, from its status; false (the name
// cleared) when the item went away between the read and the status.
bool FillListed(int dir_fd, FileEntry* e, bool want_type_names, int64_t now,
                LocalTimePacker* dates) {
  platform::FileStat st;
  bool link_to_folder;
  if (StatRecord(dir_fd, e->name, &st, &link_to_folder) != 0) {
    e->name.Clear();
    return false;
  }
  e->extra_path = nullptr;
  e->record = nullptr;
  e->owner = nullptr;
  e->row_view = nullptr;
  FillFromStatus(e, st, link_to_folder, want_type_names, now, dates);
  return true;
}

// The entry flags that are the file's own, read from its status; the others
// are list states (a selection, a cut mark) that a later status keeps.
constexpr uint32_t kStatusFlags = kEntryAttributeBits | kEntryStatusPending;

// Runs `work` on this thread and on up to `threads` - 1 "listing" helpers of
// `priority` at once, and waits for all of them; `work` shares itself out.
void RunOnHelpers(int32_t threads, int32_t priority, std::function<void()> work) {
  std::vector<std::unique_ptr<PThread>> helpers;
  for (int32_t t = 1; t < threads; ++t) {
    auto helper = std::make_unique<PThread>(
        "listing",
        [](void* function) -> int32_t {
          (*static_cast<std::function<void()>*>(function))();
          return 0;
        },
        priority, &work);
    if (helper->Resume() == kOk) helpers.push_back(std::move(helper));
  }
  work();
  for (auto& helper : helpers) helper->WaitForExit();
}

struct ListingJob {
  int dir_fd;
  FileEntry* first;  // entries first[0..count-1] have their names; the job fills the rest
  int32_t count;
  bool want_type_names;
  int64_t now;
  std::atomic<int32_t> next{0};
  std::atomic<int32_t> missing{0};

  void Run() {
    LocalTimePacker dates;
    for (;;) {
      int32_t start = next.fetch_add(kEntriesPerTask);
      if (start >= count) return;
      int32_t end = start + kEntriesPerTask < count ? start + kEntriesPerTask : count;
      // An item removed between the read and the status is not listed; its
      // slot keeps an empty name and is dropped afterwards.
      for (int32_t i = start; i < end; ++i) {
        FileEntry* e = first + i;
        if (!FillListed(dir_fd, e, want_type_names, now, &dates)) missing.fetch_add(1);
      }
    }
  }
};

// Drops the entries from `base` on whose names were cleared (items gone
// between the read and the status), closing the gaps.
void DropUnnamed(FileEntryArray* entries, int32_t base) {
  const int32_t n = entries->CountItems() - base;
  FileEntry* first = entries->Items() + base;
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (first[i].name.empty()) continue;
    // Moved bytewise: the old slot no longer owns its name.
    if (kept != i)
      memcpy(static_cast<void*>(first + kept), static_cast<const void*>(first + i),
             sizeof(FileEntry));
    ++kept;
  }
  // The slots past the kept ones hold moved bytes: cleared, they own nothing.
  memset(static_cast<void*>(first + kept), 0, size_t(n - kept) * sizeof(FileEntry));
  entries->SetCount(base + kept);
}

// The helpers worth starting for `count` status calls.
int32_t ListingThreads(int32_t count, int32_t processors) {
  int32_t threads = count / kEntriesPerTask;
  if (threads > kMaxListingThreads) threads = kMaxListingThreads;
  if (threads > processors) threads = processors;
  return threads;
}

// Reads the status of entries first[0..count-1] on this thread and helpers;
// the number of items gone since they were named.
int32_t ReadStatus(int dir_fd, FileEntry* first, int32_t count, bool want_type_names, int64_t now,
                   int32_t processors) {
  ListingJob job;
  job.dir_fd = dir_fd;
  job.first = first;
  job.count = count;
  job.want_type_names = want_type_names;
  job.now = now;
  RunOnHelpers(ListingThreads(count, processors), kNormalPriority, [&job] { job.Run(); });
  return job.missing.load();
}

// What the folder's record tells of an item before its status is read.
void FillFromRecordType(FileEntry* e, uint8_t type) {
  static const char* const kFolderText = InternTypeText("Folder", 6);
  static const char* const kFileText = InternTypeText("File", 4);
  uint32_t flags = kEntryContentIndexed | kEntryStatusPending;
  if (type == platform::kEntryDir) flags |= kEntryFolder;
  if (type == platform::kEntryFifo || type == platform::kEntryChar ||
      type == platform::kEntryBlock || type == platform::kEntrySocket)
    flags |= kEntryDevice;
  if (e->name[0] == '.') flags |= kEntryHidden;
  e->flags = flags;
  e->type_text.SetInterned((flags & kEntryFolder) ? kFolderText : kFileText);
  e->extra_path = nullptr;
  e->size = e->size_on_disk = kSizeNotCounted;
  e->file_count = e->folder_count = (flags & kEntryFolder) ? kSizeNotCounted : 0;
  e->created = e->modified = e->accessed = 0;
  e->created_days = e->created_minutes = 0;
  e->modified_days = e->modified_minutes = 0;
  e->accessed_days = e->accessed_minutes = 0;
  e->record = nullptr;
  e->owner = nullptr;
  e->row_view = nullptr;
}

// Room for a large folder's entries, made ready a megabyte at a time rather
// than page by page as the entries are written: every first write to a fresh
// page is a trap into the kernel, and on a virtual machine a trap costs tens
// of microseconds (a listing of 100,000 entries writes 16 MB). The room is
// reserved at once from a guess of the count, so the array does not move as
// it grows; it is made ready only as far as entries arrive, since a guess
// made ready whole costs the clearing of pages never used. Small folders
// (most are) are left to the array's own growth.
class ListingRoom {
 public:
  ListingRoom(int dir_fd, FileEntryArray* entries) : entries_(entries) {
    platform::FileStat folder;
    if (platform::StatFd(dir_fd, &folder) != 0) return;
    // A folder's size is about the bytes of its records (ext4 and btrfs: a
    // name and 8 to 20 bytes more; tmpfs: 20 bytes an entry): a guess, low
    // rather than high, and growth covers the rest.
    const uint64_t guess = folder.size / kFolderBytesPerEntry;
    if (guess < uint64_t(kLargeFolderEntries)) return;
    const int32_t room = guess > uint64_t(INT32_MAX / 2) ? INT32_MAX / 2 : int32_t(guess);
    entries_->Reserve(entries_->CountItems() + room);
    large_ = true;
    ready_ = entries_->CountItems();
  }

  // After each append: the next stretch is made ready once the entries reach it.
  void Appended() {
    if (!large_ || entries_->CountItems() < ready_) return;
    const int32_t from = entries_->CountItems() - 1;
    const int32_t to = std::min(entries_->Capacity(), from + kReadyEntries);
    platform::Prefault(entries_->Items() + from, size_t(to - from) * sizeof(FileEntry));
    ready_ = to;
  }

 private:
  static constexpr uint64_t kFolderBytesPerEntry = 32;
  static constexpr int32_t kLargeFolderEntries = 8192;
  static constexpr int32_t kReadyEntries = int32_t((size_t(1) << 20) / sizeof(FileEntry));

  FileEntryArray* entries_;
  bool large_ = false;
  int32_t ready_ = 0;  // entries below this index are made ready
};

}  // namespace

namespace {

std::string WithoutTrailingSeparators(const char* path) {
  std::string text = path ? path : "";
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The counts alive; a reading looks only while there are some.
struct ListingCounts {
  std::mutex lock;
  std::vector<FolderListingCount*> counts;
  std::atomic<int32_t> alive{0};
};

ListingCounts& Counts() {
  static ListingCounts* counts = new ListingCounts;  // read by listings until exit
  return *counts;
}

}  // namespace

FolderListingCount::FolderListingCount(const char* path) : path_(WithoutTrailingSeparators(path)) {
  ListingCounts& counts = Counts();
  std::lock_guard<std::mutex> hold(counts.lock);
  counts.counts.push_back(this);
  counts.alive.fetch_add(1);
}

FolderListingCount::~FolderListingCount() {
  ListingCounts& counts = Counts();
  std::lock_guard<std::mutex> hold(counts.lock);
  counts.counts.erase(std::remove(counts.counts.begin(), counts.counts.end(), this),
                      counts.counts.end());
  counts.alive.fetch_sub(1);
}

void FolderListingCount::Began(const char* path) {
  ListingCounts& counts = Counts();
  if (counts.alive.load() == 0) return;
  const std::string key = WithoutTrailingSeparators(path);
  std::lock_guard<std::mutex> hold(counts.lock);
  for (FolderListingCount* count : counts.counts)
    if (count->path_ == key) count->reads_.fetch_add(1);
}

status_t ReadFolderListing(const char* path, FileEntryArray* entries, const char* pattern,
                           bool want_type_names) {
  FolderListingCount::Began(path);
  int fd = platform::OpenFolder(path);
  if (fd < 0) return StatusFromErrno(fd);
  const int64_t now = NowNanos();
  const int32_t base = entries->CountItems();
  ListingRoom room(fd, entries);
  // Helpers pay only with processors to run on; with one, each status is read
  // as its name arrives, while the entry is still in the cache.
  const int32_t processors = platform::UsableProcessorCount();
  const bool one_pass = processors <= 1;
  status_t result = kOk;
  LocalTimePacker dates;
  {
    // The array grows as names arrive, and each entry is written once: its
    // name here, the rest here or by the status pass.
    platform::FolderReader reader(fd);
    const char* name;
    size_t len;
    uint8_t type;
    int r;
    while ((r = reader.Next(&name, &len, &type)) > 0) {
      if (pattern && *pattern && !platform::NameMatchesPattern(pattern, name)) continue;
      FileEntry* e = entries->AppendNamed(name, len);
      room.Appended();
      if (one_pass && !FillListed(fd, e, want_type_names, now, &dates))
        entries->SetCount(entries->CountItems() - 1);
    }
    if (r < 0) result = StatusFromErrno(r);
  }
  const int32_t n = entries->CountItems() - base;
  if (one_pass) {
    entries->TrimLargeStorage();
  } else if (n > 0) {
    if (ReadStatus(fd, entries->Items() + base, n, want_type_names, now, processors) > 0)
      DropUnnamed(entries, base);
    entries->TrimLargeStorage();
  }
  platform::CloseFd(fd);
  return result;
}

status_t ReadFolderListingNamesFirst(const char* path, FileEntryArray* entries,
                                     int32_t status_later_min, bool* pending) {
  if (pending) *pending = false;
  FolderListingCount::Began(path);
  int fd = platform::OpenFolder(path);
  if (fd < 0) return StatusFromErrno(fd);
  const int64_t now = NowNanos();
  const int32_t base = entries->CountItems();
  status_t result = kOk;
  bool any_pending = false;
  {
    ListingRoom room(fd, entries);
    platform::FolderReader reader(fd);
    const char* name;
    size_t len;
    uint8_t type;
    int r;
    while ((r = reader.Next(&name, &len, &type)) > 0) {
      FileEntry* e = entries->AppendNamed(name, len);
      room.Appended();
      // A link shows as what it points to, and an item of unknown type is
      // known only by its status: both are read now (they are few).
      if (type == platform::kEntryLink || type == platform::kEntryUnknown) {
        if (!FillListed(fd, e, false, now, nullptr)) entries->SetCount(entries->CountItems() - 1);
        continue;
      }
      FillFromRecordType(e, type);
      any_pending = true;
    }
    if (r < 0) result = StatusFromErrno(r);
  }
  entries->TrimLargeStorage();
  platform::CloseFd(fd);
  const int32_t n = entries->CountItems() - base;
  if (!any_pending) return result;
  if (status_later_min > 0 && n >= status_later_min) {
    if (pending) *pending = true;
    return result;
  }
  // A small folder is read in full at once; its slots do not move, so an
  // item gone meanwhile is dropped as a plain listing drops it.
  int32_t gone = 0;
  const status_t read = ReadPendingStatus(path, entries, &gone);
  if (gone > 0) {
    FileEntry* first = entries->Items() + base;
    for (int32_t i = 0; i < n; ++i)
      if (first[i].flags & kEntryGone) first[i].name.Clear();
    DropUnnamed(entries, base);
  }
  return result != kOk ? result : read;
}

status_t ReadPendingStatus(const char* path, FileEntryArray* entries, int32_t* gone) {
  PendingStatusRead read(*entries);
  const status_t result = read.Read(path);
  const int32_t marked = read.Apply(entries);
  if (gone) *gone = marked;
  return result;
}

PendingStatusRead::PendingStatusRead(const FileEntryArray& entries) {
  const FileEntry* first = entries.Items();
  const int32_t n = entries.CountItems();
  auto pending = [first](int32_t i) {
    return (first[i].flags & (kEntryStatusPending | kEntryGone)) == kEntryStatusPending;
  };
  // Made on the window's thread just after a large folder's first rows
  // show, when they are clicked: the names' room is taken once rather than
  // grown (and copied) again and again.
  size_t bytes = 0;
  for (int32_t i = 0; i < n; ++i)
    if (pending(i)) bytes += first[i].name.size() + 1;
  names_.reserve(bytes);
  slots_.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    if (!pending(i)) continue;
    const EntryName& name = first[i].name;
    slots_.push_back({i, uint32_t(names_.size()), uint32_t(name.size())});
    names_.append(name.c_str(), name.size());
    names_.push_back('\0');
  }
}

status_t PendingStatusRead::Read(const char* path, const std::atomic<bool>* cancel,
                                 int32_t priority) {
  now_ = NowNanos();
  int fd = platform::OpenFolder(path);
  if (fd < 0) return read_ = StatusFromErrno(fd);
  const int32_t count = int32_t(slots_.size());
  reads_.resize(slots_.size());
  std::atomic<int32_t> next{0};
  auto run = [&] {
    for (;;) {
      if (cancel && cancel->load(std::memory_order_relaxed)) return;
      const int32_t start = next.fetch_add(kEntriesPerTask);
      if (start >= count) return;
      const int32_t end = std::min(start + kEntriesPerTask, count);
      for (int32_t i = start; i < end; ++i) {
        ItemStatus& read = reads_[size_t(i)];
        read.result = StatRecord(fd, names_.data() + slots_[size_t(i)].name_at, &read.status,
                                 &read.link_to_folder);
      }
    }
  };
  RunOnHelpers(ListingThreads(count, platform::UsableProcessorCount()), priority, run);
  platform::CloseFd(fd);
  read_ = cancel && cancel->load() ? kCancelled : kOk;
  return read_;
}

int32_t PendingStatusRead::Apply(FileEntryArray* entries) const {
  if (read_ == kCancelled) return 0;
  FileEntry* first = entries->Items();
  const int32_t n = entries->CountItems();
  int32_t gone = 0;
  LocalTimePacker dates;
  for (size_t k = 0; k < slots_.size(); ++k) {
    const Slot& slot = slots_[k];
    if (slot.index >= n) continue;
    FileEntry* e = first + slot.index;
    if ((e->flags & (kEntryStatusPending | kEntryGone)) != kEntryStatusPending) continue;
    // A slot given to another name since (none is today) is left as it is.
    if (e->name.size() != slot.name_length ||
        memcmp(e->name.c_str(), names_.data() + slot.name_at, slot.name_length) != 0)
      continue;
    if (read_ != kOk || reads_[k].result != 0) {
      e->flags = kEntryGone;
      ++gone;
      continue;
    }
    const uint32_t kept = e->flags & ~kStatusFlags;
    FillFromStatus(e, reads_[k].status, reads_[k].link_to_folder, false, now_, &dates);
    e->flags |= kept;
  }
  return gone;
}

status_t StatFileEntry(const char* folder, const char* name, FileEntry* entry,
                       bool want_type_names) {
  if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strchr(name, '/'))
    return kBadArgument;
  int fd = platform::OpenFolder(folder);
  if (fd < 0) return StatusFromErrno(fd);
  platform::FileStat st;
  bool link_to_folder;
  int r = StatRecord(fd, name, &st, &link_to_folder);
  platform::CloseFd(fd);
  if (r != 0) return StatusFromErrno(r);
  FileEntry fresh{};
  FillFileEntry(&fresh, name, strlen(name), st, link_to_folder, want_type_names, NowNanos());
  *entry = std::move(fresh);
  return kOk;
}

status_t ListSubfolderNames(const char* path, std::vector<std::string>* names,
                            std::vector<int32_t>* flags) {
  int fd = platform::OpenFolder(path);
  if (fd < 0) return StatusFromErrno(fd);
  if (flags) flags->clear();
  platform::FolderReader reader(fd);
  const char* name;
  size_t len;
  uint8_t type;
  int r;
  while ((r = reader.Next(&name, &len, &type)) > 0) {
    if (type != platform::kEntryDir && type != platform::kEntryUnknown) continue;
    platform::FileStat st;
    if (platform::StatAt(fd, name, &st) != 0 || (st.mode & kTypeMask) != kTypeDir) continue;
    names->emplace_back(name, len);
    if (flags) flags->push_back(int32_t(MapFileStatus(st, name)));
  }
  platform::CloseFd(fd);
  return r < 0 ? StatusFromErrno(r) : kOk;
}

namespace {

using platform::InodeHash;
using platform::InodeKey;

// Inodes met, kept by open addressing in one array (a node allocated per
// insert cost more than the rest of the walk's own work per item); grows at
// half full.
class InodeSet {
 public:
  // False when the inode was met before.
  bool Insert(const InodeKey& key) {
    if ((used_ + 1) * 2 > keys_.size()) Grow();
    const size_t mask = keys_.size() - 1;
    for (size_t i = InodeHash()(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = keys_[i];
      if (!slot.used) {
        slot = {key, true};
        ++used_;
        return true;
      }
      if (slot.key == key) return false;
    }
  }

 private:
  struct Slot {
    InodeKey key;
    bool used = false;
  };
  void Grow() {
    std::vector<Slot> old(keys_.empty() ? 256 : keys_.size() * 2);
    old.swap(keys_);
    used_ = 0;
    for (const Slot& slot : old)
      if (slot.used) Insert(slot.key);
  }
  std::vector<Slot> keys_;
  size_t used_ = 0;
};

// What the walkers of one tree share: what they met, so each item counts
// once whichever walker meets it. Files of several links are looked up in
// `visited`. A folder cannot be hard-linked, so until a walker passes into
// something mounted inside the tree (a bind mount may show a folder walked
// before, or the top again) every folder is new and its inode is only noted;
// from the first mount met on, folders are looked up too, the noted ones
// put in first.
struct WalkShared {
  std::mutex mutex;
  InodeSet visited;
  bool mounts_met = false;
  uint64_t top_device = 0;
  std::vector<uint64_t> folders;  // on top_device until a mount is met
};

// Threads a size walk spreads the top folder's subfolders over: the work is
// one status call per item, which the kernel answers in parallel.
constexpr size_t kSizeWalkThreads = 4;

// The subfolder names a folder read left to walk, one after another, each
// closed by a NUL.
class NameList {
 public:
  void Add(const char* name, size_t length) { text_.append(name, length + 1); }
  size_t size() const { return text_.size(); }
  const char* at(size_t offset) const { return text_.data() + offset; }
  void Truncate(size_t size) { text_.resize(size); }

 private:
  std::string text_;
};

// One walker over a tree (or, with others sharing `shared`, over part of
// it): every inode is met once, links are not entered.
class TreeWalk {
 public:
  TreeWalk(const std::atomic<bool>* cancel, LiveFolderTotals* live, const char* suffix,
           std::vector<std::string>* paths, WalkShared* shared)
      : cancel_(cancel),
        live_(live),
        suffix_(suffix && *suffix ? suffix : nullptr),
        suffix_length_(suffix_ ? strlen(suffix_) : 0),
        paths_(paths),
        shared_(shared) {}

  // Opens and counts the top folder (its own size counts, as du counts it).
  status_t Open(const char* path, int* fd) {
    if (Cancelled()) return kCancelled;
    if (paths_) {
      path_ = path;
      while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
    }
    *fd = platform::OpenFolder(path);
    if (*fd < 0) return kError;
    platform::FileStat st;
    if (platform::StatFd(*fd, &st) != 0) {
      platform::CloseFd(*fd);
      return kError;
    }
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->top_device = st.device;
      shared_->folders.push_back(st.inode);
    }
    sums_.size += int64_t(st.size);
    sums_.size_on_disk += int64_t(st.allocated);
    return kOk;
  }

  // Counts the items of the open folder `fd` (left open), whose path is
  // path_ when paths are collected, and adds the names of its subfolders to
  // `folders`.
  status_t Read(int fd, NameList* folders) {
    if (!buffer_) buffer_.reset(new (std::nothrow) char[platform::FolderReader::kBufferSize]);
    if (!buffer_) return kError;  // the sums would be wrong
    platform::FolderReader reader(fd, buffer_.get());
    const char* name;
    size_t len;
    uint8_t type;
    int r;
    while ((r = reader.Next(&name, &len, &type)) > 0) {
      // A look per item costs a load beside a status call, and a status call
      // may wait long on a slow or remote disk.
      if (Cancelled()) return kCancelled;
      platform::SizeStat st;
      if (platform::StatSizeAt(fd, name, &st) != 0) continue;
      const uint32_t kind = st.mode & kTypeMask;
      if (kind == kTypeDir) {
        if (!VisitFolder(st)) continue;
      } else if (st.link_count > 1 && !VisitFile(st)) {
        continue;  // another name of a file already counted
      }
      sums_.size += int64_t(st.size);
      sums_.size_on_disk += int64_t(st.allocated);
      if (live_) {
        live_->size.fetch_add(int64_t(st.size), std::memory_order_relaxed);
        live_->size_on_disk.fetch_add(int64_t(st.allocated), std::memory_order_relaxed);
      }
      if (kind == kTypeDir) {
        ++sums_.folders;
        if (live_) live_->folders.fetch_add(1, std::memory_order_relaxed);
        folders->Add(name, len);
      } else if (kind == kTypeFile) {
        ++sums_.files;
        if (live_) live_->files.fetch_add(1, std::memory_order_relaxed);
        if (paths_ && (!suffix_ || (len >= suffix_length_ &&
                                    memcmp(name + len - suffix_length_, suffix_, suffix_length_) == 0))) {
          paths_->push_back(path_);
          paths_->back().append(1, '/').append(name, len);
        }
      }
    }
    // A folder that fails part way keeps what was read of it.
    return kOk;
  }

  // Walks the subfolders of the open folder `fd` named in `names` at
  // `starts`, taking each index from `next` (shared with other walkers of
  // the same folder).
  status_t Descend(int fd, const NameList& names, const std::vector<size_t>& starts,
                   std::atomic<size_t>* next) {
    for (size_t i; (i = next->fetch_add(1)) < starts.size();) {
      status_t r = Enter(fd, names.at(starts[i]));
      if (r != kOk) return r;
    }
    return kOk;
  }

  void Add(const FolderTotals& other) {
    sums_.size += other.size;
    sums_.size_on_disk += other.size_on_disk;
    sums_.files += other.files;
    sums_.folders += other.folders;
  }
  const FolderTotals& sums() const { return sums_; }

 private:
  bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  // False when the file was met before.
  bool VisitFile(const platform::SizeStat& st) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->visited.Insert({st.device, st.inode});
  }

  // False when the folder was met before (shown again by a mount).
  bool VisitFolder(const platform::SizeStat& st) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    WalkShared& s = *shared_;
    if (!s.mounts_met) {
      if (!st.mount_root) {
        s.folders.push_back(st.inode);
        return true;
      }
      s.mounts_met = true;
      for (uint64_t inode : s.folders) s.visited.Insert({s.top_device, inode});
      std::vector<uint64_t>().swap(s.folders);
    }
    return s.visited.Insert({st.device, st.inode});
  }

  // Walks the subfolder `name` of the open folder `fd`: kOk also when it is
  // passed over. `name` is read only before the subfolder's own walk.
  status_t Enter(int fd, const char* name) {
    if (Cancelled()) return kCancelled;
    // Opened relative to its parent at every depth: full paths stop working
    // past the path limit.
    int cfd = platform::OpenFolderAt(fd, name);
    if (cfd == -EACCES || cfd == -EPERM) return kOk;  // unreadable: a folder with nothing in it
    // Removed, or replaced by a file or a link, since its folder was read:
    // passed over as a file that vanishes meanwhile is.
    if (cfd == -ENOENT || cfd == -ENOTDIR || cfd == -ELOOP) return kOk;
    // Out of descriptors or memory: the sums would be wrong, so the walk fails.
    if (cfd < 0) return kError;
    const size_t base = path_.size();
    if (paths_) {
      if (path_.empty() || path_.back() != '/') path_ += '/';
      path_ += name;
    }
    status_t r = Folder(cfd);
    if (paths_) path_.resize(base);
    return r;
  }

  // Reads and walks the open folder `fd` (closed here). Its subfolders'
  // names go after the names still waiting above it, and go once walked.
  status_t Folder(int fd) {
    const size_t first = names_.size();
    status_t r = Read(fd, &names_);
    for (size_t at = first; r == kOk && at < names_.size();) {
      // The list grows and moves while a subfolder is walked: the next name
      // is found again by its offset.
      const size_t length = strlen(names_.at(at));
      r = Enter(fd, names_.at(at));
      at += length + 1;
    }
    names_.Truncate(first);
    platform::CloseFd(fd);
    return r;
  }

  const std::atomic<bool>* cancel_;
  LiveFolderTotals* live_;
  const char* suffix_;
  size_t suffix_length_;
  std::vector<std::string>* paths_;
  WalkShared* shared_;
  std::string path_;  // kept only where paths are collected
  FolderTotals sums_;
  // The names of the subfolders this walker has still to walk, at every
  // depth, in one list.
  NameList names_;
  // The folder reader's buffer, one for every folder this walker reads.
  std::unique_ptr<char[]> buffer_;
};

// Walks a whole tree; with `threads` > 1 the top folder's subfolders are
// shared out among that many walkers (the paths, when collected, then come in
// no fixed order between subfolders).
status_t WalkTree(const char* path, const std::atomic<bool>* cancel, LiveFolderTotals* live,
                  const char* suffix, std::vector<std::string>* paths, size_t threads,
                  FolderTotals* sums) {
  WalkShared shared;
  TreeWalk top(cancel, live, suffix, paths, &shared);
  int fd = -1;
  status_t result = top.Open(path, &fd);
  if (result != kOk) return result;
  NameList names;
  result = top.Read(fd, &names);
  std::vector<size_t> starts;
  for (size_t at = 0; at < names.size(); at += strlen(names.at(at)) + 1) starts.push_back(at);
  threads = std::min(threads, starts.size());
  std::atomic<size_t> next{0};
  if (result == kOk && threads <= 1) {
    result = top.Descend(fd, names, starts, &next);
  } else if (result == kOk) {
    std::vector<std::unique_ptr<TreeWalk>> walkers;
    std::vector<status_t> results(threads, kOk);
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) {
      walkers.push_back(std::make_unique<TreeWalk>(cancel, live, suffix, nullptr, &shared));
      TreeWalk* walker = walkers.back().get();
      pool.emplace_back([&, walker, t] { results[t] = walker->Descend(fd, names, starts, &next); });
    }
    results[0] = top.Descend(fd, names, starts, &next);
    for (auto& thread : pool) thread.join();
    for (const auto& walker : walkers) top.Add(walker->sums());
    for (status_t r : results)
      if (r != kOk && result == kOk) result = r;
  }
  platform::CloseFd(fd);
  if (sums) *sums = top.sums();
  return result;
}

}  // namespace

status_t ComputeFolderSize(const char* path, FolderTotals* totals, const std::atomic<bool>* cancel,
                           LiveFolderTotals* live) {
  FolderTotals s;
  // Walkers beyond the processors there are to run them only take turns,
  // each turn a switch and the shared table's lock.
  const size_t processors = size_t(platform::UsableProcessorCount());
  status_t r =
      WalkTree(path, cancel, live, nullptr, nullptr, std::min(kSizeWalkThreads, processors), &s);
  if (r != kOk) return r;
  int64_t* t[4] = {&totals->size, &totals->size_on_disk, &totals->files, &totals->folders};
  const int64_t v[4] = {s.size, s.size_on_disk, s.files, s.folders};
  for (int i = 0; i < 4; ++i) {
    if (*t[i] == -1) *t[i] = 0;
    *t[i] += v[i];
  }
  return kOk;
}

status_t WalkFolderTreePaths(const char* path, const char* suffix, std::vector<std::string>* paths,
                             const std::atomic<bool>* cancel) {
  return WalkTree(path, cancel, nullptr, suffix, paths, 1, nullptr);
}

status_t CheckFolderAccess(const char* path) {
  int fd = platform::OpenFolder(path);
  if (fd >= 0) {
    platform::CloseFd(fd);
    return kOk;
  }
  return (fd == -EACCES || fd == -EPERM) ? kAccessDenied : kError;
}

status_t ListFolderNt(const char* path, TList<PString>* names, TArray<int32_t>* flags) {
  std::vector<std::string> found;
  std::vector<int32_t> found_flags;
  status_t r = ListSubfolderNames(path, &found, &found_flags);
  if (r != kOk) return r;
  for (size_t i = 0; i < found.size(); ++i) {
    PString* name = new PString;
    name->SetToLength(found[i].data(), int32_t(found[i].size()));
    names->AddItem(name);
  }
  if (flags) {
    TArray<int32_t> fresh;
    for (int32_t f : found_flags) fresh.Append(f);
    *flags = fresh;
  }
  return kOk;
}

status_t WalkFolderTree(const char* path, const char* suffix, TList<PString>* paths,
                        const std::atomic<bool>* cancel) {
  std::vector<std::string> found;
  status_t r = WalkFolderTreePaths(path, suffix, &found, cancel);
  if (r != kOk) return r;
  for (const auto& p : found) {
    PString* s = new PString;
    s->SetToLength(p.data(), int32_t(p.size()));
    paths->AddItem(s);
  }
  return kOk;
}

status_t CanListFolder(const char* path) {
  return CheckFolderAccess(path) == kOk ? kOk : kError;
}

status_t ReadNetworkFolderListing(const char* path, FileEntryArray* entries) {
  return ReadFolderListing(path, entries, nullptr, true) == kOk ? kOk : kError;
}

status_t StatNetworkPath(const char* folder, const char* name, FileEntry* entry) {
  return StatFileEntry(folder, name, entry, true) == kOk ? kOk : kError;
}
