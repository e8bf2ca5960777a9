#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/detail/ExclusiveRename.h"
#include "platform/FileAccess.h"
#include "platform/FileTransfer.h"
#include "tests/platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class ExclusiveRenameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = TemporaryFolderTemplate("quorl_rename_");
    root_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    platform::SetExclusiveRenameFaults(0, 0);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

// The three ways of the rename: the kernel's no-replace flag, a hard link
// where the flag is refused (EINVAL), a claimed name where hard links are
// refused too (EPERM, as on FAT). Each never replaces anything.
TEST_F(ExclusiveRenameTest, NeverReplacesOnAnyFileSystem) {
  struct Faults {
    const char* what;
    int no_replace, link;
  };
  const Faults ways[] = {{"no-replace flag", 0, 0},
                         {"hard link", EINVAL, 0},
                         {"claimed name", EINVAL, EPERM},
                         {"claimed name, no links at all", ENOSYS, EOPNOTSUPP}};
  struct Case {
    const char* what;
    bool folder_source;
    const char* existing;  // "", "file" or "folder" at the target
    int expected;
  };
  const Case cases[] = {
      {"file to a free name", false, "", 0},
      {"file onto a file", false, "file", EEXIST},
      {"file onto a folder", false, "folder", EEXIST},
      {"folder to a free name", true, "", 0},
      {"folder onto an empty folder", true, "folder", EEXIST},
      {"folder onto a file", true, "file", EEXIST},
  };
  for (const Faults& way : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.what) + ": " + c.what);
      std::error_code ignored;
      fs::remove_all(root_ / "from", ignored);
      fs::remove_all(root_ / "to", ignored);
      if (c.folder_source) {
        fs::create_directory(root_ / "from");
        std::ofstream(root_ / "from" / "inside") << "inside";
      } else {
        std::ofstream(root_ / "from") << "source";
      }
      if (std::string(c.existing) == "file") std::ofstream(root_ / "to") << "there";
      if (std::string(c.existing) == "folder") fs::create_directory(root_ / "to");
      platform::SetExclusiveRenameFaults(way.no_replace, way.link);
      EXPECT_EQ(platform::RenameExclusiveAt(AT_FDCWD, (root_ / "from").c_str(), AT_FDCWD,
                                            (root_ / "to").c_str()),
                c.expected);
      platform::SetExclusiveRenameFaults(0, 0);
      if (c.expected == 0) {
        EXPECT_FALSE(fs::exists(root_ / "from"));
        EXPECT_EQ(Read(c.folder_source ? root_ / "to" / "inside" : root_ / "to"),
                  c.folder_source ? "inside" : "source");
      } else {
        EXPECT_TRUE(fs::exists(root_ / "from"));
        if (std::string(c.existing) == "file") {
          EXPECT_EQ(Read(root_ / "to"), "there");
        }
        if (std::string(c.existing) == "folder") {
          EXPECT_TRUE(fs::is_empty(root_ / "to"));
        }
      }
    }
  }
}

// Another program that puts something at the target while the name is
// claimed keeps it: the rename answers EEXIST and the source stays.
TEST_F(ExclusiveRenameTest, RaceInTheClaimWindowIsReportedNotReplaced) {
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    std::error_code ignored;
    fs::remove_all(root_ / "from", ignored);
    fs::remove_all(root_ / "to", ignored);
    if (folder)
      fs::create_directory(root_ / "from");
    else
      std::ofstream(root_ / "from") << "source";
    platform::SetExclusiveRenameFaults(EINVAL, EPERM, [&] {
      // The intruder's entry replaces the claim, as a rename of theirs would.
      if (folder) {
        fs::create_directory(root_ / "theirs");
        std::ofstream(root_ / "theirs" / "mine") << "theirs";
      } else {
        std::ofstream(root_ / "theirs") << "theirs";
      }
      fs::remove_all(root_ / "to");
      fs::rename(root_ / "theirs", root_ / "to");
    });
    EXPECT_EQ(platform::RenameExclusiveAt(AT_FDCWD, (root_ / "from").c_str(), AT_FDCWD,
                                          (root_ / "to").c_str()),
              EEXIST);
    platform::SetExclusiveRenameFaults(0, 0);
    EXPECT_TRUE(fs::exists(root_ / "from"));
    EXPECT_EQ(Read(folder ? root_ / "to" / "mine" : root_ / "to"), "theirs");
  }
}

