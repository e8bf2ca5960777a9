#include "platform/UserFolders.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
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

// The value of one assignment line of the user-dirs file, read as the shell
// that sources the file reads it: double quotes with \" \\ \$ \` escapes, or
// a bare word; $HOME (or ${HOME}) expanded; a comment may follow after
// blanks. False when the line is not a plain assignment of that kind.
bool ParseUserDirsValue(const std::string& line, size_t pos, const std::string& home,
                        std::string* value) {
  value->clear();
  const bool quoted = pos < line.size() && line[pos] == '"';
  if (quoted) ++pos;
  for (;;) {
    if (pos >= line.size()) {
      if (quoted) return false;  // no closing quote
      break;
    }
    const char c = line[pos];
    if (quoted && c == '"') {
      ++pos;
      break;
    }
    if (!quoted && (c == ' ' || c == '\t')) break;
    if (!quoted && (c == '"' || c == '\'' || c == ';' || c == '&' || c == '|')) return false;
    if (c == '\\' && pos + 1 < line.size()) {
      const char next = line[pos + 1];
      if (!quoted || next == '"' || next == '\\' || next == '$' || next == '`') {
        value->push_back(next);
        pos += 2;
        continue;
      }
    }
    if (c == '$') {
      if (line.compare(pos, 7, "${HOME}") == 0) {
        value->append(home);
        pos += 7;
        continue;
      }
      const size_t after = pos + 5;
      if (line.compare(pos, 5, "$HOME") == 0 &&
          (after >= line.size() ||
           !(isalnum(static_cast<unsigned char>(line[after])) || line[after] == '_'))) {
        value->append(home);
        pos = after;
        continue;
      }
    }
    value->push_back(c);
    ++pos;
  }
  // Only blanks, then perhaps a comment, may follow.
  const size_t rest = line.find_first_not_of(" \t", pos);
  if (rest == std::string::npos) return true;
  return line[rest] == '#' && rest > pos;
}

// Reads XDG_<name>_DIR from the user-dirs file: the last assignment wins.
// Empty when the file does not set it (or sets it empty, or to a path that
// is not absolute).
std::string UserDirsEntry(const std::string& home, const char* name) {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line, found, value;
  while (std::getline(file, line))
    if (ParseUserDirsLine(line, name, home, &value)) found = value;
  return !found.empty() && found[0] == '/' ? found : std::string();
}

}  // namespace

bool ParseUserDirsLine(const std::string& line, const char* name, const std::string& home,
                       std::string* value) {
  const std::string key = std::string("XDG_") + name + "_DIR=";
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, key.size(), key) != 0) return false;
  return ParseUserDirsValue(line, start + key.size(), home, value);
}

namespace {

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
  // Unset in the file: the environment's, else the home folder itself (the
  // desktop has its own default), as the user-dirs tool answers.
  if (folder.empty()) folder = Environment((std::string("XDG_") + name + "_DIR").c_str());
  if (folder.empty() || folder[0] != '/')
    folder = strcmp(name, "DESKTOP") == 0 ? home + "/Desktop" : home;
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
