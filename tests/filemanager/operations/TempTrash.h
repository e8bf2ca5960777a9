#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "filemanager/operations/RecycleBin.h"
#include "filemanager/operations/TempFolder.h"
#include "platform/Trash.h"
#include "tests/platform/ScopedVariable.h"

// What lies in the trash at the top of the root volume: the trash of a
// path outside every volume a test's places list. Folders and their items
// by path.
inline std::set<std::string> RootVolumeTrashEntries(uid_t uid) {
  namespace fs = std::filesystem;
  std::set<std::string> entries;
  const std::string id = std::to_string(uid);
  for (const std::string& dir : {"/.Trash-" + id, "/.Trash/" + id}) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) continue;
    entries.insert(dir);
    for (const char* sub : {"/files", "/info"}) {
      for (fs::directory_iterator it(dir + sub, error), end; !error && it != end;
           it.increment(error))
        entries.insert(it->path().string());
    }
  }
  return entries;
}

// A trash of its own under a temporary XDG_DATA_HOME holding a five-byte file
// "a.txt" and an empty folder "Folder", both deleted from <root>/work. Its
// one volume is <root>: what a test deletes lies under Root(), or it would
// go to the root volume's trash, the machine's own; the test fails if
// anything turned up there meanwhile.
class TempTrash {
 public:
  TempTrash() {
    std::filesystem::create_directories(root_.path() / "data");
    std::filesystem::create_directories(root_.path() / "work/Folder");
    places_.uid = getuid();
    places_.data_home = root_.path() / "data";
    places_.mount_points = {root_.path().string()};
    SetRecycleBinPlaces(&places_);
    WriteText(root_.path() / "work/a.txt", "12345");
    moved_ = MoveToRecycleBin((root_.path() / "work/a.txt").c_str()) == kOk &&
             MoveToRecycleBin((root_.path() / "work/Folder").c_str()) == kOk;
  }
  ~TempTrash() {
    SetRecycleBinPlaces(nullptr);
    std::string added;
    for (const std::string& entry : RootVolumeTrashEntries(places_.uid))
      if (!root_trash_before_.count(entry)) added += "\n  " + entry;
    if (!added.empty()) ADD_FAILURE() << "trashed outside the test's own folders:" << added;
  }
  TempTrash(const TempTrash&) = delete;
  TempTrash& operator=(const TempTrash&) = delete;

  bool Moved() const { return moved_; }
  const std::filesystem::path& Root() const { return root_.path(); }

 private:
  TempFolder root_;
  // The caller's value is put back at the end.
  ScopedVariable data_home_{"XDG_DATA_HOME", (root_.path() / "data").string()};
  platform::TrashPlaces places_;
  const std::set<std::string> root_trash_before_ = RootVolumeTrashEntries(getuid());
  bool moved_ = false;
};
