#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/browser/BrowserFilePanel.h"
#include "filemanager/browser/BrowserFolderChanges.h"
#include "filemanager/browser/BrowserNavigationBar.h"
#include "filemanager/browser/SpecialLocations.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/model/FileIcon.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"

class BrowserCommandHost;
class ChangeWatcher;
class ShareReader;
class ChangeWatchers;
class FileHeader;
class FileRowList;
class FolderPanel;
class FolderPathList;
class FolderStore;
class FileOperations;
class PMessage;
class UIButton;
class UICardStack;
class UILabel;
class UISplitDivider;
class UITabBar;
class UIView;
class UIWindowBase;
struct AppSettings;

// What a browser window needs of the application: the folder store, the
// settings and the two shared path lists. Any of them may be null in tests.
struct BrowserEnvironment {
  FolderStore* store = nullptr;
  AppSettings* settings = nullptr;
  FolderPathList* last_closed = nullptr;
  FolderPathList* favourites = nullptr;
  // The recorded file operations that drops start; null: the application's.
  FileOperations* operations = nullptr;
  // Off for readers of saved state that show nothing (tools, fuzzing).
  bool watch_drives = true;
  // Lists the network places for "#drives" tabs; null: the mounted ones.
  std::function<void(FileEntryArray*, const std::atomic<bool>*)> network_lister;
  // What the commands reach beyond the window (file operations, other
  // windows, questions); null: those commands do nothing.
  BrowserCommandHost* commands = nullptr;
};

// The place a browser window opens at and saves.
struct SavedFrame {
  int32_t left = 50, top = 50, width = 800, height = 500;
};

// The folder tree's side of a window: its views in the layout, its width
// and whether it is shown, and its saved record until the tree is built.
struct TreeSide {
  UIView* view = nullptr;
  UISplitDivider* splitter = nullptr;
  UIButton* button = nullptr;
  float width = 200.0f;
  int32_t shown = 1;
  PBuffer saved_state;
};

// The keys' type-ahead: what was typed and how it acts (search, select,
// filter), and the notice that shows it. On the window's looper.
struct TypeAheadState {
  bool typing = false;
  bool filter = false, select = false;
  PString text;
  void* notice = nullptr;  // the notice layer (a LayerRecord)
  PPoint point;
  int64_t timeout = 3000000;
};

