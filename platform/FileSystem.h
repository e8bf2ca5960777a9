#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The file-system calls the file manager needs, in plain C++ types.
// Every function returns 0 (or a count) on success and -errno on failure;
// none of them follows a symbolic link at the last component unless it says so.
namespace platform {

struct FileTime {
  int64_t seconds = 0;  // since 1970-01-01 UTC
  uint32_t nanoseconds = 0;
};

// File attribute bits the kernel reports beside the mode.
enum : uint32_t {
  kAttrCompressed = 0x1,
  kAttrEncrypted = 0x2,
  kAttrImmutable = 0x4,
  kAttrAppendOnly = 0x8,
  kAttrNoDump = 0x10,
};

struct FileStat {
  uint32_t mode = 0;        // type and permission bits as st_mode
  uint32_t attributes = 0;  // kAttr… bits
  uint32_t link_count = 0;
  uint64_t size = 0;       // bytes
  uint64_t allocated = 0;  // bytes the file takes on its device
  uint64_t device = 0;     // makedev(major, minor) of the file system
  uint64_t inode = 0;
  bool has_birth = false;  // the file system keeps a creation time
  FileTime birth, modified, accessed, changed;
};

// Stands for the current folder where a folder descriptor is asked for (AT_FDCWD).
constexpr int kCurrentFolder = -100;

// Status of `name` inside the open folder `dir_fd` (kCurrentFolder for a path).
// A symbolic link is described itself, not its target.
int StatAt(int dir_fd, const char* name, FileStat* out);
// As StatAt but through links: used to learn what a link points at.
int StatFollowAt(int dir_fd, const char* name, FileStat* out);
// What a size walk reads of an item, and no more.
struct SizeStat {
  uint32_t mode = 0;  // type and permission bits as st_mode
  uint32_t link_count = 0;
  uint64_t size = 0;       // bytes
  uint64_t allocated = 0;  // bytes the file takes on its device
  uint64_t device = 0;     // makedev(major, minor) of the file system
  uint64_t inode = 0;
  // Something is mounted on the item (it shows another file system, or
  // another view of one): set too where the kernel cannot tell.
  bool mount_root = false;
};

// As StatAt (a link described itself), for a size walk: one call per item.
int StatSizeAt(int dir_fd, const char* name, SizeStat* out);

// Status of an open descriptor.
int StatFd(int fd, FileStat* out);

// The inode generation of `name` inside the open folder `dir_fd` (never
// through a link): a number the file system gives each file it makes, so
// that a later file given a freed inode number differs. 0 or -errno;
// -ENOTTY where the file system keeps none. Only regular files and folders
// are opened for it (-EINVAL for anything else, which opening could
// disturb).
int FileGenerationAt(int dir_fd, const char* name, uint32_t* generation);

// Opens a folder for listing; the descriptor closes on exec. Returns it or -errno.
// A path whose last part is a link to a folder opens that folder.
int OpenFolder(const char* path);
// Opens a folder inside an open folder, never through a link (walks use it).
int OpenFolderAt(int dir_fd, const char* name);
void CloseFd(int fd);

// d_type values of folder records.
enum : uint8_t {
  kEntryUnknown = 0,
  kEntryFifo = 1,
  kEntryChar = 2,
  kEntryDir = 4,
  kEntryBlock = 6,
  kEntryFile = 8,
  kEntryLink = 10,
  kEntrySocket = 12,
};

// Reads the records of an open folder in large batches (one getdents64 call
// fills a 64 KiB buffer). "." and ".." are never returned. Does not own the fd.
// Not thread-safe: one reader per thread.
class FolderReader {
 public:
  // The size of the first batch for a reader that may stop early.
  static constexpr size_t kSmallFirstRead = 2048;

  explicit FolderReader(int fd);
  // The first batch at most `first_read` bytes, the later ones full: a
  // caller that stops at an early record spares the kernel from making the
  // records it would not read (all of /proc's processes, for one).
  FolderReader(int fd, size_t first_read);
  // Reads into `buffer` (kBufferSize bytes, the caller's, outliving the
  // reader): a walk over thousands of folders reuses one.
  static constexpr size_t kBufferSize = 0x10000;
  FolderReader(int fd, char* buffer);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // 1 with the next record's name (NUL-terminated, valid until the next call)
  // and type; 0 at the end; -errno when the read fails.
  int Next(const char** name, size_t* length, uint8_t* type);

 private:
  int fd_;
  char* buffer_;
  bool owned_ = true;
  size_t read_size_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// Calendar fields of a time in the local time zone.
struct CalendarTime {
  int year, month, day, hour, minute, second;
};
void LocalCalendar(int64_t seconds_since_1970, CalendarTime* out);
// The civil date (proleptic Gregorian) of a count of days since 1970-01-01.
void CivilFromDays(int64_t days_since_1970, int* year, int* month, int* day);
// The local time zone's offset from UTC at a time, in seconds (local time
// minus UTC). `whole_day`, when given, is set when that offset holds for every
// second of the time's UTC day (days from 1970-01-01, counted from midnight UTC),
// so a caller may reuse it for the day's other times.
long LocalZoneOffset(int64_t seconds_since_1970, bool* whole_day);
// The current time, UTC, as seconds and nanoseconds since 1970.
FileTime CurrentTime();

// Folder holding the user's files ($HOME, else the password entry).
std::string HomeFolder();
// $XDG_DATA_HOME, else ~/.local/share (read at each call).
std::string UserDataFolder();
// Creates a folder and its missing parents with the given mode; 0 or -errno.
int MakeFolders(const char* path, uint32_t mode);

}  // namespace platform

namespace platform {
// Wildcard match of a file name as folder queries take patterns: "*" any run,
// "?" one character, letter case ignored.
bool NameMatchesPattern(const char* pattern, const char* name);
}  // namespace platform
