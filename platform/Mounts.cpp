/*
 * Reads the mount table and tells what stands behind a mount: its kind of file system, its space,
 * its block device's properties and its label. ReadMountTable loads the text and ParseMountInfo
 * turns it into entries, whose device numbers, type, source and mount point are the inputs the
 * other functions take. Device properties come from sysfs and labels from the links under
 * /dev/disk. The only shared state is the path of the table to read, kept under a lock.
 */
#include "platform/Mounts.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// Mount table fields escape blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The first digit stops at 3 so that the value fits a byte: "\040" is 0*64 + 4*8 + 0 = 32, a
    // blank. Anything else after a backslash is copied unchanged.
    if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] >= '0' && s[i + 1] <= '3' &&
        s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      r += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Takes at most 255 bytes in one read, enough for sysfs attributes of one short value, and cuts
// the newline they end with.
bool ReadSmallFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[256];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n < 0) return false;
  out->assign(buf, size_t(n));
  while (!out->empty() && (out->back() == '\n' || out->back() == ' ')) out->pop_back();
  return true;
}

// A missing, unreadable or empty attribute counts as not set.
bool ReadFlag(const std::string& path) {
  std::string v;
  return ReadSmallFile(path, &v) && !v.empty() && v != "0";
}

}  // namespace

// From "25 1 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw" comes device 8:2, mount point "/home",
// type "ext4" and source "/dev/sda2". Lines that do not fit are skipped, and entries are added to
// what `out` already holds.
void ParseMountInfo(const std::string& text, std::vector<MountEntry>* out) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string id, parent, devno, root, point, options, field;
    if (!(ls >> id >> parent >> devno >> root >> point >> options)) continue;
    // Optional fields run up to a lone "-".
    bool separator = false;
    while (ls >> field) {
      if (field == "-") {
        separator = true;
        break;
      }
    }
    if (!separator) continue;
    std::string type, source;
    if (!(ls >> type)) continue;
    // May be missing; the source then stays empty and the entry is kept.
    ls >> source;
    MountEntry e;
    unsigned maj = 0, min = 0;
    if (sscanf(devno.c_str(), "%u:%u", &maj, &min) != 2) continue;
    e.major = maj;
    e.minor = min;
    // Unescaped only after the line was split, since a blank inside a path would otherwise end the
    // field early.
    e.root = Unescape(root);
    e.mount_point = Unescape(point);
    e.fs_type = type;
    e.source = Unescape(source);
    // Looks for "ro" as the first of the mount's own options, so "rw,errors=remount-ro" does not
    // count. The file system's options after the source are not consulted.
    e.read_only = options == "ro" || options.rfind("ro,", 0) == 0;
    out->push_back(std::move(e));
  }
}

namespace {

constexpr const char* kSystemMountTable = "/proc/self/mountinfo";

std::mutex& MountTableLock() {
  static std::mutex lock;
  return lock;
}

std::string& MountTablePath() {
  static std::string path;
  return path;
}

}  // namespace

void SetMountTablePath(const std::string& path) {
  std::lock_guard<std::mutex> hold(MountTableLock());
  MountTablePath() = path;
}

int ReadMountTable(std::vector<MountEntry>* out) {
  std::string path;
  {
    std::lock_guard<std::mutex> hold(MountTableLock());
    // Copied under the lock, so the file itself is read without holding it.
    path = MountTablePath().empty() ? kSystemMountTable : MountTablePath();
  }
  std::ifstream in(path);
  // A stream need not set errno, so a failure without one is still reported as an error, not as 0.
  if (!in) return errno ? -errno : -ENOENT;
  std::stringstream ss;
  ss << in.rdbuf();
  // Cleared only once the file is open: on failure the caller keeps its earlier entries.
  out->clear();
  ParseMountInfo(ss.str(), out);
  return 0;
}

// Compares the whole type name, so a FUSE file system is matched with its subtype, as in
// "fuse.portal".
bool IsPseudoFileSystem(const std::string& t) {
  static const char* const kPseudo[] = {
      "proc",        "sysfs",    "devtmpfs",        "devpts",      "tmpfs",         "ramfs",
      "cgroup",      "cgroup2",  "securityfs",      "debugfs",     "tracefs",       "configfs",
      "fusectl",     "mqueue",   "hugetlbfs",       "pstore",      "bpf",           "autofs",
      "binfmt_misc", "efivarfs", "rpc_pipefs",      "nfsd",        "selinuxfs",     "nsfs",
      "squashfs",    "rootfs",   "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs",    "none",
      "sockfs",      "pipefs",   "anon_inodefs",    "dax",         "fuse.snapfuse", "devfs",
      "usbfs",       "xenfs"};
  for (const char* p : kPseudo)
    if (t == p) return true;
  return false;
}

