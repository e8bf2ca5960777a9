/*
 * Turns deadlines into poll() timeouts and waits for a child in a loop: each pass looks at the
 * child first, then the stop flag, then the deadline, and only then sleeps.
 */
#include "platform/detail/Spawning.h"

#include <poll.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <climits>

namespace platform {

int PollWait(int64_t deadline, int64_t most_ms) {
  if (deadline < 0) return most_ms < 0 ? -1 : (most_ms > INT_MAX ? INT_MAX : int(most_ms));
  int64_t left = deadline - MonotonicMilliseconds();
  if (left <= 0) return 0;
  // With 300 ms left and most_ms 100 this gives 100; with 40 left, 40.
  if (most_ms >= 0 && left > most_ms) left = most_ms;
  return left > INT_MAX ? INT_MAX : int(left);
}

bool Expired(int64_t deadline) {
  return deadline >= 0 && MonotonicMilliseconds() >= deadline;
}

void DecodeWaitStatus(int status, bool* exited, int* exit_code, int* signal) {
  if (WIFEXITED(status)) {
    *exited = true;
    *exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    *signal = WTERMSIG(status);
  }
}

ChildEndWait AwaitChildEnd(pid_t pid, int pidfd, int64_t deadline, const uint8_t* stop,
                           int64_t poll_most_ms) {
  for (;;) {
    siginfo_t info{};
    const int seen = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // Under WNOHANG a child still running also gives 0, so only si_pid tells an ended one.
    if (seen == 0 && info.si_pid == pid) return ChildEndWait::kEnded;
    if (seen < 0 && errno != EINTR) return ChildEndWait::kGone;
    if (stop && __atomic_load_n(stop, __ATOMIC_ACQUIRE) != 0) return ChildEndWait::kStopped;
    if (Expired(deadline)) return ChildEndWait::kTimedOut;
    if (pidfd >= 0) {
      pollfd p = {pidfd, POLLIN, 0};
      // The result is ignored: woken, timed out or interrupted, the next pass checks everything
      // again.
      poll(&p, 1, PollWait(deadline, poll_most_ms));
    } else {
      timespec pause = {0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace platform
