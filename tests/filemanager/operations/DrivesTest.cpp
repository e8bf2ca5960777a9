#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TempTree.h"
#include "filemanager/operations/Drives.h"
#include "platform/Mounts.h"

namespace {

// What a tool prints, started with an argument vector.
std::string ToolOutput(const std::vector<std::string>& argv) {
  TempTree t("drv");
  return t.Run(argv);
}

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(ReadDrives, AgreeWithFindmntAndDf) {
  FileEntryArray drives;
  ReadDrives(&drives);
  ASSERT_GT(drives.CountItems(), 0);
  std::set<std::string> points;
  for (int i = 0; i < drives.CountItems(); ++i) {
    const FileEntry& e = drives[i];
    std::string path = e.PathAfterName();
    points.insert(path);
    EXPECT_TRUE(e.flags & kEntryDrive) << path;
    EXPECT_GT(strlen(e.name), 0u);
    // findmnt knows it as a mount point of a real file system.
    std::string type =
        FirstLine(ToolOutput({"findmnt", "-n", "-o", "FSTYPE", "--mountpoint", path}));
    EXPECT_FALSE(type.empty()) << path;
    EXPECT_FALSE(platform::IsPseudoFileSystem(type.substr(0, type.find('\n')))) << path;
    // df agrees on the size and on the space available to us: the free
    // space a drive shows leaves out the blocks kept for the system. The
    // disk is shared with whatever else runs, so the free space is checked
    // against df before and after a fresh read.
    auto df = [&](uint64_t* size, uint64_t* avail) {
      std::istringstream in(
          TempTree::LastLine(ToolOutput({"df", "-B1", "--output=size,avail", path})));
      in >> *size >> *avail;
    };
    uint64_t size0, avail0, size1, avail1;
    df(&size0, &avail0);
    FileEntryArray again;
    again.InsertEntry(e);
    UpdateDriveSpace(&again);
    df(&size1, &avail1);
    EXPECT_EQ(e.size, size0) << path;
    const uint64_t free = again[0].size_on_disk;
    const uint64_t slack = 64ull << 20;
    EXPECT_GE(free + slack, std::min(avail0, avail1)) << path;
    EXPECT_LE(free, std::max(avail0, avail1) + slack) << path;
  }
  EXPECT_EQ(points.count("/"), 1u);
  // Every real local file system that findmnt lists as a folder mount is a
  // drive, at this mount point or at another of the same device.
  std::istringstream all(ToolOutput({"findmnt", "-rn", "-o", "TARGET,FSTYPE,MAJ:MIN"}));
  std::string target, type, devno;
  std::set<std::string> devices_listed;
  for (const auto& p : points) {
    std::istringstream dev(ToolOutput({"findmnt", "-n", "-o", "MAJ:MIN", "--mountpoint", p}));
    std::string d;
    while (dev >> d) devices_listed.insert(d);
  }
  while (all >> target >> type >> devno) {
    if (platform::IsPseudoFileSystem(type) || platform::IsNetworkFileSystem(type)) continue;
    if (!platform::IsFolder(target.c_str())) continue;
    EXPECT_TRUE(devices_listed.count(devno)) << target << " " << type;
  }
}

TEST(UpdateDriveSpace, RefreshesInPlace) {
  FileEntryArray drives;
  ReadDrives(&drives);
  ASSERT_GT(drives.CountItems(), 0);
  uint64_t size = drives[0].size;
  drives[0].size = drives[0].size_on_disk = 0;
  UpdateDriveSpace(&drives);
  EXPECT_EQ(drives[0].size, size);
  EXPECT_GT(drives[0].size_on_disk, 0u);
}

TEST(FillDriveEntry, KindsAndLongNames) {
  platform::MountEntry m;
  m.mount_point = "/media/stick";
  struct Case {
    bool removable, hotplug, optical, ram;
    uint32_t flags;
    const char* type;
  };
  const Case cases[] = {
      {false, false, false, false, 0x5000, "Local Disk"},
      {true, false, false, false, 0x3000, "Removable Disk"},
      {false, true, false, false, 0x3000, "Removable Disk"},
      {true, false, true, false, 0x11000, "CD Drive"},
      {false, false, false, true, 0x21000, "RAM Disk"},
  };
  for (const auto& c : cases) {
    platform::BlockDeviceInfo b;
    b.removable = c.removable;
    b.hotplug = c.hotplug;
    b.optical = c.optical;
    b.ram = c.ram;
    FileEntry e;
    e = FileEntry{};
    ASSERT_TRUE(FillDriveEntry(&e, m, &b, "USB"));
    EXPECT_EQ(e.flags, c.flags);
    EXPECT_STREQ(e.type_text, c.type);
    EXPECT_STREQ(e.name, "USB");
    EXPECT_STREQ(e.PathAfterName(), "/media/stick");
  }
  FileEntry e;
  e = FileEntry{};
  ASSERT_TRUE(FillDriveEntry(&e, m, nullptr, ""));
  EXPECT_STREQ(e.name, "stick");
  EXPECT_EQ(e.flags, 0x5000u);

  // A long label gives way so that the mount point stays whole.
  m.mount_point = "/media/" + std::string(200, 'm');
  std::string label(120, 'L');
  ASSERT_TRUE(FillDriveEntry(&e, m, nullptr, label.c_str()));
  EXPECT_EQ(std::string(e.PathAfterName()), m.mount_point);
  EXPECT_EQ(strlen(e.name), 260u - 2 - m.mount_point.size());
  m.mount_point = "/" + std::string(300, 'x');
  EXPECT_FALSE(FillDriveEntry(&e, m, nullptr, "x"));
}

TEST(EnumerateNetwork, MatchesTheMountedNetworkFileSystems) {
  FileEntryArray shares;
  EnumerateNetwork(&shares);
  std::istringstream all(ToolOutput({"findmnt", "-rn", "-o", "TARGET,FSTYPE"}));
  std::string target, type;
  int expected = 0;
  std::set<std::string> seen;
  while (all >> target >> type)
    if (platform::IsNetworkFileSystem(type)) ++expected;
  EXPECT_LE(shares.CountItems(), expected);
  for (int i = 0; i < shares.CountItems(); ++i) {
    EXPECT_EQ(shares[i].flags, 0x9000u);
    EXPECT_STREQ(shares[i].type_text, "Network share point");
    EXPECT_EQ(shares[i].size, kSizeNotApplicable);
  }
  std::atomic<bool> cancel{true};
  FileEntryArray none;
  EnumerateNetwork(&none, &cancel);
  EXPECT_EQ(none.CountItems(), 0);
}

TEST(EnumerateVolumes, BlockDevicesWithMountPoints) {
  TObjectArray<VolumeInfo> volumes;
  bool any = EnumerateVolumes(&volumes);
  EXPECT_EQ(any, volumes.CountItems() > 0);
  for (int i = 0; i < volumes.CountItems(); ++i) {
    EXPECT_GT(volumes[i].mount_path.Length(), 0);
    EXPECT_TRUE(volumes[i].flags & kVolumeReadable);
    EXPECT_TRUE(volumes[i].flags & kVolumeMounted);
  }
}

}  // namespace
