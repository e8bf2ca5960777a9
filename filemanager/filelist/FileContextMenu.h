#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filemanager/filelist/FileListCommands.h"
#include "framework/support/PString.h"

class FileListCommands;
class TabInfo;
class UIView;
class UIWindowBase;

// What a file list's context menu is built from. Copied into the row
// actions, so it must own what it holds (the entry pointers excepted,
// which stay valid while the menu is shown: a rebuild of the list closes it).
struct FileMenuInput {
  PString tab_path;   // a folder, or "#trash", "#drives", "#favourite", "#lastclosed"
  FileRefList items;  // the selection, or the tab's folder for a background menu
  bool background = false;
  int32_t selected_rows = 0;  // rows selected in the tab's list
  TabInfo* tab = nullptr;     // for entries the items lack; may be null
  // The application's menu settings.
  bool add_verb_menu_item = true;
  bool add_copy_filename_menu_item = true;
  bool add_open_terminal_item = true;  // the "add_open_powershell_item" setting
};

// One row of the menu as built, before it becomes a view.
struct FileMenuRow {
  enum Kind : int32_t { kButton, kSeparator, kLabel };
  Kind kind = kButton;
  PString label;
  PString help;
  PString detail;
  bool enabled = true;
  bool removable = false;  // a verb with its "Remove" button
  // buttons: the mouse-button mask of the click; modifiers: its key
  // modifiers; row: the row's view (null in tests without views).
  std::function<void(int32_t buttons, int32_t modifiers, UIView* row)> action;
  std::function<void()> remove;
};

// The rows of the menu for a context, in order. `close` closes the menu;
// each action calls it before or after acting as the row needs. `rebuild`
// fills the menu again (after a verb was removed).
std::vector<FileMenuRow> BuildFileMenuRows(const FileMenuInput& context, FileListCommands& commands,
                                           const std::function<void()>& close,
                                           const std::function<void()>& rebuild);

// The menu view: new, or `menu` emptied and filled again. Rows close the
// menu by removing the window layer that holds it. The commands object
// must outlive the menu.
UIView* ShowContextMenu(UIWindowBase* window, const FileMenuInput& context,
                        FileListCommands& commands, UIView* menu = nullptr);

// The menu settings of the application, read into a context.
void ReadMenuSettings(FileMenuInput& context);
