#pragma once

// A decorating window manager on the tests' private X server (openbox, from
// scripts/packages.txt), started and waited for. A window mapped while the
// manager is still taking the screen over can be left unmapped for good
// (the map request goes to a manager that is not handling requests yet), and
// a client that starts before the manager announced itself believes there
// is none; so tests make windows only once the manager runs its start-up
// command, which it does after it took the screen and every window on it.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct WindowManager {
  // Starts the manager on `display` with `home` as its home folder and waits
  // (a minute at most) until it is ready; false with the reason in `why`.
  bool Start(const std::string& display, const std::string& home, std::string* why) {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
      *why = "no pipe";
      return false;
    }
    // The start-up command writes to the manager's standard output: the
    // pipe, read here.
    const std::string display_entry = "DISPLAY=" + display;
    const std::string home_entry = "HOME=" + home;
    char* envp[] = {const_cast<char*>(display_entry.c_str()), const_cast<char*>(home_entry.c_str()),
                    const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"),
                    const_cast<char*>("--startup"), const_cast<char*>("echo window-manager-ready"),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const int spawned = posix_spawnp(&pid, "openbox", &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      pid = 0;
      *why = "openbox cannot be started (it comes from scripts/packages.txt)";
      return false;
    }
    // Kept open until Stop: the manager may write more, and a closed pipe
    // would end it.
    out = fds[0];
    std::string said;
    while (said.find("window-manager-ready\n") == std::string::npos) {
      pollfd ready{out, POLLIN, 0};
      const int polled = poll(&ready, 1, 60000);
      if (polled < 0 && errno == EINTR) continue;
      char buffer[256];
      const ssize_t n = polled > 0 ? read(out, buffer, sizeof buffer) : 0;
      if (n <= 0) {
        *why = polled == 0 ? "the window manager was not ready within a minute"
                           : "the window manager ended before it was ready";
        return false;
      }
      said.append(buffer, size_t(n));
    }
    return true;
  }

  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid = 0;
    if (out >= 0) close(out);
    out = -1;
  }

  pid_t pid = 0;
  int out = -1;
};
