#pragma once

#include <mutex>
#include <vector>

#include "framework/support/PString.h"

// A list of folder paths shared by the window threads (the favourites, the
// last-closed folders). Every call takes the list's lock; readers get
// copies. Paths are compared exactly: on this file system "Music" and
// "music" are different folders.
class FolderPathList {
 public:
  FolderPathList() = default;
  FolderPathList(const FolderPathList&) = delete;
  FolderPathList& operator=(const FolderPathList&) = delete;

  void Add(const PString& path);  // no duplicate check; callers ask Contains
  void Insert(const PString& path, int32_t index);
  void Remove(const PString& path);  // every equal entry
  bool Contains(const PString& path) const;
  void TrimTo(int32_t count);
  void Clear();
  int32_t Count() const;
  std::vector<PString> Paths() const;
  void SetPaths(const std::vector<PString>& paths);

  // Settings/favourites: one path a line ending in "\n", no NUL. Loading
  // splits at '\r' and '\n' and drops empty lines; writing leaves out paths
  // holding a line break, which would come back as several entries.
  // Another process of the user may write the file too: saving reads it
  // again (under the Settings lock) and adds and removes only what this
  // list added and removed since it was loaded or saved; the list then holds
  // what was written.
  void LoadFile(const PString& path);
  void SaveFile(const PString& path);

 private:
  mutable std::mutex lock_;
  std::vector<PString> paths_;
  std::vector<PString> saved_;  // as last loaded or written
};
