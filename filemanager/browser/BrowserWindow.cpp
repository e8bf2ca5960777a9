/*
 * Opens, navigates, restores and closes the tabs of a browser window, and wires up the parts that
 * do the work for them. A path arrives through OpenFolder, NavigateTab or RestoreSavedTab, is
 * sorted into settings, list location or ordinary folder, and a folder must pass CheckFolder
 * before a panel is built for it. The order is then panel, tab button, change watch; StopTab takes
 * a tab down again. The tab set and the tab bar run in parallel, so one index serves both, while
 * keys from KeyOf identify a tab when its index is not known.
 */
#include "filemanager/browser/BrowserWindow.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserFileListCommands.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/browser/detail/BrowserShared.h"
#include "filemanager/browser/detail/FileRowList.h"
#include "filemanager/browser/detail/PopoverMenus.h"
#include "filemanager/browser/detail/ShareReader.h"
#include "filemanager/browser/detail/UITabBar.h"
#include "filemanager/filelist/ColumnPresets.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/Drives.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "filemanager/preferences/PreferencesWindow.h"
#include "framework/app/PClock.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "platform/Mounts.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIAfterShown.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

using browser_window::IsNetworkPath;
using browser_window::IsRoot;

namespace {

// The tab's listing: a special list or an ordinary folder.
bool IsListLocation(intptr_t code) {
  // The settings location is left out because it gets a panel of its own rather than a file
  // listing; callers deal with it first.
  return code == kLocationDrives || code == kLocationFavourite || code == kLocationTrash ||
         code == kLocationLastClosed || code == kLocationSystem;
}

// Network paths are tested by CanListFolder, all others by CheckFolderAccess; callers compare the
// result with kOk and, for the wording of errors, with kAccessDenied.
status_t CheckFolder(const PString& path) {
  return IsNetworkPath(path) ? CanListFolder(path.Text()) : CheckFolderAccess(path.Text());
}

}  // namespace

namespace browser_window {

// Both separators must be the same: "//server" and "\\server" match, "/home" and "/\server" do
// not. An empty path ends at the first comparison, so the second character is not read.
bool IsNetworkPath(const PString& path) {
  const char* t = path.Text();
  return (t[0] == '/' && t[1] == '/') || (t[0] == '\\' && t[1] == '\\');
}

// The empty path counts as root too, which ends the climb in LeaveMissingFolder when no parent is
// left.
bool IsRoot(const PString& path) {
  return path.Length() == 0 || path.IsRootPath() || strcmp(path.Text(), "/") == 0;
}

// Rounded down to whole units, so 17.6 gives 17; icon buttons take their side from it.
float LineHeight() {
  return std::floor(PFontManager::LineHeight());
}

UIButton* IconButton(const char* label, uint32_t icon, const char* help, float scale, uint32_t role,
                     bool color_icons, bool push) {
  // The corner radius is half the side, cut to an integer: a side of 17 gives 8. The click
  // function starts empty, and without colour icons the role passed on is 0.
  const float side = LineHeight();
  UIButton* button = UIButton::UIButtonWithFunction(label, [](UIButton*) {});
  button->SetIcon(icon, icon, push, help, side, scale, color_icons ? role : 0, 0);
  button->SetRoundedStyle(kRoleSvgButtonHover, int32_t(0.5f * side));
  return button;
}

}  // namespace browser_window

