#include "filemanager/browser/BrowserFilePanel.h"

#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/app/TabSet.h"
#include "filemanager/browser/BrowserFolderChanges.h"
#include "filemanager/browser/BrowserNavigationBar.h"
#include "filemanager/browser/FolderModel.h"
#include "filemanager/browser/SpecialLocations.h"
#include "filemanager/browser/detail/BrowserShared.h"
#include "filemanager/browser/detail/FileRowList.h"
#include "filemanager/browser/detail/ShareReader.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIAfterShown.h"
#include "ui/window/UIWindowBase.h"

namespace {

BrowserFilePanel::RowsTrace& RowsTraceFunction() {
  static BrowserFilePanel::RowsTrace trace;
  return trace;
}

BrowserFilePanel::CellsTrace& CellsTraceFunction() {
  static BrowserFilePanel::CellsTrace trace;
  return trace;
}

}  // namespace

void BrowserFilePanel::SetRowsTrace(RowsTrace trace) {
  RowsTraceFunction() = std::move(trace);
}

void BrowserFilePanel::SetCellsTrace(CellsTrace trace) {
  CellsTraceFunction() = std::move(trace);
}

BrowserFilePanel::BrowserFilePanel(FilePanelHost& host)
    : host_(host), self_(std::make_shared<BrowserFilePanel*>(this)) {}

bool BrowserFilePanel::EntrySelected(const FileEntry& entry) const {
  return (entry.flags & FileRowList::kRowSelected) != 0;
}

void BrowserFilePanel::Connect(TabBars& bars, TabWatches& watches) {
  bars_ = &bars;
  watches_ = &watches;
}

BrowserFilePanel::~BrowserFilePanel() {
  StopShareReader();
  *self_ = nullptr;
  self_.reset();
}

FolderModel* BrowserFilePanel::ModelOfListedTab(TabInfo* tab) const {
  TabPanel* state = PanelState(tab);
  return state && state->listing && watches_ ? watches_->ModelOf(tab) : nullptr;
}

BrowserFilePanel::TabPanel* BrowserFilePanel::PanelState(TabInfo* tab) const {
  auto it = panels_.find(tab);
  return it == panels_.end() ? nullptr : it->second.get();
}

bool BrowserFilePanel::WasListed(TabInfo* tab) const {
  TabPanel* state = PanelState(tab);
  return state && state->listed;
}

FileRowList* BrowserFilePanel::RowsOf(TabInfo* tab) const {
  TabPanel* state = PanelState(tab);
  return state ? state->rows : nullptr;
}

FolderPanel* BrowserFilePanel::ListingOf(TabInfo* tab) const {
  TabPanel* state = PanelState(tab);
  return state ? state->listing.get() : nullptr;
}

