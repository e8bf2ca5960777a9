#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// The template of a new folder for a test, for mkdtemp: under $TMPDIR when
// it names a folder, else /tmp, named `stem` and six characters mkdtemp
// fills in. Folders that must stay short (a Unix socket's path inside them)
// are made under /tmp by name instead.
inline std::string TemporaryFolderTemplate(const std::string& stem) {
  const char* base = getenv("TMPDIR");
  std::string folder = base && base[0] == '/' ? base : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + stem + "XXXXXX";
}

// Makes such a folder and returns its path; where $TMPDIR cannot be written
// (a part of a test run as an unprivileged user), under /tmp. Empty when
// neither works.
inline std::string MakeTemporaryFolder(const std::string& stem) {
  for (std::string pattern : {TemporaryFolderTemplate(stem), "/tmp/" + stem + "XXXXXX"})
    if (mkdtemp(pattern.data())) return pattern;
  return std::string();
}

// A folder for the files a test process makes one by one, made on first use
// (under $TMPDIR as above) and removed with all it holds when the process
// ends normally. Kept in a static object of the test file.
class ProcessTemporaryFolder {
 public:
  explicit ProcessTemporaryFolder(std::string stem) : stem_(std::move(stem)) {}
  ProcessTemporaryFolder(const ProcessTemporaryFolder&) = delete;
  ProcessTemporaryFolder& operator=(const ProcessTemporaryFolder&) = delete;
  ~ProcessTemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Empty when no folder could be made.
  const std::string& Path() {
    if (path_.empty()) path_ = MakeTemporaryFolder(stem_);
    return path_;
  }

 private:
  std::string stem_;
  std::string path_;
};
