#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/UserFolders.h"
#include "tests/platform/ScopedVariable.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

// What the user-dirs tool answers for a key, without its line end and
// trailing slash; empty when the tool is not installed.
std::string ToolAnswer(const char* key) {
  const std::string program = platform::FindProgram("xdg-user-dir");
  if (program.empty()) return std::string();
  platform::CapturedProcess process;
  if (process.Start(program, {key}) != 0) return std::string();
  std::string output;
  process.Finish(-1, output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '/')) output.pop_back();
  return output;
}

// The user-dirs file read as the tool reads it, case by case, beside the
// tool's own answer.
TEST(UserDirectory, ReadsTheUserDirsFileAsTheToolDoes) {
  std::string tmpl = TemporaryFolderTemplate("quorl_userdirs_");
  const std::string home = mkdtemp(tmpl.data());
  const std::string config = home + "/conf";
  mkdir(config.c_str(), 0755);
  ScopedVariable home_variable("HOME", home.c_str());
  ScopedVariable config_variable("XDG_CONFIG_HOME", config.c_str());
  ScopedVariable music_variable("XDG_MUSIC_DIR", nullptr);
  ScopedVariable desktop_variable("XDG_DESKTOP_DIR", nullptr);
  struct Case {
    const char* what;
    const char* file;
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "MUSIC", home + "/Tunes"},
      {"last of duplicates wins", "XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"$HOME/B\"\n", "MUSIC",
       home + "/B"},
      {"escaped quotes", "XDG_MUSIC_DIR=\"$HOME/say \\\"hi\\\"\"\n", "MUSIC", home + "/say \"hi\""},
      {"escaped dollar", "XDG_MUSIC_DIR=\"$HOME/a\\$c\"\n", "MUSIC", home + "/a$c"},
      {"comment after the value", "XDG_MUSIC_DIR=\"$HOME/M\"  # mine\n", "MUSIC", home + "/M"},
      {"absent key", "XDG_VIDEOS_DIR=\"$HOME/V\"\n", "MUSIC", home},
      {"absent desktop", "XDG_VIDEOS_DIR=\"$HOME/V\"\n", "DESKTOP", home + "/Desktop"},
      {"commented out", "# XDG_MUSIC_DIR=\"$HOME/No\"\n", "MUSIC", home},
      {"set empty last", "XDG_MUSIC_DIR=\"$HOME/A\"\nXDG_MUSIC_DIR=\"\"\n", "MUSIC", home},
      {"absolute", "XDG_MUSIC_DIR=\"/srv/music\"\n", "MUSIC", "/srv/music"},
      {"indented and braced", "  XDG_MUSIC_DIR=\"${HOME}/Braced\"\n", "MUSIC", home + "/Braced"},
      {"bare word", "XDG_MUSIC_DIR=$HOME/Plain\n", "MUSIC", home + "/Plain"},
      {"trailing slash", "XDG_MUSIC_DIR=\"$HOME/T/\"\n", "MUSIC", home + "/T"},
      {"a longer key is another key", "XDG_MUSIC_DIRS=\"$HOME/X\"\n", "MUSIC", home},
      {"no file", nullptr, "MUSIC", home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = config + "/user-dirs.dirs";
    unlink(file.c_str());
    if (c.file) std::ofstream(file) << c.file;
    EXPECT_EQ(platform::UserDirectory(c.key), c.expected);
    const std::string tool = ToolAnswer(c.key);
    if (!tool.empty()) {
      EXPECT_EQ(platform::UserDirectory(c.key), tool);
    }
  }
  // An escaped backslash is one backslash (the tool's echo would take it for
  // the start of an escape of its own, so it is no reference here).
  std::ofstream(config + "/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/a\\\\b\"\n";
  EXPECT_EQ(platform::UserDirectory("MUSIC"), home + "/a\\b");
  unlink((config + "/user-dirs.dirs").c_str());
  rmdir(config.c_str());
  rmdir(home.c_str());
}

// Unset in the file, the environment's variable stands, as for the tool.
TEST(UserDirectory, EnvironmentWhenTheFileIsSilent) {
  std::string tmpl = TemporaryFolderTemplate("quorl_userdirs_");
  const std::string home = mkdtemp(tmpl.data());
  ScopedVariable home_variable("HOME", home.c_str());
  ScopedVariable config_variable("XDG_CONFIG_HOME", (home + "/none").c_str());
  ScopedVariable music_variable("XDG_MUSIC_DIR", "/mnt/music");
  EXPECT_EQ(platform::UserDirectory("MUSIC"), "/mnt/music");
  const std::string tool = ToolAnswer("MUSIC");
  if (!tool.empty()) {
    EXPECT_EQ(tool, "/mnt/music");
  }
  ScopedVariable no_home("HOME", nullptr);
  EXPECT_EQ(platform::UserDirectory("MUSIC"), "");
  rmdir(home.c_str());
}

}  // namespace
