#include "platform/FileTransfer.h"

#include "platform/FileAccess.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace platform {

namespace {

std::atomic<int64_t> fault_bytes_left{-1};
std::atomic<int> fault_error{0};

// Counts bytes against the test fault; answers the error when it strikes.
int ChargeFault(size_t bytes) {
  int64_t left = fault_bytes_left.load();
  if (left < 0) return 0;
  if (int64_t(bytes) > left) {
    fault_bytes_left.store(0);
    return fault_error.load();
  }
  fault_bytes_left.store(left - int64_t(bytes));
  return 0;
}

bool FaultActive() { return fault_bytes_left.load() >= 0; }

int WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    if (int error = ChargeFault(count)) return error;
    ssize_t n = write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    count -= size_t(n);
  }
  return 0;
}

int CopyData(int in, int out, int64_t size) {
  bool try_range = !FaultActive();
  int64_t copied = 0;
  while (try_range && copied < size) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(size - copied), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
          errno == EBADF) {
        try_range = false;
        break;
      }
      return errno;
    }
    if (n == 0) break;  // the file shrank, or a file system that copies nothing
    copied += n;
  }
  if (copied > 0 && !try_range) {
    // Fall back from where the range copy stopped.
    if (lseek(in, copied, SEEK_SET) < 0 || lseek(out, copied, SEEK_SET) < 0) return errno;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int error = WriteAll(out, buffer.data(), size_t(n))) return error;
  }
}

int CopyFile(const char* from, const char* to, const struct stat& st, bool* created) {
  int in = open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int error = errno;
    close(in);
    return error;
  }
  *created = true;
  int error = CopyData(in, out, st.st_size);
  if (error == 0 && fchmod(out, st.st_mode & 07777) != 0) error = errno;
  if (error == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  close(in);
  if (close(out) != 0 && error == 0) error = errno;
  return error;
}

int CopyNode(const std::string& from, const std::string& to, bool* created);

int CopyFolder(const std::string& from, const std::string& to, const struct stat& st,
               bool* created) {
  if (mkdir(to.c_str(), 0700) != 0) return errno;
  *created = true;
  DIR* dir = opendir(from.c_str());
  if (!dir) return errno;
  int error = 0;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    bool child_created = false;
    error = CopyNode(from + "/" + e->d_name, to + "/" + e->d_name, &child_created);
    if (error) break;
  }
  closedir(dir);
  if (error) return error;
  if (chmod(to.c_str(), st.st_mode & 07777) != 0) return errno;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, to.c_str(), times, 0);
  return 0;
}

int CopyNode(const std::string& from, const std::string& to, bool* created) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return CopyFolder(from, to, st, created);
  if (S_ISREG(st.st_mode)) return CopyFile(from.c_str(), to.c_str(), st, created);
  if (S_ISLNK(st.st_mode)) {
    std::string target(size_t(st.st_size) + 1, '\0');
    ssize_t n = readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    target.resize(size_t(n));
    if (symlink(target.c_str(), to.c_str()) != 0) return errno;
    *created = true;
    return 0;
  }
  if (S_ISFIFO(st.st_mode)) {
    if (mkfifo(to.c_str(), st.st_mode & 07777) != 0) return errno;
    *created = true;
    return 0;
  }
  return ENOTSUP;  // devices and sockets are not copied
}

int RemoveAt(int dir_fd, const char* name) {
  if (unlinkat(dir_fd, name, 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  // A folder: opened without following links, so a link swapped in for it
  // cannot lead the delete elsewhere.
  int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR || errno == ELOOP ? EPERM : errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int error = errno;
    close(fd);
    return error;
  }
  int error = 0;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  for (const std::string& child : names) {
    error = RemoveAt(dirfd(dir), child.c_str());
    if (error) break;
  }
  closedir(dir);
  if (error) return error;
  if (unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return errno;
  return 0;
}

}  // namespace

int CopyTree(const char* from, const char* to) {
  bool created = false;
  int error = CopyNode(from, to, &created);
  if (error && created) RemoveTree(to);
  return error;
}

int MoveTree(const char* from, const char* to) {
  if (RenameNoReplace(from, to)) return 0;
  int error = errno;
  if (error != EXDEV) return error;
  error = CopyTree(from, to);
  if (error) return error;
  return RemoveTree(from);
}

int RemoveTree(const char* path) { return RemoveAt(AT_FDCWD, path); }

int IsSameOrInside(const char* source, const char* folder) {
  struct stat src;
  if (lstat(source, &src) != 0) return -errno;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int result = 0;
  for (int depth = 0; depth < 4096; ++depth) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      result = -errno;
      break;
    }
    if (st.st_dev == src.st_dev && st.st_ino == src.st_ino) {
      result = 1;
      break;
    }
    if (!S_ISDIR(src.st_mode)) break;
    int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) break;
    struct stat pst;
    bool at_root = fstat(parent, &pst) == 0 && pst.st_dev == st.st_dev && pst.st_ino == st.st_ino;
    close(fd);
    fd = parent;
    if (at_root) break;
  }
  close(fd);
  return result;
}

bool IsSameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return lstat(a, &sa) == 0 && lstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void SetCopyWriteFault(int64_t bytes, int error) {
  fault_error.store(error);
  fault_bytes_left.store(bytes);
}

}  // namespace platform
