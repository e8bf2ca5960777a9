#include "platform/MessageBox.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

namespace platform {

namespace {
std::atomic<MessageBoxFunction> gMessageBoxFunction{nullptr};
std::atomic<int32_t> gOpenBoxes{0};
// Once the process ends at once, no box caller goes on: what it would do
// next (a box shown at start-up returns into the settings) would race the
// settings being written for the end.
std::mutex gEndLock;
bool gEnding = false;  // guarded by gEndLock

[[noreturn]] void WaitForTheEnd(std::unique_lock<std::mutex>& hold) {
  static std::condition_variable never;
  for (;;) never.wait(hold);
}
// The threads showing a box now (0: a free place), and whether each is
// where it may start a helper program (BeginBoxHelper).
constexpr int32_t kBoxThreadPlaces = 8;
std::atomic<pid_t> gBoxThreads[kBoxThreadPlaces];
std::atomic<bool> gStartingHelper[kBoxThreadPlaces];

// The calling thread's place while its box shows, else -1.
thread_local int32_t tOwnPlace = -1;

// Ends the children of one thread.
void EndChildrenOf(pid_t thread) {
  std::ifstream children("/proc/self/task/" + std::to_string(thread) + "/children");
  long pid = 0;
  while (children >> pid)
    if (pid > 0) kill(pid_t(pid), SIGKILL);
}

// Notes the calling thread in a free place for the time its box shows.
class BoxThreadMark {
 public:
  BoxThreadMark() {
    const pid_t self = pid_t(syscall(SYS_gettid));
    for (int32_t i = 0; i < kBoxThreadPlaces; i++) {
      pid_t free = 0;
      if (gBoxThreads[i].compare_exchange_strong(free, self)) {
        tOwnPlace = i;
        break;
      }
    }
  }
  ~BoxThreadMark() {
    if (tOwnPlace >= 0) gBoxThreads[tOwnPlace].store(0);
    tOwnPlace = -1;
  }
};
}  // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
  return gMessageBoxFunction.exchange(function);
}

void ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  MessageBoxFunction function = gMessageBoxFunction.load();
  BoxThreadMark mark;
  {
    std::unique_lock<std::mutex> hold(gEndLock);
    if (gEnding) WaitForTheEnd(hold);
    gOpenBoxes.fetch_add(1);
  }
  (function ? function : PrintMessageBox)(caption, text, icon);
  std::unique_lock<std::mutex> hold(gEndLock);
  if (gEnding) WaitForTheEnd(hold);
  gOpenBoxes.fetch_sub(1);
}

bool HoldBoxCallersForTheEnd() {
  std::lock_guard<std::mutex> hold(gEndLock);
  if (gOpenBoxes.load() == 0) return false;
  gEnding = true;
  return true;
}

void EndMessageBoxHelpers() {
  for (int32_t i = 0; i < kBoxThreadPlaces; i++) {
    const pid_t thread = gBoxThreads[i].load();
    if (thread == 0) continue;
    EndChildrenOf(thread);
    // A thread past its last look at the end starts a helper in a moment,
    // and one whose helper was ended may try another way of showing the
    // box: its children are ended until it has left the part that starts
    // them (it then waits for the end). Bounded, for a thread that hangs.
    for (int32_t waited = 0; waited < 2000 && gStartingHelper[i].load(); waited++) {
      usleep(1000);
      EndChildrenOf(thread);
    }
  }
}

bool ShowsMessageBox(int32_t thread) {
  if (thread <= 0) return false;
  for (int32_t i = 0; i < kBoxThreadPlaces; i++)
    if (gBoxThreads[i].load() == pid_t(thread)) return true;
  return false;
}

void BeginBoxHelper() {
  std::unique_lock<std::mutex> hold(gEndLock);
  if (gEnding) WaitForTheEnd(hold);
  if (tOwnPlace >= 0) gStartingHelper[tOwnPlace].store(true);
}

void EndBoxHelper() {
  if (tOwnPlace >= 0) gStartingHelper[tOwnPlace].store(false);
}

int32_t OpenMessageBoxes() {
  return gOpenBoxes.load();
}

void PrintMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

}  // namespace platform
