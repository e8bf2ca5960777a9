#include "platform/PartFiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "platform/FileSystem.h"
#include "platform/UserFolders.h"

namespace platform {

namespace {

// The pid of a part file's name; 0 when the name is not one of a part file.
pid_t PidOfPartFile(const char* name) {
  const size_t prefix = sizeof kPartFilePrefix - 1;
  if (strncmp(name, kPartFilePrefix, prefix) != 0) return 0;
  const char* p = name + prefix;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid < 1L << 30) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '-' || pid <= 0 || pid >= 1L << 30) return 0;
  for (++p; *p; ++p)
    if (*p < '0' || *p > '9') return 0;
  return pid_t(pid);
}

// The last part of a process's program path ("(deleted)" of a replaced
// program left out); empty when it cannot be read.
std::string ProgramName(const std::string& proc_exe) {
  char buffer[4096];
  ssize_t n = readlink(proc_exe.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, size_t(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path.substr(path.rfind('/') + 1);
}

// True when a copy of the process `pid` may still be writing.
bool IsLiveCopier(pid_t pid) {
  if (pid == getpid()) return true;
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  const std::string theirs = ProgramName("/proc/" + std::to_string(pid) + "/exe");
  // Another user's process cannot be looked into: taken as live.
  if (theirs.empty()) return true;
  return theirs == ProgramName("/proc/self/exe");
}

std::string NoteFilePath() {
  const std::string state = BaseDirectory("XDG_STATE_HOME", ".local/state");
  return state.empty() ? std::string() : state + "/quorl/part-folders";
}

}  // namespace

namespace {

// RemoveStalePartFiles, also telling how many part files stay (live ones).
int RemoveStale(const char* folder, int* left) {
  *left = 0;
  int fd = OpenFolder(folder);
  if (fd < 0) return fd;
  std::vector<std::string> stale;
  {
    FolderReader reader(fd);
    const char* name;
    size_t length;
    uint8_t type;
    while (reader.Next(&name, &length, &type) > 0) {
      const pid_t pid = PidOfPartFile(name);
      if (pid == 0) continue;
      if (IsLiveCopier(pid))
        ++*left;
      else
        stale.emplace_back(name, length);
    }
  }
  int removed = 0;
  for (const std::string& name : stale) {
    // Only a regular file: never a folder or link that happens to carry the name.
    FileStat st;
    if (StatAt(fd, name.c_str(), &st) == 0 && S_ISREG(st.mode) &&
        unlinkat(fd, name.c_str(), 0) == 0)
      ++removed;
    else
      ++*left;
  }
  CloseFd(fd);
  return removed;
}

}  // namespace

int RemoveStalePartFiles(const char* folder) {
  int left;
  return RemoveStale(folder, &left);
}

void NotePartFileFolder(const char* folder) {
  static std::mutex mutex;
  static std::set<std::string>* noted = new std::set<std::string>;
  if (!folder || folder[0] != '/' || strchr(folder, '\n')) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!noted->insert(folder).second) return;
  }
  const std::string path = NoteFilePath();
  if (path.empty()) return;
  MakeFolders(path.substr(0, path.rfind('/')).c_str(), 0700);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Under the lock that the start-up clean takes to rewrite the file.
  flock(fd, LOCK_EX);
  const std::string line = std::string(folder) + "\n";
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  flock(fd, LOCK_UN);
  close(fd);
}

std::vector<std::string> ParsePartFileFolders(const std::string& text) {
  std::vector<std::string> folders;
  std::set<std::string> seen;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] != '/' || line.find('\0') != std::string::npos) continue;
    if (seen.insert(line).second) folders.push_back(line);
  }
  return folders;
}

int CleanStalePartFiles() {
  const std::string path = NoteFilePath();
  if (path.empty()) return 0;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  flock(fd, LOCK_EX);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, size_t(n));
    if (text.size() > (64u << 20)) break;  // no note file grows that large: read no more
  }
  int removed = 0;
  std::string kept;
  for (const std::string& folder : ParsePartFileFolders(text)) {
    int left = 0;
    const int r = RemoveStale(folder.c_str(), &left);
    if (r > 0) removed += r;
    // Folders with part files of live copies stay noted for the next start.
    if (left > 0) kept += folder + "\n";
  }
  if (ftruncate(fd, 0) == 0) {
    ssize_t ignored = pwrite(fd, kept.data(), kept.size(), 0);
    (void)ignored;
  }
  flock(fd, LOCK_UN);
  close(fd);
  return removed;
}

}  // namespace platform
