#pragma once

// Waiting on processes the program tests start.

#include <errno.h>
#include <spawn.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Waits for the child's end (its pidfd becomes readable); a child still
// running after a minute is killed and counts as a failure. The exit code,
// or 1000 + the signal that ended it.
inline int WaitForExit(pid_t pid) {
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  pollfd ended{pidfd, POLLIN, 0};
  int ready = -1;
  while (pidfd >= 0 && (ready = poll(&ended, 1, 60000)) < 0 && errno == EINTR) {
  }
  if (pidfd >= 0) close(pidfd);
  if (pidfd >= 0 && ready == 0) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Writes what the screen of `display` shows to `png` (a path under the
// build's artifacts/, whose folders are made); true when the grab worked.
inline bool GrabScreen(const std::string& display, const std::string& png) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(png).parent_path(), error);
  const std::string display_entry = "DISPLAY=" + display;
  std::vector<char*> argv = {const_cast<char*>("import"), const_cast<char*>("-window"),
                             const_cast<char*>("root"), const_cast<char*>(png.c_str()), nullptr};
  std::vector<char*> envp = {const_cast<char*>(display_entry.c_str()),
                             const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  pid_t grabber = -1;
  if (posix_spawnp(&grabber, "import", nullptr, nullptr, argv.data(), envp.data()) != 0)
    return false;
  return WaitForExit(grabber) == 0 && std::filesystem::exists(png);
}