BrowserWindow::BrowserWindow(const BrowserEnvironment& environment)
    : environment_(environment),
      files_(std::make_unique<BrowserFilePanel>(static_cast<FilePanelHost&>(*this))),
      changes_(
          std::make_unique<BrowserFolderChanges>(static_cast<FolderChangesHost&>(*this), *files_)),
      navigation_(
          std::make_unique<BrowserNavigationBar>(static_cast<NavigationBarHost&>(*this), *files_)),
      self_(std::make_shared<BrowserWindow*>(this)) {
  // The panels are made before the two parts that take them by reference, so they can only be told
  // of those parts here, once all three exist.
  files_->Connect(*navigation_, *changes_);
  // F2, a new folder and the menu's Rename edit the name in place in the
  // row's name cell; the places bar's "Enter path..." is Ctrl+P's.
  start_rename_ = [this](TabInfo* tab, FileEntry* entry) {
    FileRowList* rows = RowsOf(tab);
    if (!rows) return;
    // The row is scrolled into view before its view is asked for; if there is still no view, no
    // edit starts.
    const int32_t row = rows->RowOf(entry);
    rows->Reveal(row, 1);
    if (UIEditorPanel* view = rows->RowViewAt(row)) view->FindNameEditor();
  };
  enter_path_ = [this] { EnterPath(this); };
  if (environment_.store)
    records_observer_ = environment_.store->AddRecordsObserver(
        [this](const PString& folder, const std::vector<std::string>& names) {
          // The callback holds a bare pointer to this window, so the observer has to be removed
          // before the window goes; the destructor and ReleaseStore both do it.
          changes_->RejoinSoon(folder, names);
        });
}

void BrowserWindow::StartDriveWatch() {
  if (environment_.watch_drives) changes_->StartDriveWatch();
}

BrowserWindow::~BrowserWindow() {
  if (records_observer_ && environment_.store)
    environment_.store->RemoveRecordsObserver(records_observer_);
  // The folder changes outlive the tree panel by a few steps, so their pointer to it is cleared
  // first.
  changes_->SetTree(nullptr);
  tree_panel_.reset();
  // Closing the tabs uses the panels, the changes and the navigation bars, so it must come before
  // any of them is reset.
  CloseTabs();
  // No callback runs once its watcher is gone; posted work finds no window.
  changes_.reset();
  // Reset after the folder changes, which hold a reference to the panels.
  files_.reset();
  *self_ = nullptr;
  // The pointer inside was nulled first: a holder that has already locked its weak reference then
  // reads null instead of a window that is going.
  self_.reset();
}

bool BrowserWindow::ColorIcons() const {
  return environment_.settings && environment_.settings->use_color_icons;
}

bool BrowserWindow::ListNetworkPlaces(FileEntryArray* out) const {
  if (!environment_.network_lister) return false;
  environment_.network_lister(out, nullptr);
  return true;
}

int32_t BrowserWindow::MaxTabWidth() const {
  // A missing settings object and a stored width of 0 both give 320.
  const int32_t width = environment_.settings ? environment_.settings->max_tab_width : 0;
  return width != 0 ? width : 320;
}

// A special location is keyed by its small code cast to a pointer, an ordinary folder by its
// TabInfo. Only a key that is not special may therefore be cast back to a TabInfo. Two tabs at the
// same special location share one key.
void* BrowserWindow::KeyOf(TabInfo* tab) {
  if (!tab) return nullptr;
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  return code != kLocationNone ? reinterpret_cast<void*>(code) : tab;
}

// With a shared special key, the first such tab in the set is found.
TabInfo* BrowserWindow::TabOfKey(const void* key) const {
  if (!key) return nullptr;
  for (int32_t i = 0; i < tab_set_.tabs.CountItems(); i++) {
    TabInfo* tab = tab_set_.tabs.ItemAt(i);
    if (KeyOf(tab) == key) return tab;
  }
  return nullptr;
}

void* BrowserWindow::CurrentTabKey() const {
  return tab_bar_ ? tab_bar_->TabAt(tab_bar_->CurrentIndex()) : nullptr;
}

TabInfo* BrowserWindow::CurrentTab() const {
  if (!tab_bar_) return nullptr;
  // Relies on the set and the bar holding their tabs in the same order.
  return tab_set_.tabs.ItemAt(tab_bar_->CurrentIndex());
}

bool BrowserWindow::HasTab(const void* key) const {
  return tab_bar_ && tab_bar_->IndexOf(key) >= 0;
}

void BrowserWindow::RefreshTabInfoWindow(TabInfo* tab) {
  RefreshInfoWindow(this, tab);
}

