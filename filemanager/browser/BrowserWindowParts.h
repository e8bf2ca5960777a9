#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "framework/support/PString.h"

class ChangeWatcher;
class FileRowList;
class UIButton;
class UILabel;

// What the window keeps for each tab beside its TabInfo.
struct BrowserWindow::TabState {
  std::unique_ptr<FolderPanel> listing;
  FileRowList* rows = nullptr;
  UIButton* back = nullptr;
  UIButton* parent = nullptr;
  UILabel* status = nullptr;
  std::vector<UIButton*> components;
  ChangeWatcher* watch = nullptr;
  bool watch_incomplete = false;  // only the folder's names are watched yet
  bool refresh_posted = false;
  bool listed = false;                // the listing read the tab's folder
  std::vector<std::string> appeared;  // new items waiting for one merge
};

// What the files of the browser window's implementation share; no other
// code includes this.
namespace browser_window {

// The largest length a view of the window may take.
constexpr float kMaxLength = 6000;

BrowserWindow::RowsTrace& RowsTraceFunction();
BrowserWindow::CellsTrace& CellsTraceFunction();
// Two separators in front: a network place.
bool IsNetworkPath(const PString& path);
// A path with no parent to go to.
bool IsRoot(const PString& path);
// The default font's line height, whole pixels.
float LineHeight();
// A push or toggle button showing an icon of side LineHeight(), with its
// help and, where coloured icons are on, its colour role.
UIButton* IconButton(const char* label, uint32_t icon, const char* help, float scale, uint32_t role,
                     bool color_icons, bool push);

}  // namespace browser_window
