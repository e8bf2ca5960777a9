#pragma once

#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FileOperations.h"

// Lets the folder store's records and cache follow the files that the
// file-operation manager actually moved, renamed or removed.
class FolderStoreListener : public FileChangeListener {
 public:
  explicit FolderStoreListener(FolderStore* store) : store_(store) {}
  void PathMoved(const char* old_path, const char* new_path) override {
    store_->RenamePaths(old_path, new_path);
  }
  void PathRemoved(const char* path) override { store_->RemovePaths(path); }
  void PathTrashed(const char* path, const char* trash_path) override {
    store_->TrashPaths(path, trash_path);
  }
  void PathRestored(const char* trash_path, const char* path) override {
    store_->RestorePaths(trash_path, path);
  }

 private:
  FolderStore* store_;
};
