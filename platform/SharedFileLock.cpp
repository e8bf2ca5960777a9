/*
 * Holds an flock for the life of an object, and takes a snapshot of a file's identity, size and
 * times to compare later.
 */
#include "platform/SharedFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

SharedFileLock::SharedFileLock(const char* lock_path) {
  if (!lock_path || !*lock_path) return;
  int fd;
  do {
    // O_CLOEXEC matters for the lock itself: a started program that inherited this descriptor
    // would keep the lock held after the destructor closed it.
    fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
}

SharedFileLock::~SharedFileLock() {
  // Closing the only descriptor of this open lets the lock go.
  if (fd_ >= 0) close(fd_);
}

FileVersion VersionOf(const char* path) {
  FileVersion version;
  struct stat st;
  // A failed stat leaves the defaults, so two versions of a missing file compare equal.
  if (!path || stat(path, &st) != 0) return version;
  version.exists = true;
  version.device = uint64_t(st.st_dev);
  version.inode = uint64_t(st.st_ino);
  version.size = uint64_t(st.st_size);
  version.modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  version.changed_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return version;
}

}  // namespace platform
