#include "platform/QuitSignals.h"

#include <signal.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<int> gCaught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void Caught(int number) {
  gCaught.store(number);
}

}  // namespace

void WatchQuitSignals() {
  struct sigaction action {};
  action.sa_handler = &Caught;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

int TakeQuitSignal() {
  return gCaught.exchange(0);
}

void AskToQuitAsHungUp() {
  gCaught.store(SIGHUP);
}

}  // namespace platform
