#include "platform/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileAccess.h"
#include "platform/UserFolders.h"

namespace platform {

namespace {

std::mutex gRecordLock;
std::multiset<std::string>* gNoted = nullptr;  // guarded by gRecordLock

std::string RecordPath(int64_t pid) {
  const std::string folder = TemporaryRecordFolder();
  if (folder.empty()) return std::string();
  return folder + "/" + std::to_string(pid) + ".list";
}

// Creates the record folder and the folders above it, private to the user.
bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); at++) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The record: the process's start time, then one path a line. Written anew
// (small: a handful of paths at a time) and renamed into place, so that a
// reader never sees half of it.
void WriteRecord(const std::multiset<std::string>& paths) {
  const std::string record = RecordPath(getpid());
  if (record.empty()) return;
  if (paths.empty()) {
    unlink(record.c_str());
    return;
  }
  if (!MakeFolders(TemporaryRecordFolder())) return;
  std::string text = std::to_string(ProcessStartTicks(getpid())) + "\n";
  for (const std::string& p : paths) text += p + "\n";
  const std::string temp = record + ".new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool ok = WriteFile(fd, text.data(), int64_t(text.size())) == int64_t(text.size());
  close(fd);
  if (!ok || rename(temp.c_str(), record.c_str()) != 0) unlink(temp.c_str());
}

// Removes the files directly inside a folder, then the folder.
bool RemoveFolderAndFiles(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
  }
  return rmdir(folder.c_str()) == 0;
}

}  // namespace

std::string TemporaryRecordFolder() {
  const std::string state = BaseDirectory("XDG_STATE_HOME", ".local/state");
  return state.empty() ? std::string() : state + "/quorl/temporaries";
}

void NoteTemporaryPath(const char* path) {
  if (!path || !*path) return;
  std::lock_guard<std::mutex> hold(gRecordLock);
  if (!gNoted) gNoted = new std::multiset<std::string>();
  gNoted->insert(path);
  WriteRecord(*gNoted);
}

void ForgetTemporaryPath(const char* path) {
  if (!path) return;
  std::lock_guard<std::mutex> hold(gRecordLock);
  if (!gNoted) return;
  const auto found = gNoted->find(path);
  if (found == gNoted->end()) return;
  gNoted->erase(found);
  WriteRecord(*gNoted);
}

uint64_t ProcessStartTicks(int64_t pid) {
  char path[48];
  snprintf(path, sizeof path, "/proc/%" PRId64 "/stat", pid);
  FILE* f = fopen(path, "re");
  if (!f) return 0;
  char text[1024];
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  // The name in parentheses may hold spaces: fields count from its end.
  const char* p = strrchr(text, ')');
  if (!p) return 0;
  p++;
  // Field 22 is the start time; the name was field 2.
  for (int field = 3; field < 22 && *p; field++) {
    while (*p == ' ') p++;
    while (*p && *p != ' ') p++;
  }
  return strtoull(p, nullptr, 10);
}

bool ProcessRunning(int64_t pid, uint64_t start_ticks) {
  if (pid <= 0) return false;
  if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
  if (start_ticks == 0) return true;
  const uint64_t now = ProcessStartTicks(pid);
  // A process of that id started at another time is another process.
  return now == 0 || now == start_ticks;
}

bool IsReplacingTemporaryLeaf(const std::string& leaf, std::string* target, int64_t* pid) {
  constexpr size_t kEnd = 4;  // ".tmp"
  if (leaf.size() < 1 + 1 + 1 + 5 + kEnd || leaf[0] != '.' ||
      leaf.compare(leaf.size() - kEnd, kEnd, ".tmp") != 0)
    return false;
  const std::string body = leaf.substr(1, leaf.size() - 1 - kEnd);
  const size_t dot = body.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // The suffix: three 32-bit numbers in hexadecimal joined by two dashes.
  const std::string suffix = body.substr(dot + 1);
  int fields = 1;
  size_t digits = 0;
  for (const char c : suffix) {
    if (c == '-') {
      if (digits == 0) return false;
      fields++;
      digits = 0;
    } else if (isxdigit(static_cast<unsigned char>(c)) && digits < 8) {
      digits++;
    } else {
      return false;
    }
  }
  if (fields != 3 || digits == 0) return false;
  if (target) *target = body.substr(0, dot);
  if (pid) *pid = int64_t(strtoll(suffix.c_str(), nullptr, 16));
  return true;
}

namespace {

// When the process started, in seconds since 1970; 0 when unknown.
int64_t ProcessStartSeconds(int64_t pid) {
  const uint64_t ticks = ProcessStartTicks(pid);
  const long per_second = sysconf(_SC_CLK_TCK);
  if (ticks == 0 || per_second <= 0) return 0;
  FILE* f = fopen("/proc/stat", "re");
  if (!f) return 0;
  char line[512];
  int64_t boot = 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "btime ", 6) == 0) boot = strtoll(line + 6, nullptr, 10);
  fclose(f);
  return boot > 0 ? boot + int64_t(ticks / uint64_t(per_second)) : 0;
}

}  // namespace

