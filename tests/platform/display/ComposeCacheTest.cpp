#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/display/ComposeCache.h"
#include "tests/platform/ScopedVariable.h"

namespace fs = std::filesystem;

namespace {

class ComposeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quorl_compose_cache_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  fs::path root_;
};

// A missing folder is made, parents included, for the user alone; one made
// before is used as it is.
TEST_F(ComposeCacheTest, MakesThePrivateFolder) {
  const fs::path home = root_ / "cache";
  const std::string folder = platform::ComposeCacheFolder(home.string());
  EXPECT_EQ(folder, (home / "quorl" / "compose").string());
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(platform::ComposeCacheFolder(home.string()), folder);
}

// A folder the library would refuse, or no folder at all, gives no cache:
// the library then reads the table as it does without one.
TEST_F(ComposeCacheTest, RefusesWhatTheLibraryWouldNotTrust) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& folder);
  };
  const Case cases[] = {
      {"group writable",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         chmod(folder.c_str(), 0770);
       }},
      {"writable by all",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         chmod(folder.c_str(), 0777);
       }},
      {"a file in its place",
       [](const fs::path& folder) {
         fs::create_directories(folder.parent_path());
         std::ofstream(folder) << "not a folder";
       }},
      {"a link to a folder",
       [](const fs::path& folder) {
         fs::create_directories(folder.parent_path());
         fs::create_directories(folder.parent_path() / "elsewhere");
         chmod((folder.parent_path() / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink("elsewhere", folder);
       }},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = root_ / ("cache" + std::to_string(index++));
    c.prepare(home / "quorl" / "compose");
    EXPECT_EQ(platform::ComposeCacheFolder(home.string()), "");
  }
  EXPECT_EQ(platform::ComposeCacheFolder(""), "");
  EXPECT_EQ(platform::ComposeCacheFolder("relative/cache"), "");
  EXPECT_FALSE(fs::exists("relative"));
}

// A cache the user chose is kept; where the library reads no user cache
// (root, or rights other than the user's) nothing is set and no folder is
// made, whoever runs the test.
TEST_F(ComposeCacheTest, LeavesTheUsersChoiceAndRootAlone) {
  ScopedVariable cache_home("XDG_CACHE_HOME", (root_ / "cache").string());
  ScopedVariable display("DISPLAY", ":9");
  ScopedVariable driver("SDL_VIDEODRIVER", nullptr);
  {
    ScopedVariable chosen("XCOMPOSECACHE", "/users/own/cache");
    EXPECT_FALSE(platform::UseComposeCache());
    EXPECT_STREQ(getenv("XCOMPOSECACHE"), "/users/own/cache");
  }
  ScopedVariable unset("XCOMPOSECACHE", nullptr);
  struct Case {
    const char* name;
    platform::ProcessRights rights;
  };
  const Case cases[] = {
      {"root", {0, 0, 0, 0}},
      {"set-user-ID", {1000, 1001, 1000, 1000}},
      {"set-group-ID", {1000, 1000, 1000, 1001}},
      {"set-user-ID root", {1000, 0, 1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(platform::UseComposeCache(c.rights));
    EXPECT_EQ(getenv("XCOMPOSECACHE"), nullptr);
    EXPECT_FALSE(fs::exists(root_ / "cache"));
  }
}

}  // namespace
