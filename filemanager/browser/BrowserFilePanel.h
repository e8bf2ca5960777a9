#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/support/PString.h"

struct FileEntry;
class FileEntryArray;
class FileRowList;
class FolderPanel;
class FolderPathList;
class FolderStore;
class PMessage;
class ShareReader;
class TabBars;
class TabInfo;
class FolderModel;
class TabWatches;
class UIView;
class UIWindowBase;
struct AppSettings;

// What the file panels need of their window: the application's objects it
// was given, its tabs and the window's own commands (opening, navigating,
// dropping, the context menu and the info window). On the window's looper
// thread.
class FilePanelHost {
 public:
  using NetworkLister = std::function<void(FileEntryArray*, const std::atomic<bool>*)>;

  virtual ~FilePanelHost() = default;
  // The platform window the rows are drawn in; null: none (readers that
  // show nothing), and the rows are never drawn.
  virtual UIWindowBase* FilesWindow() const = 0;
  // Any of these may be null (tests, a released store).
  virtual FolderStore* FilesStore() const = 0;
  virtual AppSettings* FilesSettings() const = 0;
  virtual FolderPathList* LastClosedList() const = 0;
  virtual FolderPathList* FavouritesList() const = 0;
  virtual const NetworkLister& FilesNetworkLister() const = 0;
  // Whether the tab is one of the window's.
  virtual bool HoldsTab(TabInfo* tab) const = 0;
  virtual TabInfo* CurrentOpenTab() const = 0;
  // The tab's folder was read, before its rows are made.
  virtual void TabFolderListed(TabInfo* tab) = 0;
  // The tab's rows were rebuilt or one was renamed.
  virtual void TabRowsRebuilt(TabInfo* tab) = 0;
  virtual void RefreshTabInfoWindow(TabInfo* tab) = 0;
  // The file context menu of the tab's selection, or of its folder.
  virtual void OpenTabContextMenu(TabInfo* tab, bool folder) = 0;
  virtual void DropOnTab(UIView* view, PMessage* message, const char* target) = 0;
  virtual void OpenFolderInNewTab(const PString& path) = 0;
  // Goes to the path, the old one kept in the tab's history.
  virtual void NavigateTabTo(TabInfo* tab, const PString& path) = 0;
};

// What the other parts read and ask of a tab's listing and rows (the file
// panels hold them). On the window's looper thread.
class TabListings {
 public:
  virtual ~TabListings() = default;
  // Whether the tab has its panel here.
  virtual bool HasPanel(TabInfo* tab) const = 0;
  // Whether the listing read the tab's folder (its subfolders are known).
  virtual bool WasListed(TabInfo* tab) const = 0;
  virtual FolderPanel* ListingOf(TabInfo* tab) const = 0;
  virtual FileRowList* RowsOf(TabInfo* tab) const = 0;
  // Whether the status of the tab's entries is still to be read.
  virtual bool StatusPending(TabInfo* tab) const = 0;
  // Whether the shown entry's row is selected.
  virtual bool EntrySelected(const FileEntry& entry) const = 0;
  virtual void CompleteStatus(TabInfo* tab) = 0;
  // Reads the tab's folder (or list) again with `rescan`, sorts and shows
  // the rows again.
  virtual void Refresh(TabInfo* tab, bool rescan, bool force) = 0;
  // Sorts the tab's rows again and shows them. With `first_rows`, a large
  // listing has only that many first rows sorted (SortEntries); returns
  // false when the rest was left unsorted.
  virtual bool RefreshRows(TabInfo* tab, size_t first_rows) = 0;
};

// The file panel of each tab that shows a folder or a special list: the
// tab's listing (its folder read through the store, or the special list),
// the rows drawn from it with their handlers, the sorting of the rows and
// the status of a large listing read after its first rows were drawn, and
// the network places the window's share reader adds to "#drives".
//
// Thread: on the window's looper; the share reader delivers there, and
// work posted there checks that these panels are still alive.
class BrowserFilePanel : public TabListings {
 public:
  // A listing of at least this many entries is shown sorted first for
  // its first rows (more than a screen holds), then whole; a plain folder
  // that large is shown by its names first, and the status of its items
  // (sizes, dates, attributes) is read once the first rows were drawn.
  static constexpr int32_t kFirstRowsSortMin = 10000;
  static constexpr size_t kFirstSortedRows = 256;

