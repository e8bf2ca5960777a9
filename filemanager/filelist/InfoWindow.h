#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filemanager/filelist/FileListCommands.h"
#include "filemanager/filelist/PropertiesView.h"
#include "framework/support/PPoint.h"
#include "framework/support/PString.h"

class UIListView;
class UIView;
class UIWindowBase;

// The info window ("fileinfo"): borderless, kept on top by setting, shown
// without taking activation.
constexpr int32_t kInfoWindowKind = 4;  // borderless

int32_t InfoWindowFlags(bool keep_on_top, bool no_activate);

// One item per selected row of the list, in row order; rows without an
// entry are skipped. Drives and places give the path they stand for,
// other rows their full path.
FileRefList CollectSelection(UIListView* list);

// A new info window at `position` (screen) showing the content in a panel
// with the title; null when no window could be made.
UIWindowBase* ShowInfoWindow(UIWindowBase* browser, PPoint position, const char* title,
                             UIView* content, bool keep_on_top, bool no_activate);

// What a tab remembers of its info window. Looper thread of the browser.
struct InfoWindowState {
  UIWindowBase* window = nullptr;  // the current one (may have been closed)
  UIView* view = nullptr;          // its Properties view
  PPoint position{80, 80};         // where the next one opens
  // Every window opened for the tab; closed ones stay until the next sweep.
  std::vector<UIWindowBase*> windows;
  // Whether a window still exists; the platform's list by default.
  std::function<bool(UIWindowBase*)> is_live;
};

// The browser window became active (`on`) or inactive: the tab's closed
// info windows are forgotten; the live ones leave the always-on-top state,
// or with `on` return to it when `keep_on_top` (the setting) asks for it.
// True when `on` and a live window was found.
bool SetInfoWindowsOnTop(InfoWindowState& state, bool on, bool keep_on_top);

// "Get info" and the selection refresh: the Properties view (the volume
// view in "#drives") of the items; with `auto_update` it replaces the
// content of the open info window, keeping its page, else a new window
// opens. False when no view results (nothing opens).
bool OpenInfo(UIWindowBase* browser, const PropertiesInput& input, InfoWindowState& state,
              bool auto_update, bool keep_on_top);
