#include "platform/UserFolders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/FileAccess.h"

#ifndef QUORL_INSTALL_PREFIX
#define QUORL_INSTALL_PREFIX "/usr/local"
#endif

namespace platform {

namespace {

std::string Environment(const char* name) {
  const char* value = getenv(name);
  return value ? std::string(value) : std::string();
}

// Reads XDG_<name>_DIR="..." from the user-dirs file; values are
// absolute or start with $HOME/.
std::string UserDirsEntry(const std::string& home, const char* name) {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = std::string("XDG_") + name + "_DIR=";
  while (std::getline(file, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return std::string();
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string DocumentsFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) return std::string();
  std::string folder = UserDirsEntry(home, "DOCUMENTS");
  if (folder.empty()) {
    folder = Environment("XDG_DOCUMENTS_DIR");
    if (folder.empty() || folder[0] != '/') folder = home + "/Documents";
  }
  return WithoutTrailingSlash(folder);
}

std::string UserDirectory(const char* name) {
  std::string home = Environment("HOME");
  if (home.empty() || !name) return std::string();
  std::string folder = UserDirsEntry(home, name);
  if (folder.empty()) return std::string();
  return WithoutTrailingSlash(folder);
}

std::string BaseDirectory(const char* variable, const char* home_default) {
  std::string value = Environment(variable);
  if (!value.empty() && value[0] == '/') return WithoutTrailingSlash(value);
  std::string home = Environment("HOME");
  if (home.empty()) return std::string();
  return WithoutTrailingSlash(home + "/" + home_default);
}

std::string SharedDataFolder() {
  std::string exe = ExecutablePath();
  size_t slash = exe.rfind('/');
  if (slash != std::string::npos) {
    std::string bin = exe.substr(0, slash);
    size_t parent = bin.rfind('/');
    if (parent != std::string::npos && bin.substr(parent + 1) == "bin") {
      std::string share = bin.substr(0, parent) + "/share/quorl";
      if (KindOf(share.c_str()) == EntryKind::kDirectory) return share;
    }
  }
  return WithoutTrailingSlash(QUORL_INSTALL_PREFIX) + "/share/quorl";
}

std::string TemporaryFolder() {
  std::string folder = Environment("TMPDIR");
  if (folder.empty() || folder[0] != '/') folder = "/tmp";
  return WithoutTrailingSlash(folder);
}

std::string ExecutablePath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, size_t(n));
}

}  // namespace platform
