/*
 * Checks the search for programs on disk: which paths are excluded, what a background walk finds,
 * how stopping it behaves and which root folders the environment yields. The walks run over small
 * trees of fake programs in a temporary folder. Results are read after IsFinished or Stop, since
 * the list is published in one piece at the end of the walk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "filemanager/app/ExecutableScan.h"
#include "framework/app/PSemaphore.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/framework/app/Eventually.h"

namespace fs = std::filesystem;

namespace {

// The mode is set by chmod, so the process's umask has no say in it.
void MakeProgram(const std::string& path, bool executable = true) {
  WriteBytes(path, "#!/bin/sh\n");
  chmod(path.c_str(), executable ? 0755 : 0644);
}

// Sorted because the order in which a folder is walked is not fixed.
std::vector<std::string> Sorted(const std::vector<FoundProgram>& found) {
  std::vector<std::string> paths;
  for (const FoundProgram& p : found) paths.push_back(p.path.Text());
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

TEST(ExecutableScan, Exclusions) {
  struct Case {
    const char* path;
    bool excluded;
  };
  // A name counts as a whole and in either case: Setup is excluded, setupx is not. A folder such
  // as Installer excludes what lies below it.
  const Case cases[] = {{"/opt/x/Setup", true},          {"/opt/x/setupx", false},
                        {"/opt/x/editdist", true},       {"/opt/x/Uninstall", true},
                        {"/opt/x/Installer/tool", true}, {"/usr/lib/python3/site-packages/a", true},
                        {"/usr/bin/ls", false}};
  for (const Case& c : cases) EXPECT_EQ(IsExcludedExecutable(c.path), c.excluded) << c.path;
}

TEST(ExecutableScan, FindsExecutableFilesAndPublishesAtTheEnd) {
  AppTempFolder temp;
  MakeProgram(temp / "bin/tool");
  MakeProgram(temp / "bin/notes.txt", false);
  MakeProgram(temp / "opt/vendor/app/run");
  MakeProgram(temp / "opt/vendor/app/uninstall");
  MakeProgram(temp / "elsewhere/hidden");
  fs::create_directory_symlink(temp / "elsewhere", temp / "opt/link");  // not followed
  fs::create_symlink(temp / "bin/tool", temp / "opt/tool-link");        // a file link counts

  ExecutableScan scan;
  EXPECT_TRUE(scan.Programs().empty());
  // "elsewhere" is not a root, so its program could be reached only through the folder link.
  scan.Start({(temp / "bin").c_str(), (temp / "opt").c_str()});
  // The worker ends after publishing; Stop waits for it.
  ASSERT_TRUE(Eventually([&] { return scan.IsFinished(); }, kWaitLimitMs));
  EXPECT_EQ(Sorted(scan.Programs()),
            (std::vector<std::string>{temp / "bin/tool", temp / "opt/tool-link",
                                      temp / "opt/vendor/app/run"}));
  for (const FoundProgram& p : scan.Programs())
    EXPECT_TRUE(
        p.path.StartsWithText(std::string(p.path.Text()).substr(0, size_t(p.root_length)).c_str()));
}

TEST(ExecutableScan, StopCancelsAWalk) {
  AppTempFolder temp;
  // Enough entries that the walk is still busy when it is stopped.
  for (int folder = 0; folder < 40; folder++)
    for (int file = 0; file < 25; file++)
      MakeProgram(temp / ("tree/d" + std::to_string(folder) + "/p" + std::to_string(file)));
  ExecutableScan scan;
  scan.Start({(temp / "tree").c_str()});
  scan.Stop();
  // Never a part of the list: a cancelled walk publishes nothing.
  const size_t found = scan.Programs().size();
  // Both outcomes are valid, as the worker may finish before Stop reaches it: 40 folders of 25
  // files are 1000 programs.
  EXPECT_TRUE(found == 0 || found == 1000u) << found;
  EXPECT_EQ(found == 1000u, scan.IsFinished());
}

TEST(ExecutableScan, RootsFromPath) {
  const char* saved_path = getenv("PATH");
  const char* saved_home = getenv("HOME");
  // Copied at once, because setenv may invalidate the pointers getenv returned.
  const std::string keep_path = saved_path ? saved_path : "";
  const std::string keep_home = saved_home ? saved_home : "";
  // Holds a relative entry, an empty one and a repeat differing by a trailing slash; all three
  // must be missing from the result.
  setenv("PATH", "/usr/bin:relative/bin::/usr/bin/:/sbin", 1);
  setenv("HOME", "/home/someone", 1);
  const std::vector<PString> roots = ExecutableScanRoots();
  setenv("PATH", keep_path.c_str(), 1);
  // A HOME that was unset is removed again, which is not the same as setting it to an empty
  // string.
  if (saved_home)
    setenv("HOME", keep_home.c_str(), 1);
  else
    unsetenv("HOME");
  // The folders of PATH come first in their order, then the one under HOME, then /opt.
  EXPECT_EQ(roots, (std::vector<PString>{"/usr/bin", "/sbin", "/home/someone/.local/bin", "/opt"}));
}
