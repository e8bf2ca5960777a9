#include "platform/FileTransfer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/detail/ExclusiveRename.h"
#include "platform/detail/ExtendedAttributes.h"
#include "platform/FileAccess.h"
#include "platform/InodeKey.h"
#include "platform/PartFiles.h"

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

bool FaultActive() {
  return fault_bytes_left.load() >= 0;
}

int WriteAll(int fd, const char* data, size_t count, off_t at) {
  while (count > 0) {
    if (int error = ChargeFault(count)) return error;
    ssize_t n = pwrite(fd, data, count, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    at += n;
    count -= size_t(n);
  }
  return 0;
}

// Copies [start, end) of `in` to the same offsets of `out`; an end past the
// end of the file copies to wherever the file ends.
// Made on first use, of the size chosen for the file, and never cleared:
// every byte read into it is written out before it is read again.
struct CopyBuffer {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

// *reached: where the copy stopped (`end`, or the end of the file before it).
int CopyRange(int in, int out, off_t start, off_t end, bool* try_range, CopyBuffer* buffer,
              off_t* reached = nullptr) {
  off_t pos = start;
  if (reached) *reached = start;
  while (*try_range && pos < end) {
    loff_t in_pos = pos, out_pos = pos;
    ssize_t n =
        copy_file_range(in, &in_pos, out, &out_pos, size_t(std::min<off_t>(end - pos, 1 << 30)), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
          errno == EBADF) {
        *try_range = false;
        break;
      }
      return errno;
    }
    if (n == 0) return 0;  // the end of the file
    pos += n;
    if (reached) *reached = pos;
  }
  if (!buffer->data) buffer->data = std::make_unique_for_overwrite<char[]>(buffer->size);
  while (pos < end) {
    ssize_t n =
        pread(in, buffer->data.get(), size_t(std::min<off_t>(end - pos, off_t(buffer->size))), pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int error = WriteAll(out, buffer->data.get(), size_t(n), pos)) return error;
    pos += n;
    if (reached) *reached = pos;
  }
  return 0;
}

// Copies the file's bytes; a file with fewer blocks than bytes copies only
// its data and leaves its holes as holes. `reserve`: the file is given its
// whole size on disk before its bytes are written (see ReservesSpace).
int CopyData(int in, int out, const struct stat& st, bool reserve) {
  bool try_range = !FaultActive();
  // A small file gets a buffer its size (and the read that finds its end),
  // not a cleared megabyte per file.
  constexpr off_t kPage = 4096, kLargestBuffer = 1 << 20;
  CopyBuffer buffer;
  buffer.size =
      size_t(std::clamp<off_t>((st.st_size + kPage) / kPage * kPage, kPage, kLargestBuffer));
  constexpr off_t kToEnd = std::numeric_limits<off_t>::max();
  if (int64_t(st.st_blocks) * 512 >= int64_t(st.st_size)) {
    // Nothing is lost when the space cannot be had at once: the copy then
    // takes it block by block, as without the reservation, and fails or
    // not on its own. The reservation sets the size, so a source that came
    // out shorter than it was when listed leaves the copy cut to what it
    // held.
    if (reserve) (void)fallocate(out, 0, 0, st.st_size);
    off_t reached = 0;
    if (int error = CopyRange(in, out, 0, kToEnd, &try_range, &buffer, &reached)) return error;
    return !reserve || reached >= st.st_size || ftruncate(out, reached) == 0 ? 0 : errno;
  }
  off_t pos = 0;
  for (;;) {
    off_t data = lseek(in, pos, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // no data past pos
      if (errno == EINVAL || errno == EOPNOTSUPP)
        return CopyRange(in, out, pos, kToEnd, &try_range, &buffer);
      return errno;
    }
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) return errno;
    if (int error = CopyRange(in, out, data, hole, &try_range, &buffer)) return error;
    pos = hole;
  }
  return ftruncate(out, st.st_size) == 0 ? 0 : errno;
}

}  // namespace

struct HardLinkMap::Table {
  struct Copy {
    std::string path;  // where the first link was copied to
    off_t size;
    struct timespec modified;
  };
  std::unordered_map<InodeKey, Copy, InodeHash> first_copy;
};

