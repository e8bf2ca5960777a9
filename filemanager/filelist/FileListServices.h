#pragma once

#include <functional>

#include "framework/support/PString.h"

class ColumnsPresets;
class FileOperations;
class FolderStore;
class UIWindowBase;
struct FileEntry;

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
  // The application's column presets (null: none offered).
  ColumnsPresets* presets = nullptr;
  // A Yes/No question in the window; answers whether "Yes" was chosen.
  // Empty: the window's own message box.
  std::function<bool(UIWindowBase* window, const char* title, const char* text)> ask_yes;
};

FileListServices& GetFileListServices();

// The path of `name` in `folder`, with one separator between them also
// where the folder ends in one (the root).
PString PathInFolder(const PString& folder, const char* name);

// The full path of a listed entry: its record's path, else its folder's
// path and its name, else the name alone.
PString EntryPath(const FileEntry& entry);
