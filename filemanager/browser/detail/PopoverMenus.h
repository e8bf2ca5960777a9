#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

class BrowserWindow;
class TabSet;
class UIButton;
class UIView;

// The tab-sets and favourites pop-over menus of a browser window: built
// anew each time they are shown (the caller shows and owns the view), and
// the commands their rows run. On the window's looper thread.

// --- Tab sets ---
// Replaces the window's tabs by the set's (the first one selected).
void ApplyTabSet(BrowserWindow* window, const TabSet& set);
// Saves the window's tabs under the name; the application refuses names
// that cannot be a file (empty, leading '.') and the window then says so.
status_t SaveTabsAs(BrowserWindow* window, const PString& name);
// The pop-over that saves the window's tabs under a typed name, at the
// anchor ("Save tabs as..." field).
void SaveTabsPreset(BrowserWindow* window, UIView* anchor);
// Asks "Delete tab set?"; on Yes deletes it and runs `deleted`.
void DeleteTabSetAsked(BrowserWindow* window, const PString& name, std::function<void()> deleted);
// "Display folder name only": the flag and the tab titles.
void SetFolderNameOnly(BrowserWindow* window, bool on);
// The help of a set's row: its name in bold, then each tab's title after
// three blanks (outside text escaped).
PString TabSetHelpText(const TabSet& set);
// The menu: title, one row per set (in a scrolling list from 11 sets on),
// "Save tabs as..." and the folder-name-only check box.
UIView* BuildTabSetsMenu(BrowserWindow* window);
// Sets shown before the rows go into a scrolling list.
constexpr int32_t kTabSetsMenuRowsInPlace = 10;

// --- Favourites ---
// A plain click opens a new tab, a Ctrl click a new window.
void OpenFavourite(BrowserWindow* window, const PString& path, bool ctrl);
void RemoveFavouriteFolder(BrowserWindow* window, const PString& path);
// Adds the current tab's folder, or removes it when it is a favourite.
void ToggleCurrentFavourite(BrowserWindow* window);
// "Add current tab folder" / "Remove current tab folder"; "" when the
// current tab is none or a special location.
PString FavouriteToggleLabel(BrowserWindow* window);
PString FavouriteHelpText(const PString& path);
UIView* BuildFavouritesMenu(BrowserWindow* window);
// Rows shown before the list scrolls.
constexpr int32_t kFavouritesMenuRows = 15;

// --- The top bar's two menu buttons ---
// A click shows the button's menu as a pop-over anchored to it, at the size
// the user last gave that menu; the button stays on while the pop-over shows.
// A drag resting on the button for "drag_over_menus_wait" fires it.
void WireTabSetsButton(BrowserWindow* window, UIButton* button);
void WireFavouritesButton(BrowserWindow* window, UIButton* button);
