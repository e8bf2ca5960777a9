#include "platform/QuitSignals.h"

#include <signal.h>

#include <atomic>
#include <fstream>
#include <string>

#include "platform/FileAccess.h"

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

void EndMessageBoxHelpers() {
  // Each thread's children are listed under its task entry; only box
  // helpers are ended, never programs the user opened from here.
  DirectorySearch* tasks = OpenDirectory("/proc/self/task");
  if (!tasks) return;
  std::string task;
  bool is_directory = false;
  bool is_link = false;
  while (NextDirectoryEntry(tasks, task, &is_directory, &is_link)) {
    if (task == "." || task == "..") continue;
    std::ifstream children("/proc/self/task/" + task + "/children");
    long pid = 0;
    while (children >> pid) {
      std::ifstream comm_file("/proc/" + std::to_string(pid) + "/comm");
      std::string comm;
      std::getline(comm_file, comm);
      if (comm == "zenity" && pid > 0) kill(pid_t(pid), SIGTERM);
    }
  }
  CloseDirectory(tasks);
}

}  // namespace platform
