#pragma once

#include <functional>

#include "framework/support/PString.h"

class FileOperations;
class FolderStore;

// What the file list's cells use of the application: the file-operation
// manager that renames and changes flags (undoable), the folder store that
// draws entry icons, and the browser's hooks. The application installs them
// once at start; until then (tools, tests) everything is null and cells draw
// without icons and rename nothing.
//
// Read on the window threads; installed before the first window opens.
struct FileListServices {
  FileOperations* operations = nullptr;
  FolderStore* store = nullptr;
  // Called on the looper after every in-place rename attempt with the old
  // full path and the new name (succeeded or not).
  std::function<void(const PString& old_path, const PString& new_name)> renamed;
};

FileListServices& GetFileListServices();
