#pragma once

// Starting other programs: never through a shell, always with an argument
// vector, so that file names reach the child as single arguments whatever
// they hold. Errors are errno values (0 = started).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The absolute path of a program: a name holding a "/" is taken as it is
// (made absolute against the current folder), a bare name is searched on
// PATH. Empty when no executable file is found.
std::string FindProgram(const std::string& name);

// How a captured run ended.
struct CapturedRun {
  bool timed_out = false;  // killed at the time-out
  bool exited = false;     // ended by exit(); exit_code is valid
  int exit_code = -1;
  int signal = 0;  // the signal that ended it, when it did not exit
};

// A child whose standard output and standard error go into one pipe and whose
// standard input is /dev/null. The child leads a process group of its own, so
// that a time-out ends whatever it started as well.
//
// Owned and used by one thread; the destructor kills and reaps a child that
// still runs.
class CapturedProcess {
 public:
  CapturedProcess() = default;
  ~CapturedProcess();
  CapturedProcess(const CapturedProcess&) = delete;
  CapturedProcess& operator=(const CapturedProcess&) = delete;

  // program: the path to execute (see FindProgram); args: argv[1..].
  // working_folder null or empty: the caller's.
  int Start(const std::string& program, const std::vector<std::string>& args,
            const char* working_folder = nullptr);

  // Appends everything the child writes to `output` (by byte count: NUL bytes
  // stay) until it closes its output and exits, or until timeout_ms have
  // passed since this call; then kills the group if needed and reaps the child.
  // A negative time-out waits without limit.
  CapturedRun Finish(int64_t timeout_ms, std::string& output);

  bool IsRunning() const { return pid_ > 0; }

 private:
  void KillAndReap(CapturedRun* run);

  int pid_ = -1;
  int read_fd_ = -1;
};

// Starts a program that runs on by itself: its own session, standard input
// from /dev/null, output inherited. The child is reaped in the background.
// argv[0] is set to the program path.
int SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                  const char* working_folder = nullptr);
// The same, and tells `ended` the program's exit status (a signal's number
// plus 128) once it has ended, however long it runs: on the thread that
// collects the child, never the caller's. For openers, whose failure may
// come at once or long after they started.
int SpawnDetachedThen(const std::string& program, const std::vector<std::string>& args,
                      const char* working_folder, std::function<void(int exit_status)> ended);

// For a child that reads outside bytes: keeps the private writable memory it
// may take from now on within `bytes` more than it holds (RLIMIT_DATA, both
// limits, so it cannot be raised again), and lets it write no core file. The
// limit counts from what the process already holds because a sanitizer's
// shadow, mapped before main, is private writable memory of terabytes.
// False when the limits were refused.
bool LimitOwnMemoryGrowth(int64_t bytes);

// The private writable memory the process holds (what RLIMIT_DATA counts),
// in bytes; -1 when unknown.
int64_t OwnDataMemory();

}  // namespace platform
