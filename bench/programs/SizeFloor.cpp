// The least a size walk of a folder tree can do, for the size rows of
// bench/compare.sh to be judged against: each folder read with getdents64,
// one statx per item (links not followed), every inode counted once (files
// of several links kept in a table: a folder cannot be hard-linked and no
// link is followed, so each folder is met once), subfolders opened relative
// to their parent. One thread. Prints what du -sb prints. Links nothing of
// ours, and loads no library but the C library (no C++ runtime to map and
// relocate at start).
//   quorl_bench_size_floor FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr unsigned kMask = STATX_TYPE | STATX_NLINK | STATX_SIZE | STATX_INO;
constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT;

[[noreturn]] void OutOfMemory() {
  fputs("quorl_bench_size_floor: out of memory\n", stderr);
  exit(1);
}

// Open addressing over (device, inode); grows at half full.
class InodeSet {
 public:
  bool Insert(uint64_t device, uint64_t inode) {
    if ((used_ + 1) * 2 > size_) Grow();
    const size_t mask = size_ - 1;
    for (size_t i = Hash(device, inode) & mask;; i = (i + 1) & mask) {
      Key& k = keys_[i];
      if (!k.used) {
        k = {device, inode, true};
        ++used_;
        return true;
      }
      if (k.device == device && k.inode == inode) return false;
    }
  }

 private:
  struct Key {
    uint64_t device, inode;
    bool used;
  };
  // Odd multipliers of a multiplicative hash (the golden ratio's and
  // splitmix64's): neighbouring inode numbers land far apart.
  static constexpr uint64_t kDeviceSpread = 0x9E3779B97F4A7C15ull;
  static constexpr uint64_t kKeySpread = 0xBF58476D1CE4E5B9ull;
  static size_t Hash(uint64_t device, uint64_t inode) {
    return size_t((inode ^ device * kDeviceSpread) * kKeySpread >> 17);
  }
  void Grow() {
    Key* old = keys_;
    const size_t old_size = size_;
    size_ = size_ ? size_ * 2 : 1024;
    keys_ = static_cast<Key*>(calloc(size_, sizeof(Key)));
    if (!keys_) OutOfMemory();
    used_ = 0;
    for (size_t i = 0; i < old_size; ++i)
      if (old[i].used) Insert(old[i].device, old[i].inode);
    free(old);
  }
  Key* keys_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
};

InodeSet visited;
uint64_t total = 0;
char buffer[1 << 16];

uint64_t Device(const struct statx& sx) {
  return uint64_t(sx.stx_dev_major) << 32 | sx.stx_dev_minor;
}

// Adds up the open folder `fd` (closed here) and everything below it.
bool Walk(int fd) {
  // Subfolder names, each closed by a NUL.
  char* children = nullptr;
  size_t used = 0, room = 0;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0) {
      free(children);
      close(fd);
      return false;
    }
    if (got == 0) break;
    for (long pos = 0; pos < got;) {
      const auto* d = reinterpret_cast<const Dirent64*>(buffer + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct statx sx;
      if (statx(fd, name, kFlags, kMask, &sx) != 0) continue;
      const bool folder = S_ISDIR(sx.stx_mode);
      if (!folder && sx.stx_nlink > 1 && !visited.Insert(Device(sx), sx.stx_ino)) continue;
      total += sx.stx_size;
      if (folder) {
        const size_t length = strlen(name) + 1;
        if (used + length > room) {
          room = (used + length) * 2;
          children = static_cast<char*>(realloc(children, room));
          if (!children) OutOfMemory();
        }
        memcpy(children + used, name, length);
        used += length;
      }
    }
  }
  for (size_t at = 0; at < used;) {
    const char* name = children + at;
    at += strlen(name) + 1;
    const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (child >= 0 && !Walk(child)) {
      free(children);
      close(fd);
      return false;
    }
  }
  free(children);
  close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct statx sx;
  if (statx(fd, "", AT_EMPTY_PATH | kFlags, kMask, &sx) != 0) return 1;
  total += sx.stx_size;
  if (!Walk(fd)) return 1;
  printf("%llu\t%s\n", static_cast<unsigned long long>(total), argv[1]);
  return 0;
}