void BrowserWindow::OpenTabContextMenu(TabInfo* tab, bool folder) {
  OpenFileContextMenu(this, tab, folder);
}

void BrowserWindow::ShowError(const char* text) {
  last_message_ = text;
  if (window_) UIWindowBase::ShowErrorText(window_, text);
}

// The settings pages need the running application; without one (headless
// tests) the tab still exists, showing only its caption.
static UIView* MakeSettingsPanel() {
  if (gApp) return CreateSettingsView(gApp);
  auto* panel = new UIBackgroundPanel(BrowserWindow::kWindowBackground);
  panel->AddChild(UILabel::UILabelPlain("Settings", true));
  return panel;
}

void BrowserWindow::AddTabButton(TabInfo* tab, bool select) {
  void* key = KeyOf(tab);
  const bool special = key != tab;
  // "/home/u" has a parent, while special locations and other "#" paths have none. For "/" this is
  // still true; the SetTabState call below turns it off.
  const bool has_parent = !special && tab->path.Text()[0] != '#';
  const PString title = special ? PString(SpecialLocationTitle(key)) : tab->path;
  tab_bar_->AddTab(title, tab->panel, key, select, has_parent, MaxTabWidth(),
                   tab_bar_->FreeNumber(), special || ShowFullPaths());
  if (!special) tab_bar_->SetTabState(key, has_parent && !IsRoot(tab->path));
}

// A tab that cannot be restored is marked by an empty path and gets neither panel nor button.
// Folder failures also add a line to the errors, such as "Access denied: /data", so one message
// can cover several tabs.
void BrowserWindow::RestoreSavedTab(PString* errors, TabInfo* tab) {
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  tab->watch = nullptr;
  if (code == kLocationSettings) {
    UIView* panel = MakeSettingsPanel();
    tab->panel = panel;
    panel_stack_->AddChild(panel);
    AddTabButton(tab, false);
    return;
  }
  if (IsListLocation(code)) {
    // The panel is built before the button, because AddTabButton hands tab->panel to the bar.
    panel_stack_->AddChild(BuildFilePanel(tab, nullptr));
    AddTabButton(tab, false);
    // Of the list locations, only the trash is watched for changes.
    if (code == kLocationTrash) changes_->StartWatch(tab);
    return;
  }
  if (tab->path.Text()[0] == '#') {
    // A location that cannot be shown here: the tab goes, so that the list
    // and the buttons stay parallel.
    tab->path = "";
    return;
  }
  const status_t check = CheckFolder(tab->path);
  if (check != kOk) {
    errors->AppendText(check == kAccessDenied ? "Access denied: " : "Error opening folder: ");
    errors->Append(tab->path);
    errors->AppendText("\n");
    tab->path = "";
    return;
  }
  panel_stack_->AddChild(BuildFilePanel(tab, nullptr));
  AddTabButton(tab, false);
  changes_->StartWatch(tab);
}

void BrowserWindow::TabSelected(int32_t index) {
  const TabBarItem* item = tab_bar_->ItemAt(index);
  if (!item) return;
  if (window_) {
    window_->SetLayerMask(item->number);
    window_->SetLayerKey(item->layer_key);
  }
  void* key = item->key;
  // The key may be a location code here, so this test has to come before the cast.
  if (IsSpecialLocation(key)) return;
  auto* tab = static_cast<TabInfo*>(key);
  // The folder is tested again at each selection, as it may have vanished while another tab was
  // shown. CloseTab deletes the TabInfo, so nothing after it may use the tab.
  if (CheckFolder(tab->path) != kOk) {
    CloseTab(index, key, true);
    last_message_ = "Tab closed because the folder is not available anymore";
    if (window_)
      UIWindowBase::ShowInfo(window_,
                             PString("Tab closed because the folder is not available anymore"));
  }
}

