#include "platform/FileSystem.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace platform {

namespace {

constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_SIZE | STATX_BLOCKS |
                                STATX_INO | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;

// What FileStat and SizeStat both hold.
template <typename Stat>
void SizeAndIdentityFromStatx(const struct statx& sx, Stat* out) {
  out->mode = sx.stx_mode;
  out->link_count = sx.stx_nlink;
  out->size = sx.stx_size;
  out->allocated = sx.stx_blocks * 512;
  out->device = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  out->inode = sx.stx_ino;
}

void FromStatx(const struct statx& sx, FileStat* out) {
  SizeAndIdentityFromStatx(sx, out);
  uint32_t a = 0;
  if (sx.stx_attributes & STATX_ATTR_COMPRESSED) a |= kAttrCompressed;
  if (sx.stx_attributes & STATX_ATTR_ENCRYPTED) a |= kAttrEncrypted;
  if (sx.stx_attributes & STATX_ATTR_IMMUTABLE) a |= kAttrImmutable;
  if (sx.stx_attributes & STATX_ATTR_APPEND) a |= kAttrAppendOnly;
  if (sx.stx_attributes & STATX_ATTR_NODUMP) a |= kAttrNoDump;
  out->attributes = a;
  out->modified = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  out->accessed = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  out->changed = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  out->has_birth = (sx.stx_mask & STATX_BTIME) != 0;
  if (out->has_birth)
    out->birth = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  else
    out->birth = FileTime{};
}

int DoStat(int dir_fd, const char* name, int flags, FileStat* out) {
  struct statx sx;
  // DONT_SYNC: a network file system answers from its cache rather than
  // asking the server for every listed file.
  if (statx(dir_fd, name, flags | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, kStatxMask, &sx) != 0)
    return -errno;
  FromStatx(sx, out);
  return 0;
}

}  // namespace

int StatAt(int dir_fd, const char* name, FileStat* out) {
  return DoStat(dir_fd, name, AT_SYMLINK_NOFOLLOW, out);
}

int StatFollowAt(int dir_fd, const char* name, FileStat* out) {
  return DoStat(dir_fd, name, 0, out);
}

int StatSizeAt(int dir_fd, const char* name, SizeStat* out) {
  // The file system fills no more than it is asked for (no times, no birth
  // time), and only what was asked for is copied. The mount flag comes with
  // every answer, asked or not.
  struct statx sx;
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
            STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_SIZE | STATX_BLOCKS | STATX_INO,
            &sx) != 0)
    return -errno;
  SizeAndIdentityFromStatx(sx, out);
  out->mount_root = !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) ||
                    (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  return 0;
}

int StatFd(int fd, FileStat* out) {
  return DoStat(fd, "", AT_EMPTY_PATH, out);
}

int FileGenerationAt(int dir_fd, const char* name, uint32_t* generation) {
  // A device may act on being opened: only a file or a folder is, and the
  // type is checked again on the descriptor for one swapped in meanwhile
  // (which O_NONBLOCK keeps from waiting, as a fifo would).
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return -EINVAL;
  const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -errno;
  int result = 0;
  int value = 0;  // the kernel writes an int, whatever the request's size says
  if (fstat(fd, &st) != 0)
    result = -errno;
  else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    result = -EINVAL;
  else if (ioctl(fd, FS_IOC_GETVERSION, &value) != 0)
    result = -errno;
  close(fd);
  if (result == 0) *generation = uint32_t(value);
  return result;
}

int OpenFolder(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

int OpenFolderAt(int dir_fd, const char* name) {
  int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  return fd < 0 ? -errno : fd;
}

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

namespace {
constexpr size_t kFolderBufferSize = FolderReader::kBufferSize;

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};
}  // namespace

FolderReader::FolderReader(int fd) : FolderReader(fd, kFolderBufferSize) {}

FolderReader::FolderReader(int fd, size_t first_read)
    : fd_(fd),
      buffer_(static_cast<char*>(malloc(kFolderBufferSize))),
      read_size_(std::clamp(first_read, size_t(1024), kFolderBufferSize)) {}

FolderReader::FolderReader(int fd, char* buffer)
    : fd_(fd), buffer_(buffer), owned_(false), read_size_(kFolderBufferSize) {}

FolderReader::~FolderReader() {
  if (owned_) free(buffer_);
}

