#include <string>
#include <vector>

#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/BrowserWindowParts.h"
#include "filemanager/browser/FileRowList.h"
#include "filemanager/browser/UIFileBrowser.h"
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

ChangeWatcher::Callback BrowserWindow::WatchCallback(TabInfo* tab) {
  std::weak_ptr<BrowserWindow*> weak = self_;
  return [this, weak, tab](int32_t event, const PString& first, const PString& second) {
    if (weak.lock()) HandleChangeEvent(tab, event, first, second);
  };
}

void BrowserWindow::StartNamesWatch(TabInfo* tab) {
  TabState* state = StateOf(tab);
  if (!state || !watchers_) return;
  state->watch = watchers_->WatchNames(tab->path.Text(), !IsRoot(tab->path), WatchCallback(tab),
                                       kFolderChangeMask);
  state->watch_incomplete = true;
  tab->watch = state->watch;
}

void BrowserWindow::StartWatch(TabInfo* tab) {
  TabState* state = StateOf(tab);
  if (!state || !watchers_) return;
  // Subfolders are watched too, except below a root: a recursive watch of
  // the whole file system would cost a watch per folder on the machine.
  const bool recursive = !IsRoot(tab->path);
  // The listing just read names the subfolders: a large folder is not read
  // a second time only to find them.
  std::vector<std::string> subfolders;
  const bool from_listing = recursive && state->listed && state->listing &&
                            SpecialLocationIndex(tab->path.Text()) == kLocationNone;
  if (from_listing) {
    FileEntryArray& entries = state->listing->Entries();
    const int32_t count = entries.CountItems();
    for (int32_t i = 0; i < count; ++i) {
      const FileEntry& entry = entries.Items()[i];
      if ((entry.flags & (kEntryFolder | kEntryLink | kEntryGone)) == kEntryFolder && entry.name[0])
        subfolders.emplace_back(entry.name);
    }
  }
  if (state->watch && state->watch_incomplete) {
    // The rest of the watch is added on the watcher's thread; a large
    // folder's first rows are drawn before it starts, so that the window
    // does not share the processor with it until then.
    state->watch_incomplete = false;
    ChangeWatcher* watch = state->watch;
    auto complete = [this, weak = std::weak_ptr<BrowserWindow*>(self_), tab, watch, from_listing,
                     subfolders = std::move(subfolders)] {
      if (!weak.lock() || tab_set.tabs.IndexOf(tab) < 0) return;
      TabState* s = StateOf(tab);
      if (s && s->watch == watch) watch->CompleteRegistration(from_listing ? &subfolders : nullptr);
    };
    if (window_ && state->rows && state->rows->after_drawn) {
      state->rows->after_drawn = [this, weak = std::weak_ptr<BrowserWindow*>(self_),
                                  first = std::move(state->rows->after_drawn),
                                  complete = std::move(complete)]() mutable {
        first();
        if (weak.lock() && window_) RunAfterShown(window_, std::move(complete));
      };
    } else {
      complete();
    }
    return;
  }
  state->watch = watchers_->Watch(tab->path.Text(), recursive, WatchCallback(tab),
                                  kFolderChangeMask, from_listing ? &subfolders : nullptr);
  tab->watch = state->watch;
}

// ---------------------------------------------------------------------------
// Change events

void BrowserWindow::AddExpectedChange(TabInfo* tab, int64_t delay, int32_t kind,
                                      const PString& path) {
  std::lock_guard<std::mutex> lock(expected_changes_lock_);
  expected_changes_.push_back({tab, CurrentClock().SystemTime() + delay, kind, path});
}

void BrowserWindow::SetTimeout(int64_t duration) {
  std::lock_guard<std::mutex> lock(expected_changes_lock_);
  timeout_armed_ = true;
  timeout_start_ = CurrentClock().SystemTime();
  timeout_end_ = timeout_start_ + duration;
}