void BrowserWindow::CloseTabs() {
  // The reader goes first: it must not deliver into tabs being taken down.
  files_->StopShareReader();
  if (root_view_ && window_) {
    UIWindowAutoLock lock(window_, false);
    window_->RemoveAllLayers();
  }
  // The tabs are stopped but stay in the set. The destructor may come through here after
  // ReleaseStore already has; StopTab passes over tabs without a file panel.
  for (int32_t i = 0; i < tab_set_.tabs.CountItems(); i++) StopTab(tab_set_.tabs.ItemAt(i));
}

void BrowserWindow::ReleaseStore() {
  CloseTabs();
  // The store may go before this window does.
  if (records_observer_ && environment_.store)
    environment_.store->RemoveRecordsObserver(records_observer_);
  // Zeroed so that the destructor does not remove the observer a second time. The removal needs
  // the store, so it comes before the environment is emptied.
  records_observer_ = 0;
  environment_ = BrowserEnvironment();
}

// The listing is closed last, so that the folder changes and the navigation bar, which both work
// with the panels, let go of the tab first.
void BrowserWindow::StopTab(TabInfo* tab) {
  if (!files_->HasPanel(tab)) return;
  files_->ReleaseRows(tab);
  ForgetTab(this, tab);
  changes_->TabClosed(tab);
  navigation_->Forget(tab);
  files_->Close(tab);
}

void BrowserWindow::OpenFolder(PString path, bool select) {
  const intptr_t code = SpecialLocationIndex(path.Text());
  if (code == kLocationSettings) {
    // Settings open once per window: a second request selects the existing tab.
    if (tab_bar_ && HasSettingsTab()) {
      tab_bar_->SelectTab(tab_bar_->IndexOf(reinterpret_cast<void*>(kLocationSettings)));
      return;
    }
    auto* tab = new TabInfo(path.Text());
    tab_set_.tabs.AddItem(tab);
    // Before the layout exists, the tab is only recorded in the set, without panel or button.
    if (!tab_bar_) return;
    UIView* panel = MakeSettingsPanel();
    tab->panel = panel;
    panel_stack_->AddChild(panel);
    AddTabButton(tab, select);
    return;
  }
  if (IsListLocation(code)) {
    auto* tab = new TabInfo(path.Text());
    tab_set_.tabs.AddItem(tab);
    if (!tab_bar_) return;
    panel_stack_->AddChild(BuildFilePanel(tab, nullptr));
    AddTabButton(tab, select);
    if (code == kLocationTrash) changes_->StartWatch(tab);
    return;
  }
  // One trailing separator is cut, so "/home/u/" becomes "/home/u"; the length test keeps "/"
  // whole.
  if (path.Length() > 1 && (path.EndsWithText("\\") || path.EndsWithText("/")))
    path.SetToLength(PString(path).Text(), path.Length() - 1);
  if (path.Text()[0] == '#' || CheckFolder(path) != kOk) {
    ShowError(IsNetworkPath(path) ? "The network folder is not available!"
                                  : "The folder is not available!");
    return;
  }
  auto* tab = new TabInfo(path.Text());
  tab_set_.tabs.AddItem(tab);
  if (!tab_bar_) return;
  panel_stack_->AddChild(BuildFilePanel(tab, nullptr));
  AddTabButton(tab, select);
  changes_->StartWatch(tab);
}

