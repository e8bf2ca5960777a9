#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "filemanager/operations/Launch.h"
#include "filemanager/operations/TempFolder.h"

namespace {

// Stand-ins for the desktop's launchers: each records its working folder and
// its arguments, NUL-separated, into a file named after itself, then writes
// one byte into a FIFO, so a test waits for the start itself, not for time.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    const std::string fifo = bin_ / "started.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    started_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never blocks, never reads EOF
    ASSERT_GE(started_, 0);
    std::filesystem::create_directories(bin_.path() / "bin");
    for (const char* tool : {"pkexec", "x-terminal-emulator", "xdg-open", "tool"}) {
      std::string script = bin_ / ("bin/" + std::string(tool));
      WriteText(script, "#!/bin/sh\nprintf '%s\\0' \"$PWD\" \"$@\" > \"" + bin_ / tool +
                            ".tmp\"\nmv \"" + bin_ / tool + ".tmp\" \"" + bin_ / tool +
                            ".log\"\nprintf x > \"" + fifo + "\"\n");
      chmod(script.c_str(), 0755);
    }
    // Only the stand-ins and the few tools they use: a real launcher installed
    // on the machine must never answer for a stand-in a test removed.
    std::filesystem::create_directories(bin_.path() / "sys");
    for (const char* tool : {"sh", "mv", "printf", "cat"})
      std::filesystem::create_symlink(std::filesystem::path("/bin") / tool,
                                      bin_.path() / "sys" / tool);
    setenv("PATH", ((bin_.path() / "bin").string() + ":" + (bin_.path() / "sys").string()).c_str(),
           1);
    unsetenv("TERMINAL");
  }
  void TearDown() override {
    if (started_ >= 0) close(started_);
    setenv("PATH", saved_path_.c_str(), 1);
  }

  // The recorded call of a tool: working folder first, then the arguments.
  // Each launch is followed by its one call, so one byte is one finished
  // stand-in.
  std::vector<std::string> Call(const std::string& tool) {
    pollfd ready{started_, POLLIN, 0};
    char byte;
    if (poll(&ready, 1, 30000) == 1) {
      EXPECT_EQ(read(started_, &byte, 1), 1);
    }
    std::string log = bin_ / (tool + ".log");
    std::string text = ReadText(log);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      parts.push_back(text.substr(start, end - start));
    std::filesystem::remove(log);
    return parts;
  }

  std::string Tool() { return (bin_.path() / "bin" / "tool").string(); }

  TempFolder bin_, work_;
  std::string saved_path_;
  int started_ = -1;
};

using Args = std::vector<std::string>;

TEST_F(LaunchTest, ConsoleOpensTheTerminalInTheFolder) {
  ASSERT_EQ(RunCommandLine(nullptr, nullptr, work_.path().c_str()), 0);
  EXPECT_EQ(Call("x-terminal-emulator"), Args{work_.path().string()});
  // Without x-terminal-emulator, $TERMINAL is taken.
  std::filesystem::remove(bin_.path() / "bin" / "x-terminal-emulator");
  setenv("TERMINAL", Tool().c_str(), 1);
  ASSERT_EQ(RunCommandLine(nullptr, "", work_.path().c_str()), 0);
  EXPECT_EQ(Call("tool"), Args{work_.path().string()});
  unsetenv("TERMINAL");
  EXPECT_EQ(RunCommandLine(nullptr, nullptr, work_.path().c_str()), -1);
}

TEST_F(LaunchTest, CommandLineRunsWithoutAShell) {
  ASSERT_EQ(RunCommandLine(Tool().c_str(), "-x \"a b\" $(id)", work_.path().c_str()), 0);
  EXPECT_EQ(Call("tool"), (Args{work_.path().string(), "-x", "a b", "$(id)"}));
  EXPECT_EQ(RunCommandLine("/nonexistent/cmd", nullptr, work_.path().c_str()), -1);
}

