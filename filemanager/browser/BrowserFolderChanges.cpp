#include "filemanager/browser/BrowserFolderChanges.h"

#include <algorithm>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/browser/BrowserFilePanel.h"
#include "filemanager/browser/SpecialLocations.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/browser/detail/BrowserShared.h"
#include "filemanager/browser/detail/FileRowList.h"
#include "filemanager/model/FileEntryArray.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderReading.h"
#include "framework/app/PClock.h"
#include "ui/window/UIAfterShown.h"
#include "ui/window/UIWindowBase.h"

using browser_window::IsRoot;

namespace {

// From this many entries on, a new item is read alone rather than the
// whole folder again.
constexpr int32_t kLargeListing = 5000;

}  // namespace

BrowserFolderChanges::BrowserFolderChanges(FolderChangesHost& host, TabListings& listings)
    : host_(host),
      listings_(listings),
      watchers_(std::make_unique<ChangeWatchers>()),
      self_(std::make_shared<BrowserFolderChanges*>(this)) {}

bool BrowserFolderChanges::TabIsOpen(TabInfo* tab) const {
  return host_.HoldsTab(tab) && listings_.HasPanel(tab);
}

BrowserFolderChanges::~BrowserFolderChanges() {
  watchers_.reset();
  *self_ = nullptr;
  self_.reset();
}

void BrowserFolderChanges::StartDriveWatch() {
  if (drive_watch_) return;
  std::weak_ptr<BrowserFolderChanges*> weak = self_;
  drive_watch_ = watchers_->Watch(
      nullptr, false,
      [this, weak](int32_t event, const PString& first, const PString&) {
        if (weak.lock()) HandleDriveEvent(event, first);
      },
      kDriveChangeMask);
}

ChangeWatcher::Callback BrowserFolderChanges::WatchCallback(TabInfo* tab) {
  std::weak_ptr<BrowserFolderChanges*> weak = self_;
  return [this, weak, tab](int32_t event, const PString& first, const PString& second) {
    if (weak.lock()) HandleChangeEvent(tab, event, first, second);
  };
}

FolderModel* BrowserFolderChanges::ModelOf(TabInfo* tab) const {
  auto it = tabs_.find(tab);
  return it != tabs_.end() ? it->second.model.Model() : nullptr;
}

void BrowserFolderChanges::AttachModel(TabInfo* tab) {
  TabWatch& state = tabs_[tab];
  std::shared_ptr<FolderModel> model = FolderModel::Of(tab->path);
  if (state.model.Model() == model.get()) return;
  std::weak_ptr<BrowserFolderChanges*> weak = self_;
  state.model = FolderModel::Attach(model, host_.ChangesWindow(),
                                    [this, weak, tab](const FolderChange& change) {
                                      if (weak.lock() && TabIsOpen(tab))
                                        ApplyModelChange(tab, change);
                                    });
}

void BrowserFolderChanges::StartNamesWatch(TabInfo* tab) {
  if (!tab || !watchers_) return;
  AttachModel(tab);
  TabWatch& state = tabs_[tab];
  state.watch = watchers_->WatchNames(tab->path.Text(), !IsRoot(tab->path), WatchCallback(tab),
                                      kFolderChangeMask);
  state.incomplete = true;
  tab->watch = state.watch;
}