// One top-level file-manager window: the top bar with its buttons and the
// tab bar, the folder tree, a splitter and the stack of tab panels.
//
// Thread: built on the thread that creates the platform window, then used
// on that window's looper thread under the window lock. Change-watch
// callbacks run on the watchers' threads and only post to the looper.
//
// The window owns its parts, each holding its own state and reaching the
// window only through the host interface it implements for that part, for
// what the window owns (its platform window, its tabs, its commands): the
// folder changes with their watches (BrowserFolderChanges), the navigation
// bars with their status lines (BrowserNavigationBar), the file panels
// with their listings and rows (BrowserFilePanel) and the folder tree
// (UIFileBrowser). A part that needs another is given it, as the narrow
// interface of what it asks, when the window makes them; no host method
// only passes a call on to another part (scripts/check-part-relays.py).
class BrowserWindow : private FolderChangesHost,
                      private NavigationBarHost,
                      private FilePanelHost,
                      private FolderTreeHost {
 public:
  static constexpr uint32_t kStateTag = FrameworkTag("Quor");
  static constexpr int32_t kStateVersion = 4;
  static constexpr uint32_t kWindowBackground = kRoleWindowBackground;
  static constexpr uint32_t kLabelColor = kRoleLabel;
  static constexpr uint32_t kSelectionActiveColor = kRoleSelectionActive;
  // A listing of at least this many entries is shown sorted first for
  // its first rows (more than a screen holds), then whole (the file panels'
  // figures).
  static constexpr int32_t kFirstRowsSortMin = BrowserFilePanel::kFirstRowsSortMin;
  static constexpr size_t kFirstSortedRows = BrowserFilePanel::kFirstSortedRows;

  explicit BrowserWindow(const BrowserEnvironment& environment);
  ~BrowserWindow();
  // Starts watching for drives coming and going (when the environment asks
  // for it); once, after the window is shown: the watcher's thread start
  // is kept off the way to the window's first frame.
  void StartDriveWatch();
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  // The platform window the views will live in; set before BuildLayout.
  void SetWindow(UIWindowBase* window) { window_ = window; }
  UIWindowBase* Window() const { return window_; }

  UIView* BuildLayout();
  void CloseTabs();
  // Takes the tabs down and forgets the application's objects (the folder
  // store is about to go); the views stay with the platform window.
  void ReleaseStore();

  // Tabs and navigation.
  void OpenFolder(PString path, bool select);
  void NavigateTab(TabInfo* tab, PString path, bool push_history);
  void GoBack(TabInfo* tab);
  // The tab's folder was deleted or renamed away: the tab goes to the
  // nearest folder above it that opens and says why. Answers whether it
  // moved. Looper thread.
  bool LeaveMissingFolder(TabInfo* tab);
  void RefreshTab(TabInfo* tab, bool rescan, bool force);
  void CloseTab(int32_t index, void* key, bool remove_button);
  void* CurrentTabKey() const;
  TabInfo* CurrentTab() const;
  bool HasTab(const void* key) const;
  bool HasSettingsTab() const { return HasTab(reinterpret_cast<void*>(kLocationSettings)); }
  // The tab of a key (a TabInfo or a location code), or null.
  TabInfo* TabOfKey(const void* key) const;
  // The key the tab bar uses for a tab.
  static void* KeyOf(TabInfo* tab);

  // The least listing shown as above, for tabs opened from now on (tests
  // use small folders).
  void SetFirstRowsMinimum(int32_t count) { files_->SetFirstRowsMinimum(count); }
  // Reads the status of a tab listed by names first and shows the rows with
  // it, sorted in full; nothing when it is in. What needs sizes, dates or
  // attributes of the entries calls it first.
  void CompleteStatus(TabInfo* tab) { files_->CompleteStatus(tab); }
  bool StatusPending(TabInfo* tab) const { return files_->StatusPending(tab); }

  // Views of a tab. The status line's sums wait for the status of the rows.
  void UpdateStatusCounts(TabInfo* tab) { navigation_->UpdateStatusCounts(tab); }
  // A background result changed an entry of the tab (on the looper).
  void UpdateEntryView(TabInfo* tab, FileEntry& entry) { files_->UpdateEntryView(tab, entry); }
  void UpdateTabView(TabInfo* tab) { files_->UpdateTabView(tab); }
  // The status text of a tab, as the status line shows it.
  static PString StatusText(int32_t files, int32_t folders, uint64_t total,
                            const FileHeader* size_header) {
    return BrowserNavigationBar::StatusText(files, folders, total, size_header);
  }

  const BrowserEnvironment& Environment() const { return environment_; }
  UIFileBrowser* TreePanel() const { return tree_panel_.get(); }

  // Files dropped on a folder (or on a file: its folder) of the window:
  // one recorded move, copy or link by the message's "drop_effect" (2 move,
  // 4 link, anything else copies). `view` finds the window for messages.
  void HandleDrop(UIView* view, PMessage* message, const char* target);
  // The places pop-over of the add-tab button; the caller shows and owns it.
  UIView* BuildPlacesMenu();

  // Window state record.
  void SaveState(PBuffer& out);
  // 0 accepted, -1 refused (the members are then unchanged).
  int32_t LoadState(PBuffer& in);

  // Keys and commands (BrowserKeys.cpp, BrowserCommands.cpp). On the looper.
  void HandleKey(int32_t key, int32_t modifiers, int32_t character, const char* mappedchar);
  void CreateNewFolder(TabInfo* tab);
  // Flags: the key modifiers (Shift 1, Ctrl 2).
  void OpenSelection(TabInfo* tab, int32_t flags);
  void ShowFolderTree(bool show, bool set_button);
  void LocateInTree(TabInfo* tab);
  // The platform window's place with the root view's size.
  PRect WindowFrame() const;
  // The window became active or inactive: the tabs' info windows follow
  // (see SetInfoWindowsOnTop of the info window). True when `on` found one.
  bool SetInfoWindowsOnTop(bool on);
  BrowserCommandHost* CommandHost() const { return environment_.commands; }
  FolderStore* Store() const { return environment_.store; }
  AppSettings* Settings() const { return environment_.settings; }
  // Expires when the window goes: threads check it before using the window.
  std::weak_ptr<BrowserWindow*> Alive() const { return self_; }
  // Takes the tab out of this window: its watch and listing stop, its
  // button and panel go; the returned tab keeps path, history and columns.
  TabInfo* TakeTab(TabInfo* tab);
  // The text shown by the last ShowInfo/ShowError of the commands.
  void ShowInfoText(const char* text);
  void ShowErrorText(const char* text) { ShowError(text); }

  // What the window owns, for its commands, its list of windows and tests.
  TabSet& Tabs() { return tab_set_; }
  const TabSet& Tabs() const { return tab_set_; }
  UIView* RootView() const { return root_view_; }
  UITabBar* TabBar() const { return tab_bar_; }
  // The place the window opens at and saves (the root view's size once
  // shown).
  const SavedFrame& Frame() const { return frame_; }
  void SetFrame(const SavedFrame& frame) { frame_ = frame; }
  // The tab shown first after the saved tabs are restored.
  int32_t SavedCurrentTab() const { return current_tab_; }
  void SetSavedCurrentTab(int32_t index) { current_tab_ = index; }
  const TreeSide& Tree() const { return tree_; }
  void SetTreeWidth(float width) { tree_.width = width; }
  // The folder tree's saved record, read when the tree is built.
  void SetSavedTreeState(const PBuffer& state) { tree_.saved_state = state; }
  const TypeAheadState& TypeAhead() const { return typeahead_; }
  // Where the next info window opens; (-1, -1): at the mouse.
  PPoint InfoPosition() const { return info_position_; }
  void SetInfoPosition(PPoint position) { info_position_ = position; }
  // The last message the window showed (errors and notices), as shown.
  const PString& LastMessage() const { return last_message_; }
  void ClearLastMessage() { last_message_ = PString(); }

  // Shows the path entry (the places' "Enter path...").
  void EnterPathAsked() {
    if (enter_path_) enter_path_();
  }
  void SetEnterPath(std::function<void()> hook) { enter_path_ = std::move(hook); }
  // Starts renaming the entry's row in place (the name editor sets it).
  void StartRename(TabInfo* tab, FileEntry* entry) {
    if (start_rename_) start_rename_(tab, entry);
  }
  void SetStartRename(std::function<void(TabInfo*, FileEntry*)> hook) {
    start_rename_ = std::move(hook);
  }
  // Shows the path in the folder tree and selects it there: a file's
  // folder, for the tree holds folders.
  void RevealInTree(const PString& path);
  // Called on the looper after a tab's rows were rebuilt or one was renamed.
  void SetRowsRebuilt(std::function<void(TabInfo*)> hook) { rows_rebuilt_ = std::move(hook); }
  // Called on the looper right after a tab's folder was read, before its
  // rows are made and its watch is complete (tests change the folder there).
  void SetFolderListed(std::function<void(TabInfo*)> hook) { folder_listed_ = std::move(hook); }

  ChangeWatchers* Watchers() const { return changes_->Watchers(); }
  // The window's network-place reader, made with its first "#drives" tab.
  ShareReader* Shares() const { return files_->Shares(); }
  // Test view of a tab's rows.
  FileRowList* RowsOf(TabInfo* tab) const { return files_->RowsOf(tab); }
  FolderPanel* PanelOf(TabInfo* tab) const { return files_->ListingOf(tab); }
  UIButton* BackButtonOf(TabInfo* tab) const { return navigation_->BackButtonOf(tab); }
  UIButton* ParentButtonOf(TabInfo* tab) const { return navigation_->ParentButtonOf(tab); }
  UILabel* StatusLabelOf(TabInfo* tab) const { return navigation_->StatusLabelOf(tab); }
  // The path-component buttons' labels of a tab's navigation bar.
  std::vector<std::string> PathComponentsOf(TabInfo* tab) const {
    return navigation_->PathComponentsOf(tab);
  }
  // The path-component buttons of a tab's navigation bar.
  std::vector<UIButton*> PathButtonsOf(TabInfo* tab) const {
    return navigation_->PathButtonsOf(tab);
  }

  // One entry of a path component's menu; an empty target is a separator.
  using SiblingEntry = BrowserNavigationBar::SiblingEntry;
  // The menu of a path component: for "/" the local drives, then the
  // network places; else the subfolders of the component's parent, marked
  // "hidden", "system" or "link" where that applies. An error when the
  // parent cannot be listed.
  status_t SiblingEntries(const PString& path, std::vector<SiblingEntry>* out) const {
    return navigation_->SiblingEntries(path, out);
  }
  // Shows that menu at the component's button; a choice navigates the tab
  // there, with a history entry.
  void ShowSiblingMenu(TabInfo* tab, const PString& path, UIButton* button) {
    navigation_->ShowSiblingMenu(tab, path, button);
  }

  // Diagnostics: told the tab path, the rows and the status line each time
  // a tab's rows are drawn anew (set once, before any window exists).
  using RowsTrace = BrowserFilePanel::RowsTrace;
  static void SetRowsTrace(RowsTrace trace) { BrowserFilePanel::SetRowsTrace(std::move(trace)); }
  // Diagnostics: told the tab path and one line a row in view (its cells'
  // texts joined by tabs) each time those lines change.
  using CellsTrace = BrowserFilePanel::CellsTrace;
  static void SetCellsTrace(CellsTrace trace) { BrowserFilePanel::SetCellsTrace(std::move(trace)); }

  // Folder change events, from the watcher threads: filtered there (kinds
  // never shown, item updates outside the timeout, expected changes), then
  // applied on the looper.
  void HandleChangeEvent(TabInfo* tab, int32_t event, const PString& first, const PString& second) {
    changes_->HandleChangeEvent(tab, event, first, second);
  }
  void HandleDriveEvent(int32_t event, const PString& path) {
    changes_->HandleDriveEvent(event, path);
  }
  // A change the window makes itself: its event is dropped once, until the
  // deadline (now + delay, microseconds). A null tab matches any tab, an
  // empty path any path. Any thread.
  void AddExpectedChange(TabInfo* tab, int64_t delay, int32_t kind, const PString& path) {
    changes_->AddExpectedChange(tab, delay, kind, path);
  }
  // Item-update events are applied for the next `duration` microseconds.
  void SetTimeout(int64_t duration) { changes_->SetTimeout(duration); }

 private:
  // The parts BuildLayout puts together.
  UIView* BuildTopButtons();
  UIView* BuildTabBar();
  UIView* BuildMiddle();
  void RestoreSavedTabs();
  UIView* BuildFilePanel(TabInfo* tab, UIView* existing) { return files_->Build(tab, existing); }
  void AddTabButton(TabInfo* tab, bool select);
  void RestoreSavedTab(PString* errors, TabInfo* tab);
  void StopTab(TabInfo* tab);
  void TabSelected(int32_t index);
  void ShowError(const char* text);
  bool ShowFullPaths() const { return tab_set_.folder_name_only == 0; }
  int32_t MaxTabWidth() const;

  // What the folder changes reach of the window.
  UIWindowBase* ChangesWindow() const override { return window_; }
  int32_t CountOpenTabs() const override { return tab_set_.tabs.CountItems(); }
  TabInfo* OpenTabAt(int32_t index) const override { return tab_set_.tabs.ItemAt(index); }
  bool HoldsTab(TabInfo* tab) const override { return tab_set_.tabs.IndexOf(tab) >= 0; }
  TabInfo* CurrentOpenTab() const override { return CurrentTab(); }
  bool LeaveMissingTabFolder(TabInfo* tab) override { return LeaveMissingFolder(tab); }
  void CloseTabAt(int32_t index, TabInfo* tab) override { CloseTab(index, tab, true); }

  // What the navigation bars reach of the window.
  UIWindowBase* NavigationWindow() const override { return window_; }
  bool ColorIcons() const override;
  bool TabStillShown(TabInfo* tab) const override { return HasTab(tab); }
  bool ListNetworkPlaces(FileEntryArray* out) const override;
  void GoBackInTab(TabInfo* tab) override { GoBack(tab); }
  void NavigateTabTo(TabInfo* tab, const PString& path) override { NavigateTab(tab, path, true); }
  void ShowNavigationError(const char* text) override { ShowError(text); }

  // What the file panels reach of the window.
  UIWindowBase* FilesWindow() const override { return window_; }
  FolderStore* FilesStore() const override { return environment_.store; }
  AppSettings* FilesSettings() const override { return environment_.settings; }
  FolderPathList* LastClosedList() const override { return environment_.last_closed; }
  FolderPathList* FavouritesList() const override { return environment_.favourites; }
  const NetworkLister& FilesNetworkLister() const override { return environment_.network_lister; }
  void TabFolderListed(TabInfo* tab) override {
    if (folder_listed_) folder_listed_(tab);
  }
  void TabRowsRebuilt(TabInfo* tab) override {
    if (rows_rebuilt_) rows_rebuilt_(tab);
  }
  void RefreshTabInfoWindow(TabInfo* tab) override;
  void OpenTabContextMenu(TabInfo* tab, bool folder) override;
  void DropOnTab(UIView* view, PMessage* message, const char* target) override {
    HandleDrop(view, message, target);
  }
  void OpenFolderInNewTab(const PString& path) override { OpenFolder(path, true); }

  // What the folder tree reaches of the window.
  UIWindowBase* TreeWindow() const override { return window_; }
  const AppSettings* TreeSettings() const override { return environment_.settings; }
  FolderPathList* TreeFavourites() const override { return environment_.favourites; }
  PString CurrentTabFolder() const override;
  void ShowTreeFolder(const PString& path, bool new_tab) override;
  void OpenTreeFolderInNewWindow(const PString& path) override;
  void DropOnTreeFolder(UIView* view, PMessage* message, const char* target) override {
    HandleDrop(view, message, target);
  }

  BrowserEnvironment environment_;
  UIWindowBase* window_ = nullptr;
  UIView* root_view_ = nullptr;
  UITabBar* tab_bar_ = nullptr;
  UICardStack* panel_stack_ = nullptr;
  TreeSide tree_;
  int32_t current_tab_ = 0;
  TabSet tab_set_;
  SavedFrame frame_;
  PPoint info_position_{-1, -1};
  PString last_message_;
  TypeAheadState typeahead_;
  std::function<void()> enter_path_;
  std::function<void(TabInfo*, FileEntry*)> start_rename_;
  std::function<void(TabInfo*)> rows_rebuilt_;
  std::function<void(TabInfo*)> folder_listed_;
  std::unique_ptr<UIFileBrowser> tree_panel_;
  // The parts, made in this order: the file panels first, for the others
  // are given them.
  std::unique_ptr<BrowserFilePanel> files_;
  std::unique_ptr<BrowserFolderChanges> changes_;
  std::unique_ptr<BrowserNavigationBar> navigation_;
  int32_t records_observer_ = 0;  // the store's, for the folder changes' RejoinSoon
  // Alive while the window is: posted work checks it before touching tabs.
  std::shared_ptr<BrowserWindow*> self_;
};
