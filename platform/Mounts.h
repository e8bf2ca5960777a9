#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The mount table, free space and block-device properties.
namespace platform {

struct MountEntry {
  uint32_t major = 0, minor = 0;  // device of the file system
  std::string root;               // the folder of the file system mounted here ("/" usually)
  std::string mount_point;        // where it is mounted, unescaped
  std::string fs_type;            // "ext4", "nfs4", "fuse.sshfs", …
  std::string source;             // "/dev/sda1", "server:/export", …
  bool read_only = false;
};

// Reads the mount table (/proc/self/mountinfo, or the file set below) in
// mount order; 0 or -errno.
int ReadMountTable(std::vector<MountEntry>* out);
// Makes ReadMountTable read another file in mountinfo form, so that tests
// can give the drive readers a table of their own; empty = the system's.
void SetMountTablePath(const std::string& path);
// Parses the text of a mountinfo file (for tests and for ReadMountTable).
void ParseMountInfo(const std::string& text, std::vector<MountEntry>* out);

// Kernel and service file systems that hold no user files (proc, sysfs, tmpfs, …).
bool IsPseudoFileSystem(const std::string& fs_type);
// File systems whose files live on another machine (nfs, cifs, sshfs, …).
bool IsNetworkFileSystem(const std::string& fs_type);

struct SpaceInfo {
  uint64_t total = 0;      // bytes
  uint64_t free = 0;       // bytes free, the reserved blocks included
  uint64_t available = 0;  // bytes free to an unprivileged user
};
// statvfs of a path; 0 or -errno.
int GetSpace(const char* path, SpaceInfo* out);

struct BlockDeviceInfo {
  bool removable = false;   // the medium can be taken out (cards, sticks, discs)
  bool hotplug = false;     // the device sits on a bus that comes and goes (USB, FireWire, MMC)
  bool rotational = false;  // the device reports a seek penalty
  bool read_only = false;
  bool optical = false;   // CD, DVD, Blu-ray drive
  bool ram = false;       // RAM disk (ram, zram, brd)
  bool discard = false;   // the device accepts discard (TRIM)
  std::string disk_name;  // "sda" for "sda1"
};
// Properties of the block device major:minor from sysfs; 0, or -ENOENT when the
// device has no sysfs entry (a virtual file system).
int GetBlockDeviceInfo(uint32_t major, uint32_t minor, BlockDeviceInfo* out);

// The label of the file system on a device path ("/dev/sdb1") from
// /dev/disk/by-label; empty when it has none.
std::string FileSystemLabel(const std::string& device);

// True when the path names a folder (links followed).
bool IsFolder(const char* path);

// Descriptor that becomes readable with POLLPRI when the mount table changes;
// the caller closes it. -errno on failure.
int OpenMountTableMonitor();

}  // namespace platform
