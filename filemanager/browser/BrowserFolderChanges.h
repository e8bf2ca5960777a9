#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "filemanager/browser/FolderModel.h"
#include "framework/support/PString.h"

class ChangeWatcher;
class ChangeWatchers;
class FileRowList;
class FolderPanel;
class TabInfo;
class TabListings;
class UIFileBrowser;
class UIWindowBase;

// What the folder changes need of their window: its tabs and the window's
// own ways of leaving and closing a tab. On the window's looper thread,
// except where said.
class FolderChangesHost {
 public:
  virtual ~FolderChangesHost() = default;
  // The platform window work is posted to; null: nothing is posted.
  virtual UIWindowBase* ChangesWindow() const = 0;
  virtual int32_t CountOpenTabs() const = 0;
  virtual TabInfo* OpenTabAt(int32_t index) const = 0;
  // Whether the tab is one of the window's.
  virtual bool HoldsTab(TabInfo* tab) const = 0;
  virtual TabInfo* CurrentOpenTab() const = 0;
  virtual bool LeaveMissingTabFolder(TabInfo* tab) = 0;
  virtual void CloseTabAt(int32_t index, TabInfo* tab) = 0;
  // A row of the tab was renamed in place.
  virtual void TabRowsRebuilt(TabInfo* tab) = 0;
};

// What the file panels ask of a tab's folder watch. On the window's looper.
class TabWatches {
 public:
  virtual ~TabWatches() = default;
  // The tab's folder is watched by its names before it is read, unless it
  // is watched already.
  virtual void WatchNamesFirst(TabInfo* tab) = 0;
  // The folder model the tab's own watch views; null: the tab hears from
  // none (another view may still keep its folder's model alive).
  virtual FolderModel* ModelOf(TabInfo* tab) const = 0;
};

// The folder changes of a browser window: the watch of each tab and the
// one of the drives, the changes the window expects from itself (dropped
// once when reported), the item-update timeout, and what each reported
// change does to a tab (an entry updated or renamed in place, a subfolder
// counted again, the tab read again, the tabs of a drive that went closed).
//
// Thread: the watch callbacks run on the watchers' threads and only filter
// and post; the rest runs on the window's looper. The expected changes and
// the timeout are guarded by their own lock (any thread).
class BrowserFolderChanges : public TabWatches {
 public:
  // `listings`: the panels holding the tabs' listings and rows, which the
  // changes edit, complete and read again.
  BrowserFolderChanges(FolderChangesHost& host, TabListings& listings);
  // The watchers go first: no callback runs once they are gone, and work
  // posted before finds no folder changes.
  ~BrowserFolderChanges();
  BrowserFolderChanges(const BrowserFolderChanges&) = delete;
  BrowserFolderChanges& operator=(const BrowserFolderChanges&) = delete;

  ChangeWatchers* Watchers() const { return watchers_.get(); }
  void StartDriveWatch();
  // The window's folder tree, told of folders made, removed, renamed or
  // updated in what no folder model shows (special lists); null: none.
  void SetTree(UIFileBrowser* tree) { tree_ = tree; }

  // A tab's folder watch: the names in it before it is read, the rest
  // (or, without that start, all of it) once it was read.
  void StartNamesWatch(TabInfo* tab);
  void StartWatch(TabInfo* tab);
  bool IsWatched(TabInfo* tab) const;
  void WatchNamesFirst(TabInfo* tab) override {
    if (!IsWatched(tab)) StartNamesWatch(tab);
  }
  FolderModel* ModelOf(TabInfo* tab) const override;
  // The tab's watch ends (it shows another folder next).
  void StopWatch(TabInfo* tab);
  // The tab leaves the window: its watch ends and what was kept for it goes.
  void TabClosed(TabInfo* tab);

  void HandleChangeEvent(TabInfo* tab, int32_t event, const PString& first, const PString& second);
  void HandleDriveEvent(int32_t event, const PString& path);
  void AddExpectedChange(TabInfo* tab, int64_t delay, int32_t kind, const PString& path);
  void SetTimeout(int64_t duration);
  // The store gave the named items of the folder other records (after lost
  // watch events): told to the folder's model, which has the tabs showing
  // it (in every window) join those entries again. Any thread.
  void RejoinSoon(const PString& folder, const std::vector<std::string>& names);

 private:
  // What is kept for each tab's watch.
  struct TabWatch {
    ChangeWatcher* watch = nullptr;
    bool incomplete = false;  // only the folder's names are watched yet
    bool refresh_posted = false;
    bool rows_posted = false;           // a rebuild of the rows without gone items
    std::vector<std::string> appeared;  // new items waiting for one merge
    FolderModel::Attachment model;      // the tab's folder's, a plain folder's
  };
  struct ExpectedChange {
    TabInfo* tab;
    int64_t deadline;
    int32_t kind;
    PString path;
  };

  std::function<void(int32_t, const PString&, const PString&)> WatchCallback(TabInfo* tab);
  bool DropEvent(TabInfo* tab, int32_t event, const PString& path);
  void ApplyChange(TabInfo* tab, int32_t event, const PString& first, const PString& second);
  // The tab views its folder's model (a plain folder's) from now on.
  void AttachModel(TabInfo* tab);
  // What the tab's folder's model tells: applied to the tab's listing and
  // rows.
  void ApplyModelChange(TabInfo* tab, const FolderChange& change);
  void RefreshSoon(TabInfo* tab);
  void AddSoon(TabInfo* tab, const std::string& name);
  // The named items are read alone and merged into the tab's listing; its
  // rows are made again.
  void MergeNamed(TabInfo* tab, const std::vector<std::string>& names);

  // Whether the tab is one of the window's with its panel built.
  bool TabIsOpen(TabInfo* tab) const;

  FolderChangesHost& host_;
  TabListings& listings_;
  UIFileBrowser* tree_ = nullptr;
  std::unique_ptr<ChangeWatchers> watchers_;
  ChangeWatcher* drive_watch_ = nullptr;
  std::unordered_map<TabInfo*, TabWatch> tabs_;  // looper thread
  std::mutex expected_changes_lock_;             // guards the expected changes and the timeout
  std::vector<ExpectedChange> expected_changes_;
  bool timeout_armed_ = false;
  int64_t timeout_start_ = 0, timeout_end_ = 0;
  // Alive while these folder changes are: posted work checks it.
  std::shared_ptr<BrowserFolderChanges*> self_;
};
