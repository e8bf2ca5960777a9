#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/FileAccess.h"

namespace fs = std::filesystem;
using platform::CapturedProcess;
using platform::CapturedRun;
using platform::FindProgram;

namespace {

struct Result {
  int start = 0;
  CapturedRun run;
  std::string output;
};

Result RunCaptured(const std::string& name, const std::vector<std::string>& args,
                   int64_t timeout_ms = 30000, const char* folder = nullptr) {
  Result r;
  CapturedProcess child;
  std::string program = FindProgram(name);
  r.start = child.Start(program.empty() ? name : program, args, folder);
  if (r.start == 0) r.run = child.Finish(timeout_ms, r.output);
  return r;
}

// For a child that prints "started" and then hangs until its time-out: run
// again with a longer time-out while a loaded machine kept it from printing
// before the first one ended it.
Result RunUntilStarted(const std::string& name, const std::vector<std::string>& args) {
  Result r;
  for (int64_t timeout_ms = 2000; timeout_ms <= 128000; timeout_ms *= 4) {
    r = RunCaptured(name, args, timeout_ms);
    if (r.output.find("started") != std::string::npos) break;
  }
  return r;
}

fs::path MakeTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "quorl-proc-XXXXXX").string();
  return fs::path(mkdtemp(pattern.data()));
}

}  // namespace

TEST(ChildProcess, CollectsStandardOutputAndError) {
  Result r = RunCaptured("sh", {"-c", "echo out; echo err >&2"});
  ASSERT_EQ(r.start, 0);
  EXPECT_EQ(r.output, "out\nerr\n");
  EXPECT_TRUE(r.run.exited);
  EXPECT_EQ(r.run.exit_code, 0);
  EXPECT_FALSE(r.run.timed_out);
}

// The program ignores SIGXFSZ (a write past `ulimit -f` fails like any
// other); a program it starts has the signal's default, as from a shell.
TEST(ChildProcess, StartedProgramsHaveTheFileSizeSignalsDefault) {
  struct sigaction before {};
  sigaction(SIGXFSZ, nullptr, &before);
  platform::IgnoreFileSizeSignal();
  auto ignored_in = [](const std::string& status) {
    const size_t at = status.find("\nSigIgn:");
    if (at == std::string::npos) return -1;
    const unsigned long long mask = strtoull(status.c_str() + at + 9, nullptr, 16);
    return int((mask >> (SIGXFSZ - 1)) & 1);
  };
  std::ifstream own("/proc/self/status");
  EXPECT_EQ(ignored_in(std::string(std::istreambuf_iterator<char>(own), {})), 1);
  Result r = RunCaptured("cat", {"/proc/self/status"});
  sigaction(SIGXFSZ, &before, nullptr);
  ASSERT_EQ(r.start, 0);
  EXPECT_EQ(ignored_in(r.output), 0) << r.output;
}

TEST(ChildProcess, StandardErrorOnly) {
  Result r = RunCaptured("sh", {"-c", "echo only >&2"});
  EXPECT_EQ(r.output, "only\n");
}

TEST(ChildProcess, KeepsExitStatus) {
  Result r = RunCaptured("sh", {"-c", "exit 3"});
  EXPECT_TRUE(r.run.exited);
  EXPECT_EQ(r.run.exit_code, 3);
  Result killed = RunCaptured("sh", {"-c", "kill -TERM $$"});
  EXPECT_FALSE(killed.run.exited);
  EXPECT_EQ(killed.run.signal, SIGTERM);
}

TEST(ChildProcess, LargeOutputWithNulBytesArrivesWhole) {
  fs::path dir = MakeTempFolder();
  std::string expected(1 << 20, '\0');
  for (size_t i = 0; i < expected.size(); ++i)
    expected[i] = char((i * 7919) % 251);  // NULs included
  fs::path file = dir / "data.bin";
  std::ofstream(file, std::ios::binary).write(expected.data(), std::streamsize(expected.size()));
  Result r = RunCaptured("cat", {file.string()});
  EXPECT_EQ(r.output.size(), expected.size());
  EXPECT_TRUE(r.output == expected);
  fs::remove_all(dir);
}

TEST(ChildProcess, MissingProgramDoesNotStart) {
  CapturedProcess child;
  EXPECT_EQ(child.Start("/nonexistent/quorl-no-such-program", {}), ENOENT);
  EXPECT_FALSE(child.IsRunning());
  EXPECT_EQ(FindProgram("quorl-no-such-program"), "");
}

TEST(ChildProcess, TimeOutKillsHungChild) {
  Result r = RunCaptured("sleep", {"100"}, 200);
  EXPECT_TRUE(r.run.timed_out);
  EXPECT_EQ(r.run.signal, SIGKILL);
}

TEST(ChildProcess, TimeOutAlsoEndsWhatTheChildStarted) {
  // The grandchild holds the pipe open; only killing the group ends the read.
  Result held = RunUntilStarted("sh", {"-c", "sleep 100 & echo started"});
  EXPECT_TRUE(held.run.timed_out);
  EXPECT_EQ(held.output, "started\n");
  // A child that closes its output and goes on running is waited for, then killed.
  Result closed = RunCaptured("sh", {"-c", "exec >&- 2>&-; sleep 100"}, 300);
  EXPECT_TRUE(closed.run.timed_out);
}

