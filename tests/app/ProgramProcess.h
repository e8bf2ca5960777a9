#pragma once

// Starting and waiting on processes the program tests start.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Waits for the child's end (its pidfd becomes readable); a child still
// running after a minute is killed and counts as a failure. The exit code,
// or 1000 + the signal that ended it.
// The strings' pointers with a null after them, as execve and posix_spawn
// take an argument or environment list; valid while the strings are.
inline std::vector<char*> NullEnded(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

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

// Runs an argument vector (never through a shell) with exactly the
// environment `env`, standard output and error together into the file
// `log`, and waits for its end (these commands end by themselves). A program
// named without a "/" is looked up on the PATH that `env` gives, as a
// desktop runs a menu entry. The exit code, 1000 + the signal that ended it,
// or -1 when it could not start.
inline int RunLogged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& log) {
  std::vector<std::string> copies = args, env_copies = env;
  std::vector<char*> argv = NullEnded(copies), envp = NullEnded(env_copies);
  std::string program = copies[0];
  for (const std::string& e : env) {
    if (program.find('/') != std::string::npos || e.rfind("PATH=", 0) != 0) continue;
    std::string list = e.substr(5);
    for (size_t start = 0; start <= list.size();) {
      size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      const std::string candidate = list.substr(start, colon - start) + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
      start = colon + 1;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int code = -1;
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

// The environment a program test starts the program in: a home of its own
// (where quorl-<uid> goes too, should the runtime folder not serve), the
// display, the debug lines on standard error, and no session bus (one named
// nowhere keeps the display library from forking a bus launcher). The X and
// GL libraries keep what would read as leaks of ours.
inline std::vector<std::string> ProgramEnvironment(const std::string& home,
                                                   const std::string& display) {
  return {"HOME=" + home,
          "XDG_CONFIG_HOME=" + home + "/.config",
          "XDG_RUNTIME_DIR=" + home + "/run",
          "QUORL_TEST_FALLBACK_BASE=" + home,
          "TMPDIR=/tmp",
          "DISPLAY=" + display,
          "QUORL_DEBUG=1",
          "PATH=/usr/bin:/bin",
          "SDL_AUDIODRIVER=dummy",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-session-bus",
          "ASAN_OPTIONS=detect_leaks=0"};
}

// Reads `fd` into `log` until it holds `text` at or after `from` (true), or
// the output ended or stayed silent for a minute (false).
inline bool ReadUntil(int fd, std::string& log, const std::string& text, size_t from = 0) {
  for (;;) {
    if (log.find(text, from) != std::string::npos) return true;
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, 60000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    log.append(buffer, size_t(n));
  }
}
