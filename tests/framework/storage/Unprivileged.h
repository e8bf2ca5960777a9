#pragma once

// Tests of refused access must be able to fail also when the suite runs as
// root (as CI does), where permission bits refuse nothing.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// Runs `body` as a user without privileges: directly when the process has
// none, else in a child process that first drops to the unprivileged
// "nobody" user. The child's failures are printed as it meets them and fail
// the calling test. The body makes its own files (a root-owned temporary
// folder is closed to it).
inline void RunUnprivileged(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  constexpr uid_t kNobody = 65534;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0) << "fork failed";
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      fprintf(stderr, "cannot drop to an unprivileged user\n");
      _exit(2);
    }
    body();
    fflush(stdout);
    fflush(stderr);
    // _exit: the child must not run the parent's exit handlers or tests.
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the part run as an unprivileged user failed (status " << status << ")";
}
