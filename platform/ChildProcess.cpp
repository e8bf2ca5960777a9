/*
 * Starts other programs with posix_spawn, either captured through a pipe or detached in a session
 * of their own, and reads and limits this process's data memory. A captured run goes from Start,
 * which leaves the pid and the pipe's read end in the object, to Finish, which drains the pipe,
 * waits for the child and reaps it. A pid_ above 0 means a child still has to be reaped. Each
 * detached child is collected by a background thread. Both ways share the signal set-up and the
 * building of the argument vector.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/PlatformThread.h"
#include "platform/SessionBus.h"
#include "platform/detail/Spawning.h"

namespace platform {
namespace {

// The regular-file test is needed because a folder with search permission passes X_OK too. stat
// follows links, so a link to a program counts.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The pointers lead into the caller's strings, which must outlive the vector. posix_spawn needs
// the closing null: "/bin/ls" with {"-l"} gives three entries.
std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

void RecordStatus(int status, CapturedRun* run) {
  DecodeWaitStatus(status, &run->exited, &run->exit_code, &run->signal);
}

}  // namespace

// An ignored signal and the signal mask survive exec, so the child gets an empty mask and default
// actions for the listed signals instead of this process's settings. The caller destroys attr.
void PrepareSpawnAttributes(posix_spawnattr_t* attr, short extra_flags) {
  posix_spawnattr_init(attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s :
       {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(attr, &defaults);
  posix_spawnattr_setflags(attr,
                           short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

// Takes over the file actions: they are destroyed on success and on failure, so the caller must
// not do it again. The result is the error number posix_spawn returns, not errno.
int SpawnGroupLeader(const std::string& program, const std::vector<std::string>& args,
                     posix_spawn_file_actions_t* actions, pid_t* pid) {
  posix_spawnattr_t attr;
  PrepareSpawnAttributes(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child lead a new group whose id is its own pid; KillAndReap relies on that
  // when it signals the negative pid.
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> argv = MakeArgv(program, args);
  std::vector<char*> environment = ChildEnvironment();
  const int rc = posix_spawn(pid, program.c_str(), actions, &attr, argv.data(), environment.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(actions);
  return rc;
}

// Takes the figure after "name:" as kilobytes, so "VmData: 2048 kB" gives 2097152. The colon must
// follow at once, which keeps longer names with the same beginning from matching. The result is -1
// when the file, the line or the number is missing.
int64_t ProcessStatusBytes(const char* status_path, const char* name) {
  FILE* file = fopen(status_path, "re");
  if (!file) return -1;
  const size_t length = strlen(name);
  int64_t kilobytes = -1;
  char line[256];
  while (fgets(line, sizeof line, file))
    if (strncmp(line, name, length) == 0 && line[length] == ':') {
      char* end = nullptr;
      const long long value = strtoll(line + length + 1, &end, 10);
      if (end != line + length + 1 && value >= 0) kilobytes = value;
      break;
    }
  fclose(file);
  return kilobytes < 0 ? -1 : kilobytes * 1024;
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) {
    std::string path = name;
    if (path[0] != '/') {
      char cwd[PATH_MAX];
      if (!getcwd(cwd, sizeof cwd)) return std::string();
      path = std::string(cwd) + "/" + path;
    }
    return IsExecutableFile(path) ? path : std::string();
  }
  const char* env = getenv("PATH");
  std::string search = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string dir = search.substr(start, end - start);
    // An empty or relative entry would make the result depend on the current
    // folder: only absolute folders are searched.
    if (!dir.empty() && dir[0] == '/') {
      std::string path = dir + "/" + name;
      if (IsExecutableFile(path)) return path;
    }
    start = end + 1;
  }
  return std::string();
}

CapturedProcess::~CapturedProcess() {
  if (pid_ > 0) KillAndReap(nullptr);
  if (read_fd_ >= 0) close(read_fd_);
}

int CapturedProcess::Start(const std::string& program, const std::vector<std::string>& args,
                           const char* working_folder) {
  // Overwriting the pid of a child not yet reaped would lose track of it.
  if (pid_ > 0) return EBUSY;
  if (program.empty()) return ENOENT;
  int fds[2];
  // O_CLOEXEC keeps both ends out of programs that other threads spawn meanwhile. The copies dup2
  // makes at 1 and 2 do not carry the flag, so the child keeps those.
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (working_folder && *working_folder)
    posix_spawn_file_actions_addchdir_np(&actions, working_folder);

  pid_t pid = -1;
  const int rc = SpawnGroupLeader(program, args, &actions, &pid);
  // Only the child may hold the write end, so that the pipe ends when it exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return rc;
  }
  pid_ = pid;
  read_fd_ = fds[0];
  return 0;
}

CapturedRun CapturedProcess::Finish(int64_t timeout_ms, std::string& output) {
  CapturedRun run;
  if (pid_ <= 0) return run;
  const int64_t deadline = timeout_ms < 0 ? -1 : MonotonicMilliseconds() + timeout_ms;

  char chunk[65536];
  // The pipe is drained before the child is waited for: a child facing a full pipe would block in
  // its write and never exit.
  while (read_fd_ >= 0) {
    if (Expired(deadline)) {
      run.timed_out = true;
      break;
    }
    pollfd p = {read_fd_, POLLIN, 0};
    int ready = poll(&p, 1, PollWait(deadline));
    if (ready < 0 && errno != EINTR) break;
    // An interrupted or expired poll goes back to the deadline test, which alone decides on the
    // time-out.
    if (ready <= 0) continue;
    ssize_t n = read(read_fd_, chunk, sizeof chunk);
    if (n > 0) {
      output.append(chunk, size_t(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      close(read_fd_);
      read_fd_ = -1;
    }
  }
  if (read_fd_ >= 0) {
    close(read_fd_);
    read_fd_ = -1;
  }

  // The output has ended; the child may still run (it closed its output or
  // handed it to a child of its own). Wait for it within the same deadline.
  int pidfd = run.timed_out ? -1 : int(syscall(SYS_pidfd_open, pid_, 0));
  if (!run.timed_out) {
    switch (AwaitChildEnd(pid_, pidfd, deadline, nullptr, -1)) {
      case ChildEndWait::kEnded: {
        int status = 0;
        pid_t done;
        while ((done = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        // When waitpid fails, run keeps its defaults: exited false, exit_code -1, signal 0.
        if (done == pid_) RecordStatus(status, &run);
        pid_ = -1;
        break;
      }
      case ChildEndWait::kGone:
        pid_ = -1;
        break;
      case ChildEndWait::kTimedOut:
      case ChildEndWait::kStopped:
        run.timed_out = true;
        break;
    }
  }
  if (pidfd >= 0) close(pidfd);
  // pid_ is still set after a time-out. The status is recorded here as well, so such a run
  // normally shows signal 9 beside timed_out.
  if (pid_ > 0) KillAndReap(&run);
  return run;
}

// The signals go out before the child is reaped, since an unreaped child keeps its pid from being
// given to another process. The second kill reaches the child even if the one to the group fails.
void CapturedProcess::KillAndReap(CapturedRun* run) {
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      pid_ = -1;
      return;
    }
  }
  if (run) RecordStatus(status, run);
  pid_ = -1;
}

int SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                  const char* working_folder) {
  return SpawnDetachedThen(program, args, working_folder, nullptr);
}

int SpawnDetachedThen(const std::string& program, const std::vector<std::string>& args,
                      const char* working_folder, std::function<void(int exit_status)> ended) {
  if (program.empty()) return ENOENT;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (working_folder && *working_folder)
    posix_spawn_file_actions_addchdir_np(&actions, working_folder);
  posix_spawnattr_t attr;
  // A new session has no controlling terminal, so a Ctrl-C or hang-up in the caller's terminal
  // does not reach the child.
  PrepareSpawnAttributes(&attr, POSIX_SPAWN_SETSID);

  std::vector<char*> argv = MakeArgv(program, args);
  std::vector<char*> environment = ChildEnvironment();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environment.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  // The child outlives the call; someone must collect its exit status so it
  // does not stay a zombie, and that one tells whoever asked how it ended.
  std::thread([pid, ended = std::move(ended)] {
    PlatformSetThreadName("child_reaper");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 arrives as 3, an end by signal 9 as 137.
    if (ended) ended(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }).detach();
  return 0;
}

int64_t OwnDataMemory() {
  return ProcessStatusBytes("/proc/self/status", "VmData");
}

// A process holding 100 MiB that passes 50 MiB gets a limit of 150 MiB. A negative count, or an
// unknown present size, is refused before a limit is touched.
bool LimitOwnMemoryGrowth(int64_t bytes) {
  const int64_t held = OwnDataMemory();
  if (held < 0 || bytes < 0) return false;
  const rlimit none = {0, 0};
  const rlimit data = {rlim_t(held + bytes), rlim_t(held + bytes)};
  return setrlimit(RLIMIT_CORE, &none) == 0 && setrlimit(RLIMIT_DATA, &data) == 0;
}

}  // namespace platform