HardLinkMap::HardLinkMap() : table(new Table) {}
HardLinkMap::~HardLinkMap() {
  delete table;
}

namespace {

struct CopyOptions {
  bool keep_owner = false;
  bool keep_attributes = false;
  HardLinkMap::Table* links = nullptr;
  // "<copied path>: <attribute name>" lines of what the target refused.
  std::string* refused_attributes = nullptr;
  // The process's id, taken once per operation for the part files' names.
  int pid = 0;
  // The process's file mode creation mask, or -1 when it could not be read.
  int umask = -1;
  // Whether files may be written without a name and linked in when complete
  // (the process's descriptors are reachable by path for the link); cleared
  // for the rest of the operation when a link is refused.
  mutable bool unnamed_files = false;
};

// Extended attributes of the source, by descriptors where both are open,
// else by path (links and FIFOs cannot be opened to be changed).
void KeepAttributes(int in_fd, int out_fd, int src_dir, const char* name, int dst_dir,
                    const char* dst_name, const std::string& dst_path, const CopyOptions& options) {
  if (!options.keep_attributes) return;
  std::string refused;
  if (in_fd >= 0 && out_fd >= 0) {
    CopyExtendedAttributes(in_fd, out_fd, &refused);
  } else {
    const std::string from = "/proc/self/fd/" + std::to_string(src_dir) + "/" + name;
    const std::string to = "/proc/self/fd/" + std::to_string(dst_dir) + "/" + dst_name;
    CopyExtendedAttributesOfPath(from.c_str(), to.c_str(), &refused);
  }
  if (!options.refused_attributes) return;
  for (size_t start = 0, end; (end = refused.find('\n', start)) != std::string::npos;
       start = end + 1)
    options.refused_attributes->append(dst_path + ": " + refused.substr(start, end - start) + "\n");
}

// Owner and group where permitted: the group alone when the owner may not be
// given away, nothing when neither may.
void KeepOwner(int dir_fd, const char* name, int fd, const struct stat& st) {
  auto change = [&](uid_t uid, gid_t gid) {
    return fd >= 0 ? fchown(fd, uid, gid) : fchownat(dir_fd, name, uid, gid, AT_SYMLINK_NOFOLLOW);
  };
  if (change(st.st_uid, st.st_gid) != 0) change(uid_t(-1), st.st_gid);
}

// The mode a copy is given: the source's, without the set-user-ID and
// set-group-ID bits when the copy's owner or group is not the source's (a
// program must not run as someone it does not belong to).
mode_t KeptMode(int fd, const struct stat& st) {
  const mode_t mode = st.st_mode & 07777;
  if (!(mode & 06000)) return mode;
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_uid != st.st_uid || now.st_gid != st.st_gid)
    return mode & ~mode_t(06000);
  return mode;
}

std::atomic<uint32_t> part_counter{0};

// Renames within one folder, never replacing, on any file system.
int RenameInFolder(int dir_fd, const char* from, const char* to) {
  return RenameExclusiveAt(dir_fd, from, dir_fd, to);
}

// The absolute folder of a path, for the note of where part files are written.
std::string FolderOf(const std::string& path) {
  std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
  if (!path.empty() && path[0] == '/') return folder.empty() ? "/" : folder;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return std::string();
  return folder.empty() ? std::string(cwd) : std::string(cwd) + "/" + folder;
}

// What a copy learns once of each destination folder.
struct FolderState {
  bool noted = false;    // in the note of folders holding part files
  int default_acl = -1;  // whether the folder has a default access list; -1 unknown
  int reserves = -1;     // ReservesSpace's answer for the folder; -1 not asked yet
};