namespace {

// The processes of a group, read from /proc, that have not yet ended
// (zombies have ended).
std::vector<pid_t> LivingMembers(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& dir : fs::directory_iterator("/proc")) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(dir.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, pgrp = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') members.push_back(pid_t(std::stol(name)));
  }
  return members;
}

// Waits (poll, no sleep) for a process to end; true when it has.
bool Ends(pid_t pid, int timeout_ms) {
  int fd = int(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p = {fd, POLLIN, 0};
  const bool ended = poll(&p, 1, timeout_ms) == 1;
  close(fd);
  return ended;
}

}  // namespace

// The time-out kills the child's whole group: the grandchild that held the
// output open is gone too, not left running on its own.
TEST(ChildProcess, TimeOutLeavesNoMemberOfTheGroup) {
  const fs::path dir = MakeTempFolder();
  const std::string pids = (dir / "pids").string();
  // The shell is the child under test; the file it writes to is its
  // argument, never part of its script.
  Result r = RunUntilStarted(
      "sh", {"-c", "sleep 100 & echo $$ $! > \"$1\"; echo started; wait", "sh", pids});
  EXPECT_TRUE(r.run.timed_out);
  std::ifstream in(pids);
  pid_t group = 0, grandchild = 0;
  ASSERT_TRUE(in >> group >> grandchild);
  EXPECT_TRUE(Ends(grandchild, 10000));
  std::vector<pid_t> left = LivingMembers(group);
  for (pid_t pid : left) EXPECT_TRUE(Ends(pid, 10000)) << pid;
  fs::remove_all(dir);
}

TEST(ChildProcess, ArgumentsStayWhole) {
  const std::vector<std::string> args = {
      "<%s>\n", "a b", "it's \"quoted\"", "$(touch pwned)", "`id`", "new\nline", "", "*", ";|&"};
  fs::path dir = MakeTempFolder();
  Result r = RunCaptured("printf", args, 30000, dir.c_str());
  std::string expected;
  for (size_t i = 1; i < args.size(); ++i) expected += "<" + args[i] + ">\n";
  EXPECT_EQ(r.output, expected);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  fs::remove_all(dir);
}

TEST(ChildProcess, RunsInWorkingFolder) {
  fs::path dir = MakeTempFolder();
  Result r = RunCaptured("pwd", {}, 30000, dir.c_str());
  EXPECT_EQ(r.output, fs::canonical(dir).string() + "\n");
  Result missing = RunCaptured("pwd", {}, 30000, (dir / "gone").c_str());
  EXPECT_NE(missing.start, 0);
  fs::remove_all(dir);
}

TEST(ChildProcess, FindProgramGivesAbsolutePaths) {
  std::string sh = FindProgram("sh");
  ASSERT_FALSE(sh.empty());
  EXPECT_EQ(sh[0], '/');
  EXPECT_EQ(FindProgram(sh), sh);
  EXPECT_EQ(FindProgram(""), "");
  // A folder is no program.
  EXPECT_EQ(FindProgram("/tmp"), "");
}

TEST(ChildProcess, DetachedChildRunsInFolder) {
  fs::path dir = MakeTempFolder();
  std::string sh = FindProgram("sh");
  // A detached child cannot be waited for: it answers through a FIFO, read
  // as soon as it writes (the bound only ends a test whose child never came).
  const fs::path fifo = dir / "out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(platform::SpawnDetached(sh, {"-c", "pwd > out.fifo"}, dir.c_str()), 0);
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // Until a writer has come, poll waits; once it has gone, read gives 0.
    if (n <= 0) break;
    line.append(buffer, size_t(n));
    if (line.back() == '\n') break;
  }
  close(fd);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  EXPECT_EQ(line, fs::canonical(dir).string());
  EXPECT_EQ(platform::SpawnDetached("/nonexistent/program", {}, dir.c_str()), ENOENT);
  fs::remove_all(dir);
}

// A child that limits its own memory growth may map a little more but not
// much more, and writes no core file; the limit counts from what it held,
// whatever that was (a sanitizer's shadow is terabytes).
TEST(ChildMemory, OwnMemoryGrowthIsLimited) {
  const pid_t child = fork();
  if (child == 0) {
    const int64_t held = platform::OwnDataMemory();
    if (held <= 0 || !platform::LimitOwnMemoryGrowth(int64_t(64) << 20)) _exit(10);
    rlimit core;
    if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0) _exit(11);
    void* small =
        mmap(nullptr, size_t(16) << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (small == MAP_FAILED) _exit(12);
    void* large = mmap(nullptr, size_t(256) << 20, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (large != MAP_FAILED) _exit(13);
    // No way back up.
    rlimit data;
    getrlimit(RLIMIT_DATA, &data);
    data.rlim_max = data.rlim_cur = RLIM_INFINITY;
    _exit(setrlimit(RLIMIT_DATA, &data) == 0 ? 14 : 0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
