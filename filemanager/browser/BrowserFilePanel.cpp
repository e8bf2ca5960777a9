#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserFileListCommands.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/BrowserWindowParts.h"
#include "filemanager/browser/FileRowList.h"
#include "filemanager/browser/PopoverMenus.h"
#include "filemanager/browser/ShareReader.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/browser/UITabBar.h"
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

using browser_window::CellsTraceFunction;
using browser_window::RowsTraceFunction;

UIView* BrowserWindow::BuildFilePanel(TabInfo* tab, UIView* existing) {
  UIView* panel = existing;
  if (panel) {
    panel->RemoveAllChildren(false, true);
  } else {
    panel = new UIBackgroundPanel(kWindowBackground);
    panel->SetPreferredSize(200, 200);
  }
  panel->SetOrientation(2);
  panel->SetSpacing(0);
  tab->panel = panel;

  TabState* state = StateOf(tab);
  if (!state) {
    tab_states_.push_back(std::make_unique<TabState>());
    state = tab_states_.back().get();
    tab->extra = state;
  }
  // The old views went with the panel's children; the shown list points
  // into the listing that is read again now.
  navigation_->Forget(tab);
  state->rows = nullptr;
  tab->shown.MakeEmpty();
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  if (environment_.store && window_) {
    if (!state->listing) {
      state->listing = std::make_unique<FolderPanel>(*environment_.store, window_);
      std::weak_ptr<BrowserWindow*> weak = self_;
      state->listing->SetEntryUpdated([this, weak, tab](FileEntry& entry) {
        if (weak.lock()) UpdateEntryView(tab, entry);
      });
    }
    FolderPanel* listing = state->listing.get();
    TakePlaceLists(tab);
    // The folder is watched before it is read: nothing made, removed or
    // renamed while it is read goes unseen.
    if (code == kLocationNone && !changes_->IsWatched(tab)) changes_->StartNamesWatch(tab);
    // A Size column that reads folder sizes has the folders walked: the
    // folder's own columns say so (held open meanwhile, so the listing
    // finds it open).
    Folder* columns =
        code == kLocationNone ? environment_.store->OpenFolder(tab->path.Text()) : nullptr;
    const bool folder_sizes = columns && columns->settings.headers.ReadFolderSizes() != 0;
    // Without a window the rows are never drawn: there is no later for
    // the status to come in.
    listing->SetStatusLaterMin(window_ ? first_rows_min_ : 0);
    state->listed = listing->ShowFolder(tab->path.Text(), folder_sizes) == kOk;
    if (columns) environment_.store->ReleaseFolder(columns);
    if (folder_listed) folder_listed(tab);
    tab->listing = &listing->Entries();
    tab->folders.MakeEmpty();
    if (Folder* folder = listing->CurrentFolder()) {
      tab->folders.AddItem(folder);
      tab->settings.CopyFrom(folder->settings);
    }
  }
  if (code == kLocationNone) {
    panel->AddChild(BuildNavigationBar(tab));
    if (!(tab->settings.view_flags & 1)) tab->navigation_bar->Hide();
  } else {
    tab->navigation_bar = nullptr;
  }
  std::weak_ptr<BrowserWindow*> weak = self_;
  const int64_t drag_over_wait =
      environment_.settings ? environment_.settings->drag_over_folder_wait : kDefaultDragOverWait;
  state->rows = new FileRowList(&tab->settings, drag_over_wait);
  state->rows->order_changed = [this, weak, tab] {
    if (weak.lock() && StateOf(tab)) RefreshFilePanel(tab);
  };
  if (RowsTraceFunction())
    state->rows->drawn_handler = [this, tab](const std::vector<std::string>& names) {
      UILabel* status = StatusLabelOf(tab);
      RowsTraceFunction()(tab->path, names, PString(status ? status->Text() : ""));
    };
  if (CellsTraceFunction())
    state->rows->cells_handler = [tab](const std::vector<std::string>& lines) {
      CellsTraceFunction()(tab->path, lines);
    };
  state->rows->selection_handler = [this, tab] {
    // An info window shows the selected item's status.
    if (tab->info_window) CompleteStatus(tab);
    UpdateStatusCounts(tab);
    RefreshInfoWindow(this, tab);
  };
  // Rows, the background and every location ("#trash", "#drives",
  // "#favourite", "#lastclosed") have the file context menu.
  state->rows->context_handler = [this, weak, tab](FileEntry* entry) {
    if (!weak.lock() || !StateOf(tab)) return;
    // The rows are set anew with the status: the entry is not used past here.
    CompleteStatus(tab);
    OpenFileContextMenu(this, tab, entry == nullptr);
  };
  // A folder's tab has a path selector, which the presets pop-up shows
  // and hides.
  if (code == kLocationNone)
    state->rows->Header()->get_current_tab = [this, weak, tab](UIListHeader*) -> TabInfo* {
      return weak.lock() && StateOf(tab) ? tab : nullptr;
    };
  // A name renamed in place: the entry takes the new name now, also when
  // its row went out of sight while the name was edited (the row then has
  // no view that could be found by the old name).
  state->rows->renamed_handler = [this, weak, tab](const PString& old_path, const PString& new_name,
                                                   bool renamed) {
    if (!renamed || !weak.lock()) return;
    CompleteStatus(tab);
    TabState* s = StateOf(tab);
    if (!s || !s->listing || old_path.Length() <= tab->path.Length() ||
        !PathIsAtOrBelow(old_path, tab->path))
      return;
    std::string leaf = old_path.Text() + tab->path.Length();
    if (!leaf.empty() && leaf[0] == '/') leaf.erase(0, 1);
    if (leaf.empty() || leaf.find('/') != std::string::npos) return;
    if (FileEntry* entry = s->listing->FindEntry(leaf.c_str())) entry->SetName(new_name.Text());
    // The record follows through the store, which re-indexes it and marks
    // its folder changed; one the operations moved already stays as it is.
    if (FolderStore* store = Store()) {
      PString renamed = tab->path;
      if (!renamed.EndsWithText("/")) renamed.AppendText("/");
      renamed.AppendText(new_name.Text());
      store->RenameFileRecord(old_path.Text(), renamed.Text());
    }
    s->listing->EntriesMoved();
    if (FileEntry* entry = s->listing->FindEntry(new_name.Text()))
      if (s->rows) s->rows->UpdateEntry(entry);
    if (rows_rebuilt) rows_rebuilt(tab);
  };
  if (code == kLocationNone) {
    // Files dropped on a row go into it (or beside it, for a file); below
    // the rows, into the tab's folder.
    FileRowList* rows = state->rows;
    rows->drop_handler = [this, weak, tab, rows](PMessage* message, FileEntry* entry) {
      if (!weak.lock() || !StateOf(tab)) return;
      PString target = tab->path;
      if (entry) {
        if (!target.EndsWithText("/")) target.AppendText("/");
        target.AppendText(entry->name);
      }
      CompleteStatus(tab);
      HandleDrop(rows, message, target.Text());
    };
  }
  state->rows->invoke_handler = [this, weak, tab](FileEntry* entry, int32_t) {
    // What the entry's type tells is known before its status: a folder
    // opens without waiting for the status of the others.
    if (!(entry->flags & (kEntryFolder | kEntryDrive))) return;
    // Taken now, on the looper: a refresh may free the entry later.
    PString target;
    if ((entry->flags & (kEntryDrive | kEntryPlace)) &&
        (entry->extra_path || entry->PathAfterName()[0]))
      target = entry->extra_path ? entry->extra_path : entry->PathAfterName();
    const bool elsewhere = target.Length() > 0;
    if (!elsewhere) {
      target = tab->path;
      if (!target.EndsWithText("/")) target.AppendText("/");
      target.AppendText(entry->name);
    }
    UIWindowBase* window = window_;
    auto open = [this, weak, tab, target, elsewhere] {
      if (!weak.lock()) return;
      if (elsewhere)
        OpenFolder(target, true);
      else if (StateOf(tab))
        NavigateTab(tab, target, true);
    };
    if (window)
      window->RunLambda(open);
    else
      open();
  };
  panel->AddChild(state->rows);
  // A large folder's first screenful is drawn before the whole list is
  // sorted (and, listed by names, before the status of its items is read);
  // the rest is done once the rows were drawn, on the looper.
  if (!RefreshFilePanel(tab, window_ ? kFirstSortedRows : 0)) {
    // Posted once the frame is on screen: the rest holds the window lock
    // while it runs, and the frame's showing would wait for it.
    state->rows->after_drawn = [this, weak, tab] {
      if (!weak.lock() || !window_) return;
      RunAfterShown(window_, [this, weak, tab] { FinishListing(weak, tab); });
    };
  }
  if (code == kLocationDrives) QueueNetworkPlaces(tab);
  if (state->listing) state->listing->StartSizeReader();
  return panel;
}

