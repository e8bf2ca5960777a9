#include "platform/detail/ExclusiveRename.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::atomic<int> no_replace_fault{0};
std::atomic<int> link_fault{0};
std::mutex window_mutex;
std::function<void()>* window_hook = nullptr;

int NoReplace(int from_dir, const char* from, int to_dir, const char* to) {
  if (int fault = no_replace_fault.load()) return fault;
  return renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int Link(int from_dir, const char* from, int to_dir, const char* to) {
  if (int fault = link_fault.load()) return fault;
  return linkat(from_dir, from, to_dir, to, 0) == 0 ? 0 : errno;
}

void InWindow() {
  std::lock_guard<std::mutex> lock(window_mutex);
  if (window_hook && *window_hook) (*window_hook)();
}

// The folder that holds `to`, opened anew: a lock on an open file
// description of its own excludes other threads as well as other processes.
int OpenTargetFolder(int to_dir, const char* to) {
  std::string path(to);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return openat(to_dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  path = slash == 0 ? "/" : path.substr(0, slash);
  return openat(to_dir, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Claims the target name with a new empty entry of the source's kind, then
// renames over that entry, which only this call made. The name is checked
// again right before the rename: what another program put there meanwhile
// is never replaced.
int ClaimAndRename(int from_dir, const char* from, int to_dir, const char* to) {
  struct stat source;
  if (fstatat(from_dir, from, &source, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  const bool folder = S_ISDIR(source.st_mode);
  int lock_fd = OpenTargetFolder(to_dir, to);
  if (lock_fd < 0) return errno;
  flock(lock_fd, LOCK_EX);
  int error = 0;
  struct stat claimed;
  if (folder) {
    if (mkdirat(to_dir, to, 0700) != 0) error = errno;
  } else {
    int fd = openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) error = errno;
    if (fd >= 0) close(fd);
  }
  if (error == 0 && fstatat(to_dir, to, &claimed, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
  if (error == 0) {
    InWindow();
    struct stat now;
    if (fstatat(to_dir, to, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != claimed.st_dev ||
        now.st_ino != claimed.st_ino) {
      // Another program took the name: its entry stays, the source too.
      error = EEXIST;
    } else if (renameat(from_dir, from, to_dir, to) != 0) {
      error = errno;
      unlinkat(to_dir, to, folder ? AT_REMOVEDIR : 0);
    }
  }
  flock(lock_fd, LOCK_UN);
  close(lock_fd);
  return error;
}

}  // namespace

int RenameExclusiveAt(int from_dir, const char* from, int to_dir, const char* to) {
  if (!from || !to || !*from || !*to) return EINVAL;
  int error = NoReplace(from_dir, from, to_dir, to);
  if (error != EINVAL && error != ENOSYS) return error;
  struct stat st;
  if (fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    // A hard link fails on an existing target, so link and unlink never
    // replace anything.
    error = Link(from_dir, from, to_dir, to);
    if (error == 0) {
      if (unlinkat(from_dir, from, 0) == 0) return 0;
      error = errno;
      unlinkat(to_dir, to, 0);
      return error;
    }
    // Only where the file system has no hard links (or no more of them for
    // this file) is the name claimed instead.
    if (error != EPERM && error != EOPNOTSUPP && error != ENOTSUP && error != EMLINK &&
        error != ENOSYS)
      return error;
  }
  return ClaimAndRename(from_dir, from, to_dir, to);
}

void SetExclusiveRenameFaults(int no_replace_error, int link_error,
                              std::function<void()> in_window) {
  no_replace_fault.store(no_replace_error);
  link_fault.store(link_error);
  std::lock_guard<std::mutex> lock(window_mutex);
  delete window_hook;
  window_hook = in_window ? new std::function<void()>(std::move(in_window)) : nullptr;
}

}  // namespace platform
