#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/QuitSignals.h"
#include "tests/framework/app/Eventually.h"

namespace {

// True once TakeQuitSignal answers `number`, while this thread starts short
// threads one after another (as a program's start does); false when another
// signal is taken first, or none within the tests' limit.
bool TakenWhileStartingThreads(int number) {
  int taken = 0;
  Eventually(
      [&taken] {
        std::thread([] {}).join();
        taken = platform::TakeQuitSignal();
        return taken != 0;
      },
      kWaitLimitMs);
  return taken == number;
}

}  // namespace

// Quit signals sent by another thread while the watching thread keeps
// starting threads: every one is taken, once, whichever thread the kernel
// would have handed it to. A handler on a thread being started could be
// lost under the thread checker; blocked, nothing is handed to any thread.
TEST(QuitSignals, EverySignalSentWhileThreadsStartIsTakenOnce) {
  platform::WatchQuitSignals();
  const int numbers[] = {SIGTERM, SIGINT, SIGHUP};
  for (int round = 0; round < 300; round++) {
    const int number = numbers[round % 3];
    SCOPED_TRACE("round " + std::to_string(round));
    std::thread sender([number, round] {
      // Spread over the starter's loop: a few hundred spins at most.
      for (volatile int spin = 0; spin < round * 7 % 500;) {
        spin = spin + 1;
      }
      kill(getpid(), number);
    });
    const bool taken = TakenWhileStartingThreads(number);
    sender.join();
    ASSERT_TRUE(taken) << "signal " << number;
    EXPECT_EQ(platform::TakeQuitSignal(), 0);
  }
  // Asked for as a hang-up (the display went away), taken once too.
  platform::AskToQuitAsHungUp();
  EXPECT_EQ(platform::TakeQuitSignal(), SIGHUP);
  EXPECT_EQ(platform::TakeQuitSignal(), 0);
}

// A child forked after the watch (as a library forks for a helper program)
// does not inherit the block: a program it starts ends on a quit signal.
TEST(QuitSignals, AForkedChildHasThemOpenAgain) {
  platform::WatchQuitSignals();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    const bool blocked =
        sigismember(&now, SIGTERM) || sigismember(&now, SIGINT) || sigismember(&now, SIGHUP);
    _exit(blocked ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // This thread keeps them blocked.
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_TRUE(sigismember(&now, SIGTERM));
}