void BrowserWindow::NavigateTab(TabInfo* tab, PString path, bool push_history) {
  // Tabs at special locations are refused here, since their key is not the tab itself. That also
  // lets the tab serve as its own bar key below.
  if (!tab || !files_->HasPanel(tab) || KeyOf(tab) != tab || path == tab->path) return;
  if (path.Length() > 1 && (path.EndsWithText("\\") || path.EndsWithText("/")))
    path.SetToLength(PString(path).Text(), path.Length() - 1);
  // Tested before anything is changed, so a refused path leaves the tab, its watch and its history
  // as they were.
  const status_t check = path.Text()[0] == '#' ? kError : CheckFolder(path);
  if (check != kOk) {
    ShowError(check == kAccessDenied ? "Access denied." : "Error opening folder");
    return;
  }
  // The old folder's watch ends before the path changes, and the new one starts only after the
  // panel has been rebuilt and the lock released.
  changes_->StopWatch(tab);
  {
    UIWindowAutoLock lock(window_, true);
    if (window_) window_->EndNativeTextEdit(false);
    // A row's pop-up help would stay over the next folder's rows.
    if (window_) window_->CloseHelp(false);
    // The history and the folder's settings are saved while the tab still describes the folder
    // being left; setting the path first would record the new one.
    if (push_history) tab->history.AddItem(new PString(tab->path));
    if (Folder* folder = tab->folders.ItemAt(0)) folder->settings.CopyFrom(tab->settings);
    tab->path = path;
    // The old selection does not carry over to the new folder's rows.
    tab->selection[0] = tab->selection[1] = tab->selection[2] = -1;
    if (tab_bar_) {
      tab_bar_->SetTabState(tab, !IsRoot(path));
      tab_bar_->SetTabTitle(tab, path);
    }
    // The listing keeps the old folder until the new one is open.
    BuildFilePanel(tab, tab->panel);
  }
  changes_->StartWatch(tab);
}

void BrowserWindow::GoBack(TabInfo* tab) {
  if (!tab || !files_->HasPanel(tab) || tab->history.CountItems() == 0) return;
  const int32_t last = tab->history.CountItems() - 1;
  // The path is copied before its entry is removed, and no new entry is pushed: with history /a,
  // /b and the tab at /c, this shows /b and leaves /a.
  PString path(*tab->history.ItemAt(last));
  tab->history.RemoveItemAt(last);
  NavigateTab(tab, path, false);
  // A refused folder leaves the tab where it was; the entry stays used.
}

bool BrowserWindow::LeaveMissingFolder(TabInfo* tab) {
  if (!tab || KeyOf(tab) != tab || !files_->HasPanel(tab)) return false;
  // A server slow to answer is no folder gone.
  if (SpecialLocationIndex(tab->path.Text()) != kLocationNone || IsNetworkPath(tab->path) ||
      IsRoot(tab->path))
    return false;
  const status_t check = CheckFolder(tab->path);
  if (check == kOk) return false;
  PString parent = tab->path;
  // Climbs until a folder opens or the root is reached: if /a/b is gone, a tab at /a/b/c ends at
  // /a.
  do {
    parent = parent.ParentPath();
  } while (!IsRoot(parent) && CheckFolder(parent) != kOk);
  // The loop also stops at a root that was not found to open, so the result is tested once more.
  if (parent.Length() == 0 || CheckFolder(parent) != kOk) return false;
  // Copied because NavigateTab overwrites the tab's path. No history entry is made, so Back does
  // not lead to the missing folder.
  const PString gone = tab->path;
  NavigateTab(tab, parent, false);
  ShowError((check == kAccessDenied
                 ? "Access denied: " + gone
                 : "The folder " + gone + " is not there anymore: showing " + parent)
                .Text());
  return true;
}

void BrowserWindow::RefreshTab(TabInfo* tab, bool rescan, bool force) {
  files_->Refresh(tab, rescan, force);
}

void BrowserWindow::CloseTab(int32_t index, void* key, bool remove_button) {
  if (index < 0 || !key) return;
  UIWindowAutoLock lock(window_, true);
  TabInfo* tab = tab_set_.tabs.ItemAt(index);
  // The index is tried first, as tabs at the same special location share a key; the search by key
  // is for an index that no longer fits.
  if (!tab || KeyOf(tab) != key) tab = TabOfKey(key);
  if (!tab) return;
  StopTab(tab);
  // With the button kept, the panel is deleted here only if the bar's item at that index does not
  // hold it.
  if (!remove_button && tab->panel && panel_stack_ && tab_bar_->PanelAt(index) != tab->panel)
    panel_stack_->DeleteView(tab->panel);
  // The position is looked up anew, since the tab may have been found by key at another place than
  // the index given.
  tab_set_.tabs.RemoveItemAt(tab_set_.tabs.IndexOf(tab));  // deletes it
  if (remove_button && tab_bar_) tab_bar_->RemoveTab(index);
}