int FolderReader::Next(const char** name, size_t* length, uint8_t* type) {
  if (!buffer_) return -ENOMEM;
  for (;;) {
    while (pos_ < end_) {
      auto* d = reinterpret_cast<LinuxDirent64*>(buffer_ + pos_);
      pos_ += d->d_reclen;
      const char* n = d->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      *name = n;
      *length = strlen(n);
      *type = d->d_type;
      return 1;
    }
    long got = syscall(SYS_getdents64, fd_, buffer_, read_size_);
    read_size_ = kFolderBufferSize;
    if (got < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (got == 0) return 0;
    pos_ = 0;
    end_ = size_t(got);
  }
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(yy + (*m <= 2));
}

namespace {

long ZoneOffsetAt(int64_t seconds) {
  const time_t t = time_t(seconds);
  struct tm fields;
  return localtime_r(&t, &fields) ? fields.tm_gmtoff : 0;
}

}  // namespace

long LocalZoneOffset(int64_t seconds, bool* whole_day) {
  // A listing converts three times per file, and asking the zone takes the C
  // library's lock (which the listing's threads then wait for) and a search
  // of its transitions, so offsets are kept. A zone's offset changes at most
  // once a day: a day whose first and last seconds have the same offset has
  // it throughout, and then all the files of that day (most folders hold
  // many a day) share two questions. On a day the offset changes it is asked
  // once per quarter hour (it changes only on quarter hours), a few quarter
  // hours kept. Everything kept goes when the zone was set anew.
  struct CachedSlot {
    int64_t slot;
    long offset;
  };
  struct CachedDay {
    int64_t day;
    int32_t offset;  // a zone's offset is stored in 32 bits
    bool whole;      // false: the offset changes that day
  };
  constexpr size_t kCachedSlots = 8;
  // A folder's files may spread over years, a day or two each (an archive of
  // photographs): thousands of days are kept, each asked twice, else most
  // files cost two questions. On the heap, and only in threads that convert.
  constexpr size_t kCachedDays = 4096;
  // Quarter hours and days spread over their slots by a golden-ratio
  // multiply; the top bits pick the slot.
  constexpr uint64_t kSlotSpread = 0x9E3779B97F4A7C15ull;
  constexpr int kSlotShift = 61;
  constexpr int kDayShift = 52;
  static_assert(size_t(1) << (64 - kDayShift) == kCachedDays);
  // Beyond this, days are not kept (their last second would not fit).
  constexpr int64_t kDaysFrom = -(int64_t(1) << 50), kDaysTo = int64_t(1) << 50;
  thread_local CachedSlot cached[kCachedSlots];
  thread_local std::unique_ptr<CachedDay[]> cached_days;
  thread_local const char* cached_zone[2] = {nullptr, nullptr};
  thread_local long cached_timezone = 0;
  thread_local bool cache_valid = false;
  if (!cache_valid || cached_zone[0] != tzname[0] || cached_zone[1] != tzname[1] ||
      cached_timezone != timezone) {
    for (CachedSlot& c : cached) c = {INT64_MIN, 0};
    if (!cached_days) cached_days.reset(new (std::nothrow) CachedDay[kCachedDays]);
    if (cached_days)
      for (size_t i = 0; i < kCachedDays; ++i) cached_days[i] = {INT64_MIN, 0, false};
    cached_zone[0] = tzname[0];
    cached_zone[1] = tzname[1];
    cached_timezone = timezone;
    cache_valid = true;
  }
  long offset = 0;
  bool known = false;
  if (cached_days && seconds > kDaysFrom && seconds < kDaysTo) {
    const int64_t day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    CachedDay& kept = cached_days[(uint64_t(day) * kSlotSpread) >> kDayShift];
    if (kept.day != day) {
      const long first = ZoneOffsetAt(day * 86400);
      kept = {day, int32_t(first), ZoneOffsetAt(day * 86400 + 86399) == first};
    }
    offset = kept.offset;
    known = kept.whole;
  }
  if (!known) {
    const int64_t slot = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
    CachedSlot& kept = cached[(uint64_t(slot) * kSlotSpread) >> kSlotShift];
    if (slot != kept.slot) {
      kept.offset = ZoneOffsetAt(seconds);
      kept.slot = slot;
    }
    offset = kept.offset;
  }
  if (whole_day) *whole_day = known;
  return offset;
}

void LocalCalendar(int64_t seconds, CalendarTime* out) {
  int64_t local = seconds + LocalZoneOffset(seconds, nullptr);
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t rest = local - days * 86400;
  CivilFromDays(days, &out->year, &out->month, &out->day);
  out->hour = int(rest / 3600);
  out->minute = int(rest / 60 % 60);
  out->second = int(rest % 60);
}

FileTime CurrentTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return {ts.tv_sec, uint32_t(ts.tv_nsec)};
}

std::string HomeFolder() {
  const char* h = getenv("HOME");
  if (h && *h) return h;
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
    return res->pw_dir;
  return "/";
}

std::string UserDataFolder() {
  const char* x = getenv("XDG_DATA_HOME");
  // The base-directory rules ignore a relative value.
  if (x && x[0] == '/') return x;
  std::string data = HomeFolder();
  if (data.size() > 1 && data.back() == '/') data.pop_back();
  return data + "/.local/share";
}

int MakeFolders(const char* path, uint32_t mode) {
  std::string p(path);
  if (p.empty()) return -EINVAL;
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return -errno;
  }
  struct stat st;
  if (stat(path, &st) != 0) return -errno;
  return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
}

}  // namespace platform
static_assert(platform::kCurrentFolder == AT_FDCWD);

#include <fnmatch.h>

namespace platform {
bool NameMatchesPattern(const char* pattern, const char* name) {
  return fnmatch(pattern, name, FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}
}  // namespace platform