TEST_F(LaunchTest, ElevationGoesThroughPkexecWithAnArgumentVector) {
  ASSERT_EQ(RunElevated(Tool().c_str(), "--flag 'my file'", work_.path().c_str()), 0);
  EXPECT_EQ(Call("pkexec"),
            (Args{work_.path().string(), "--keep-cwd", Tool(), "--flag", "my file"}));
  // An administrator console: the terminal runs pkexec with a shell.
  ASSERT_EQ(RunElevated(nullptr, nullptr, work_.path().c_str()), 0);
  Args call = Call("x-terminal-emulator");
  ASSERT_EQ(call.size(), 5u);
  EXPECT_EQ(call[1], "-e");
  EXPECT_EQ(call[2], (bin_.path() / "bin" / "pkexec").string());
  EXPECT_EQ(call[3], "--keep-cwd");
  std::filesystem::remove(bin_.path() / "bin" / "pkexec");
  EXPECT_EQ(RunElevated(Tool().c_str(), "", work_.path().c_str()), -1);
}

TEST_F(LaunchTest, VerbsAndPrograms) {
  std::string doc = work_ / "report 1.txt";
  WriteText(doc, "text");
  int32_t error = -7;
  // A verb opens the file with the default application.
  ASSERT_EQ(ShellExecuteVerb("open", ("\"" + doc + "\"").c_str(), work_.path().c_str(), false,
                             false, false, &error),
            0);
  EXPECT_EQ(Call("xdg-open"), (Args{work_.path().string(), doc}));
  // A program with its parameters, directly.
  ASSERT_EQ(ShellExecuteVerb(Tool().c_str(), "-i \"a b.wav\"", work_.path().c_str(), false, false,
                             true, &error),
            0);
  EXPECT_EQ(Call("tool"), (Args{work_.path().string(), "-i", "a b.wav"}));
  // Elevated through pkexec.
  ASSERT_EQ(ShellExecuteVerb(Tool().c_str(), "x", work_.path().c_str(), true, false, false, &error),
            0);
  EXPECT_EQ(Call("pkexec"), (Args{work_.path().string(), "--keep-cwd", Tool(), "x"}));
  // A document named as the command is opened, not run.
  ASSERT_EQ(ShellExecuteVerb(doc.c_str(), "", work_.path().c_str(), false, false, false, &error),
            0);
  EXPECT_EQ(Call("xdg-open"), (Args{work_.path().string(), doc}));
  // The argument-list form passes each parameter untouched.
  PStringList params;
  params.AddItem(new PString("new\nline \"q\""));
  ASSERT_EQ(ShellExecuteVerbArguments(Tool().c_str(), params, "", false, false, true, &error), 0);
  EXPECT_EQ(Call("tool")[1], "new\nline \"q\"");
}

TEST_F(LaunchTest, VerbFailuresCarryTheShellCode) {
  struct Case {
    const char* command;
    std::string params;
    bool direct;
    int32_t result;
    int32_t code;  // -7: left untouched
  };
  const Case cases[] = {
      {"open", work_ / "missing.txt", false, -1, 2},
      {"print", work_ / "x", false, -1, 31},
      {"/nonexistent/tool", "", false, -1, 2},
      {"/nonexistent/tool", "", true, -1, -7},
  };
  for (const Case& c : cases) {
    int32_t error = -7;
    EXPECT_EQ(
        ShellExecuteVerb(c.command, c.params.c_str(), nullptr, false, false, c.direct, &error),
        c.result)
        << c.command;
    EXPECT_EQ(error, c.code) << c.command;
  }
  std::filesystem::remove(bin_.path() / "bin" / "xdg-open");
  WriteText(work_ / "here.txt", "x");
  int32_t error = 0;
  EXPECT_EQ(
      ShellExecuteVerb("open", (work_ / "here.txt").c_str(), nullptr, false, false, false, &error),
      -1);
  EXPECT_EQ(error, 31);
}

TEST_F(LaunchTest, RunProgram) {
  ASSERT_EQ(RunProgram(Tool().c_str(), "'one arg'", work_.path().c_str()), 0);
  EXPECT_EQ(Call("tool"), (Args{work_.path().string(), "one arg"}));
  EXPECT_EQ(RunProgram("/nonexistent/x", "", nullptr), -1);
}

}  // namespace