// Copies and moves work where the file system has neither the no-replace
// flag nor hard links: every file of a copy is renamed into place.
TEST_F(ExclusiveRenameTest, CopiesWorkWithoutNoReplaceOrHardLinks) {
  fs::create_directories(root_ / "tree" / "sub");
  std::ofstream(root_ / "tree" / "a") << "a";
  std::ofstream(root_ / "tree" / "sub" / "b") << "b";
  platform::SetExclusiveRenameFaults(EINVAL, EPERM);
  EXPECT_EQ(platform::CopyTree((root_ / "tree").c_str(), (root_ / "copy").c_str()), 0);
  EXPECT_TRUE(platform::RenameNoReplace((root_ / "copy").c_str(), (root_ / "moved").c_str()));
  EXPECT_FALSE(platform::RenameNoReplace((root_ / "tree").c_str(), (root_ / "moved").c_str()));
  EXPECT_EQ(errno, EEXIST);
  platform::SetExclusiveRenameFaults(0, 0);
  EXPECT_EQ(Read(root_ / "moved" / "a"), "a");
  EXPECT_EQ(Read(root_ / "moved" / "sub" / "b"), "b");
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "moved"))
    EXPECT_EQ(entry.path().filename().string().rfind(".quorl-part-", 0), std::string::npos)
        << entry.path();
}

// A copied file appears under its name only whole, with its mode and times,
// and never in place of what holds the name already; nothing else is left in
// the folder.
TEST_F(ExclusiveRenameTest, CopiedFilesAppearWholeAndNeverReplace) {
  fs::create_directories(root_ / "tree" / "sub");
  std::ofstream(root_ / "tree" / "a") << "a";
  std::ofstream(root_ / "tree" / "sub" / "b") << std::string(100000, 'b');
  ASSERT_EQ(chmod((root_ / "tree" / "a").c_str(), 0444), 0);
  const struct timespec times[2] = {{1000000000, 5}, {1200000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "tree" / "sub" / "b").c_str(), times, 0), 0);
  ASSERT_EQ(platform::CopyTree((root_ / "tree").c_str(), (root_ / "copy").c_str()), 0);
  struct stat a, b;
  ASSERT_EQ(stat((root_ / "copy" / "a").c_str(), &a), 0);
  ASSERT_EQ(stat((root_ / "copy" / "sub" / "b").c_str(), &b), 0);
  EXPECT_EQ(a.st_mode & 07777, 0444u);
  EXPECT_EQ(Read(root_ / "copy" / "a"), "a");
  EXPECT_EQ(b.st_size, 100000);
  EXPECT_EQ(b.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(b.st_mtim.tv_nsec, 7);
  int entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "copy")) {
    (void)entry;
    entries++;
  }
  EXPECT_EQ(entries, 3);  // a, sub, sub/b

  // Every mode comes across exactly: those the mask would cut, set-id bits
  // and modes without the owner's write included.
  for (mode_t mode : {0600, 0640, 0444, 0400, 0777, 0666, 02755, 04711, 01777}) {
    SCOPED_TRACE(mode);
    const fs::path from = root_ / "moded", to = root_ / "moded.copy";
    std::error_code ignored;
    fs::remove(from, ignored);
    fs::remove(to, ignored);
    std::ofstream(from) << "m";
    ASSERT_EQ(chmod(from.c_str(), mode), 0);
    ASSERT_EQ(platform::CopyTree(from.c_str(), to.c_str()), 0);
    struct stat copied;
    ASSERT_EQ(stat(to.c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, mode);
  }

  // A file copied onto a name that is taken: refused, theirs kept.
  std::ofstream(root_ / "taken") << "theirs";
  EXPECT_EQ(platform::CopyTree((root_ / "tree" / "a").c_str(), (root_ / "taken").c_str()), EEXIST);
  EXPECT_EQ(Read(root_ / "taken"), "theirs");
}

}  // namespace
