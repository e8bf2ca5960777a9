/*
 * Lists mounted file systems as drives, network shares or volumes, and reads the space of the
 * local ones. DriveMounts picks one mount per device from the mount table, and the three listing
 * functions build their entries from its result. Local drives get their name and kind from
 * FillDriveEntry and then their figures from SetSpace, which UpdateDriveSpace calls again later.
 */
#include "filemanager/operations/Drives.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Mounts.h"

namespace {

using DeviceKey = std::pair<uint32_t, uint32_t>;

// The mounts that are drives, one per file system: the first whole mount of a
// device wins over later bind mounts of parts of it.
std::vector<platform::MountEntry> DriveMounts(bool network) {
  std::vector<platform::MountEntry> table, out;
  if (platform::ReadMountTable(&table) != 0) return out;
  std::set<DeviceKey> seen;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& m : table) {
      // The first pass keeps the mounts whose root is "/", the second the rest. Since `seen` holds
      // one key per device, a bind mount of a subfolder is listed only when its file system is not
      // mounted whole.
      if ((pass == 0) != (m.root == "/")) continue;
      if (platform::IsPseudoFileSystem(m.fs_type)) continue;
      if (platform::IsNetworkFileSystem(m.fs_type) != network) continue;
      if (!seen.insert({m.major, m.minor}).second) continue;
      // Single files mounted over others (container set-ups) are no drives.
      if (!network && !platform::IsFolder(m.mount_point.c_str())) continue;
      out.push_back(m);
    }
  }
  return out;
}

std::string LeafName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetSpace(FileEntry* e, const char* path) {
  platform::SpaceInfo s;
  // On failure the entry keeps the figures it had, so a failed refresh leaves the old ones in
  // place.
  if (platform::GetSpace(path, &s) != 0) return;
  e->size = s.total;
  // Free space is what the user can still write: the blocks kept for the
  // system are counted as used.
  e->size_on_disk = s.available;
}

}  // namespace

bool FillDriveEntry(FileEntry* e, const platform::MountEntry& m,
                    const platform::BlockDeviceInfo* block, const char* label) {
  std::string display;
  if (label && *label)
    display = label;
  else if (m.mount_point == "/")
    display = "File System";
  else
    display = LeafName(m.mount_point);
  if (!e->SetDisplayNameAndPath(display.c_str(), m.mount_point.c_str())) return false;
  const char* type = "Local Disk";
  uint32_t flags = kEntryDrive | kEntryFixedDrive;
  // The order decides for devices with several properties: an optical drive that is also removable
  // becomes a CD drive. Without block information the entry stays a fixed disk.
  if (block && block->optical) {
    flags = kEntryDrive | kEntryCdRom;
    type = "CD Drive";
  } else if (block && block->ram) {
    flags = kEntryDrive | kEntryRamDisk;
    type = "RAM Disk";
  } else if (block && (block->removable || block->hotplug)) {
    flags = kEntryDrive | kEntryRemovableDrive;
    type = "Removable Disk";
  }
  e->flags = flags;
  e->SetTypeText(type);
  return true;
}

void ReadDrives(FileEntryArray* entries) {
  for (const auto& m : DriveMounts(false)) {
    platform::BlockDeviceInfo block;
    bool has_block = platform::GetBlockDeviceInfo(m.major, m.minor, &block) == 0;
    std::string label = platform::FileSystemLabel(m.source);
    FileEntry* e = entries->AppendEntry();
    if (!FillDriveEntry(e, m, has_block ? &block : nullptr, label.c_str())) {
      // A mount point too long for the entry is left out rather than cut.
      entries->SetCount(entries->CountItems() - 1);
      continue;
    }
    SetSpace(e, m.mount_point.c_str());
  }
}

void UpdateDriveSpace(FileEntryArray* entries) {
  for (int32_t i = 0; i < entries->CountItems(); ++i) {
    FileEntry* e = &entries->Items()[i];
    if (!(e->flags & kEntryDrive) || (e->flags & kEntryNetworkDrive)) continue;
    SetSpace(e, e->PathAfterName());
  }
}

void EnumerateNetwork(FileEntryArray* entries, const std::atomic<bool>* cancel) {
  if (cancel && cancel->load()) return;
  for (const auto& m : DriveMounts(true)) {
    if (cancel && cancel->load()) return;
    FileEntry* e = entries->AppendEntry();
    if (!e->SetDisplayNameAndPath(m.source.c_str(), m.mount_point.c_str())) {
      entries->SetCount(entries->CountItems() - 1);
      continue;
    }
    e->SetTypeText("Network share point");
    e->flags = kEntryDrive | kEntryNetworkDrive;
    e->size = e->size_on_disk = kSizeNotApplicable;
  }
}

bool EnumerateVolumes(TObjectArray<VolumeInfo>* volumes) {
  for (const auto& m : DriveMounts(false)) {
    platform::BlockDeviceInfo block;
    // Mounts without block device information are left out here, while ReadDrives lists them as
    // fixed disks.
    if (platform::GetBlockDeviceInfo(m.major, m.minor, &block) != 0) continue;
    VolumeInfo v;
    v.volume_name = m.source.c_str();
    v.mount_path = m.mount_point.c_str();
    int32_t f = kVolumeReadable | kVolumeMounted;
    // Either the mount or the device can forbid writing, so both must allow it.
    if (!m.read_only && !block.read_only) f |= kVolumeWriteable;
    if (block.removable) f |= kVolumeRemovable;
    if (block.hotplug) f |= kVolumeHotPlug;
    // Seek penalty, or no discard (TRIM): judged as a spinning disk.
    if (block.rotational || !block.discard) f |= kVolumeRotational;
    v.flags = f;
    volumes->Append(v);
  }
  // The array is appended to and not cleared, so volumes it held before the call count too.
  return volumes->CountItems() > 0;
}
