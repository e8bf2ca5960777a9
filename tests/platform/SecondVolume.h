#pragma once

#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/platform/TemporaryFolder.h"

// A folder on a second volume, for the tests of moves, copies and trashes
// that cross from one file system to another: made in the tmpfs named by
// QUORL_TEST_TMPFS (CI mounts one of its own for the run), on another device
// than `near`, and removed with all it holds at the end. Where the variable
// names none, path() is empty and why() says why, for the test to skip with:
// a test never writes into a /dev/shm that other programs share.
class SecondVolumeFolder {
 public:
  static constexpr const char* kVariable = "QUORL_TEST_TMPFS";

  SecondVolumeFolder(const std::string& near, const std::string& stem) {
    const std::string root = Root(&why_);
    if (root.empty()) return;
    struct stat a, b;
    if (stat(near.c_str(), &a) != 0 || stat(root.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
      why_ = std::string(kVariable) + " (" + root + ") is on the same volume as " + near;
      return;
    }
    std::string pattern = root + "/" + stem + "XXXXXX";
    if (mkdtemp(pattern.data()))
      path_ = pattern;
    else
      why_ = "cannot make a folder in " + root;
  }
  ~SecondVolumeFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  SecondVolumeFolder(const SecondVolumeFolder&) = delete;
  SecondVolumeFolder& operator=(const SecondVolumeFolder&) = delete;

  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

  // The tmpfs folder the variable names, when it is one that can be written;
  // else empty, with the reason in *why.
  static std::string Root(std::string* why) {
    const char* value = getenv(kVariable);
    if (!value || value[0] != '/') {
      *why = std::string("no second volume: ") + kVariable +
             " names no tmpfs folder (CI sets it to a tmpfs of its own)";
      return std::string();
    }
    struct statfs fs;
    if (statfs(value, &fs) != 0 || fs.f_type != TMPFS_MAGIC || access(value, W_OK) != 0) {
      *why = std::string(kVariable) + "=" + value + " is no writable tmpfs folder";
      return std::string();
    }
    std::string root = value;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
  }

 private:
  std::string path_;
  std::string why_;
};
