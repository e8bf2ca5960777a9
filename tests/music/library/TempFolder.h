#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/storage/FileHelpers.h"
#include "framework/storage/PFile.h"

// A fresh folder under the test temporary folder, removed with everything
// in it at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    static int serial = 0;
    path = std::string(testing::TempDir()) + "/mlib_" + std::to_string(getpid()) + "_" +
           std::to_string(serial++);
    CreateDirectoryPath(path.c_str());
  }
  ~TempFolder() {
    PFile folder(path.c_str(), kFileRead);
    folder.RemoveContents();
    rmdir(path.c_str());
  }
  std::string Path(const std::string& relative) const { return path + "/" + relative; }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::string full = Path(relative);
    CreateDirectoryPath(full.substr(0, full.rfind('/')).c_str());
    std::ofstream out(full, std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& relative) const {
    return access(Path(relative).c_str(), F_OK) == 0;
  }

  std::string path;
};

// Makes a folder refuse new files, also for root (through the immutable
// attribute where the file system has one). False when neither works.
inline bool MakeFolderReadOnly(const std::string& folder, bool read_only) {
  if (geteuid() != 0) return chmod(folder.c_str(), read_only ? 0500 : 0700) == 0;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = read_only ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}
