#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "filemanager/operations/RecycleBin.h"
#include "filemanager/operations/TempFolder.h"
#include "platform/Trash.h"
#include "tests/platform/ScopedVariable.h"

// A trash of its own under a temporary XDG_DATA_HOME holding a five-byte file
// "a.txt" and an empty folder "Folder", both deleted from <root>/work.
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
  ~TempTrash() { SetRecycleBinPlaces(nullptr); }
  TempTrash(const TempTrash&) = delete;
  TempTrash& operator=(const TempTrash&) = delete;

  bool Moved() const { return moved_; }
  const std::filesystem::path& Root() const { return root_.path(); }

 private:
  TempFolder root_;
  // The caller's value is put back at the end.
  ScopedVariable data_home_{"XDG_DATA_HOME", (root_.path() / "data").string()};
  platform::TrashPlaces places_;
  bool moved_ = false;
};
