/*
 * Wraps the Linux file calls: opening, reading and writing whole counts, status queries, renames,
 * directory listings and file replacement. A descriptor from OpenFile serves the read, write and
 * seek calls until CloseFile, and a DirectorySearch lives from OpenDirectory to CloseDirectory.
 * WriteFileReplacingWith fills a temporary file beside the target and renames it over the target,
 * or, when the target has several hard links, copies the content into it through ReplaceInPlace.
 * Temporary paths are noted when created and forgotten once renamed, removed or left to the user.
 * Failures come back as false, -1, null or kInvalidFile.
 */
#include "platform/FileAccess.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/detail/ExclusiveRename.h"
#include "platform/detail/ExtendedAttributes.h"
#include "platform/TemporaryFiles.h"

namespace platform {

namespace {

// Seconds and nanoseconds since 1970 into 100-ns units since 1601.
constexpr int64_t kEpochDifference100ns = 116444736000000000LL;

// Nanoseconds are cut to whole 100-ns units: 1 s and 250 ns adds 10000002 to the epoch difference.
int64_t FileTimeFrom(int64_t seconds, int64_t nanoseconds) {
  return seconds * 10000000LL + nanoseconds / 100 + kEpochDifference100ns;
}

// When statx filled it, st holds just the mode, size and three times, with the other fields zero;
// link count, owner or inode must not be read from it.
struct FullStatus {
  bool ok = false;
  struct stat st;
  int64_t birth_seconds = 0;
  int64_t birth_nanoseconds = 0;
  bool has_birth = false;
};

// A relative path is taken from dir_fd, or from the current folder with AT_FDCWD. When ok is
// false, errno still tells why, and StatPath reads it.
FullStatus QueryStatus(int dir_fd, const char* path, bool follow_links) {
  FullStatus status;
  struct statx sx;
  int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(dir_fd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    memset(&status.st, 0, sizeof status.st);
    status.st.st_mode = sx.stx_mode;
    status.st.st_size = off_t(sx.stx_size);
    status.st.st_atim.tv_sec = sx.stx_atime.tv_sec;
    status.st.st_atim.tv_nsec = sx.stx_atime.tv_nsec;
    status.st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
    status.st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
    status.st.st_ctim.tv_sec = sx.stx_ctime.tv_sec;
    status.st.st_ctim.tv_nsec = sx.stx_ctime.tv_nsec;
    // The mask tells whether the file system supplied a creation time; without the bit the callers
    // use the change time.
    status.has_birth = (sx.stx_mask & STATX_BTIME) != 0;
    status.birth_seconds = sx.stx_btime.tv_sec;
    status.birth_nanoseconds = sx.stx_btime.tv_nsec;
    status.ok = true;
    return status;
  }
  // Only a kernel without statx gets the older call; any other error is final.
  if (errno != ENOSYS) return status;
  int r = follow_links ? fstatat(dir_fd, path, &status.st, 0)
                       : fstatat(dir_fd, path, &status.st, AT_SYMLINK_NOFOLLOW);
  status.ok = r == 0;
  return status;
}

EntryKind KindFromMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

}  // namespace

// Returns a descriptor for anything that opens except a directory. For a directory that can be
// entered the result is kInvalidFile with is_directory set, so callers can tell it from a plain
// failure.
FileHandle OpenFile(const char* path, int mode, bool* is_directory) {
  if (is_directory) *is_directory = false;
  if (!path || !*path) return kInvalidFile;
  int flags = O_CLOEXEC | O_NONBLOCK;
  bool creates = (mode & kOpenCreate) != 0;
  // Creating or truncating opens for reading as well, even when the mode asks for writing alone.
  if (mode & (kOpenReadWrite | kOpenCreate | kOpenTruncate))
    flags |= O_RDWR;
  else if (mode & kOpenWrite)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  if (creates) {
    flags |= O_CREAT;
    // Without kOpenExclusive, creating empties a file that already exists.
    flags |= (mode & kOpenExclusive) ? O_EXCL : O_TRUNC;
  } else if (mode & kOpenTruncate) {
    flags |= O_TRUNC;
  }
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  // Opening a directory for writing fails with EISDIR, so the path is looked at again to fill
  // is_directory.
  if (fd < 0) {
    if (is_directory && (errno == EISDIR || errno == EACCES || errno == EPERM))
      *is_directory = CanEnterDirectory(path);
    return kInvalidFile;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return kInvalidFile;
  }
  if (S_ISDIR(st.st_mode)) {
    // A read-only open of a directory succeeds on Linux; the framework holds
    // no descriptor for directory entries.
    close(fd);
    if (is_directory) *is_directory = CanEnterDirectory(path);
    return kInvalidFile;
  }
  // O_NONBLOCK only kept the open itself from waiting on a FIFO's writer.
  int fl = fcntl(fd, F_GETFL);
  // Left set, the flag would make reads of an empty FIFO fail with EAGAIN, which ReadFile reports
  // as an error.
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

void CloseFile(FileHandle file) {
  if (file >= 0) close(file);
}

// Repeats short reads, so a result below count means the end of the file was reached. An error
// after some bytes still gives -1, though the file position has moved on.
int64_t ReadFile(FileHandle file, void* data, int64_t count) {
  if (file < 0 || count < 0 || (count > 0 && !data)) return -1;
  int64_t done = 0;
  auto* bytes = static_cast<char*>(data);
  while (done < count) {
    ssize_t n = read(file, bytes + done, size_t(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// A full disk or other error gives -1 even if earlier rounds wrote something; callers compare the
// result with count.
int64_t WriteFile(FileHandle file, const void* data, int64_t count) {
  if (file < 0 || count < 0 || (count > 0 && !data)) return -1;
  int64_t done = 0;
  auto* bytes = static_cast<const char*>(data);
  while (done < count) {
    ssize_t n = write(file, bytes + done, size_t(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// pread leaves the file position alone, so these calls can be mixed with ReadFile and SeekFile on
// one descriptor.
int64_t ReadFileAt(FileHandle file, int64_t offset, void* data, int64_t count) {
  if (file < 0 || offset < 0 || count < 0 || (count > 0 && !data)) return -1;
  int64_t done = 0;
  auto* bytes = static_cast<char*>(data);
  while (done < count) {
    ssize_t n = pread(file, bytes + done, size_t(count - done), off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t WriteFileAt(FileHandle file, int64_t offset, const void* data, int64_t count) {
  if (file < 0 || offset < 0 || count < 0 || (count > 0 && !data)) return -1;
  int64_t done = 0;
  auto* bytes = static_cast<const char*>(data);
  while (done < count) {
    ssize_t n = pwrite(file, bytes + done, size_t(count - done), off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Origin 0 counts from the start, 1 from the current position and any other value from the end.
// The result is the new position.
int64_t SeekFile(FileHandle file, int64_t distance, int origin) {
  if (file < 0) return -1;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t r = lseek(file, off_t(distance), whence);
  return r < 0 ? -1 : int64_t(r);
}

int64_t FileSize(FileHandle file) {
  struct stat st;
  if (file < 0 || fstat(file, &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool TruncateFile(FileHandle file, int64_t length) {
  if (file < 0 || length < 0) return false;
  int r;
  do {
    r = ftruncate(file, off_t(length));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool SyncFile(FileHandle file) {
  return file >= 0 && fsync(file) == 0;
}

// The lease is given back at once, so the answer holds only for the moment of the call.
bool IsOnlyOpener(FileHandle file) {
  if (file < 0) return false;
  // A write lease is granted only while no other descriptor has the file open.
  if (fcntl(file, F_SETLEASE, F_WRLCK) == 0) {
    fcntl(file, F_SETLEASE, F_UNLCK);
    return true;
  }
  // Only EAGAIN and EBUSY speak of another opener. Other errors, such as EINVAL where leases are
  // not supported, say nothing of one and give true.
  return !(errno == EAGAIN || errno == EBUSY);
}

PathStatus StatPath(const char* path, bool follow_links) {
  PathStatus result;
  if (!path || !*path) return result;
  FullStatus s = QueryStatus(AT_FDCWD, path, follow_links);
  if (!s.ok) {
    // A path that does not exist is an ordinary answer, so ENOENT and ENOTDIR leave the error
    // field untouched.
    if (errno != ENOENT && errno != ENOTDIR) result.error = errno;
    return result;
  }
  result.kind = KindFromMode(s.st.st_mode);
  result.mode = s.st.st_mode;
  result.size = int64_t(s.st.st_size);
  result.access_seconds = s.st.st_atim.tv_sec;
  result.write_seconds = s.st.st_mtim.tv_sec;
  result.creation_seconds = s.has_birth ? s.birth_seconds : s.st.st_ctim.tv_sec;
  // The status above describes the link's target, so only a separate lstat can tell that the path
  // itself is a link.
  if (follow_links) {
    struct stat lst;
    result.is_link = lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode);
  } else {
    result.is_link = S_ISLNK(s.st.st_mode);
  }
  return result;
}

EntryKind KindOf(const char* path) {
  return StatPath(path).kind;
}

// Tests the search permission, which entering needs; listing the names would need read permission,
// which is not tested.
bool CanEnterDirectory(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, X_OK) == 0;
}

bool CanAccess(const char* path, bool for_writing) {
  return path && *path && access(path, for_writing ? W_OK : R_OK) == 0;
}

bool RemoveFile(const char* path) {
  return path && *path && unlink(path) == 0;
}

bool RemoveDirectory(const char* path) {
  return path && *path && rmdir(path) == 0;
}

bool CreateDirectory(const char* path) {
  return path && *path && mkdir(path, 0777) == 0;
}

bool RenameNoReplace(const char* from, const char* to) {
  if (!from || !to || !*from || !*to) return false;
  const int error = RenameExclusiveAt(AT_FDCWD, from, AT_FDCWD, to);
  if (error == 0) return true;
  // RenameExclusiveAt returns its error, while callers of this function look in errno.
  errno = error;
  return false;
}

bool RenameReplace(const char* from, const char* to) {
  return from && to && *from && *to && rename(from, to) == 0;
}

namespace {

// "." leaf "." suffix ".tmp" within 255 bytes; the suffix is three 32-bit
// numbers in hex with two dashes (at most 26 bytes and its NUL).
constexpr size_t kTempSuffixRoom = 27;
// 255 less two dots, 26 suffix bytes and the four of ".tmp" leaves 223.
constexpr size_t kMaxTempLeaf = 255 - 1 - 1 - (kTempSuffixRoom - 1) - 4;

}  // namespace

namespace {

// A fresh file "<stem><suffix>.tmp" opened with O_EXCL, so the umask applies
// as to any new file; -1 when none could be made.
int OpenFreshTemporary(const std::string& stem, std::string* temp) {
  // Shared by all threads, so two calls in the same second still get different names; the process
  // id separates processes.
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[kTempSuffixRoom];
    snprintf(suffix, sizeof suffix, "%x-%x-%lx", unsigned(getpid()), unsigned(counter++),
             (unsigned long)(time(nullptr) ^ long(attempt * 7919)) & 0xFFFFFFFFul);
    *temp = stem + suffix + ".tmp";
    const int fd = open(temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      NoteTemporaryPath(temp->c_str());
      return fd;
    }
    // Only a name already taken is worth another try; a missing folder or permission would fail
    // the same way each time.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void RemoveTemporary(const std::string& temp) {
  unlink(temp.c_str());
  ForgetTemporaryPath(temp.c_str());
}

// Copies all of `from` over `to` from its start and cuts `to` to the same
// length, then reads both back and compares them.
bool CopyContentVerified(int from, int to) {
  const int64_t size = FileSize(from);
  if (size < 0) return false;
  std::vector<char> a(1 << 20), b(1 << 20);
  // Positional calls ignore where the descriptors stand, which matters because the temporary file
  // has just been written through the same descriptor. A file of 2.5 MiB goes in pieces of 1, 1
  // and 0.5 MiB.
  for (int64_t at = 0; at < size;) {
    const int64_t want = std::min<int64_t>(int64_t(a.size()), size - at);
    if (ReadFileAt(from, at, a.data(), want) != want || WriteFileAt(to, at, a.data(), want) != want)
      return false;
    at += want;
  }
  // The cut matters when the old content was longer than the new; without it the old tail would
  // remain.
  if (ftruncate(to, size) != 0 || fsync(to) != 0 || FileSize(to) != size) return false;
  for (int64_t at = 0; at < size;) {
    const int64_t want = std::min<int64_t>(int64_t(a.size()), size - at);
    if (ReadFileAt(from, at, a.data(), want) != want ||
        ReadFileAt(to, at, b.data(), want) != want || memcmp(a.data(), b.data(), size_t(want)) != 0)
      return false;
    at += want;
  }
  return true;
}

// A file of several links keeps its inode: the new content (in `temp_fd`)
// is written over the target in place, after a copy of the old content has
// been made and checked, which puts the target back when the write fails.
bool ReplaceInPlace(const std::string& target, const std::string& stem, int temp_fd,
                    std::string* message) {
  // Opened without O_TRUNC, since the old content must still be there for the backup.
  const int target_fd = open(target.c_str(), O_RDWR | O_CLOEXEC);
  if (target_fd < 0) return false;
  std::string backup;
  const int backup_fd = OpenFreshTemporary(stem, &backup);
  // The copy is the owner's alone, whoever may read the file.
  bool ok =
      backup_fd >= 0 && fchmod(backup_fd, 0600) == 0 && CopyContentVerified(target_fd, backup_fd);
  if (ok && !CopyContentVerified(temp_fd, target_fd)) {
    // The target may now hold a mix of old and new content, so a failure here needs the backup.
    ok = false;
    // The checked copy goes back; should that fail too it stays for the user.
    if (!CopyContentVerified(backup_fd, target_fd)) {
      if (message) *message = "The file could not be written back; its old content is in " + backup;
      // Kept, and no longer this process's to remove.
      ForgetTemporaryPath(backup.c_str());
      // An empty name makes the clean-up below pass over the file.
      backup.clear();
    }
  }
  if (backup_fd >= 0) close(backup_fd);
  if (!backup.empty()) RemoveTemporary(backup);
  if (close(target_fd) != 0) ok = false;
  return ok;
}

// The new file takes the old one's owner, group, mode and extended
// attributes. False when the owner or group cannot be kept: the file would
// pass to other hands (the one who edits it instead of the one who owns it).
bool KeepIdentity(int fd, const struct stat& old, const std::string& target, std::string* message) {
  struct stat fresh;
  if (fstat(fd, &fresh) != 0) return false;
  // Ownership is changed only where it differs, so a user who edits a file of their own normally
  // needs no extra rights.
  if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (message)
      *message = "The file's owner or group cannot be kept by this user, so it is left unchanged";
    return false;
  }
  // After the owner: a change of owner clears the set-id bits.
  if (fchmod(fd, old.st_mode & 07777) != 0) return false;
  const int source = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A target that cannot be opened for reading passes on no attributes; owner and mode are already
  // in place and the result stays true.
  if (source >= 0) {
    // What the new file's file system refuses does not stop the write.
    CopyExtendedAttributes(source, fd);
    close(source);
  }
  return true;
}

}  // namespace

// With the signal ignored, a write past the file size limit fails with EFBIG instead of ending the
// process, so it reaches the callers as a failed write. The setting holds for the whole process.
void IgnoreFileSizeSignal() {
  signal(SIGXFSZ, SIG_IGN);
}

// A count of 0 with null data is valid and leaves an empty file.
bool WriteFileReplacing(const char* path, const void* data, int64_t count) {
  if (count < 0 || (count > 0 && !data)) return false;
  return WriteFileReplacingWith(path,
                                [&](FileHandle fd) { return WriteFile(fd, data, count) == count; });
}

// The callback gets the temporary file's descriptor and must neither close it nor keep it. When it
// returns false the temporary file is removed, the target stays as it was, and errno is handed on
// as the callback left it.
bool WriteFileReplacingWith(const char* path, const std::function<bool(FileHandle)>& write,
                            std::string* message) {
  if (message) message->clear();
  if (!path || !*path || !write) return false;
  std::string target = path;
  struct stat st;
  bool existed = false;
  // The file behind a link is replaced and the link stays; renaming over the link would turn it
  // into a plain file. realpath allocates its result, hence the free.
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path, nullptr);
    if (resolved) {
      target = resolved;
      free(resolved);
    }
  }
  // st may still describe the link, so it is read again: the link count, owner and mode used below
  // must be the target's.
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      // stat succeeded, so errno has to be set by hand to say why the target is refused.
      errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    existed = true;
  }
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary name keeps within the file system's name limit: a long
  // leaf is cut (never inside a UTF-8 sequence) to leave room for the rest.
  if (leaf.size() > kMaxTempLeaf) {
    // leaf[cut] is the first byte dropped. A three-byte character starting at 222 has a
    // continuation byte at 223, so the cut moves back to 222 and the character goes as a whole.
    size_t cut = kMaxTempLeaf;
    while (cut > 0 && (uint8_t(leaf[cut]) & 0xC0) == 0x80) --cut;
    leaf.resize(cut);
  }
  // The temporary file must share the target's folder, as rename cannot cross file systems.
  // "/tmp/a.txt" gives the stem "/tmp/.a.txt."; a bare "a.txt" gives ".a.txt.".
  std::string stem = (slash == std::string::npos ? std::string() : folder) + "." + leaf + ".";
  std::string temp;
  const int fd = OpenFreshTemporary(stem, &temp);
  if (fd < 0) return false;
  // A rename would move only this name to the new inode and leave the other links with the old
  // content.
  const bool linked = existed && st.st_nlink > 1;
  // The new content of an existing file stays private until it has the
  // file's own owner and mode.
  bool ok = !existed || fchmod(fd, 0600) == 0;
  if (ok) ok = write(fd);
  // The mode comes after the content because a write by an ordinary user clears the set-id bits. A
  // file with several links keeps its inode, and with it its identity, so it is skipped here.
  if (ok && existed && !linked) ok = KeepIdentity(fd, st, target, message);
  // The content must reach the disk before the rename, or a crash could leave the target's name on
  // an incomplete file.
  if (ok) ok = fsync(fd) == 0;
  // What failed is told by errno: the clean-up must not change it.
  int error = ok ? 0 : errno;
  if (ok && linked) {
    ok = ReplaceInPlace(target, stem, fd, message);
    error = ok ? 0 : errno;
    close(fd);
    RemoveTemporary(temp);
    errno = error;
    return ok;
  }
  // close can report a delayed write error, so it is checked before the old file is given up; an
  // earlier error is kept.
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    RemoveTemporary(temp);
    errno = error;
    return false;
  }
  // The temporary name went with the rename, so there is nothing left to clean up under it.
  ForgetTemporaryPath(temp.c_str());
  // Make the rename itself durable.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The replacement has already taken place, so a failed sync of the folder does not turn the
  // result into false.
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool CopyFile(const char* from, const char* to, bool fail_if_exists) {
  bool is_dir = false;
  FileHandle in = OpenFile(from, 0, &is_dir);
  if (in == kInvalidFile) return false;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC);
  int out = open(to, flags, 0666);
  if (out < 0) {
    CloseFile(in);
    return false;
  }
  std::vector<char> chunk(1 << 16);
  bool ok = true;
  for (;;) {
    int64_t n = ReadFile(in, chunk.data(), int64_t(chunk.size()));
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (WriteFile(out, chunk.data(), n) != n) {
      ok = false;
      break;
    }
  }
  struct stat st;
  // The umask took bits away when the file was created; fchmod sets the source's exact permission
  // bits.
  if (ok && fstat(in, &st) == 0) fchmod(out, st.st_mode & 07777);
  if (close(out) != 0) ok = false;
  CloseFile(in);
  // A copy that was cut short is not left behind as if it were complete.
  if (!ok) unlink(to);
  return ok;
}

// Works on the text alone: links are not resolved and the path need not exist. From /home/u,
// "../x/./y" becomes "/home/x/y".
bool FullPath(const char* path, std::string& out, size_t max_bytes) {
  out.clear();
  if (!path || !*path) return false;
  std::string joined;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    joined = cwd;
    joined += '/';
  }
  joined += path;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string part = joined.substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      // At the root ".." has nothing to remove, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  if (parts.empty()) {
    out = "/";
  } else {
    for (const auto& p : parts) {
      out += '/';
      out += p;
    }
  }
  // max_bytes includes the closing NUL, so "/abc" needs 5. A longer path gives false and an empty
  // string, never a shortened path.
  if (out.size() + 1 > max_bytes) {
    out.clear();
    return false;
  }
  return true;
}

struct DirectorySearch {
  DIR* dir = nullptr;
};

DirectorySearch* OpenDirectory(const char* path) {
  if (!path || !*path) return nullptr;
  DIR* dir = opendir(path);
  if (!dir) return nullptr;
  return new DirectorySearch{dir};
}

bool NextDirectoryEntry(DirectorySearch* search, std::string& name, bool* is_directory,
                        bool* is_link) {
  if (!search || !search->dir) return false;
  for (;;) {
    // readdir returns null both at the end and on an error; with errno cleared first, a caller
    // that gets false can tell them apart, zero being the end.
    errno = 0;
    struct dirent* e = readdir(search->dir);
    if (!e) return false;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    name = e->d_name;
    bool link = e->d_type == DT_LNK;
    bool dir = e->d_type == DT_DIR;
    // The type in the entry saves a stat for ordinary entries. Only a link or an unknown type
    // needs a look at the file.
    if (e->d_type == DT_UNKNOWN || link) {
      struct stat st;
      int fd = dirfd(search->dir);
      if (e->d_type == DT_UNKNOWN && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        link = S_ISLNK(st.st_mode);
      // This call follows links, so a link to a directory is reported as a link and a directory,
      // and a dangling one as no directory.
      dir = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_directory) *is_directory = dir;
    if (is_link) *is_link = link;
    return true;
  }
}

// The record is zeroed first, so a failed call leaves no old data in it. For a link, size and
// times are the target's while the link attribute marks the entry itself.
bool DescribeEntry(DirectorySearch* search, const char* name, DirectoryRecord& record) {
  memset(&record, 0, sizeof record);
  if (!search || !search->dir || !name) return false;
  int fd = dirfd(search->dir);
  FullStatus self = QueryStatus(fd, name, false);
  if (!self.ok) return false;
  bool link = S_ISLNK(self.st.st_mode);
  FullStatus s = link ? QueryStatus(fd, name, true) : self;
  if (!s.ok) s = self;  // a dangling link describes itself
  uint32_t attributes = 0;
  if (S_ISDIR(s.st.st_mode)) attributes |= kAttributeDirectory;
  if (link) attributes |= kAttributeLink;
  if (name[0] == '.') attributes |= kAttributeHidden;
  // Read-only means that nobody has a write bit: mode 0444 gets the attribute, 0644 does not. This
  // user's own rights are not tested.
  if (!(s.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= kAttributeReadOnly;
  if (S_ISREG(s.st.st_mode)) attributes |= kAttributeArchive;
  // Normal stands alone: it is given only when no other attribute applies, as for a writable
  // device without a leading dot.
  if (attributes == 0) attributes = kAttributeNormal;
  record.attributes = attributes;
  record.size = S_ISDIR(s.st.st_mode) ? 0 : uint64_t(s.st.st_size);
  record.last_access_time = FileTimeFrom(s.st.st_atim.tv_sec, s.st.st_atim.tv_nsec);
  record.last_write_time = FileTimeFrom(s.st.st_mtim.tv_sec, s.st.st_mtim.tv_nsec);
  record.creation_time = s.has_birth ? FileTimeFrom(s.birth_seconds, s.birth_nanoseconds)
                                     : FileTimeFrom(s.st.st_ctim.tv_sec, s.st.st_ctim.tv_nsec);
  size_t n = strlen(name);
  // A longer name is cut by bytes to leave room for the NUL.
  if (n >= sizeof record.name) n = sizeof record.name - 1;
  memcpy(record.name, name, n);
  record.name[n] = 0;
  return true;
}

void CloseDirectory(DirectorySearch* search) {
  if (!search) return;
  if (search->dir) closedir(search->dir);
  delete search;
}

void DebugOutput(const char* text) {
  if (text) fputs(text, stderr);
}

}  // namespace platform