  // Diagnostics: told the tab path, the rows and the status line each time
  // a tab's rows are drawn anew (set once, before any window exists).
  using RowsTrace = std::function<void(const PString& path, const std::vector<std::string>& rows,
                                       const PString& status)>;
  static void SetRowsTrace(RowsTrace trace);
  // Diagnostics: told the tab path and one line a row in view (its cells'
  // texts joined by tabs) each time those lines change.
  using CellsTrace = std::function<void(const PString& path, const std::vector<std::string>& rows)>;
  static void SetCellsTrace(CellsTrace trace);

  explicit BrowserFilePanel(FilePanelHost& host);
  // Posted work finds no panels once they are gone.
  ~BrowserFilePanel();
  BrowserFilePanel(const BrowserFilePanel&) = delete;
  BrowserFilePanel& operator=(const BrowserFilePanel&) = delete;
  // The parts a panel holds views of or starts: the tab's navigation bar
  // with its status line, and the folder's watch. Set once, before a
  // panel is built; both outlive the panels' use of them.
  void Connect(TabBars& bars, TabWatches& watches);

  // Builds the tab's panel, or rebuilds the existing one in place.
  UIView* Build(TabInfo* tab, UIView* existing);
  bool HasPanel(TabInfo* tab) const override { return PanelState(tab) != nullptr; }
  bool WasListed(TabInfo* tab) const override;
  FileRowList* RowsOf(TabInfo* tab) const override;
  FolderPanel* ListingOf(TabInfo* tab) const override;
  ShareReader* Shares() const { return share_reader_.get(); }
  void SetFirstRowsMinimum(int32_t count) { first_rows_min_ = count; }

  void Refresh(TabInfo* tab, bool rescan, bool force) override;
  bool RefreshRows(TabInfo* tab, size_t first_rows) override;
  void CompleteStatus(TabInfo* tab) override;
  bool StatusPending(TabInfo* tab) const override;
  bool EntrySelected(const FileEntry& entry) const override;
  void UpdateEntryView(TabInfo* tab, FileEntry& entry);
  void UpdateTabView(TabInfo* tab);

  // The share reader stops: it must not deliver into tabs being taken down.
  void StopShareReader();
  // The tab's rows let go of the listing and of these panels (the views
  // may outlive both).
  void ReleaseRows(TabInfo* tab);
  // The tab leaves the window: its listing stops and goes, its folder
  // keeps the tab's settings.
  void Close(TabInfo* tab);

 private:
  // What is kept for each tab's panel.
  struct TabPanel {
    std::unique_ptr<FolderPanel> listing;
    FileRowList* rows = nullptr;
    bool listed = false;  // the listing read the tab's folder
  };
  TabPanel* PanelState(TabInfo* tab) const;
  // The model the tab's own watch views, when the tab has a listing; null
  // otherwise.
  FolderModel* ModelOfListedTab(TabInfo* tab) const;
  // The places lists ("#lastclosed", "#favourite") as they are now, for the
  // tab's listing to show.
  void TakePlaceLists(TabInfo* tab);
  // The rest of a listing whose first rows were drawn: the status of a
  // listing by names (read on another thread), the entries joined and the
  // whole list sorted.
  void FinishListing(TabInfo* tab);
  void QueueNetworkPlaces(TabInfo* tab);
  void AddNetworkPlaces(TabInfo* tab, FileEntryArray* places);

  // Whether the tab is one of the window's with its panel built.
  bool TabIsOpen(TabInfo* tab) const { return host_.HoldsTab(tab) && HasPanel(tab); }

  FilePanelHost& host_;
  TabBars* bars_ = nullptr;
  TabWatches* watches_ = nullptr;
  std::unordered_map<const TabInfo*, std::unique_ptr<TabPanel>> panels_;
  std::unique_ptr<ShareReader> share_reader_;
  int32_t first_rows_min_ = kFirstRowsSortMin;
  // Alive while these panels are: posted work checks it.
  std::shared_ptr<BrowserFilePanel*> self_;
};
