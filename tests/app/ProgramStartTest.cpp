// Runs the quorl program with a temporary home and reads what it did.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/app/PMessage.h"
#include "tests/ui/sdl/XvfbFixture.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Result {
  int exit_code = -1;
  std::string errors;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorl_prog_XXXXXX";
    home = mkdtemp(pattern);
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/tmp");
  }
  void TearDown() override { fs::remove_all(home); }

  // Runs the program with `args` (argv[0] included) in a clean environment.
  Result Run(const std::vector<std::string>& args, const std::string& video_driver,
             const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> env = {"HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/.config",
                                    "TMPDIR=" + home + "/tmp",
                                    "QUORL_DEBUG=1",
                                    "PATH=/usr/bin:/bin",
                                    "SDL_AUDIODRIVER=dummy"};
    if (!video_driver.empty()) env.push_back("SDL_VIDEODRIVER=" + video_driver);
    // A variable given here replaces the one set above.
    for (const std::string& entry : more_env) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      auto same = std::find_if(env.begin(), env.end(),
                               [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      if (same != env.end())
        *same = entry;
      else
        env.push_back(entry);
    }
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string errors_path = home + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    Result result;
    if (posix_spawn(&pid, QUORL_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0)
      return result;
    posix_spawn_file_actions_destroy(&actions);
    // Waits for the program's end itself (its pidfd becomes readable); a
    // program that does not quit by itself within a minute is a failure, not
    // a hung test.
    int status = 0;
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{pidfd, POLLIN, 0};
    int ready = -1;
    while (pidfd >= 0 && (ready = poll(&ended, 1, 60000)) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) close(pidfd);
    if (pidfd >= 0 && ready == 0) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    result.errors = ReadFile(errors_path);
    return result;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string SettingsPath() const { return home + "/Documents/Quorl/Settings/settings"; }

  std::string home;
};

}  // namespace

TEST_F(ProgramTest, ArgumentsBeforeReadyToRunThenQuits) {
  Result result = Run({"quorl", "a", "b c"}, "dummy");
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  size_t arguments = result.errors.find("_ARG argc=3 [quorl] [a] [b c]\n");
  size_t ready = result.errors.find("_RTR\n");
  ASSERT_NE(arguments, std::string::npos) << result.errors;
  ASSERT_NE(ready, std::string::npos) << result.errors;
  EXPECT_LT(arguments, ready);
}

TEST_F(ProgramTest, NoArgumentsNoArgumentsMessage) {
  Result result = Run({"quorl"}, "dummy");
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  EXPECT_EQ(result.errors.find("_ARG"), std::string::npos);
  EXPECT_NE(result.errors.find("_RTR"), std::string::npos);
}

TEST_F(ProgramTest, SettingsWrittenAtExitLoadBackByteIdentical) {
  PMessage settings(FrameworkTag("PMSG"));
  PMessage context(FrameworkTag("PMSG"));
  context.AddInt32("size_format", 1);
  context.AddString("composite_info_for_folders", "{Folders} folders, {Files} files");
  settings.AddMessage("app_context", context);
  settings.AddDouble("zoom", 1.25);
  std::string flat(size_t(settings.FlattenedSize()), '\0');
  settings.Flatten(flat.data(), int32_t(flat.size()));
  fs::create_directories(fs::path(SettingsPath()).parent_path());
  std::ofstream(SettingsPath(), std::ios::binary) << flat;

  ASSERT_EQ(Run({"quorl"}, "dummy").exit_code, 0);
  EXPECT_EQ(ReadFile(SettingsPath()), flat);
  ASSERT_EQ(Run({"quorl"}, "dummy").exit_code, 0);
  EXPECT_EQ(ReadFile(SettingsPath()), flat);
}

TEST_F(ProgramTest, FirstStartWritesSettingsThatTheNextStartKeeps) {
  ASSERT_EQ(Run({"quorl"}, "dummy").exit_code, 0);
  std::string first = ReadFile(SettingsPath());
  EXPECT_EQ(first.size(), 16u);  // an empty flat message
  ASSERT_EQ(Run({"quorl"}, "dummy").exit_code, 0);
  EXPECT_EQ(ReadFile(SettingsPath()), first);
}

// A video driver that cannot start stands for a machine without a display
// (which one SDL falls back to otherwise depends on the machine). The
// error reaches standard error whether or not a box helper program is
// found, and whatever such a helper answers without a display.
TEST_F(ProgramTest, WithoutDisplayShowsSdlErrorAndExits) {
  const std::string helpers = home + "/helpers";
  struct Case {
    const char* name;
    const char* helper;  // null: no helper program on the PATH
  };
  const Case cases[] = {{"no helper", nullptr},
                        {"helper fails silently", "#!/bin/sh\nexit 1\n"},
                        {"helper claims success", "#!/bin/sh\nexit 0\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(helpers);
    fs::create_directories(helpers);
    if (c.helper) {
      std::ofstream(helpers + "/zenity") << c.helper;
      fs::permissions(helpers + "/zenity", fs::perms::owner_all);
    }
    Result result = Run({"quorl", "x"}, "no_such_driver", {"PATH=" + helpers});
    EXPECT_EQ(result.exit_code, 0x13);
    EXPECT_NE(result.errors.find("SDL Initialization error: "), std::string::npos)
        << result.errors;
    EXPECT_EQ(result.errors.find("_RTR"), std::string::npos);  // nothing else ran
    EXPECT_FALSE(fs::exists(SettingsPath()));
  }
}

// A signal at each step of start-up (up to the first frame) on a real X
// server: the program always ends by itself with status 0 and writes its
// settings. The program sends the signal itself when it reaches the step.
TEST_F(ProgramTest, SignalAtEveryStartUpStepEndsCleanlyWithSettingsWritten) {
  XvfbServer server;
  std::string why;
  if (!server.Start(&why)) {
    server.Stop();
    if (server.pid == 0) GTEST_SKIP() << why;
    FAIL() << why;
  }
  // The session bus library keeps a buffer for the life of the process once
  // SDL's X11 video has talked to it; that is not a leak of ours.
  const std::string suppressions = home + "/leaks.supp";
  std::ofstream(suppressions) << "leak:libdbus-1.so\n";
  const char* steps[] = {"ready",   "settings",    "window",       "started",
                         "frame:1", "ready:1:INT", "window:1:INT", "frame:1:INT"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    fs::remove(SettingsPath());
    Result result = Run({"quorl"}, "x11",
                        {"DISPLAY=" + server.display, std::string("QUORL_SIGNAL_AT=") + step,
                         "LSAN_OPTIONS=suppressions=" + suppressions});
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_TRUE(fs::exists(SettingsPath())) << result.errors;
  }
  server.Stop();
}

// The program starts its interface fonts before anything is shown: text is
// measured with the built-in face (not the stand-in's 0.6 × size per byte),
// and nothing is measured or drawn before that.
TEST_F(ProgramTest, StartUpLoadsTheInterfaceFonts) {
  Result result = Run({"quorl"}, "dummy");
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  size_t at = result.errors.find("_FNT ");
  ASSERT_NE(at, std::string::npos) << result.errors;
  const int width = std::atoi(result.errors.c_str() + at + 5);
  EXPECT_GT(width, 10);
  EXPECT_NE(width, 36) << "the stand-in's width of 5 bytes at 12";
  EXPECT_EQ(result.errors.find("before the interface fonts"), std::string::npos) << result.errors;
}