// Whether a large file copied into the folder is best given its whole size
// on disk first. Where blocks are taken only as the data leaves the cache
// (ext2/3/4), each written block otherwise costs a reservation of its own:
// a gigabyte copied that way took a tenth more time than with its space
// taken at once. File systems that share the source's blocks instead of
// copying (and any not measured) keep writing as they always did.
bool ReservesSpace(int dir_fd, const struct stat& st, FolderState* folder) {
  constexpr off_t kLargeFile = 1 << 20;
  if (st.st_size < kLargeFile) return false;
  if (folder->reserves < 0) {
    struct statfs fs;
    folder->reserves = fstatfs(dir_fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC ? 1 : 0;
  }
  return folder->reserves == 1;
}

// The mask from the process's status, or -1.
int ReadUmask() {
  FILE* status = fopen("/proc/self/status", "re");
  if (!status) return -1;
  char line[256];
  int mask = -1;
  while (fgets(line, sizeof line, status))
    if (strncmp(line, "Umask:", 6) == 0) {
      mask = int(strtol(line + 6, nullptr, 8) & 0777);
      break;
    }
  fclose(status);
  return mask;
}

// A regular file without a name in the folder, or -1 where the file system
// cannot make one.
int OpenUnnamed(int dir_fd, mode_t mode) {
  return openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Whether a file made in the folder with `mode` gets exactly that mode: no
// set-id bits (an owner's change clears them), nothing the mask takes away,
// and no default access list of the folder deciding instead.
bool ModeHoldsAtCreation(mode_t mode, int dir_fd, const CopyOptions& options, FolderState* folder) {
  if (options.umask < 0 || (mode & 07000) != 0 || (mode & mode_t(options.umask)) != 0) return false;
  if (folder->default_acl < 0) {
    // Unknown counts as present: the mode is then set afterwards, as always.
    const ssize_t n = fgetxattr(dir_fd, "system.posix_acl_default", nullptr, 0);
    folder->default_acl = n > 0 || (n < 0 && errno != ENODATA && errno != ENOTSUP) ? 1 : 0;
  }
  return folder->default_acl == 0;
}

// Gives a file opened by OpenUnnamed its name; EEXIST when the name is taken
// (never replaced).
int LinkUnnamed(int fd, int dir_fd, const char* name) {
  if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  // Without the right to link by descriptor, through the descriptor's path.
  if (errno != ENOENT) return errno;
  char path[48];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, dir_fd, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// `folder`: what is known of the destination folder (its note, once per
// folder before its first part file; its default access list).
int CopyFile(int src_dir, const char* name, int dst_dir, const char* dst_name,
             const std::string& dst_path, const struct stat& st, const CopyOptions& options,
             FolderState* folder, bool* created) {
  int in = openat(src_dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  // Written without a name, or where the file system cannot make such files
  // under a name of its own, and linked or renamed into place when complete,
  // never replacing: a process that dies half way leaves no truncated file
  // under the final name. A file without a name needs no clean-up and costs
  // one change of the folder instead of two.
  // An unnamed file is nobody else's to see before it is linked: it may be
  // made with its final mode at once, saving the change of mode.
  const mode_t mode = st.st_mode & 07777;
  const bool final_mode =
      options.unnamed_files && ModeHoldsAtCreation(mode, dst_dir, options, folder);
  int out = options.unnamed_files ? OpenUnnamed(dst_dir, final_mode ? mode : 0600) : -1;
  const bool unnamed = out >= 0;
  char part[64];
  if (!unnamed && !folder->noted) {
    NotePartFileFolder(FolderOf(dst_path).c_str());
    folder->noted = true;
  }
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    snprintf(part, sizeof part, "%s%d-%u", kPartFilePrefix, options.pid, part_counter.fetch_add(1));
    out = openat(dst_dir, part, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    int error = errno;
    close(in);
    return error;
  }
  int error = CopyData(in, out, st, ReservesSpace(dst_dir, st, folder));
  if (error == 0 && options.keep_owner) KeepOwner(-1, nullptr, out, st);
  // Before the mode, which may forbid the owner to change them.
  if (error == 0) KeepAttributes(in, out, -1, nullptr, -1, nullptr, dst_path, options);
  // After the owner: a change of owner clears the set-id bits.
  if (error == 0 && !(unnamed && final_mode) && fchmod(out, KeptMode(out, st)) != 0) error = errno;
  if (error == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  close(in);
  if (unnamed) {
    // Never linked, the file goes with its descriptor.
    int link_error = 0;
    if (error == 0) error = link_error = LinkUnnamed(out, dst_dir, dst_name);
    const bool linked = error == 0;
    if (close(out) != 0 && error == 0) error = errno;
    if (error != 0) {
      if (linked) unlinkat(dst_dir, dst_name, 0);
      // A file system that makes such files but cannot link them (no hard
      // links): this file and the rest go through part files.
      if (link_error != 0 && link_error != EEXIST && link_error != ENOSPC && link_error != EDQUOT) {
        options.unnamed_files = false;
        return CopyFile(src_dir, name, dst_dir, dst_name, dst_path, st, options, folder, created);
      }
      return error;
    }
    *created = true;
    return 0;
  }
  if (close(out) != 0 && error == 0) error = errno;
  if (error == 0) error = RenameInFolder(dst_dir, part, dst_name);
  if (error != 0) {
    unlinkat(dst_dir, part, 0);
    return error;
  }
  *created = true;
  return 0;
}

int CopyNode(int src_dir, const char* name, int dst_dir, const char* dst_name,
             const std::string& dst_path, const CopyOptions& options, FolderState* folder,
             bool* created);

int CopyFolder(int src_dir, const char* name, int dst_dir, const char* dst_name,
               const std::string& dst_path, const struct stat& st, const CopyOptions& options,
               bool* created) {
  if (mkdirat(dst_dir, dst_name, 0700) != 0) return errno;
  *created = true;
  int out = openat(dst_dir, dst_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) return errno;
  int in = openat(src_dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = in < 0 ? nullptr : fdopendir(in);
  if (!dir) {
    int error = errno;
    if (in >= 0) close(in);
    close(out);
    return error;
  }
  int error = 0;
  FolderState state;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    bool child_created = false;
    error = CopyNode(dirfd(dir), e->d_name, out, e->d_name, dst_path + "/" + e->d_name, options,
                     &state, &child_created);
    if (error) break;
  }
  if (error == 0 && options.keep_owner) KeepOwner(-1, nullptr, out, st);
  // After the entries: a default access list set earlier would pass on to
  // entries that have none at the source.
  if (error == 0) KeepAttributes(dirfd(dir), out, -1, nullptr, -1, nullptr, dst_path, options);
  closedir(dir);
  if (error == 0 && fchmod(out, KeptMode(out, st)) != 0) error = errno;
  if (error == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  close(out);
  return error;
}

int CopyNode(int src_dir, const char* name, int dst_dir, const char* dst_name,
             const std::string& dst_path, const CopyOptions& options, FolderState* folder,
             bool* created) {
  struct stat st;
  if (fstatat(src_dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode))
    return CopyFolder(src_dir, name, dst_dir, dst_name, dst_path, st, options, created);
  // Looked up also at one link left: the others may have gone with an
  // earlier source of the same move.
  if (options.links && !options.links->first_copy.empty()) {
    auto found = options.links->first_copy.find({st.st_dev, st.st_ino});
    if (found != options.links->first_copy.end() && found->second.size == st.st_size &&
        found->second.modified.tv_sec == st.st_mtim.tv_sec &&
        found->second.modified.tv_nsec == st.st_mtim.tv_nsec &&
        linkat(AT_FDCWD, found->second.path.c_str(), dst_dir, dst_name, 0) == 0) {
      *created = true;
      return 0;
    }
  }
  const bool linked = options.links && st.st_nlink > 1;
  if (S_ISREG(st.st_mode)) {
    if (int error =
            CopyFile(src_dir, name, dst_dir, dst_name, dst_path, st, options, folder, created))
      return error;
  } else if (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) {
      std::string target(size_t(st.st_size) + 1, '\0');
      ssize_t n = readlinkat(src_dir, name, target.data(), target.size());
      if (n < 0) return errno;
      target.resize(size_t(n));
      if (symlinkat(target.c_str(), dst_dir, dst_name) != 0) return errno;
    } else if (mkfifoat(dst_dir, dst_name, 0600) != 0) {
      return errno;
    }
    *created = true;
    if (options.keep_owner) KeepOwner(dst_dir, dst_name, -1, st);
    KeepAttributes(-1, -1, src_dir, name, dst_dir, dst_name, dst_path, options);
    if (S_ISFIFO(st.st_mode) && fchmodat(dst_dir, dst_name, st.st_mode & 07777, 0) != 0)
      return errno;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(dst_dir, dst_name, times, AT_SYMLINK_NOFOLLOW);
  } else {
    return ENOTSUP;  // devices and sockets are not copied
  }
  if (linked)
    options.links->first_copy.emplace(InodeKey{st.st_dev, st.st_ino},
                                      HardLinkMap::Table::Copy{dst_path, st.st_size, st.st_mtim});
  return 0;
}

// The folder that holds `path` (opened) and the last component of `path`.
int OpenParent(const char* path, std::string* leaf) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  *leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

int CopyTreeWith(const char* from, const char* to, const CopyOptions& given) {
  CopyOptions options = given;
  options.pid = int(getpid());
  options.unnamed_files = access("/proc/self/fd", X_OK) == 0;
  if (options.unnamed_files) options.umask = ReadUmask();
  std::string from_leaf, to_leaf;
  int src_dir = OpenParent(from, &from_leaf);
  if (src_dir < 0) return -src_dir;
  int dst_dir = OpenParent(to, &to_leaf);
  if (dst_dir < 0) {
    close(src_dir);
    return -dst_dir;
  }
  bool created = false;
  FolderState state;
  int error =
      CopyNode(src_dir, from_leaf.c_str(), dst_dir, to_leaf.c_str(), to, options, &state, &created);
  close(src_dir);
  close(dst_dir);
  if (error && created) RemoveTree(to);
  return error;
}

// 0 when the entry and everything in it can be removed: no entry is
// immutable or append-only and every folder involved may be written.
int CheckRemovableAt(int dir_fd, const char* name) {
  struct statx st;
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &st) != 0) return errno;
  const bool is_folder = S_ISDIR(st.stx_mode);
  if (!is_folder && !S_ISREG(st.stx_mode)) return 0;
  // Where the file system reports these two flags with the status, a file
  // needs no opening of its own (a move checks every file it copied).
  constexpr uint64_t kFixed = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  const bool flags_reported = (st.stx_attributes_mask & kFixed) == kFixed;
  if (flags_reported && (st.stx_attributes & kFixed)) return EPERM;
  if (flags_reported && !is_folder) return 0;
  int fd = openat(dir_fd, name,
                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (is_folder ? O_DIRECTORY : 0));
  if (fd < 0) return is_folder ? errno : 0;
  int flags = 0;
  int error = 0;
  if (!flags_reported && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)))
    error = EPERM;
  if (error == 0 && is_folder) {
    if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) error = errno;
    DIR* dir = error ? nullptr : fdopendir(fd);
    if (dir) {
      fd = -1;
      while (struct dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if ((error = CheckRemovableAt(dirfd(dir), e->d_name)) != 0) break;
      }
      closedir(dir);
    } else if (error == 0) {
      error = errno;
    }
  }
  if (fd >= 0) close(fd);
  return error;
}

