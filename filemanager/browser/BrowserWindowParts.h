#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/browser/BrowserShared.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "framework/support/PString.h"

class FileRowList;
class UIButton;
class UILabel;

// What the window keeps for each tab beside its TabInfo.
struct BrowserWindow::TabState {
  std::unique_ptr<FolderPanel> listing;
  FileRowList* rows = nullptr;
  bool listed = false;  // the listing read the tab's folder
};

// What the files of the browser window's implementation share; no other
// code includes this.
namespace browser_window {

BrowserWindow::RowsTrace& RowsTraceFunction();
BrowserWindow::CellsTrace& CellsTraceFunction();

}  // namespace browser_window