bool BrowserWindow::DropEvent(TabInfo* tab, int32_t event, const PString& path) {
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

void BrowserWindow::HandleChangeEvent(TabInfo* tab, int32_t event, const PString& first,
                                      const PString& second) {
  // On a watcher thread: nothing of the tab is read here. What is not
  // dropped goes to the looper, where the tab is looked up again.
  if (!window_ || DropEvent(tab, event, first)) return;
  std::weak_ptr<BrowserWindow*> weak = self_;
  window_->RunLambda([this, weak, tab, event, first, second] {
    auto alive = weak.lock();
    if (!alive) return;
    for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++)
      if (tab_set.tabs.ItemAt(i) == tab && StateOf(tab)) ApplyChange(tab, event, first, second);
  });
}

// Bursts are coalesced: one relisting for all the events queued so far.
void BrowserWindow::RefreshSoon(TabInfo* tab) {
  TabState* state = StateOf(tab);
  if (!state || state->refresh_posted) return;
  state->refresh_posted = true;
  std::weak_ptr<BrowserWindow*> weak = self_;
  window_->RunLambda([this, weak, tab] {
    auto alive = weak.lock();
    if (!alive) return;
    for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++) {
      if (tab_set.tabs.ItemAt(i) != tab) continue;
      if (TabState* s = StateOf(tab)) {
        s->refresh_posted = false;
        if (tab == CurrentTab() && LeaveMissingFolder(tab)) return;
        RefreshTab(tab, true, false);
      }
    }
  });
}

void BrowserWindow::AddSoon(TabInfo* tab, const std::string& name) {
  TabState* state = StateOf(tab);
  if (!state) return;
  state->appeared.push_back(name);
  if (state->appeared.size() > 1) return;  // a merge is posted already
  std::weak_ptr<BrowserWindow*> weak = self_;
  window_->RunLambda([this, weak, tab] {
    auto alive = weak.lock();
    if (!alive) return;
    for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++) {
      if (tab_set.tabs.ItemAt(i) != tab) continue;
      TabState* s = StateOf(tab);
      if (!s) return;
      std::vector<std::string> names;
      names.swap(s->appeared);
      if (!s->listing) return;
      UIWindowAutoLock lock(window_, true);
      // The rows point into the entries the merge may move.
      if (s->rows) s->rows->ClearRows();
      s->listing->AddNamed(names);
      RefreshFilePanel(tab);
      return;
    }
  });
}

void BrowserWindow::RejoinSoon(const PString& folder, const std::vector<std::string>& names) {
  if (!window_) return;
  std::weak_ptr<BrowserWindow*> weak = self_;
  window_->RunLambda([this, weak, folder, names] {
    auto alive = weak.lock();
    if (!alive) return;
    for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++) {
      TabInfo* tab = tab_set.tabs.ItemAt(i);
      TabState* state = StateOf(tab);
      Folder* shown = state && state->listing ? state->listing->CurrentFolder() : nullptr;
      if (!shown || shown->path != folder) continue;
      UIWindowAutoLock lock(window_, true);
      // The items are read again and joined to their records as new ones
      // would be; the rows point into the entries the merge may move.
      if (state->rows) state->rows->ClearRows();
      state->listing->AddNamed(names);
      RefreshFilePanel(tab);
    }
  });
}

