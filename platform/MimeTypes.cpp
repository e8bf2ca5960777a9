#include "platform/MimeTypes.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> MimeFolders() {
  std::vector<std::string> folders;
  const char* home = getenv("XDG_DATA_HOME");
  const char* user = getenv("HOME");
  if (home && *home == '/')
    folders.push_back(std::string(home) + "/mime");
  else if (user && *user)
    folders.push_back(std::string(user) + "/.local/share/mime");
  const char* dirs = getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::stringstream in(list);
  std::string dir;
  while (std::getline(in, dir, ':'))
    if (!dir.empty() && dir[0] == '/') folders.push_back(dir + "/mime");
  return folders;
}

std::string DecodeEntities(const std::string& text) {
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& e : kEntities) {
        if (text.compare(i, std::char_traits<char>::length(e.entity), e.entity) == 0) {
          out += e.c;
          i += std::char_traits<char>::length(e.entity);
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

class MimeDatabase {
 public:
  std::string TypeFor(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    Load();
    size_t dot = name.rfind('.');
    // Longer suffixes first: "archive.tar.gz" is a compressed tar archive.
    for (size_t pos = name.find('.'); pos != std::string::npos && pos <= dot;
         pos = name.find('.', pos + 1)) {
      auto it = by_extension_.find(Lower(name.substr(pos + 1)));
      if (it != by_extension_.end()) return it->second;
    }
    return std::string();
  }

  std::string DescriptionOf(const std::string& type) {
    std::lock_guard<std::mutex> hold(lock_);
    auto cached = descriptions_.find(type);
    if (cached != descriptions_.end()) return cached->second;
    std::string description;
    for (const std::string& folder : folders_) {
      std::ifstream in(folder + "/" + type + ".xml");
      if (!in) continue;
      std::stringstream text;
      text << in.rdbuf();
      const std::string xml = text.str();
      // The first <comment> without xml:lang is the English one.
      const std::string open = "<comment>";
      size_t start = xml.find(open);
      if (start == std::string::npos) continue;
      start += open.size();
      size_t end = xml.find("</comment>", start);
      if (end == std::string::npos) continue;
      description = DecodeEntities(xml.substr(start, end - start));
      break;
    }
    descriptions_[type] = description;
    return description;
  }

 private:
  void Load() {
    if (loaded_) return;
    loaded_ = true;
    folders_ = MimeFolders();
    // globs2 lines are "weight:type:glob[:flags]", heaviest first; the first
    // folder is the user's, which overrides the system's.
    for (const std::string& folder : folders_) {
      std::ifstream in(folder + "/globs2");
      std::string line;
      while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find(':');
        size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        size_t c = line.find(':', b + 1);
        std::string type = line.substr(a + 1, b - a - 1);
        std::string glob = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
        if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.') continue;
        std::string ext = glob.substr(2);
        if (ext.find_first_of("*?[") != std::string::npos) continue;
        by_extension_.emplace(Lower(ext), type);
      }
    }
  }

  std::mutex lock_;
  bool loaded_ = false;
  std::vector<std::string> folders_;
  std::unordered_map<std::string, std::string> by_extension_;
  std::unordered_map<std::string, std::string> descriptions_;
};

MimeDatabase& Database() {
  static MimeDatabase database;
  return database;
}

}  // namespace

std::string MimeTypeForName(const std::string& file_name) {
  size_t slash = file_name.rfind('/');
  return Database().TypeFor(slash == std::string::npos ? file_name : file_name.substr(slash + 1));
}

std::string MimeTypeDescription(const std::string& file_name) {
  std::string type = MimeTypeForName(file_name);
  return type.empty() ? std::string() : Database().DescriptionOf(type);
}

}  // namespace platform
