// The menu entry and the installed tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/ProgramProcess.h"
#include "tests/platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

struct CommandRun {
  int exit_code = -1;
  std::string output;
};

// Runs the argument vector with the environment (see RunLogged); standard
// output and error together into `output`.
CommandRun RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& scratch) {
  // Each call uses the same file in the scratch folder, so the text is copied into the result,
  // where a later command cannot change it.
  const std::string out_path = scratch + "/command-output.txt";
  CommandRun run;
  run.exit_code = RunLogged(args, env, out_path);
  std::ifstream in(out_path, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the template, so it needs a string it may
    // change.
    std::string pattern = TemporaryFolderTemplate("quorl_install_");
    scratch_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(scratch_); }
  std::string scratch_;
};

}  // namespace

TEST_F(InstallTest, MenuEntryIsValid) {
  const CommandRun run =
      RunCommand({"desktop-file-validate", std::string(QUORL_SOURCE_DIR) + "/data/quorl.desktop"},
                 {"PATH=/usr/bin:/bin"}, scratch_);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The validator can print warnings or hints and still end with 0, so its output has to be empty
  // as well.
  EXPECT_EQ(run.output, "");
}

TEST_F(InstallTest, InstalledTreeStartsFromTheMenuEntry) {
  const std::string root = scratch_ + "/root";
  // DESTDIR is put before the absolute install prefix, so the files land under the scratch folder
  // and the system's own /usr/local is left alone.
  const CommandRun install = RunCommand({QUORL_CMAKE, "--install", QUORL_BINARY_DIR},
                                        {"PATH=/usr/bin:/bin", "DESTDIR=" + root}, scratch_);
  ASSERT_EQ(install.exit_code, 0) << install.output;
  // The path holds only for a build configured with the prefix /usr/local, CMake's default on
  // Unix.
  const std::string prefix = root + "/usr/local";
  for (const char* file : {"bin/quorl", "bin/quorl-thumbnailer", "share/applications/quorl.desktop",
                           "share/icons/hicolor/scalable/apps/quorl.svg"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
  EXPECT_TRUE(fs::is_directory(prefix + "/share/quorl"));
  // The program and, beside it, the child it draws thumbnails in.
  for (const char* program : {"bin/quorl", "bin/quorl-thumbnailer"})
    EXPECT_NE(fs::status(prefix + "/" + program).permissions() & fs::perms::owner_exec,
              fs::perms::none)
        << program;

  // The entry's Exec line, with the installed program found on PATH and a
  // folder for %F.
  std::ifstream entry(prefix + "/share/applications/quorl.desktop");
  std::string line, exec;
  // A match at position 0 means the line starts with the key, so "TryExec=quorl" would be passed
  // over; substr(5) drops the five characters of "Exec=".
  while (std::getline(entry, line))
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  ASSERT_EQ(exec, "quorl %F");
  fs::create_directories(scratch_ + "/home/folder");
  // The installed bin folder comes first on PATH, ahead of a quorl in /usr/bin. HOME lies in the
  // scratch folder, and SDL's dummy drivers let the program start without a display or a sound
  // device.
  const CommandRun started =
      RunCommand({"quorl", scratch_ + "/home/folder"},
                 {"PATH=" + prefix + "/bin:/usr/bin:/bin", "HOME=" + scratch_ + "/home",
                  "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "QUORL_DEBUG=1"},
                 scratch_);
  EXPECT_EQ(started.exit_code, 0) << started.output;
  // The folder's path in brackets shows that the argument standing for %F reached the program.
  EXPECT_NE(started.output.find("[" + scratch_ + "/home/folder]"), std::string::npos)
      << started.output;
  EXPECT_NE(started.output.find("_RTR"), std::string::npos) << started.output;
}
