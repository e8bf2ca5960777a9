/*
 * Checks how mount table text becomes MountEntry records, first from a fixed string, then from the
 * running system and from a temporary file put in its place. The substituted path stays in force
 * between reads, so the test that sets it has to end by going back to the system's table. Sorting
 * file systems by type name and measuring a folder's space are checked separately.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Mounts.h"

namespace {

TEST(MountInfo, ParsesFieldsAndEscapes) {
  // The second line has two optional fields before the lone dash and the others have none, so type
  // and source must be found from the dash, not at a fixed column. Four lines give three entries.
  const char* text =
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
      "40 27 8:17 / /media/My\\040Stick rw,nosuid shared:5 master:1 - vfat /dev/sdb1 rw\n"
      "41 27 0:50 /sub /srv/bind ro,relatime - nfs4 server:/export rw\n"
      "garbage line\n";
  std::vector<platform::MountEntry> m;
  platform::ParseMountInfo(text, &m);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].mount_point, "/");
  EXPECT_EQ(m[0].major, 254u);
  EXPECT_EQ(m[0].fs_type, "ext4");
  EXPECT_EQ(m[0].source, "/dev/vda");
  EXPECT_FALSE(m[0].read_only);
  EXPECT_EQ(m[1].mount_point, "/media/My Stick");
  EXPECT_EQ(m[1].minor, 17u);
  EXPECT_EQ(m[1].fs_type, "vfat");
  EXPECT_EQ(m[2].root, "/sub");
  // The mount's own options say ro while those after the dash say rw: the mount's own decide.
  EXPECT_TRUE(m[2].read_only);
  EXPECT_EQ(m[2].source, "server:/export");
}

TEST(MountInfo, ReadsTheLiveTable) {
  std::vector<platform::MountEntry> m;
  ASSERT_EQ(platform::ReadMountTable(&m), 0);
  bool root = false;
  for (auto& e : m) root = root || e.mount_point == "/";
  EXPECT_TRUE(root);
}

TEST(MountInfo, ReadsAnInjectedTableAndReportsAMissingOne) {
  char pattern[] = "/tmp/quorl-mountinfo-XXXXXX";
  // mkstemp fills in the X's in place, so pattern then holds the real file name.
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  const std::string text = "27 1 8:1 / /data\\040set rw - ext4 /dev/sda1 rw\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  std::vector<platform::MountEntry> m;
  platform::SetMountTablePath(pattern);
  EXPECT_EQ(platform::ReadMountTable(&m), 0);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].mount_point, "/data set");
  unlink(pattern);
  // The path still names the deleted file; the error comes back as a negated errno.
  EXPECT_EQ(platform::ReadMountTable(&m), -ENOENT);
  platform::SetMountTablePath("");
  ASSERT_EQ(platform::ReadMountTable(&m), 0);
  bool root = false;  // back to the system's table, which has "/"
  for (auto& e : m) root = root || e.mount_point == "/";
  EXPECT_TRUE(root);
}

TEST(MountInfo, ClassifiesFileSystems) {
  EXPECT_TRUE(platform::IsPseudoFileSystem("proc"));
  EXPECT_TRUE(platform::IsPseudoFileSystem("cgroup2"));
  EXPECT_TRUE(platform::IsPseudoFileSystem("tmpfs"));
  EXPECT_FALSE(platform::IsPseudoFileSystem("ext4"));
  EXPECT_FALSE(platform::IsPseudoFileSystem("nfs4"));
  EXPECT_TRUE(platform::IsNetworkFileSystem("nfs4"));
  EXPECT_TRUE(platform::IsNetworkFileSystem("cifs"));
  EXPECT_TRUE(platform::IsNetworkFileSystem("fuse.sshfs"));
  EXPECT_FALSE(platform::IsNetworkFileSystem("ext4"));
}

TEST(Space, RootHasSpace) {
  platform::SpaceInfo s;
  ASSERT_EQ(platform::GetSpace("/", &s), 0);
  EXPECT_GT(s.total, 0u);
  EXPECT_LE(s.free, s.total);
  // File systems may reserve free blocks for root, so available can be smaller than free.
  EXPECT_LE(s.available, s.free);
  EXPECT_LT(platform::GetSpace("/no/such/folder", &s), 0);
}

}  // namespace