int32_t RemoveStaleReplacingTemporaries(const std::string& folder,
                                        const std::function<bool(const std::string&)>& is_target) {
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') continue;
    std::string target;
    if (IsReplacingTemporaryLeaf(entry->d_name, &target) && is_target(target))
      found.emplace_back(entry->d_name);
  }
  closedir(dir);
  int32_t removed = 0;
  for (const std::string& leaf : found)
    if (RemoveStaleReplacingTemporary(folder, leaf)) removed++;
  return removed;
}

namespace {

// Shared-disk and cluster file systems the kernel's magic list leaves out.
constexpr unsigned long kLustreMagic = 0x0BD00BD0;
constexpr unsigned long kGfs2Magic = 0x01161970;

// Whether the folder lies on a file system only this machine writes: on a
// network share (or a user-space file system, which may be one) a writer's
// process id names a process of another machine, which no check here sees.
bool OnLocalFileSystem(const std::string& folder) {
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return false;
  static const unsigned long kShared[] = {
      NFS_SUPER_MAGIC,  SMB_SUPER_MAGIC,  CIFS_SUPER_MAGIC,  SMB2_SUPER_MAGIC,
      FUSE_SUPER_MAGIC, CEPH_SUPER_MAGIC, AFS_SUPER_MAGIC,   V9FS_MAGIC,
      kLustreMagic,     kGfs2Magic,       OCFS2_SUPER_MAGIC, CODA_SUPER_MAGIC,
  };
  for (unsigned long magic : kShared)
    if ((unsigned long)(fs.f_type) == magic) return false;
  return true;
}

}  // namespace

bool RemoveStaleReplacingTemporary(const std::string& folder, const std::string& leaf) {
  int64_t pid = 0;
  if (!IsReplacingTemporaryLeaf(leaf, nullptr, &pid) || pid <= 0 || pid == getpid()) return false;
  if (!OnLocalFileSystem(folder)) return false;
  const std::string path = folder + "/" + leaf;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
    return false;
  if (ProcessRunning(pid, 0)) {
    // The id's process is the writer unless it started after the file was
    // last written (the start time counts whole seconds from boot).
    const int64_t started = ProcessStartSeconds(pid);
    if (started == 0 || started <= int64_t(st.st_mtim.tv_sec) + 2) return false;
  }
  return unlink(path.c_str()) == 0;
}

int32_t RemoveStaleTemporaryFiles(const std::string& temporary_folder) {
  int32_t removed = 0;
  const std::string records = TemporaryRecordFolder();
  if (DIR* dir = records.empty() ? nullptr : opendir(records.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
      char* end = nullptr;
      const int64_t pid = strtoll(name.c_str(), &end, 10);
      if (pid <= 0 || strcmp(end, ".list") != 0 || pid == getpid()) continue;
      const std::string record = records + "/" + name;
      FILE* f = fopen(record.c_str(), "re");
      if (!f) continue;
      std::vector<std::string> lines;
      char line[8192];
      while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
        lines.emplace_back(line, n);
      }
      fclose(f);
      const uint64_t start = lines.empty() ? 0 : strtoull(lines[0].c_str(), nullptr, 10);
      if (ProcessRunning(pid, start)) continue;
      for (size_t i = 1; i < lines.size(); i++) {
        struct stat st;
        const size_t slash = lines[i].rfind('/');
        int64_t writer = 0;
        if (!IsReplacingTemporaryLeaf(lines[i].substr(slash + 1), nullptr, &writer) ||
            writer != pid || lstat(lines[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode))
          continue;
        if (unlink(lines[i].c_str()) == 0) removed++;
      }
      unlink(record.c_str());
    }
  }
  const std::string temp = temporary_folder.empty() ? TemporaryFolder() : temporary_folder;
  if (DIR* dir = opendir(temp.c_str())) {
    std::vector<std::string> names;
    const size_t prefix = strlen(kVideoFolderPrefix);
    while (const dirent* entry = readdir(dir))
      if (!strncmp(entry->d_name, kVideoFolderPrefix, prefix)) names.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
      char* end = nullptr;
      const int64_t pid = strtoll(name.c_str() + prefix, &end, 10);
      if (pid <= 0 || *end != '-' || ProcessRunning(pid, 0)) continue;
      const std::string path = temp + "/" + name;
      struct stat st;
      // Only the user's own folders, never a link planted under the name.
      if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
      if (RemoveFolderAndFiles(path)) removed++;
    }
  }
  return removed;
}

}  // namespace platform
