#pragma once

// trash-restore, the outside tool the trash tests compare with, asks on its
// standard input which item to restore: the answer comes through a pipe and
// the path as an argument, never through a shell.

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/ChildProcess.h"

extern char** environ;

struct TrashCliRun {
  int exit_code = -1;  // -1: not installed, did not start or did not exit
  std::string output;  // standard output and error, for failure messages
};

// Restores the first item trash-restore offers for `path` (the test's
// environment, its XDG_DATA_HOME, goes to the tool).
inline TrashCliRun TrashCliRestore(const std::string& path) {
  TrashCliRun run;
  const std::string program = platform::FindProgram("trash-restore");
  std::string log =
      (std::filesystem::temp_directory_path() / "quorl_trash_restore_XXXXXX").string();
  const int log_fd = mkstemp(log.data());
  int answer[2];
  if (log_fd < 0) return run;
  if (program.empty() || pipe2(answer, O_CLOEXEC) != 0) {
    close(log_fd);
    unlink(log.c_str());
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, answer[0], 0);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  std::string name = program, argument = path;
  char* argv[] = {name.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(answer[0]);
  close(log_fd);
  if (started) (void)!write(answer[1], "0\n", 2);  // fits in any pipe's buffer
  close(answer[1]);                                // a second question meets the end of input
  if (started) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  }
  std::ifstream in(log, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  unlink(log.c_str());
  return run;
}
