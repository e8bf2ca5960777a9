/*
 * Gives a test real files to work on without any cleanup of its own. The constructor makes the
 * folder, the helpers turn leaf names into paths below it, and the destructor deletes the tree
 * depth first.
 */
#pragma once

// A temporary folder on the real file system for the storage tests, removed
// with everything in it when the test ends.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/platform/TemporaryFolder.h"

struct TempFolder {
  std::string path;

  // Never a folder that was there before: the end removes it whole.
  TempFolder() : path(MakeTemporaryFolder("quorl-storage-")) {}
  ~TempFolder() {
    if (!path.empty()) RemoveTree(path);
  }

  std::string Path(const std::string& leaf) const { return path + "/" + leaf; }

  std::string Write(const std::string& leaf, const std::string& bytes) const {
    std::string p = Path(leaf);
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::string Read(const std::string& leaf) const {
    std::ifstream in(Path(leaf), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<std::string> List(const std::string& sub = "") const {
    std::vector<std::string> names;
    DIR* d = opendir(sub.empty() ? path.c_str() : Path(sub).c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    // readdir promises no order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  static void RemoveTree(const std::string& p) {
    struct stat st;
    // lstat looks at a link itself, so a link to a folder is unlinked and its target stays
    // untouched.
    if (lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      // A test may have taken away the folder's permissions; without them it could not be opened
      // and emptied.
      chmod(p.c_str(), 0700);
      if (DIR* d = opendir(p.c_str())) {
        while (dirent* e = readdir(d)) {
          std::string n = e->d_name;
          if (n != "." && n != "..") RemoveTree(p + "/" + n);
        }
        closedir(d);
      }
      // rmdir refuses a folder that still has entries, hence the children go first.
      rmdir(p.c_str());
    } else {
      unlink(p.c_str());
    }
  }
};
