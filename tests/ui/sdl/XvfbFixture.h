#pragma once

// A private X server for tests that need a real one: Xvfb on a display
// number that Xvfb picks itself (-displayfd); its pid is remembered and only
// that pid is ended. XvfbFixture is the gtest fixture around it; tests talk
// to it from forked children (fDisplay).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

struct XvfbServer {
  // False with the reason in `why` when no server could be started.
  bool Start(std::string* why) {
    int fds[2];
    if (pipe(fds) != 0) {
      *why = "no pipe";
      return false;
    }
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      pid = 0;
      *why = "Xvfb cannot be started";
      return false;
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      *why = "Xvfb did not start";
      return false;
    }
    display = ":" + number;
    return true;
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = 0;
  }
  pid_t pid = 0;
  std::string display;
  std::string screen = "1024x768x24";  // width x height x depth, set before Start
};

// Runs `body` in a forked child that ends with _exit and waits for it: SDL's
// video starts once a process, the X libraries keep start-up allocations
// that would read as leaks, and an X connection must not outlive its server
// in this process. The child's failures fail the test.
template <typename Body>
void RunInChild(Body body) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (see above)";
}

class XvfbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!fServer.Start(&why)) {
      if (fServer.pid == 0) GTEST_SKIP() << why;
      FAIL() << why;
    }
    fPid = fServer.pid;
    fDisplay = fServer.display;
  }
  void TearDown() override { fServer.Stop(); }
  XvfbServer fServer;
  pid_t fPid = 0;
  std::string fDisplay;
};
