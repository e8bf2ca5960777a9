// The same user runs the program on two displays at once (a second seat, a
// remote session): the two processes share one data folder, and neither
// loses what the other keeps there.

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filemanager/model/FolderStore.h"
#include "tests/app/ProgramProcess.h"
#include "tests/platform/TemporaryFolder.h"
#include "tests/ui/sdl/XvfbFixture.h"

namespace fs = std::filesystem;

namespace {

// The program on one display, its standard error read as it comes.
class OnDisplay {
 public:
  OnDisplay(const std::string& home, const std::string& display, const std::string& folder) {
    std::vector<std::string> env = ProgramEnvironment(home, display);
    std::vector<std::string> args = {"quorl", folder};
    std::vector<char*> envp = NullEnded(env), argv = NullEnded(args);
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (posix_spawn(&pid_, QUORL_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~OnDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitForExit(pid_);
    }
    if (out_ >= 0) close(out_);
  }
  bool Started() const { return pid_ > 0; }

  // Reads until a line holding `text` came (true), or the program's output
  // ended or stayed silent for a minute (false).
  bool WaitForLine(const std::string& text) { return ReadUntil(out_, log, text); }
  // Ends it as a desktop's logout does; its exit code.
  int Stop() {
    kill(pid_, SIGTERM);
    WaitForLine("\n\n\n");  // all it writes until it ends
    const int code = WaitForExit(pid_);
    pid_ = -1;
    return code;
  }

  std::string log;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class TwoDisplaysTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    if (!other_.Start(&why)) GTEST_SKIP() << why;
    std::string pattern = TemporaryFolderTemplate("quorl_two_displays_");
    home_ = mkdtemp(pattern.data());
    fs::create_directories(home_ + "/run");
    chmod((home_ + "/run").c_str(), 0700);
  }
  void TearDown() override {
    other_.Stop();
    if (!home_.empty()) fs::remove_all(home_);
    XvfbFixture::TearDown();
  }

  XvfbServer other_;
  std::string home_;
};

}  // namespace

// A folder shown on each display while both run, both programs ended one
// after the other: both folders' data and both displays' windows are there
// for the next start.
TEST_F(TwoDisplaysTest, BothProgramsKeepTheirFolderDataAndWindows) {
  const std::string first_folder = home_ + "/first seat";
  const std::string second_folder = home_ + "/second seat";
  for (const auto& [folder, file] :
       {std::pair{first_folder, "one.txt"}, std::pair{second_folder, "two.txt"}}) {
    fs::create_directories(folder);
    std::ofstream(folder + "/" + file, std::ios::binary) << file;
  }
  {
    OnDisplay first(home_, fDisplay, first_folder);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForLine("rows " + first_folder + " 1\n")) << first.log;
    OnDisplay second(home_, other_.display, second_folder);
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(second.WaitForLine("rows " + second_folder + " 1\n")) << second.log;
    ASSERT_TRUE(first.WaitForLine("end rows\n")) << first.log;
    ASSERT_TRUE(second.WaitForLine("end rows\n")) << second.log;
    // The one started last ends first.
    EXPECT_EQ(second.Stop(), 0) << second.log;
    EXPECT_EQ(first.Stop(), 0) << first.log;
  }
  FolderStore store((home_ + "/Documents/Quorl/FolderCache").c_str(), true);
  for (const auto& [folder, file] :
       {std::pair{first_folder, "one.txt"}, std::pair{second_folder, "two.txt"}}) {
    Folder* shown = store.OpenFolder(folder.c_str());
    EXPECT_NE(shown->FindRecord(file), nullptr) << folder;
    store.ReleaseFolder(shown);
  }
  store.Shutdown();
  // Each display's drives window and folder window.
  std::ifstream in(home_ + "/Documents/Quorl/Settings/last_state", std::ios::binary);
  const std::string state((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(state.size(), 12u);
  int32_t windows = 0;
  memcpy(&windows, state.data() + 8, sizeof windows);
  EXPECT_EQ(windows, 4);
  EXPECT_NE(state.find(first_folder), std::string::npos);
  EXPECT_NE(state.find(second_folder), std::string::npos);
}
