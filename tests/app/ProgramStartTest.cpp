// Runs the quorl program with a temporary home and reads what it did.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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
#include "tests/app/ProgramProcess.h"
#include "tests/ui/sdl/XvfbFixture.h"
#include "tests/platform/TemporaryFolder.h"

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
    std::string pattern = TemporaryFolderTemplate("quorl_prog_");
    home = mkdtemp(pattern.data());
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/tmp");
    // A runtime folder of its own: without one the program's instance
    // socket would be the one every other test's program shares.
    fs::create_directories(home + "/run");
    fs::permissions(home + "/run", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(home); }

  // Runs the program with `args` (argv[0] included) in a clean environment.
  Result Run(const std::vector<std::string>& args, const std::string& video_driver,
             const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> env = {"HOME=" + home,
                                    "XDG_CONFIG_HOME=" + home + "/.config",
                                    "TMPDIR=" + home + "/tmp",
                                    "XDG_RUNTIME_DIR=" + home + "/run",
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
    std::vector<std::string> copies = args;
    std::vector<char*> envp = NullEnded(env), argv = NullEnded(copies);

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
    // A program that does not quit by itself within a minute is a failure,
    // not a hung test.
    result.exit_code = WaitForExit(pid);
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

// The program on a private X server of its own.
class ProgramOnXvfbTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    std::string why;
    if (!server.Start(&why)) {
      if (server.pid == 0) GTEST_SKIP() << why;
      FAIL() << why;
    }
    // The session bus library keeps a buffer for the life of the process
    // once SDL's X11 video has talked to it; that is not a leak of ours.
    suppressions = home + "/leaks.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
  }
  void TearDown() override {
    server.Stop();
    ProgramTest::TearDown();
  }
  // The environment for a run on the server, with `more` added.
  std::vector<std::string> OnXvfb(std::vector<std::string> more) const {
    more.push_back("DISPLAY=" + server.display);
    more.push_back("LSAN_OPTIONS=suppressions=" + suppressions);
    // A session bus that is not there, rather than none named: with none,
    // the display library's start forks a bus launcher while the
    // application's thread runs, and under the thread sanitizer such a
    // child can hang before it execs (the start then waits on it for good).
    more.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-session-bus");
    return more;
  }

  XvfbServer server;
  std::string suppressions;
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

// A runtime folder longer than a Unix socket's address holds (a long
// temporary folder, a deep home): the program starts and runs all the same.
TEST_F(ProgramTest, StartsWithARuntimeFolderTooLongForASocketAddress) {
  const std::string runtime = home + "/" + std::string(120, 'r') + "/run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  Result result = Run({"quorl"}, "dummy", {"XDG_RUNTIME_DIR=" + runtime});
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  EXPECT_NE(result.errors.find("_RTR"), std::string::npos) << result.errors;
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
// With no driver asked for, the application starts while the display does.
TEST_F(ProgramOnXvfbTest, SignalAtEveryStartUpStepEndsCleanlyWithSettingsWritten) {
  const char* steps[] = {"ready",       "settings",     "window",      "started",
                         "frame:1",     "ready:1:INT",  "window:1:INT", "frame:1:INT",
                         "ready:1:HUP", "window:1:HUP", "frame:1:HUP"};
  for (const char* driver : {"x11", ""}) {
    for (const char* step : steps) {
      SCOPED_TRACE(std::string(step) + " driver '" + driver + "'");
      fs::remove(SettingsPath());
      Result result = Run({"quorl"}, driver, OnXvfb({std::string("QUORL_SIGNAL_AT=") + step}));
      EXPECT_EQ(result.exit_code, 0) << result.errors;
      EXPECT_TRUE(fs::exists(SettingsPath())) << result.errors;
    }
  }
}

// Icons drawn in one run are kept in the user's cache folder: a later
// start whose icons were all drawn before shows its window without opening
// the SVG rasteriser's libraries. A first start with an empty cache opens
// them; which icons an ended run drew (and so cached) depends on how far its
// window got before the signal ended it (a loaded machine draws less), so
// the later runs go on until one finds every icon it needs in the cache.
TEST_F(ProgramOnXvfbTest, AWindowWhoseIconsWereDrawnBeforeStartsWithoutTheSvgLibraries) {
  const std::string cache = home + "/.cache/quorl/rendered-icons";
  std::vector<std::string> opened;
  std::string errors;
  for (int run = 0; run < 8 && (opened.size() < 2 || opened.back() != "svg libraries not opened");
       ++run) {
    Result result = Run({"quorl"}, "x11", OnXvfb({"QUORL_SIGNAL_AT=frame:1"}));
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    ASSERT_TRUE(fs::exists(cache)) << result.errors;
    errors = result.errors;
    const size_t at = errors.find("svg libraries ");
    ASSERT_NE(at, std::string::npos) << errors;
    opened.push_back(errors.substr(at, errors.find('\n', at) - at));
  }
  EXPECT_EQ(opened.front(), "svg libraries opened");
  EXPECT_EQ(opened.back(), "svg libraries not opened")
      << "every one of " << opened.size() << " runs needed the SVG rasteriser:\n"
      << errors;
}

// The shaper's libraries are opened by the first line that needs them: a
// window whose names are all in Latin is shown without them. The SVG
// rasteriser brings them along, so a run that drew its icons from the cache
// is looked at; which icons an earlier run cached depends on how far its
// windows drew before it was ended (a slow build draws less), so the runs go
// on until one needs no rasteriser.
TEST_F(ProgramOnXvfbTest, AWindowOfLatinNamesIsShownWithoutTheShapingLibraries) {
  const std::string folder = home + "/shown";
  fs::create_directories(folder);
  std::ofstream(folder + "/report.txt") << "x";
  std::string line, errors;
  for (int run = 0; run < 8 && line.empty(); ++run) {
    Result result = Run({"quorl", folder}, "x11", OnXvfb({"QUORL_SIGNAL_AT=frame:1"}));
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    errors = result.errors;
    const size_t at = errors.find("shaping libraries ");
    ASSERT_NE(at, std::string::npos) << errors;
    if (errors.find("svg libraries not opened") != std::string::npos)
      line = errors.substr(at, errors.find('\n', at) - at);
  }
  ASSERT_FALSE(line.empty()) << "every run needed the SVG rasteriser:\n" << errors;
  EXPECT_EQ(line, "shaping libraries not opened") << errors;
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

namespace {

// The names in the settings folder that start with "settings.damaged-".
std::vector<std::string> DamagedCopies(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("settings.damaged-", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

// The processes, not zombies, whose command line holds `part`.
// The bytes of a file under /proc; empty when the process went meanwhile
// (reading a vanished process's file fails with ESRCH).
std::string ProcFile(const fs::path& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
  close(fd);
  return bytes;
}

std::vector<pid_t> ProcessesRunning(const std::string& part) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = ProcFile(entry.path() / "cmdline");
    if (command.find(part) == std::string::npos) continue;
    const std::string stat = ProcFile(entry.path() / "stat");
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
    found.push_back(pid_t(std::atol(name.c_str())));
  }
  return found;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

}  // namespace

// A settings file that cannot be read is kept beside under a dated name,
// the user is told once, and the program starts (and ends) with defaults.
TEST_F(ProgramTest, DamagedSettingsAreSetAsideAndToldOnce) {
  PMessage settings(FrameworkTag("PMSG"));
  settings.AddDouble("zoom", 1.25);
  settings.AddString("name", "a longer value that the cut falls into");
  std::string flat(size_t(settings.FlattenedSize()), '\0');
  settings.Flatten(flat.data(), int32_t(flat.size()));
  std::string random(300, '\0');
  uint32_t seed = 12345;
  for (char& c : random) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 16);
  }
  struct Case {
    const char* name;
    std::string bytes;
    int64_t huge_size;  // > 0: a sparse file of this size instead
  };
  const Case cases[] = {{"cut short", flat.substr(0, flat.size() / 2), 0},
                        {"empty", "", 0},
                        {"random bytes", random, 0},
                        {"huge", "", 300LL * 1024 * 1024}};
  const std::string folder = fs::path(SettingsPath()).parent_path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(SettingsPath(), std::ios::binary) << c.bytes;
    if (c.huge_size > 0) fs::resize_file(SettingsPath(), uintmax_t(c.huge_size));

    Result result = Run({"quorl"}, "dummy");
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_EQ(CountOf(result.errors, "The settings file could not be read"), 1u) << result.errors;
    std::vector<std::string> kept = DamagedCopies(folder);
    ASSERT_EQ(kept.size(), 1u);
    if (c.huge_size > 0) {
      EXPECT_EQ(fs::file_size(kept[0]), uintmax_t(c.huge_size));
    } else {
      EXPECT_EQ(ReadFile(kept[0]), c.bytes);
    }
    EXPECT_NE(result.errors.find(kept[0]), std::string::npos) << "the message names the copy";
    EXPECT_EQ(ReadFile(SettingsPath()).size(), 16u) << "defaults written";

    // The next start reads the defaults and says nothing.
    result = Run({"quorl"}, "dummy");
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_EQ(result.errors.find("could not be read"), std::string::npos) << result.errors;
    EXPECT_EQ(DamagedCopies(folder).size(), 1u);
  }
}

// Where the settings cannot be written the program says so at start-up,
// still starts and ends by itself, and ends without waiting on a box.
// Made with means that hold for root too: a file where a folder belongs.
TEST_F(ProgramTest, UnwritableSettingsAreToldAtStartUp) {
  struct Case {
    const char* name;
    const char* file;    // relative to the home: made a file
    const char* folder;  // relative to the home: made a folder
    const char* home;    // the HOME given (relative), "" for the home itself
  };
  const Case cases[] = {
      {"home is a file", "plainfile", nullptr, "plainfile"},
      {"Documents is a file", "Documents", nullptr, ""},
      {"Settings is a file", "Documents/Quorl/Settings", nullptr, ""},
      {"settings is a folder", nullptr, "Documents/Quorl/Settings/settings", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home + "/Documents");
    fs::remove(home + "/plainfile");
    if (c.folder) fs::create_directories(home + "/" + c.folder);
    if (c.file) {
      fs::create_directories(fs::path(home + "/" + c.file).parent_path());
      std::ofstream(home + "/" + c.file) << "x";
    }
    std::vector<std::string> env;
    if (*c.home) env.push_back("HOME=" + home + "/" + c.home);
    Result result = Run({"quorl"}, "dummy", env);
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_EQ(CountOf(result.errors, "Settings cannot be saved into"), 1u) << result.errors;
    size_t told = result.errors.find("Settings cannot be saved into");
    size_t ready = result.errors.find("_RTR");
    EXPECT_LT(ready, told) << "told at start-up";
    if (c.file) {
      EXPECT_EQ(ReadFile(home + "/" + c.file), "x") << "left as it was";
    }
  }
}

// A signal while a box about the settings is shown ends the program at
// once (status 0, settings written) instead of waiting for the box, and
// the box's helper program goes too. The helper here waits for good (on a
// pipe nobody writes).
TEST_F(ProgramOnXvfbTest, SignalWhileASettingsBoxShowsEndsWithSettingsWritten) {
  const std::string folder = fs::path(SettingsPath()).parent_path().string();
  const std::string helpers = home + "/helpers";
  const std::string never = home + "/never";
  fs::create_directories(helpers);
  ASSERT_EQ(mkfifo(never.c_str(), 0600), 0);
  std::ofstream(helpers + "/zenity") << "#!/bin/sh\nread x < " << never << "\n";
  fs::permissions(helpers + "/zenity", fs::perms::owner_all);
  // Without a driver asked for, the box is asked for while the display
  // still starts.
  for (const char* driver : {"x11", ""}) {
    for (const char* step : {"settings-told:1:TERM", "settings-told:1:HUP"}) {
      SCOPED_TRACE(std::string(step) + " driver '" + driver + "'");
      fs::remove_all(folder);
      fs::create_directories(folder);
      std::ofstream(SettingsPath()) << "not a settings file";
      Result result = Run({"quorl"}, driver,
                          OnXvfb({std::string("QUORL_SIGNAL_AT=") + step, "PATH=" + helpers}));
      EXPECT_EQ(result.exit_code, 0) << result.errors;
      EXPECT_EQ(ReadFile(SettingsPath()).size(), 16u) << result.errors;
      // No helper is left running (a zombie waits only for its new parent).
      for (pid_t pid : ProcessesRunning(helpers + "/zenity")) {
        ADD_FAILURE() << "the box's helper " << pid << " was left behind";
        kill(pid, SIGKILL);
      }
    }
  }
}