void BrowserFolderChanges::StartWatch(TabInfo* tab) {
  if (!tab || !watchers_) return;
  AttachModel(tab);
  TabWatch& state = tabs_[tab];
  // Subfolders are watched too, except below a root: a recursive watch of
  // the whole file system would cost a watch per folder on the machine.
  const bool recursive = !IsRoot(tab->path);
  // The listing just read names the subfolders: a large folder is not read
  // a second time only to find them.
  std::vector<std::string> subfolders;
  FolderPanel* listing = listings_.ListingOf(tab);
  const bool from_listing = recursive && listings_.WasListed(tab) && listing &&
                            SpecialLocationIndex(tab->path.Text()) == kLocationNone;
  if (from_listing) {
    FileEntryArray& entries = listing->Entries();
    const int32_t count = entries.CountItems();
    for (int32_t i = 0; i < count; ++i) {
      const FileEntry& entry = entries.Items()[i];
      if ((entry.flags & (kEntryFolder | kEntryLink | kEntryGone)) == kEntryFolder && entry.name[0])
        subfolders.emplace_back(entry.name);
    }
  }
  if (state.watch && state.incomplete) {
    // The rest of the watch is added on the watcher's thread; a large
    // folder's first rows are drawn before it starts, so that the window
    // does not share the processor with it until then.
    state.incomplete = false;
    ChangeWatcher* watch = state.watch;
    auto complete = [this, weak = std::weak_ptr<BrowserFolderChanges*>(self_), tab, watch,
                     from_listing, subfolders = std::move(subfolders)] {
      if (!weak.lock() || !TabIsOpen(tab)) return;
      auto it = tabs_.find(tab);
      if (it != tabs_.end() && it->second.watch == watch)
        watch->CompleteRegistration(from_listing ? &subfolders : nullptr);
    };
    FileRowList* rows = listings_.RowsOf(tab);
    if (host_.ChangesWindow() && rows && rows->after_drawn) {
      rows->after_drawn = [this, weak = std::weak_ptr<BrowserFolderChanges*>(self_),
                           first = std::move(rows->after_drawn),
                           complete = std::move(complete)]() mutable {
        first();
        if (!weak.lock()) return;
        if (UIWindowBase* window = host_.ChangesWindow())
          RunAfterShown(window, std::move(complete));
      };
    } else {
      complete();
    }
    return;
  }
  state.watch = watchers_->Watch(tab->path.Text(), recursive, WatchCallback(tab), kFolderChangeMask,
                                 from_listing ? &subfolders : nullptr);
  tab->watch = state.watch;
}

bool BrowserFolderChanges::IsWatched(TabInfo* tab) const {
  auto it = tabs_.find(tab);
  return it != tabs_.end() && it->second.watch;
}

void BrowserFolderChanges::StopWatch(TabInfo* tab) {
  auto it = tabs_.find(tab);
  if (it != tabs_.end()) {
    if (it->second.watch && watchers_) watchers_->Unwatch(it->second.watch);
    it->second.watch = nullptr;
    it->second.incomplete = false;
    it->second.model.Reset();
  }
  if (tab) tab->watch = nullptr;
}

void BrowserFolderChanges::TabClosed(TabInfo* tab) {
  StopWatch(tab);
  tabs_.erase(tab);
}

// ---------------------------------------------------------------------------
// Change events

void BrowserFolderChanges::AddExpectedChange(TabInfo* tab, int64_t delay, int32_t kind,
                                             const PString& path) {
  std::lock_guard<std::mutex> lock(expected_changes_lock_);
  expected_changes_.push_back({tab, CurrentClock().SystemTime() + delay, kind, path});
}

void BrowserFolderChanges::SetTimeout(int64_t duration) {
  std::lock_guard<std::mutex> lock(expected_changes_lock_);
  timeout_armed_ = true;
  timeout_start_ = CurrentClock().SystemTime();
  timeout_end_ = timeout_start_ + duration;
}

bool BrowserFolderChanges::DropEvent(TabInfo* tab, int32_t event, const PString& path) {
  constexpr int32_t kNeverShown =
      kChangeServerDisconnect | kChangeUpdateImage | kChangeDriveAddGui | kChangeFreeSpace;
  if (event & kNeverShown) return true;
  const int64_t now = CurrentClock().SystemTime();
  std::lock_guard<std::mutex> lock(expected_changes_lock_);
  if (event == kChangeUpdateItem) {
    if (!timeout_armed_) return true;
    if (now < timeout_start_ || now >= timeout_end_) {
      timeout_armed_ = false;
      return true;
    }
  }
  expected_changes_.erase(
      std::remove_if(expected_changes_.begin(), expected_changes_.end(),
                     [now](const ExpectedChange& c) { return c.deadline < now; }),
      expected_changes_.end());
  for (auto it = expected_changes_.begin(); it != expected_changes_.end(); ++it) {
    if ((it->tab == nullptr || it->tab == tab) && it->kind == event &&
        (it->path.Length() == 0 || it->path == path)) {
      expected_changes_.erase(it);
      return true;
    }
  }
  return false;
}