UIView* BrowserFilePanel::Build(TabInfo* tab, UIView* existing) {
  UIView* panel = existing;
  if (panel) {
    panel->RemoveAllChildren(false, true);
  } else {
    panel = new UIBackgroundPanel(kRoleWindowBackground);
    panel->SetPreferredSize(200, 200);
  }
  panel->SetOrientation(2);
  panel->SetSpacing(0);
  tab->panel = panel;

  TabPanel* state = PanelState(tab);
  if (!state) {
    state = (panels_[tab] = std::make_unique<TabPanel>()).get();
  }
  // The old views went with the panel's children; the shown list points
  // into the listing that is read again now.
  bars_->Forget(tab);
  state->rows = nullptr;
  tab->shown.MakeEmpty();
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  FolderStore* store = host_.FilesStore();
  UIWindowBase* window = host_.FilesWindow();
  if (store && window) {
    if (!state->listing) {
      state->listing = std::make_unique<FolderPanel>(*store, window);
      std::weak_ptr<BrowserFilePanel*> weak = self_;
      state->listing->SetEntryUpdated([this, weak, tab](FileEntry& entry) {
        if (weak.lock()) UpdateEntryView(tab, entry);
      });
    }
    FolderPanel* listing = state->listing.get();
    TakePlaceLists(tab);
    // The folder is watched before it is read: nothing made, removed or
    // renamed while it is read goes unseen.
    if (code == kLocationNone) watches_->WatchNamesFirst(tab);
    // A Size column that reads folder sizes has the folders walked: the
    // folder's own columns say so (held open meanwhile, so the listing
    // finds it open).
    Folder* columns = code == kLocationNone ? store->OpenFolder(tab->path.Text()) : nullptr;
    const bool folder_sizes = columns && columns->settings.headers.ReadFolderSizes() != 0;
    // Without a window the rows are never drawn: there is no later for
    // the status to come in.
    listing->SetStatusLaterMin(window ? first_rows_min_ : 0);
    state->listed = listing->ShowFolder(tab->path.Text(), folder_sizes) == kOk;
    if (columns) store->ReleaseFolder(columns);
    host_.TabFolderListed(tab);
    tab->listing = &listing->Entries();
    tab->folders.MakeEmpty();
    if (Folder* folder = listing->CurrentFolder()) {
      tab->folders.AddItem(folder);
      tab->settings.CopyFrom(folder->settings);
    }
  }
  if (code == kLocationNone) {
    panel->AddChild(bars_->Build(tab));
    if (!(tab->settings.view_flags & 1)) tab->navigation_bar->Hide();
  } else {
    tab->navigation_bar = nullptr;
  }
  std::weak_ptr<BrowserFilePanel*> weak = self_;
  const AppSettings* settings = host_.FilesSettings();
  const int64_t drag_over_wait = settings ? settings->drag_over_folder_wait : kDefaultDragOverWait;
  state->rows = new FileRowList(&tab->settings, drag_over_wait);
  state->rows->order_changed = [this, weak, tab] {
    if (weak.lock() && PanelState(tab)) RefreshRows(tab, 0);
  };
  if (RowsTraceFunction())
    state->rows->drawn_handler = [this, tab](const std::vector<std::string>& names) {
      RowsTraceFunction()(tab->path, names, bars_->StatusLineOf(tab));
    };
  if (CellsTraceFunction())
    state->rows->cells_handler = [tab](const std::vector<std::string>& lines) {
      CellsTraceFunction()(tab->path, lines);
    };
  state->rows->selection_handler = [this, tab] {
    // An info window shows the selected item's status.
    if (tab->info_window) CompleteStatus(tab);
    bars_->UpdateStatusCounts(tab);
    host_.RefreshTabInfoWindow(tab);
  };
  // Rows, the background and every location ("#trash", "#drives",
  // "#favourite", "#lastclosed") have the file context menu.
  state->rows->context_handler = [this, weak, tab](FileEntry* entry) {
    if (!weak.lock() || !PanelState(tab)) return;
    // The rows are set anew with the status: the entry is not used past here.
    CompleteStatus(tab);
    host_.OpenTabContextMenu(tab, entry == nullptr);
  };
  // A folder's tab has a path selector, which the presets pop-up shows
  // and hides.
  if (code == kLocationNone)
    state->rows->Header()->get_current_tab = [this, weak, tab](UIListHeader*) -> TabInfo* {
      return weak.lock() && PanelState(tab) ? tab : nullptr;
    };
  // A name renamed in place: the folder's model takes the rename once and
  // has every view of the folder (this tab's rows among them) show the new
  // name in place, also when the row went out of sight while the name was
  // edited; the watches' reports of it are known to be the program's own.
  state->rows->renamed_handler = [this, weak, tab](const PString& old_path, const PString& new_name,
                                                   bool renamed) {
    if (!renamed || !weak.lock()) return;
    CompleteStatus(tab);
    FolderModel* model = ModelOfListedTab(tab);
    const std::string leaf = model ? model->ItemName(old_path) : std::string();
    if (leaf.empty()) return;
    const FileEntry* entry = PanelState(tab)->listing->FindEntry(leaf.c_str());
    const bool folder = entry && (entry->flags & kEntryFolder);
    model->ProgramRenamed(host_.FilesStore(), leaf, new_name.Text(), folder, host_.FilesWindow());
  };
  // Only a plain folder's tab that views its folder's model itself has the
  // model rename its items; elsewhere (search results, the bin, a tab with
  // no watch, even where another view keeps the model alive) the name cell
  // renames the entry.
  if (code == kLocationNone)
    state->rows->takes_renames = [this, weak, tab](const PString& old_path) {
      if (!weak.lock()) return false;
      FolderModel* model = ModelOfListedTab(tab);
      return model && !model->ItemName(old_path).empty();
    };
  if (code == kLocationNone) {
    // Files dropped on a row go into it (or beside it, for a file); below
    // the rows, into the tab's folder.
    FileRowList* rows = state->rows;
    rows->drop_handler = [this, weak, tab, rows](PMessage* message, FileEntry* entry) {
      if (!weak.lock() || !PanelState(tab)) return;
      PString target = tab->path;
      if (entry) {
        if (!target.EndsWithText("/")) target.AppendText("/");
        target.AppendText(entry->name);
      }
      CompleteStatus(tab);
      host_.DropOnTab(rows, message, target.Text());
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
    UIWindowBase* window = host_.FilesWindow();
    auto open = [this, weak, tab, target, elsewhere] {
      if (!weak.lock()) return;
      if (elsewhere)
        host_.OpenFolderInNewTab(target);
      else if (PanelState(tab))
        host_.NavigateTabTo(tab, target);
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
  if (!RefreshRows(tab, window ? kFirstSortedRows : 0)) {
    // Posted once the frame is on screen: the rest holds the window lock
    // while it runs, and the frame's showing would wait for it.
    state->rows->after_drawn = [this, weak, tab] {
      if (!weak.lock()) return;
      UIWindowBase* shown = host_.FilesWindow();
      if (!shown) return;
      RunAfterShown(shown, [this, weak, tab] {
        if (weak.lock()) FinishListing(tab);
      });
    };
  }
  if (code == kLocationDrives) QueueNetworkPlaces(tab);
  if (state->listing) state->listing->StartSizeReader();
  return panel;
}

void BrowserFilePanel::TakePlaceLists(TabInfo* tab) {
  TabPanel* state = PanelState(tab);
  if (!state || !state->listing) return;
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  FolderPanel* listing = state->listing.get();
  FolderPathList* last_closed = host_.LastClosedList();
  FolderPathList* favourites = host_.FavouritesList();
  if (code == kLocationLastClosed && last_closed) {
    listing->LastClosedPaths().MakeEmpty();
    for (const PString& p : last_closed->Paths())
      listing->LastClosedPaths().AddItem(new PString(p));
  }
  if (code == kLocationFavourite && favourites) {
    listing->FavouritePaths().MakeEmpty();
    for (const PString& p : favourites->Paths()) listing->FavouritePaths().AddItem(new PString(p));
  }
}

bool BrowserFilePanel::RefreshRows(TabInfo* tab, size_t first_rows) {
  TabPanel* state = PanelState(tab);
  if (!state || !state->rows) return true;
  TabInfo::ListDefaults defaults;
  if (const AppSettings* settings = host_.FilesSettings()) {
    defaults.hidden_files = settings->hidden_files_option;
    defaults.system_files = settings->system_files_option;
    defaults.case_sensitive = settings->sort_case_sensitive != 0;
  }
  FolderStore* store = host_.FilesStore();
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
  UIWindowBase* window = host_.FilesWindow();
  if (window && tab == host_.CurrentOpenTab()) window->CloseHelp(false);
  bars_->UpdateStatusCounts(tab);
  host_.TabRowsRebuilt(tab);
  return whole && !(state->listing && state->listing->StatusPending());
}

void BrowserFilePanel::FinishListing(TabInfo* tab) {
  std::weak_ptr<BrowserFilePanel*> weak = self_;
  auto alive = [this, weak, tab] { return weak.lock() && host_.FilesWindow() && TabIsOpen(tab); };
  if (!alive()) return;
  // The status calls of a folder listed by names run away from the window,
  // which answers clicks and keys meanwhile. Once they are in, the entries
  // are joined, then (a message later, with the events come in between)
  // the whole list sorted.
  TabPanel* state = PanelState(tab);
  const bool away = state->listing && state->listing->ReadStatusAway([this, alive, tab] {
    if (!alive()) return;
    PanelState(tab)->listing->CompleteStatus();
    host_.FilesWindow()->RunLambda([this, alive, tab] {
      if (alive()) RefreshRows(tab, 0);
    });
  });
  if (!away) RefreshRows(tab, 0);
}

void BrowserFilePanel::CompleteStatus(TabInfo* tab) {
  if (StatusPending(tab)) RefreshRows(tab, 0);
}

bool BrowserFilePanel::StatusPending(TabInfo* tab) const {
  TabPanel* state = PanelState(tab);
  return state && state->listing && state->listing->StatusPending();
}

void BrowserFilePanel::QueueNetworkPlaces(TabInfo* tab) {
  UIWindowBase* window = host_.FilesWindow();
  if (!window) return;
  if (!share_reader_) {
    std::weak_ptr<BrowserFilePanel*> weak = self_;
    share_reader_ = std::make_unique<ShareReader>(
        window,
        [this, weak](void* key, FileEntryArray* places) {
          auto alive = weak.lock();
          if (!alive) return;
          auto* tab = static_cast<TabInfo*>(key);
          if (TabIsOpen(tab)) AddNetworkPlaces(tab, places);
        },
        host_.FilesNetworkLister());
  }
  share_reader_->Start(tab);
}

// On the looper: the network places join the local drives of the tab.
void BrowserFilePanel::AddNetworkPlaces(TabInfo* tab, FileEntryArray* places) {
  TabPanel* state = PanelState(tab);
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
  RefreshRows(tab, 0);
}

void BrowserFilePanel::UpdateEntryView(TabInfo* tab, FileEntry& entry) {
  TabPanel* state = PanelState(tab);
  if (!state || !state->rows) return;
  // A list sorted by what the result changed is sorted again; any other
  // only redraws the entry's row.
  const FileHeader* sort = tab->settings.headers.SortHeader();
  const uint8_t kind = sort ? sort->info_kind : 0;
  if (kind == kHeaderSize || kind == kHeaderSizeOnDisk || kind == kHeaderFiles ||
      kind == kHeaderFolders) {
    RefreshRows(tab, 0);
    return;
  }
  state->rows->UpdateEntry(&entry);
  // Only a folder's result changes the sums of the status line; a file's
  // extraction leaves them, and counting all entries for each of the
  // thousands of results of a large folder would keep the window busy.
  if (entry.flags & (kEntryFolder | kEntryDrive)) bars_->UpdateStatusCounts(tab);
}

void BrowserFilePanel::UpdateTabView(TabInfo* tab) {
  if (PanelState(tab)) RefreshRows(tab, 0);
}

void BrowserFilePanel::Refresh(TabInfo* tab, bool rescan, bool force) {
  TabPanel* state = PanelState(tab);
  if (!state) return;
  UIWindowBase* window = host_.FilesWindow();
  UIWindowAutoLock lock(window, true);
  // The rows change under a pop-up help that named one of them.
  if (window && (rescan || force)) window->CloseHelp(false);
  if ((rescan || force) && state->listing) {
    // The rows point into the entries the listing frees now.
    if (state->rows) state->rows->ClearRows();
    // A places list shows the places as they are now, not as they were
    // when the tab was opened.
    if (rescan) TakePlaceLists(tab);
    state->listing->Refresh(rescan);
  }
  RefreshRows(tab, 0);
  // A relisting knows the local drives only: the network places come again.
  if (rescan && SpecialLocationIndex(tab->path.Text()) == kLocationDrives) QueueNetworkPlaces(tab);
}

void BrowserFilePanel::StopShareReader() {
  if (share_reader_) {
    share_reader_->Stop();
    share_reader_.reset();
  }
}

void BrowserFilePanel::ReleaseRows(TabInfo* tab) {
  TabPanel* state = PanelState(tab);
  // The rows point into the listing that goes now, and their handlers into
  // these panels, which may go before the views (drawing goes on meanwhile).
  if (!state || !state->rows) return;
  state->rows->SetRows({});
  state->rows->drawn_handler = nullptr;
  state->rows->after_drawn = nullptr;
  state->rows->cells_handler = nullptr;
  state->rows->invoke_handler = nullptr;
  state->rows->selection_handler = nullptr;
  state->rows->context_handler = nullptr;
}

void BrowserFilePanel::Close(TabInfo* tab) {
  TabPanel* state = PanelState(tab);
  if (!state) return;
  if (state->listing) {
    if (Folder* folder = state->listing->CurrentFolder()) folder->settings.CopyFrom(tab->settings);
    state->listing->Stop();
    state->listing.reset();
  }
  tab->listing = nullptr;
  tab->shown.MakeEmpty();
  tab->folders.MakeEmpty();
  panels_.erase(tab);
}