void BrowserWindow::TakePlaceLists(TabInfo* tab) {
  TabState* state = StateOf(tab);
  if (!state || !state->listing) return;
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  FolderPanel* listing = state->listing.get();
  if (code == kLocationLastClosed && environment_.last_closed) {
    listing->LastClosedPaths().MakeEmpty();
    for (const PString& p : environment_.last_closed->Paths())
      listing->LastClosedPaths().AddItem(new PString(p));
  }
  if (code == kLocationFavourite && environment_.favourites) {
    listing->FavouritePaths().MakeEmpty();
    for (const PString& p : environment_.favourites->Paths())
      listing->FavouritePaths().AddItem(new PString(p));
  }
}

bool BrowserWindow::RefreshFilePanel(TabInfo* tab, size_t first_rows) {
  TabState* state = StateOf(tab);
  if (!state || !state->rows) return true;
  TabInfo::ListDefaults defaults;
  if (environment_.settings) {
    defaults.hidden_files = environment_.settings->hidden_files_option;
    defaults.system_files = environment_.settings->system_files_option;
    defaults.case_sensitive = environment_.settings->sort_case_sensitive != 0;
  }
  FolderStore* store = environment_.store;
  defaults.info_template = [store](const FileHeader& header, const FileEntry& entry) {
    return InfoColumnTemplate(store, header, entry);
  };
  if (tab->Listing().CountItems() < first_rows_min_) first_rows = 0;
  // Only the first rows may be drawn before the status is in.
  if (first_rows == 0 && state->listing) state->listing->CompleteStatus();
  const bool whole = tab->SortEntries(tab->folders.ItemAt(0), nullptr, defaults, first_rows);
  std::vector<FileEntry*> rows(tab->shown.Items(), tab->shown.Items() + tab->shown.CountItems());
  state->rows->SetRows(std::move(rows));
  // A row's pop-up help would speak of a row no longer under the pointer.
  if (window_ && tab == CurrentTab()) window_->CloseHelp(false);
  UpdateStatusCounts(tab);
  if (rows_rebuilt) rows_rebuilt(tab);
  return whole && !(state->listing && state->listing->StatusPending());
}

