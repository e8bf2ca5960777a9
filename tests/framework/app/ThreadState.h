#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// A thread id no thread has (the kernel's are positive): a lock bound to it
// is bound elsewhere for every thread of the test. One above the caller's id
// is no such id: it is often the id of the next thread the process starts.
inline constexpr int32_t kNoThreadsId = -1;

// What the kernel says about another thread of this process (by its kernel
// id, CurrentThreadId()), so a test waits for that thread to block or to end
// instead of sleeping and hoping it got there. Poll with Eventually.

// The fields of a /proc stat line (a process's or a thread's) from the
// third on, the state first: the command name before them, in parentheses,
// may hold spaces and parentheses. Empty when the file cannot be read.
inline std::vector<std::string> ProcStatFields(const std::string& path) {
  std::ifstream stat_file(path);
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  std::vector<std::string> fields;
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return fields;
  std::istringstream in(stat.substr(paren + 1));
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// True while the thread sleeps in the kernel on a futex: a lock, a condition
// variable, an atomic wait, a join. Where the kernel does not name the wait,
// any interruptible sleep counts.
inline bool ThreadBlocks(int32_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  const std::vector<std::string> fields = ProcStatFields(task + "/stat");
  if (fields.empty() || fields[0] != "S") return false;
  std::ifstream wchan_file(task + "/wchan");
  std::string wchan;
  std::getline(wchan_file, wchan);
  return wchan.empty() || wchan == "0" || wchan.find("futex") != std::string::npos;
}

// Times the thread has blocked so far (its voluntary context switches): it
// grows each time the thread goes back to sleep, so a test can see that a
// thread woke after some change and waits again.
inline uint64_t ThreadWaits(int32_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, key.size(), key) == 0) return std::stoull(line.substr(key.size()));
  return 0;
}

// Threads of this process with the name (as set with SetThreadName, at most
// fifteen bytes).
inline int CountThreadsNamed(const std::string& name) {
  int count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) count++;
  }
  return count;
}

// The thread's nice value as the kernel schedules it (the nineteenth field
// of its stat line), or -100 when it cannot be read.
inline int ThreadNice(int32_t tid) {
  const std::vector<std::string> fields =
      ProcStatFields("/proc/self/task/" + std::to_string(tid) + "/stat");
  return fields.size() > 16 ? std::stoi(fields[16]) : -100;
}

// True once the thread has ended (the kernel has let go of it).
inline bool ThreadEnded(int32_t tid) {
  std::error_code error;
  return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid), error);
}
