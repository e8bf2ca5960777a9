/*
 * Checks that extended attributes, access lists among them, are copied between files and folders,
 * and which problems count as errors. A test makes one or two scratch folders, sets attributes on
 * a source, runs the copy and reads the result back as a map from name to value. The copies that
 * must succeed in full go to a second volume, and those tests are skipped where none can be had.
 * Attributes the target refuses are listed by name without failing the copy, whereas a missing
 * source or a bad descriptor gives an error number.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/detail/ExtendedAttributes.h"
#include "tests/platform/SecondVolume.h"

namespace {

// A folder of the test's own, removed at the end: in the temporary folder,
// or, given a folder, on a second volume beside it.
class Scratch {
 public:
  Scratch() : path_(MakeTemporaryFolder("quorl_xattr_")) {
    if (path_.empty()) why_ = "cannot make a temporary folder";
  }
  explicit Scratch(const std::string& near)
      : volume_(std::make_unique<SecondVolumeFolder>(near, "quorl_xattr_")),
        path_(volume_->path()),
        why_(volume_->why()) {}
  // Removes only a folder this object made itself; one on a second volume is left to volume_. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~Scratch() {
    std::error_code ignored;
    if (!volume_ && !path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const char* name) const {
    std::string p = path_ + "/" + name;
    close(open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    return p;
  }
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

 private:
  // Must stay declared before path_ and why_: members are initialised in this order, and the
  // second constructor reads both from volume_.
  std::unique_ptr<SecondVolumeFolder> volume_;
  std::string path_;
  std::string why_;
};

// Every attribute of a path (links not followed), by name.
std::map<std::string, std::string> AttributesOf(const std::string& path) {
  std::map<std::string, std::string> out;
  char names[4096];
  ssize_t n = llistxattr(path.c_str(), names, sizeof names);
  // The list is a run of NUL-terminated names, so "user.one" and "user.two" start at 0 and 9. A
  // failed listing gives -1, the loop never runs and the map stays empty.
  for (ssize_t pos = 0; pos < n; pos += ssize_t(strlen(names + pos)) + 1) {
    char value[8192];
    ssize_t v = lgetxattr(path.c_str(), names + pos, value, sizeof value);
    // A value that cannot be read, or is larger than the buffer, is left out of the map.
    if (v >= 0) out[names + pos] = std::string(value, size_t(v));
  }
  return out;
}

// An access list granting one named user read access beside the mode bits.
std::string NamedUserAcl(bool for_default) {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t kVersion = 2, kNoId = 0xffffffffu;
  // Each entry is 2 + 2 + 4 = 8 bytes without padding, so it can be appended as raw memory: 4 + 5
  // * 8 = 44 bytes in all. The default list differs only in the first entry's permissions.
  const Entry entries[] = {{0x01, uint16_t(for_default ? 7 : 6), kNoId},
                           {0x02, 4, 4321},
                           {0x04, 4, kNoId},
                           {0x10, 4, kNoId},
                           {0x20, 4, kNoId}};
  std::string out(reinterpret_cast<const char*>(&kVersion), 4);
  for (const Entry& e : entries) out.append(reinterpret_cast<const char*>(&e), sizeof e);
  return out;
}

// Returns void because ASSERT_EQ needs it; a failure ends this helper, not the test that called
// it.
void Set(const std::string& path, const char* name, const std::string& value) {
  ASSERT_EQ(lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

TEST(ExtendedAttributes, CopiesUserAttributesAndAclsAcrossDevices) {
  Scratch from;
  ASSERT_FALSE(from.path().empty()) << from.why();
  Scratch to(from.path());
  if (to.path().empty()) GTEST_SKIP() << to.why();
  struct Case {
    const char* name;
    std::string value;
  };
  // The values cover the awkward sizes: none, 3000 bytes, and a NUL in the middle, which needs the
  // explicit length 4 or the string would end after "a".
  const Case cases[] = {
      {"user.plain", "text"},
      {"user.empty", ""},
      {"user.binary", std::string("a\0b\xff", 4)},
      {"user.large", std::string(3000, 'z')},
      {"system.posix_acl_access", NamedUserAcl(false)},
  };
  std::string source = from.File("f"), target = to.File("f");
  for (const Case& c : cases) Set(source, c.name, c.value);
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  std::string refused;
  EXPECT_EQ(platform::CopyExtendedAttributes(in, out, &refused), 0);
  close(in);
  close(out);
  EXPECT_EQ(refused, "");
  std::map<std::string, std::string> copied = AttributesOf(target);
  for (const Case& c : cases) EXPECT_EQ(copied[c.name], c.value) << c.name;
  // Comparing whole maps also catches an attribute on the target that the source lacks.
  EXPECT_EQ(copied, AttributesOf(source));
}

// Default access lists belong to directories only, so this one copies by path between two folders.
TEST(ExtendedAttributes, FolderKeepsItsDefaultAcl) {
  Scratch from;
  ASSERT_FALSE(from.path().empty()) << from.why();
  Scratch to(from.path());
  if (to.path().empty()) GTEST_SKIP() << to.why();
  std::string source = from.path() + "/d", target = to.path() + "/d";
  ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  Set(source, "system.posix_acl_default", NamedUserAcl(true));
  Set(source, "user.note", "kept");
  EXPECT_EQ(platform::CopyExtendedAttributesOfPath(source.c_str(), target.c_str()), 0);
  EXPECT_EQ(AttributesOf(target), AttributesOf(source));
}

TEST(ExtendedAttributes, RefusalsAreReportedNotFailed) {
  Scratch t;
  ASSERT_FALSE(t.path().empty()) << t.why();
  std::string source = t.File("f");
  Set(source, "user.one", "1");
  Set(source, "user.two", "2");
  // The kernel takes no user attributes on a symbolic link.
  std::string link = t.path() + "/link";
  // The link leads to the source itself: a copy that followed it would succeed and leave the list
  // of refusals empty.
  ASSERT_EQ(symlink("f", link.c_str()), 0);
  std::string refused;
  EXPECT_EQ(platform::CopyExtendedAttributesOfPath(source.c_str(), link.c_str(), &refused), 0);
  // The order in which the attributes are listed is not fixed, so both are accepted; each name
  // ends with a newline.
  EXPECT_TRUE(refused == "user.one\nuser.two\n" || refused == "user.two\nuser.one\n") << refused;
  EXPECT_TRUE(AttributesOf(link).empty());
  // Without a list to fill the refusals are still no failure.
  EXPECT_EQ(platform::CopyExtendedAttributesOfPath(source.c_str(), link.c_str()), 0);
}

TEST(ExtendedAttributes, SourceErrors) {
  Scratch t;
  ASSERT_FALSE(t.path().empty()) << t.why();
  std::string target = t.File("t");
  // A link has no user attributes of its own: nothing to copy, no error.
  std::string link = t.path() + "/link";
  ASSERT_EQ(symlink("t", link.c_str()), 0);
  EXPECT_EQ(platform::CopyExtendedAttributesOfPath(link.c_str(), target.c_str()), 0);
  EXPECT_EQ(platform::CopyExtendedAttributesOfPath((t.path() + "/missing").c_str(), target.c_str()),
            ENOENT);
  // The error comes back as the return value, as with ENOENT above, so errno is not consulted.
  EXPECT_EQ(platform::CopyExtendedAttributes(-1, -1), EBADF);
}

}  // namespace