int CheckRemovable(const char* path) {
  std::string leaf;
  int parent = OpenParent(path, &leaf);
  if (parent < 0) return -parent;
  int error = 0;
  int flags = 0;
  if (faccessat(parent, ".", W_OK | X_OK, AT_EACCESS) != 0)
    error = errno;
  else if (ioctl(parent, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)))
    error = EPERM;
  if (error == 0) error = CheckRemovableAt(parent, leaf.c_str());
  close(parent);
  return error;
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

int CopyTree(const char* from, const char* to, std::string* refused_attributes) {
  CopyOptions options;
  options.keep_attributes = true;
  options.refused_attributes = refused_attributes;
  return CopyTreeWith(from, to, options);
}

int MoveTree(const char* from, const char* to, bool* source_kept, HardLinkMap* links,
             std::string* refused_attributes) {
  if (source_kept) *source_kept = false;
  if (RenameNoReplace(from, to)) return 0;
  int error = errno;
  if (error != EXDEV) return error;
  HardLinkMap own;
  CopyOptions options;
  options.keep_owner = true;
  options.keep_attributes = true;
  options.refused_attributes = refused_attributes;
  options.links = (links ? links : &own)->table;
  error = CopyTreeWith(from, to, options);
  if (error) return error;
  // Checked before anything is removed, so a source that cannot go stays
  // whole beside its complete copy rather than half removed.
  if ((error = CheckRemovable(from)) != 0) {
    if (source_kept) *source_kept = true;
    return error;
  }
  return RemoveTree(from);
}

