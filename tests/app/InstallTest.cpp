// The menu entry and the installed tree.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct CommandRun {
  int exit_code = -1;
  std::string output;
};

// Runs the argument vector with the environment; standard output and error
// together into `output`. Waits for the end of the child (these commands
// end by themselves).
CommandRun RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& scratch) {
  std::vector<std::string> copies = args, env_copies = env;
  std::vector<char*> argv, envp;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_copies) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out_path = scratch + "/command-output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The program is looked up on the PATH given to the child, as a desktop
  // would run the entry.
  std::string program = copies[0];
  for (const std::string& e : env) {
    if (program.find('/') != std::string::npos || e.rfind("PATH=", 0) != 0) continue;
    std::string list = e.substr(5);
    for (size_t start = 0; start <= list.size();) {
      size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      const std::string candidate = list.substr(start, colon - start) + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
      start = colon + 1;
    }
  }
  CommandRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out_path, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorl_install_XXXXXX";
    scratch_ = mkdtemp(pattern);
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
  EXPECT_EQ(run.output, "");
}

TEST_F(InstallTest, InstalledTreeStartsFromTheMenuEntry) {
  const std::string root = scratch_ + "/root";
  const CommandRun install = RunCommand({QUORL_CMAKE, "--install", QUORL_BINARY_DIR},
                                        {"PATH=/usr/bin:/bin", "DESTDIR=" + root}, scratch_);
  ASSERT_EQ(install.exit_code, 0) << install.output;
  const std::string prefix = root + "/usr/local";
  for (const char* file : {"bin/quorl", "share/applications/quorl.desktop",
                           "share/icons/hicolor/scalable/apps/quorl.svg"})
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
  EXPECT_TRUE(fs::is_directory(prefix + "/share/quorl"));
  EXPECT_NE(fs::status(prefix + "/bin/quorl").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  // The entry's Exec line, with the installed program found on PATH and a
  // folder for %F.
  std::ifstream entry(prefix + "/share/applications/quorl.desktop");
  std::string line, exec;
  while (std::getline(entry, line))
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  ASSERT_EQ(exec, "quorl %F");
  fs::create_directories(scratch_ + "/home/folder");
  const CommandRun started =
      RunCommand({"quorl", scratch_ + "/home/folder"},
                 {"PATH=" + prefix + "/bin:/usr/bin:/bin", "HOME=" + scratch_ + "/home",
                  "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "QUORL_DEBUG=1"},
                 scratch_);
  EXPECT_EQ(started.exit_code, 0) << started.output;
  EXPECT_NE(started.output.find("[" + scratch_ + "/home/folder]"), std::string::npos)
      << started.output;
  EXPECT_NE(started.output.find("_RTR"), std::string::npos) << started.output;
}