void BrowserFolderChanges::HandleChangeEvent(TabInfo* tab, int32_t event, const PString& first,
                                             const PString& second) {
  // On a watcher thread: nothing of the tab is read here. What is not
  // dropped goes to the looper, where the tab is looked up again.
  UIWindowBase* window = host_.ChangesWindow();
  if (!window || DropEvent(tab, event, first)) return;
  std::weak_ptr<BrowserFolderChanges*> weak = self_;
  window->RunLambda([this, weak, tab, event, first, second] {
    auto alive = weak.lock();
    if (!alive) return;
    if (TabIsOpen(tab)) ApplyChange(tab, event, first, second);
  });
}

// Bursts are coalesced: one relisting for all the events queued so far.
void BrowserFolderChanges::RefreshSoon(TabInfo* tab) {
  UIWindowBase* window = host_.ChangesWindow();
  if (!window || !TabIsOpen(tab)) return;
  TabWatch& state = tabs_[tab];
  if (state.refresh_posted) return;
  state.refresh_posted = true;
  std::weak_ptr<BrowserFolderChanges*> weak = self_;
  window->RunLambda([this, weak, tab] {
    auto alive = weak.lock();
    if (!alive || !TabIsOpen(tab)) return;
    tabs_[tab].refresh_posted = false;
    if (tab == host_.CurrentOpenTab() && host_.LeaveMissingTabFolder(tab)) return;
    listings_.Refresh(tab, true, false);
  });
}

void BrowserFolderChanges::AddSoon(TabInfo* tab, const std::string& name) {
  UIWindowBase* window = host_.ChangesWindow();
  if (!window || !TabIsOpen(tab)) return;
  TabWatch& state = tabs_[tab];
  state.appeared.push_back(name);
  if (state.appeared.size() > 1) return;  // a merge is posted already
  std::weak_ptr<BrowserFolderChanges*> weak = self_;
  window->RunLambda([this, weak, tab] {
    auto alive = weak.lock();
    if (!alive || !TabIsOpen(tab)) return;
    std::vector<std::string> names;
    names.swap(tabs_[tab].appeared);
    MergeNamed(tab, names);
  });
}

void BrowserFolderChanges::MergeNamed(TabInfo* tab, const std::vector<std::string>& names) {
  FolderPanel* listing = listings_.ListingOf(tab);
  if (!listing) return;
  UIWindowAutoLock lock(host_.ChangesWindow(), true);
  // The rows point into the entries the merge may move.
  if (FileRowList* rows = listings_.RowsOf(tab)) rows->ClearRows();
  listing->AddNamed(names);
  listings_.RefreshRows(tab, 0);
}

void BrowserFolderChanges::RejoinSoon(const PString& folder,
                                      const std::vector<std::string>& names) {
  if (std::shared_ptr<FolderModel> model = FolderModel::Find(folder)) model->Rejoined(this, names);
}

void BrowserFolderChanges::ApplyChange(TabInfo* tab, int32_t event, const PString& first,
                                       const PString& second) {
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  auto it = tabs_.find(tab);
  if (code == kLocationNone && it != tabs_.end() && it->second.model) {
    it->second.model.Model()->Reported(it->second.model, event, first, second);
    return;
  }
  if (event &
      (kChangeMakeFolder | kChangeRemoveFolder | kChangeRenameFolder | kChangeUpdateFolder)) {
    if (tree_) tree_->FolderChanged(first);
    if (tree_ && second.Length()) tree_->FolderChanged(second);
  }
  // A change is applied to entries whose status is in.
  listings_.CompleteStatus(tab);
  if (code != kLocationNone || PathIsAtOrBelow(first, tab->path) ||
      PathIsAtOrBelow(second, tab->path))
    RefreshSoon(tab);
}