int RemoveTree(const char* path) {
  return RemoveAt(AT_FDCWD, path);
}

namespace {

// Names in a folder, "." and ".." left out; an errno value on failure.
int NamesIn(int dir_fd, std::vector<std::string>* names) {
  int fd = dup(dir_fd);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int error = errno;
    close(fd);
    return error;
  }
  rewinddir(dir);
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names->emplace_back(e->d_name);
  }
  closedir(dir);
  return 0;
}

// What an entry is now; errno on failure.
int Describe(int dir_fd, const char* name, const std::string& rel, CopiedEntry* entry,
             uint64_t* device) {
  struct statx st;
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return errno;
  auto ns = [](const struct statx_timestamp& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  entry->path = rel;
  entry->inode = st.stx_ino;
  entry->size = int64_t(st.stx_size);
  entry->modified_ns = ns(st.stx_mtime);
  entry->changed_ns = ns(st.stx_ctime);
  entry->born_ns = (st.stx_mask & STATX_BTIME) ? ns(st.stx_btime) : 0;
  entry->folder = S_ISDIR(st.stx_mode);
  *device = makedev(st.stx_dev_major, st.stx_dev_minor);
  return 0;
}

int ListAt(int dir_fd, const char* name, const std::string& rel, std::vector<CopiedEntry>* out) {
  CopiedEntry entry;
  uint64_t device;
  if (int error = Describe(dir_fd, name, rel, &entry, &device)) return error;
  out->push_back(entry);
  if (!entry.folder) return 0;
  int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  std::vector<std::string> names;
  int error = NamesIn(fd, &names);
  for (size_t i = 0; error == 0 && i < names.size(); ++i)
    error = ListAt(fd, names[i].c_str(), rel.empty() ? names[i] : rel + "/" + names[i], out);
  close(fd);
  return error;
}

const CopiedEntry* FindMade(const std::vector<CopiedEntry>& made, const std::string& rel) {
  auto it = std::lower_bound(made.begin(), made.end(), rel,
                             [](const CopiedEntry& e, const std::string& p) { return e.path < p; });
  return it != made.end() && it->path == rel ? &*it : nullptr;
}

// 1 when the entry was removed, 0 when (part of) it stays, or -errno.
int RemoveUnchangedAt(int dir_fd, const char* name, const std::string& rel, uint64_t device,
                      const std::vector<CopiedEntry>& made, std::vector<std::string>* kept) {
  CopiedEntry now;
  uint64_t now_device;
  if (int error = Describe(dir_fd, name, rel, &now, &now_device))
    return error == ENOENT ? 1 : -error;
  const CopiedEntry* was = FindMade(made, rel);
  const bool folder = now.folder;
  if (!was || was->folder != folder || now_device != device || now.inode != was->inode ||
      (now.born_ns != 0 && was->born_ns != 0 && now.born_ns != was->born_ns) ||
      (!folder && (now.size != was->size || now.modified_ns != was->modified_ns ||
                   now.changed_ns != was->changed_ns))) {
    kept->push_back(rel);
    return 0;
  }
  if (!folder) return unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT ? 1 : -errno;
  int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  std::vector<std::string> names;
  int result = -NamesIn(fd, &names);
  bool all_gone = true;
  for (size_t i = 0; result == 0 && i < names.size(); ++i) {
    int r = RemoveUnchangedAt(fd, names[i].c_str(), rel.empty() ? names[i] : rel + "/" + names[i],
                              device, made, kept);
    if (r < 0) result = r;
    if (r == 0) all_gone = false;
  }
  close(fd);
  if (result < 0) return result;
  if (!all_gone) return 0;
  return unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 1 : -errno;
}

}  // namespace

int ListCopiedTree(const char* root, uint64_t* device, std::vector<CopiedEntry>* out) {
  out->clear();
  CopiedEntry top;
  if (int error = Describe(AT_FDCWD, root, "", &top, device)) return error;
  int error = ListAt(AT_FDCWD, root, "", out);
  std::sort(out->begin(), out->end(),
            [](const CopiedEntry& a, const CopiedEntry& b) { return a.path < b.path; });
  return error;
}

int RemoveUnchangedCopy(const char* root, uint64_t device, const std::vector<CopiedEntry>& made,
                        std::vector<std::string>* kept) {
  int r = RemoveUnchangedAt(AT_FDCWD, root, "", device, made, kept);
  std::sort(kept->begin(), kept->end());
  return r < 0 ? -r : 0;
}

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