void BrowserWindow::FinishListing(const std::weak_ptr<BrowserWindow*>& weak, TabInfo* tab) {
  auto alive = [this, weak, tab] {
    return weak.lock() && window_ && tab_set.tabs.HasItem(tab) && StateOf(tab);
  };
  if (!alive()) return;
  // The status calls of a folder listed by names run away from the window,
  // which answers clicks and keys meanwhile. Once they are in, the entries
  // are joined, then (a message later, with the events come in between)
  // the whole list sorted.
  TabState* state = StateOf(tab);
  const bool away = state->listing && state->listing->ReadStatusAway([this, alive, tab] {
    if (!alive()) return;
    StateOf(tab)->listing->CompleteStatus();
    window_->RunLambda([this, alive, tab] {
      if (alive()) RefreshFilePanel(tab);
    });
  });
  if (!away) RefreshFilePanel(tab);
}

void BrowserWindow::CompleteStatus(TabInfo* tab) {
  if (StatusPending(tab)) RefreshFilePanel(tab);
}

bool BrowserWindow::StatusPending(TabInfo* tab) const {
  TabState* state = StateOf(tab);
  return state && state->listing && state->listing->StatusPending();
}

void BrowserWindow::QueueNetworkPlaces(TabInfo* tab) {
  if (!window_) return;
  if (!share_reader_) {
    std::weak_ptr<BrowserWindow*> weak = self_;
    share_reader_ = std::make_unique<ShareReader>(
        window_,
        [this, weak](void* key, FileEntryArray* places) {
          auto alive = weak.lock();
          if (!alive) return;
          for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++)
            if (tab_set.tabs.ItemAt(i) == key) AddNetworkPlaces(tab_set.tabs.ItemAt(i), places);
        },
        environment_.network_lister);
  }
  share_reader_->Start(tab);
}

// On the looper: the network places join the local drives of the tab.
void BrowserWindow::AddNetworkPlaces(TabInfo* tab, FileEntryArray* places) {
  TabState* state = StateOf(tab);
  if (!state || !state->listing || SpecialLocationIndex(tab->path.Text()) != kLocationDrives)
    return;
  FileEntryArray& entries = state->listing->Entries();
  // The rows point into the array that may grow now.
  if (state->rows) state->rows->ClearRows();
  for (int32_t i = 0; i < places->CountItems(); i++) {
    const FileEntry& place = places->Items()[i];
    bool known = false;
    for (int32_t j = 0; j < entries.CountItems() && !known; j++)
      known = !(entries.Items()[j].flags & kEntryGone) &&
              strcmp(entries.Items()[j].PathAfterName(), place.PathAfterName()) == 0 &&
              strcmp(entries.Items()[j].name, place.name) == 0;
    if (!known) entries.InsertEntry(place);
  }
  // The shown list pointed into the array that may have grown.
  state->listing->EntriesMoved();
  RefreshFilePanel(tab);
}

void BrowserWindow::UpdateEntryView(TabInfo* tab, FileEntry& entry) {
  TabState* state = StateOf(tab);
  if (!state || !state->rows) return;
  // A list sorted by what the result changed is sorted again; any other
  // only redraws the entry's row.
  const FileHeader* sort = tab->settings.headers.SortHeader();
  const uint8_t kind = sort ? sort->info_kind : 0;
  if (kind == kHeaderSize || kind == kHeaderSizeOnDisk || kind == kHeaderFiles ||
      kind == kHeaderFolders) {
    RefreshFilePanel(tab);
    return;
  }
  state->rows->UpdateEntry(&entry);
  // Only a folder's result changes the sums of the status line; a file's
  // extraction leaves them, and counting all entries for each of the
  // thousands of results of a large folder would keep the window busy.
  if (entry.flags & (kEntryFolder | kEntryDrive)) UpdateStatusCounts(tab);
}

void BrowserWindow::UpdateTabView(TabInfo* tab) {
  if (StateOf(tab)) RefreshFilePanel(tab);
}