void BrowserWindow::ApplyChange(TabInfo* tab, int32_t event, const PString& first,
                                const PString& second) {
  if (tree_panel_ && (event & (kChangeMakeFolder | kChangeRemoveFolder | kChangeRenameFolder |
                               kChangeUpdateFolder))) {
    tree_panel_->FolderChanged(first);
    if (second.Length()) tree_panel_->FolderChanged(second);
  }
  // A change is applied to entries whose status is in.
  CompleteStatus(tab);
  TabState* state = StateOf(tab);
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  if (code != kLocationNone) {
    RefreshSoon(tab);
    return;
  }
  if (!PathIsAtOrBelow(first, tab->path) && !PathIsAtOrBelow(second, tab->path)) return;
  // The rest of the path after the tab's folder and one separator.
  auto rest_of = [&](const PString& path) -> std::string {
    const int32_t n = tab->path.Length();
    std::string rest = path.Length() > n ? path.Text() + n : "";
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
    return rest;
  };
  const std::string rest = rest_of(first);
  const bool deeper = rest.find('/') != std::string::npos;
  FileRowList* rows = state->rows;
  // The subfolder `first` lies in (or is) counts again; false when the tab
  // holds no such folder.
  auto count_subfolder_again = [&] {
    const std::string sub = rest.substr(0, rest.find('/'));
    FileEntry* entry =
        !sub.empty() && state->listing ? state->listing->FindEntry(sub.c_str()) : nullptr;
    if (!entry) return false;
    state->listing->MarkSizeStale(entry);
    if (rows) rows->UpdateEntry(entry);
    return true;
  };
  if (!deeper && (event & kChangeUpdateItem) && !rest.empty() && state->listing) {
    // An item's attributes read again; its view redrawn when they changed.
    FileEntry* entry = state->listing->FindEntry(rest.c_str());
    FileEntry fresh;
    if (entry && StatFileEntry(tab->path.Text(), rest.c_str(), &fresh, false) == kOk &&
        (entry->flags & kEntryAttributeBits) != (fresh.flags & kEntryAttributeBits)) {
      entry->flags = (entry->flags & ~kEntryAttributeBits) | (fresh.flags & kEntryAttributeBits);
      if (rows) rows->UpdateEntry(entry);
    }
  }
  if (!deeper && (event & (kChangeRenameItem | kChangeRenameFolder)) && !rest.empty() &&
      PathIsAtOrBelow(second, tab->path)) {
    // Renamed in place: the row keeps its place until the next sort.
    if (FileEntry* entry = state->listing ? state->listing->FindEntry(rest.c_str()) : nullptr) {
      const std::string renamed = rest_of(second);
      entry->SetName(renamed.c_str());
      state->listing->EntriesMoved();
      if (rows) rows->UpdateEntry(entry);
      if (rows_rebuilt) rows_rebuilt(tab);
      return;
    }
    RefreshSoon(tab);
    return;
  }
  if (event & (kChangeCreate | kChangeDelete | kChangeMakeFolder | kChangeRemoveFolder)) {
    if (!deeper && !rest.empty() && (event & (kChangeCreate | kChangeMakeFolder)) &&
        !(event & (kChangeDelete | kChangeRemoveFolder)) && state->listing &&
        state->listing->Entries().CountItems() >= kLargeListing) {
      // A large folder reads what appeared, not itself again.
      AddSoon(tab, rest);
      return;
    }
    if (!deeper) {
      RefreshSoon(tab);
      return;
    }
    // Deeper down: only the subfolder in between counts again.
    count_subfolder_again();
  }
  // A folder inside that changed before its watch came: only the subfolder
  // in between counts again. The tab's own folder is read again.
  if ((event & kChangeUpdateFolder) && !count_subfolder_again()) RefreshSoon(tab);
}

void BrowserWindow::HandleDriveEvent(int32_t event, const PString& path) {
  if (!window_) return;
  std::weak_ptr<BrowserWindow*> weak = self_;
  window_->RunLambda([this, weak, event, path] {
    auto alive = weak.lock();
    if (!alive) return;
    // A medium or drive that went takes the tabs on it along.
    if ((event & (kChangeMediaRemoved | kChangeDriveRemoved)) && path.Length() > 0 &&
        !IsRoot(path)) {
      for (int32_t i = tab_set.tabs.CountItems() - 1; i >= 0; i--) {
        TabInfo* tab = tab_set.tabs.ItemAt(i);
        if (KeyOf(tab) == tab && PathIsAtOrBelow(tab->path, path)) CloseTab(i, tab, true);
      }
    }
    for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++) {
      TabInfo* tab = tab_set.tabs.ItemAt(i);
      if (SpecialLocationIndex(tab->path.Text()) == kLocationDrives) RefreshTab(tab, true, true);
    }
  });
}
