#pragma once

#include <atomic>
#include <cstdint>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileEntryArray.h"
#include "framework/support/PString.h"
#include "framework/support/TObjectArray.h"

namespace platform {
struct MountEntry;
struct BlockDeviceInfo;
}  // namespace platform

// Drives are the mounted local file systems (pseudo file systems such as proc
// or tmpfs are none); network shares are the mounted network file systems.
// A drive entry's name holds its display name, a NUL and its mount point.

// Volume flags.
enum : int32_t {
  kVolumeReadable = 0x01,
  kVolumeWriteable = 0x02,
  kVolumeEraseable = 0x04,
  kVolumeRemovable = 0x08,
  kVolumeHotPlug = 0x10,
  kVolumeRotational = 0x20,
  kVolumeMounted = 0x80,
};

struct VolumeInfo {
  PString volume_name;  // the device ("/dev/sda1")
  PString mount_path;   // where it is mounted
  int32_t flags = 0;
};

// Appends one entry per drive: flags by kind (removable, fixed, CD-ROM, RAM
// disk), size = capacity and size on disk = free space in bytes.
void ReadDrives(FileEntryArray* entries);
// Refreshes capacity and free space of the drive entries; network entries
// are left alone (a server that does not answer would hold the caller).
void UpdateDriveSpace(FileEntryArray* entries);
// Appends one entry per mounted network file system ("Network share point");
// stops when the cancel flag is set, keeping what was added.
void EnumerateNetwork(FileEntryArray* entries, const std::atomic<bool>* cancel = nullptr);
// The mounted block-device volumes with their properties; true when any.
bool EnumerateVolumes(TObjectArray<VolumeInfo>* volumes);

// One drive entry from a mount; `block` may be null (no block device). False
// when the entry cannot hold the mount point whole.
bool FillDriveEntry(FileEntry* entry, const platform::MountEntry& mount,
                    const platform::BlockDeviceInfo* block, const char* label);
