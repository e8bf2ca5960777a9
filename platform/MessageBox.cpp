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
// The threads showing a box now (0: a free place).
constexpr int32_t kBoxThreadPlaces = 8;
std::atomic<pid_t> gBoxThreads[kBoxThreadPlaces];

// Notes the calling thread in a free place for the time its box shows.
class BoxThreadMark {
 public:
  BoxThreadMark() {
    const pid_t self = pid_t(syscall(SYS_gettid));
    for (auto& place : gBoxThreads) {
      pid_t free = 0;
      if (place.compare_exchange_strong(free, self)) {
        fPlace = &place;
        break;
      }
    }
  }
  ~BoxThreadMark() {
    if (fPlace) fPlace->store(0);
  }

 private:
  std::atomic<pid_t>* fPlace = nullptr;
};
}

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
  for (const auto& place : gBoxThreads) {
    const pid_t thread = place.load();
    if (thread == 0) continue;
    std::ifstream children("/proc/self/task/" + std::to_string(thread) + "/children");
    long pid = 0;
    while (children >> pid)
      if (pid > 0) kill(pid_t(pid), SIGKILL);
  }
}

int32_t OpenMessageBoxes() {
  return gOpenBoxes.load();
}

void PrintMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

}  // namespace platform