void BrowserFolderChanges::ApplyModelChange(TabInfo* tab, const FolderChange& change) {
  // A change is applied to entries whose status is in.
  listings_.CompleteStatus(tab);
  FolderPanel* listing = listings_.ListingOf(tab);
  FileRowList* rows = listings_.RowsOf(tab);
  FileEntry* entry =
      listing && !change.name.empty() ? listing->FindEntry(change.name.c_str()) : nullptr;
  using Kind = FolderChange::Kind;
  switch (change.kind) {
    case Kind::kRenamed:
      // Renamed in place: the row keeps its place until the next sort. An
      // entry that has the new name already took it here before.
      if (!entry) {
        if (!listing || !listing->FindEntry(change.new_name.c_str())) RefreshSoon(tab);
        return;
      }
      entry->SetName(change.new_name.c_str());
      listing->EntriesMoved();
      if (rows) rows->UpdateEntry(entry);
      host_.TabRowsRebuilt(tab);
      return;
    case Kind::kAttributesChanged:
      // The row is drawn again only when they changed.
      if (entry && (entry->flags & kEntryAttributeBits) != change.attributes) {
        entry->flags = (entry->flags & ~kEntryAttributeBits) | change.attributes;
        if (rows) rows->UpdateEntry(entry);
      }
      return;
    case Kind::kAppeared:
      if (change.at_once && listing) {
        // What the program made is read alone and shown now: its maker
        // goes on with its row (a new folder's name is edited next).
        MergeNamed(tab, {change.name});
        return;
      }
      // A large folder reads what appeared, not itself again; so does any
      // folder the program put the item in.
      if (listing && (change.alone || listing->Entries().CountItems() >= kLargeListing))
        AddSoon(tab, change.name);
      else
        RefreshSoon(tab);
      return;
    case Kind::kRemoved: {
      // The entry stays in its slot, marked gone, while rows point at it;
      // the rows are rebuilt once for a burst of removals.
      if (!entry) return;
      entry->flags |= kEntryGone;
      TabWatch& state = tabs_[tab];
      UIWindowBase* window = host_.ChangesWindow();
      if (!window) {
        listings_.RefreshRows(tab, 0);
        return;
      }
      if (state.rows_posted) return;
      state.rows_posted = true;
      std::weak_ptr<BrowserFolderChanges*> weak = self_;
      window->RunLambda([this, weak, tab] {
        auto alive = weak.lock();
        if (!alive || !TabIsOpen(tab)) return;
        tabs_[tab].rows_posted = false;
        listings_.RefreshRows(tab, 0);
      });
      return;
    }
    case Kind::kSubfolderChanged:
      // Only the subfolder in between counts again.
      if (entry) {
        listing->MarkSizeStale(entry);
        if (rows) rows->UpdateEntry(entry);
      } else if (change.relist_if_missing) {
        RefreshSoon(tab);
      }
      return;
    case Kind::kRelisted:
      RefreshSoon(tab);
      return;
    case Kind::kRejoined:
      // The items are read again and joined to their records as new ones
      // would be.
      MergeNamed(tab, change.names);
      return;
  }
}

void BrowserFolderChanges::HandleDriveEvent(int32_t event, const PString& path) {
  UIWindowBase* window = host_.ChangesWindow();
  if (!window) return;
  std::weak_ptr<BrowserFolderChanges*> weak = self_;
  window->RunLambda([this, weak, event, path] {
    auto alive = weak.lock();
    if (!alive) return;
    // A medium or drive that went takes the tabs on it along.
    if ((event & (kChangeMediaRemoved | kChangeDriveRemoved)) && path.Length() > 0 &&
        !IsRoot(path)) {
      for (int32_t i = host_.CountOpenTabs() - 1; i >= 0; i--) {
        TabInfo* tab = host_.OpenTabAt(i);
        if (tab && SpecialLocationIndex(tab->path.Text()) == kLocationNone &&
            PathIsAtOrBelow(tab->path, path))
          host_.CloseTabAt(i, tab);
      }
    }
    for (int32_t i = 0; i < host_.CountOpenTabs(); i++) {
      TabInfo* tab = host_.OpenTabAt(i);
      if (SpecialLocationIndex(tab->path.Text()) == kLocationDrives)
        listings_.Refresh(tab, true, true);
    }
  });
}
