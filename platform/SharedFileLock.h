#pragma once

// What two processes of one user that share a data folder need to change its
// files without losing each other's work: an exclusive lock held across a
// read-modify-write, and a way to tell whether a file was rewritten since it
// was last seen.

#include <cstdint>

namespace platform {

// An exclusive advisory lock (flock) on a lock file, taken when made and
// held until destroyed. The lock file is created (mode 0600) when missing
// and never removed: removing it would let a later process lock another
// file of the same name. A process that ends, also by a signal, lets go of
// its locks. Every open of the file is a lock of its own, so two threads of
// one process wait for each other too; a thread must not take it twice.
// When the file cannot be opened (a read-only folder), nothing is held:
// Held() says so, and the caller goes on as a single process would.
class SharedFileLock {
 public:
  explicit SharedFileLock(const char* lock_path);
  ~SharedFileLock();
  SharedFileLock(const SharedFileLock&) = delete;
  SharedFileLock& operator=(const SharedFileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Which version of a file lies at a path: every replacing write (a new file
// renamed over the old one) changes the inode, and in-place writes change
// the size or the change time. Two equal versions mean nobody wrote the
// file in between.
struct FileVersion {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileVersion& other) const = default;
};
// The version at the path now (exists false when nothing is there, or it
// cannot be asked).
FileVersion VersionOf(const char* path);

}  // namespace platform
