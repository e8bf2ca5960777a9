// The program run under a file-size limit (`ulimit -f`) smaller than its
// folder index: a write past the limit is a failed write, told and kept,
// never the end of the program.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

class FileSizeLimitTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string pattern = TemporaryFolderTemplate("quorl_fsize_");
    const char* made = mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr) << "no temporary folder in " << pattern;
    home_ = made;
    fs::create_directories(home_ + "/run");
    chmod((home_ + "/run").c_str(), 0700);
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
    XvfbFixture::TearDown();
  }

  // Starts the program showing `folder`, its files no larger than `limit`
  // bytes and SIGXFSZ at its default, as a shell with `ulimit -f` starts it;
  // its standard error comes through `*err`.
  pid_t StartLimited(const std::string& folder, rlim_t limit, int* err) {
    std::vector<std::string> env = ProgramEnvironment(home_, fDisplay);
    std::vector<std::string> args = {"quorl", folder};
    std::vector<char*> envp = NullEnded(env), argv = NullEnded(args);
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      struct rlimit bound = {limit, limit};
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      if (setrlimit(RLIMIT_FSIZE, &bound) != 0 || sigaction(SIGXFSZ, &fallback, nullptr) != 0 ||
          chdir(home_.c_str()) != 0 || dup2(fds[1], 2) < 0)
        _exit(126);
      execve(QUORL_PROGRAM, argv.data(), envp.data());
      _exit(127);
    }
    close(fds[1]);
    *err = fds[0];
    return pid;
  }

  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string home_;
};

}  // namespace

// A folder new to an index larger than the limit, shown and left with the
// desktop's logout: its data fits, the index does not. The program ends
// as usual, says the index could not be saved, and leaves no temporary file.
TEST_F(FileSizeLimitTest, AnIndexLargerThanTheLimitIsToldAndTheProgramEndsWell) {
  const std::string data = home_ + "/Documents/Quorl";
  const std::string cache = data + "/FolderCache";
  {
    // An index of many long paths, well past the limit.
    fs::create_directories(cache);
    FolderStore store(cache.c_str(), true);
    for (int i = 0; i < 300; i++) {
      const std::string known = home_ + "/known/" + std::string(150, 'k') + std::to_string(i);
      fs::create_directories(known);
      store.ReleaseFolder(store.OpenFolder(known.c_str()));
    }
    store.Shutdown();
  }
  ASSERT_GT(fs::file_size(cache + "/index.dat"), uintmax_t(40000));
  const std::string folder = home_ + "/new folder";
  fs::create_directories(folder);
  std::ofstream(folder + "/one.txt", std::ios::binary) << "one";
  int err = -1;
  const pid_t pid = StartLimited(folder, 16384, &err);
  ASSERT_GT(pid, 0);
  std::string log;
  const bool shown =
      ReadUntil(err, log, "rows " + folder + " 1\n") && ReadUntil(err, log, "end rows\n");
  kill(pid, SIGTERM);
  ReadUntil(err, log, "\n\n\n");  // all it writes until it ends
  const int code = WaitForExit(pid);
  close(err);
  ASSERT_TRUE(shown) << log;
  EXPECT_EQ(code, 0) << (code == 1000 + SIGXFSZ ? "ended by SIGXFSZ\n" : "") << log;
  // The log lies in Documents, beside the data folder.
  const std::string program_log = home_ + "/Documents/QuorlLog.txt";
  EXPECT_NE(FileText(program_log).find("folder index could not be saved"), std::string::npos)
      << FileText(program_log);
  EXPECT_FALSE(fs::exists(data + "/QuorlLog.txt"));
  for (const std::string& where : {cache, folder, data})
    for (const auto& entry : fs::directory_iterator(where))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}
