#include "platform/QuitSignals.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<int> gCaught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void Caught(int number) {
  gCaught.store(number);
}

sigset_t QuitSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, number);
  return set;
}

// A child forked by a library (a box shown from a child process, a helper
// started without our spawn) has the quit signals open again, as they were
// before they were blocked here: a program it starts gets them at their
// default, and ends on them.
void UnblockInChild() {
  const sigset_t quit = QuitSet();
  pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
}

}  // namespace

void WatchQuitSignals() {
  // Blocked, a quit signal waits pending on the process until the event loop
  // takes it: threads started later inherit the block, so no handler has to
  // run on whatever thread the kernel picks. A handler on a thread that is
  // being started may never run (the thread checker defers it and then sets
  // the new thread's state up afresh), and the quit would be lost.
  static const bool registered = pthread_atfork(nullptr, nullptr, &UnblockInChild) == 0;
  (void)registered;
  const sigset_t quit = QuitSet();
  pthread_sigmask(SIG_BLOCK, &quit, nullptr);
  // Still caught, after the block: a thread that was already running, or
  // that unblocks every signal, keeps the signal for the loop too.
  struct sigaction action {};
  action.sa_handler = &Caught;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

int TakeQuitSignal() {
  if (int caught = gCaught.exchange(0)) return caught;
  const sigset_t quit = QuitSet();
  const timespec now{0, 0};
  int number = -1;
  while ((number = sigtimedwait(&quit, nullptr, &now)) < 0 && errno == EINTR) {
  }
  return number > 0 ? number : 0;
}

void AskToQuitAsHungUp() {
  gCaught.store(SIGHUP);
}

}  // namespace platform