bool IsNetworkFileSystem(const std::string& t) {
  static const char* const kNetwork[] = {
      "nfs",         "nfs4",        "cifs",           "smb3",      "smbfs",          "sshfs",
      "fuse.sshfs",  "afs",         "ceph",           "glusterfs", "fuse.glusterfs", "davfs",
      "fuse.davfs2", "fuse.rclone", "ncpfs",          "9p",        "lustre",         "gfs2",
      "ocfs2",       "fuse.s3fs",   "fuse.curlftpfs", "coda"};
  for (const char* p : kNetwork)
    if (t == p) return true;
  return false;
}

int GetSpace(const char* path, SpaceInfo* out) {
  struct statvfs s;
  if (statvfs(path, &s) != 0) return -errno;
  // Block counts are in fragments; the block size stands in when no fragment size is given.
  // Widening before the multiplication keeps large volumes from overflowing where the count type
  // is 32 bits.
  uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
  out->total = uint64_t(s.f_blocks) * unit;
  out->free = uint64_t(s.f_bfree) * unit;
  out->available = uint64_t(s.f_bavail) * unit;
  return 0;
}

int GetBlockDeviceInfo(uint32_t major, uint32_t minor, BlockDeviceInfo* out) {
  *out = BlockDeviceInfo{};
  char link[64];
  snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major, minor);
  char real[PATH_MAX];
  // Follows the link to the device's real folder, whose path also shows the parent disk and the
  // bus used below.
  if (!realpath(link, real)) return -ENOENT;
  std::string dev(real);
  // A partition's properties are those of the disk that holds it.
  std::string disk = dev;
  // For ".../block/sda/sda1" the "partition" file exists, so the disk is ".../block/sda" and its
  // name "sda".
  if (access((dev + "/partition").c_str(), F_OK) == 0) disk = dev.substr(0, dev.rfind('/'));
  out->disk_name = disk.substr(disk.rfind('/') + 1);
  out->removable = ReadFlag(disk + "/removable");
  out->rotational = ReadFlag(disk + "/queue/rotational");
  // Either one is enough: a partition can be read-only on a writable disk.
  out->read_only = ReadFlag(dev + "/ro") || ReadFlag(disk + "/ro");
  std::string discard;
  out->discard = ReadSmallFile(disk + "/queue/discard_max_bytes", &discard) && discard != "0";
  const std::string& n = out->disk_name;
  out->optical = major == 11 || n.rfind("sr", 0) == 0;
  out->ram = major == 1 || n.rfind("ram", 0) == 0 || n.rfind("zram", 0) == 0;
  // The bus is read from the resolved path, where each parent of the device appears as a folder.
  out->hotplug = dev.find("/usb") != std::string::npos || dev.find("/mmc") != std::string::npos ||
                 dev.find("/firewire") != std::string::npos ||
                 dev.find("/ieee1394") != std::string::npos;
  return 0;
}

std::string FileSystemLabel(const std::string& device) {
  char real_dev[PATH_MAX];
  // Both sides are resolved before they are compared, so a device given through another link still
  // finds its label.
  if (device.empty() || device[0] != '/' || !realpath(device.c_str(), real_dev)) return {};
  DIR* d = opendir("/dev/disk/by-label");
  if (!d) return {};
  std::string label;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string p = std::string("/dev/disk/by-label/") + e->d_name;
    char real[PATH_MAX];
    if (realpath(p.c_str(), real) && strcmp(real, real_dev) == 0) {
      // udev escapes blanks and other bytes as \xNN.
      std::string raw = e->d_name;
      for (size_t i = 0; i < raw.size(); ++i) {
        // In "\x20" the two digits are read as hexadecimal, giving 32, a blank; three further
        // characters are then skipped.
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
          label += char(strtol(raw.substr(i + 2, 2).c_str(), nullptr, 16));
          i += 3;
        } else {
          label += raw[i];
        }
      }
      break;
    }
  }
  closedir(d);
  return label;
}

bool IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Watches the system's table even when SetMountTablePath has named another file to read.
int OpenMountTableMonitor() {
  int fd = open(kSystemMountTable, O_RDONLY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

}  // namespace platform
