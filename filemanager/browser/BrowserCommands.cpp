/*
 * Carries out a browser window's commands on its tabs: clipboard, trash, undo, opening, new
 * folders, info windows, the folder tree and verbs run on files. Selection commands first gather
 * the selected rows as entries or paths, then pass them to the command host, its FileOperations or
 * the window itself. Work that may outlast the call holds the window's Alive() token as a weak
 * pointer and tests it before touching the window. Verbs run on a thread of their own, which may
 * wait there while the window's thread lets the user edit the command line.
 */
#include "filemanager/browser/BrowserCommands.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/FolderModel.h"
#include "filemanager/browser/detail/FileRowList.h"
#include "filemanager/browser/detail/UITabBar.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderListing.h"
#include "framework/app/PThread.h"
#include "framework/storage/PFile.h"
#include "graphics/text/PFontManager.h"
#include "platform/Mounts.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr int64_t kNewFolderExpectation = 2000000;  // microseconds
constexpr int64_t kUndoTimeout = 2000000;
constexpr int32_t kNewWindowOffset = 24;
constexpr int32_t kLastNewFolderNumber = 99;
constexpr int32_t kEnterPathFieldFlags = 1763;

bool IsFolderLike(const FileEntry* entry) {
  return entry && (entry->flags & (kEntryFolder | kEntryDrive));
}

// Makes the name that FindEntry is asked for. "/home/docs" gives "docs", but a UNC path stays
// whole.
PString Leaf(const PString& path) {
  return path.IsUNCPath() ? path : path.AfterLast('/');
}

PRect Offset(const PRect& frame, float by) {
  return PRect(frame.left + by, frame.top + by, frame.right + by, frame.bottom + by);
}

}  // namespace

// Moves the frame right and down by the same step and keeps its size: a window at (100, 80) gives
// (124, 104).
PRect NextWindowFrame(const BrowserWindow* window) {
  return Offset(window->WindowFrame(), kNewWindowOffset);
}

// Tries three sources in order. A drive or place carries its own path, because its name need not
// lie under the tab's path; `extra_path` wins over the path stored after the name. Next comes the
// entry's record, and last the tab's path joined with the name.
PString EntryPath(const TabInfo* tab, const FileEntry* entry) {
  if ((entry->flags & (kEntryDrive | kEntryPlace)) &&
      (entry->extra_path || entry->PathAfterName()[0]))
    return PString(entry->extra_path ? entry->extra_path : entry->PathAfterName());
  if (entry->record) return entry->record->GetPath(entry);
  return PathInFolder(tab->path, entry->name);
}

// Appends to `out` in row order without clearing it. The pointers are the rows' own entries, not
// copies, so they must not be kept once the listing is rebuilt. A tab without a row list adds
// nothing.
void CollectSelectedEntries(BrowserWindow* window, TabInfo* tab, std::vector<FileEntry*>* out) {
  // Commands on the selection go by the items' sizes, dates and attributes.
  window->CompleteStatus(tab);
  FileRowList* rows = window->RowsOf(tab);
  if (!rows) return;
  for (int32_t i = 0; i < rows->CountRows(); i++)
    if (FileEntry* entry = rows->RowAt(i); entry->flags & FileRowList::kRowSelected)
      out->push_back(entry);
}

void CollectSelectedPaths(BrowserWindow* window, TabInfo* tab, TList<PString>* out) {
  std::vector<FileEntry*> entries;
  CollectSelectedEntries(window, tab, &entries);
  for (FileEntry* entry : entries) out->AddItem(new PString(EntryPath(tab, entry)));
}

// Each FileRef pairs a path made here with a borrowed entry pointer. The path stays usable after
// the listing changes, the entry does not.
void CollectSelection(BrowserWindow* window, TabInfo* tab, TList<FileRef>* out) {
  std::vector<FileEntry*> entries;
  CollectSelectedEntries(window, tab, &entries);
  for (FileEntry* entry : entries) out->AddItem(new FileRef{EntryPath(tab, entry), entry});
}

// Makes the cut flags in all tabs of the window match `paths`; null or an empty list clears them
// all. Entries are matched by full path, so files of the same name in other folders stay unmarked.
void ApplyCutMarks(BrowserWindow* window, const std::vector<PString>* paths) {
  std::set<std::string> marked;
  if (paths)
    for (const PString& path : *paths) marked.insert(path.Text());
  for (int32_t t = 0; t < window->Tabs().tabs.CountItems(); t++) {
    TabInfo* tab = window->Tabs().tabs.ItemAt(t);
    FileEntryArray& entries = tab->Listing();
    for (int32_t i = 0; i < entries.CountItems(); i++) {
      FileEntry* entry = &entries.Items()[i];
      const bool cut = !marked.empty() && marked.count(EntryPath(tab, entry).Text()) > 0;
      // Flipping the bit is right only because the two states are known to differ here. With
      // "/a/x" newly cut and "/a/y" cut before, x gains the flag, y loses it, and no other row is
      // updated.
      if (cut != ((entry->flags & kEntryCut) != 0)) {
        entry->flags ^= kEntryCut;
        if (FileRowList* rows = window->RowsOf(tab)) rows->UpdateEntry(entry);
      }
    }
  }
  if (UIWindowBase* ui = window->Window()) ui->InvalidateAll();
}

void SelectAllRows(BrowserWindow* window, TabInfo* tab, bool select) {
  FileRowList* rows = window->RowsOf(tab);
  if (!rows) return;
  // Entries keep the state whether or not their row has a view.
  rows->SetAllSelected(select);
  rows->SelectionChanged();
  window->UpdateStatusCounts(tab);
}

namespace {

// Stops at one character so that "/" survives, while "/a//" becomes "/a".
PString WithoutTrailingSeparator(PString path) {
  while (path.Length() > 1 && (path.EndsWithText("/") || path.EndsWithText("\\")))
    path.SetToLength(PString(path).Text(), path.Length() - 1);
  return path;
}

}  // namespace

// Opens the first path's parent in a new tab and selects the given items there. Paths in other
// folders are passed over: "/a/x", "/a/y/" and "/b/z" open "/a" with x and y selected.
void ShowInExplorer(BrowserWindow* window, const std::vector<PString>& paths) {
  if (!window || paths.empty()) return;
  const PString first = WithoutTrailingSeparator(paths.front());
  const PString folder = first.ParentPath();
  // A path without a parent, or one that is its own parent, has no folder to be shown in.
  if (folder.Length() == 0 || folder == first) return;
  std::unordered_set<std::string> names;
  for (const PString& p : paths) {
    const PString path = WithoutTrailingSeparator(p);
    // Both sides are trimmed before comparing, so a separator left at the end of a parent path
    // does not make equal folders look different.
    if (WithoutTrailingSeparator(path.ParentPath()) != WithoutTrailingSeparator(folder)) continue;
    const PString leaf = path.LeafName();
    if (leaf.Length() > 0) names.insert(leaf.Text());
  }
  // The tab count shows whether OpenFolder added a tab. The new tab is then read at the old count,
  // which relies on tabs being added at the end.
  const int32_t before = window->Tabs().tabs.CountItems();
  window->OpenFolder(folder, true);
  if (window->Tabs().tabs.CountItems() == before) return;  // refused: told already
  TabInfo* tab = window->Tabs().tabs.ItemAt(before);
  FileRowList* rows = window->RowsOf(tab);
  if (!rows) return;
  UIWindowAutoLock lock(window->Window(), true);
  int32_t first_row = -1;
  // Clears whatever was selected, so that just the named rows end up selected. `first_row` keeps
  // the topmost of them for scrolling; it stays -1 when none is listed, and the view is then not
  // moved.
  rows->SetAllSelected(false);
  for (int32_t i = 0; i < rows->CountRows(); i++) {
    if (!names.count(rows->RowAt(i)->name.c_str())) continue;
    rows->SetSelected(i, true);
    if (first_row < 0) first_row = i;
  }
  rows->SelectionChanged();
  if (first_row >= 0) rows->Reveal(first_row, 0);
  window->UpdateStatusCounts(tab);
}

// Adds one entry to the totals. A folder's size may be a marker for "not counted" or "not
// applicable", which would wreck the sum, so such a folder raises the folder count alone. The
// cached bit is masked off because it is a flag inside the number, not part of the size.
static void Count(const FileEntry* entry, SelectionCounts* counts) {
  if (entry->flags & (kEntryFolder | kEntryDrive)) {
    counts->folders++;
    if (entry->size != kSizeNotCounted && entry->size != kSizeNotApplicable) {
      counts->size += entry->size & ~kSizeCachedBit;
      if (entry->size_on_disk != kSizeNotCounted && entry->size_on_disk != kSizeNotApplicable)
        counts->size_on_disk += entry->size_on_disk & ~kSizeCachedBit;
    }
  } else {
    counts->files++;
    counts->size += entry->size;
    counts->size_on_disk += entry->size_on_disk;
  }
  if (entry->record) counts->record_bytes += uint64_t(entry->record->FlattenedSize());
}

SelectionCounts CountSelection(BrowserWindow* window, TabInfo* tab) {
  SelectionCounts counts;
  std::vector<FileEntry*> entries;
  CollectSelectedEntries(window, tab, &entries);
  for (const FileEntry* entry : entries) Count(entry, &counts);
  return counts;
}

// Goes through the listing rather than the rows, so entries filtered out of the view count too.
// Entries flagged as gone are left out.
SelectionCounts CountEntries(TabInfo* tab) {
  SelectionCounts counts;
  FileEntryArray& entries = tab->Listing();
  for (int32_t i = 0; i < entries.CountItems(); i++)
    if (!(entries.Items()[i].flags & kEntryGone)) Count(&entries.Items()[i], &counts);
  return counts;
}

// The message is remembered even when there is no window to show it in.
void BrowserWindow::ShowInfoText(const char* text) {
  last_message_ = text;
  if (window_) UIWindowBase::ShowInfoText(window_, nullptr, text, true);
}

static FileOperations* Operations(BrowserWindow* window) {
  BrowserCommandHost* host = window->CommandHost();
  return host ? host->Operations() : nullptr;
}

void MoveSelectionToTrash(BrowserWindow* window, TabInfo* tab) {
  TOwnedList<PString> paths;
  CollectSelectedPaths(window, tab, &paths);
  if (paths.IsEmpty()) {
    window->ShowInfoText("No files selected for 'delete'");
    return;
  }
  if (FileOperations* operations = Operations(window)) operations->MoveToTrash(paths);
}

void CopySelection(BrowserWindow* window, TabInfo* tab) {
  TOwnedList<PString> paths;
  CollectSelectedPaths(window, tab, &paths);
  if (paths.IsEmpty()) {
    window->ShowInfoText("No files selected for 'copy'");
    return;
  }
  BrowserCommandHost* host = window->CommandHost();
  if (!host) return;
  // A copy takes the place of an earlier cut, so the entries marked for that cut are unmarked
  // first.
  host->MarkCutEntries(window, nullptr);
  host->Operations()->CopyToClipboard(paths);
}

void CutSelection(BrowserWindow* window, TabInfo* tab) {
  std::vector<FileEntry*> entries;
  CollectSelectedEntries(window, tab, &entries);
  if (entries.empty()) {
    window->ShowInfoText("No files selected for 'cut'");
    return;
  }
  TOwnedList<PString> paths;
  for (FileEntry* entry : entries) paths.AddItem(new PString(EntryPath(tab, entry)));
  BrowserCommandHost* host = window->CommandHost();
  if (!host) return;
  // The marks need a vector of values while the clipboard call takes the owned list, so the paths
  // are copied over. Both come from one gathering and name the same items.
  std::vector<PString> marked;
  for (int32_t i = 0; i < paths.CountItems(); i++) marked.push_back(*paths.ItemAt(i));
  host->MarkCutEntries(window, &marked);
  host->Operations()->CutToClipboard(paths);
}

void PasteIntoTab(BrowserWindow* window, TabInfo* tab) {
  BrowserCommandHost* host = window->CommandHost();
  // A path beginning with '#' is a special location, not a folder that files could be pasted into.
  if (!host || tab->path.Text()[0] == '#') return;
  host->Operations()->Paste(tab->path.Text());
  host->MarkCutEntries(window, nullptr);
}

static void UndoOrRedo(BrowserWindow* window, bool redo) {
  FileOperations* operations = Operations(window);
  if (!operations) return;
  PString message;
  // Handed to the operation, which thus decides whether and when the window's timeout starts. An
  // empty message afterwards means there is nothing to tell the user.
  auto arm = [window] { window->SetTimeout(kUndoTimeout); };
  if (redo)
    operations->Redo(message, arm);
  else
    operations->Undo(message, arm);
  if (message.Length() > 0) window->ShowErrorText(message.Text());
}

void UndoOperation(BrowserWindow* window) {
  UndoOrRedo(window, false);
}
void RedoOperation(BrowserWindow* window) {
  UndoOrRedo(window, true);
}

static void OpenSelectedFolders(BrowserWindow* window, TabInfo* tab, bool windows) {
  TOwnedList<PString> paths;
  CollectSelectedPaths(window, tab, &paths);
  if (paths.IsEmpty()) {
    window->ShowInfoText(windows ? "No files selected for 'open in new windows'"
                                 : "No files selected for 'open in new tabs'");
    return;
  }
  PRect frame = window->WindowFrame();
  for (int32_t i = 0; i < paths.CountItems(); i++) {
    const PString path = *paths.ItemAt(i);
    // Looked up by name in each round, so no entry pointer is held while tabs or windows are
    // opened. Selected files are skipped.
    const FileEntry* entry = tab->FindEntry(Leaf(path).Text());
    if (!IsFolderLike(entry)) continue;
    if (!windows) {
      window->OpenFolder(path, true);
    } else if (BrowserCommandHost* host = window->CommandHost()) {
      // The offset adds up from window to window: the first opens 24 away from this one, the
      // second 48. A skipped file does not move it on.
      frame = Offset(frame, kNewWindowOffset);
      host->OpenWindowAt(path, frame);
    }
  }
}

void OpenSelectionInNewTabs(BrowserWindow* window, TabInfo* tab) {
  OpenSelectedFolders(window, tab, false);
}
void OpenSelectionInNewWindows(BrowserWindow* window, TabInfo* tab) {
  OpenSelectedFolders(window, tab, true);
}

// Built on first use, so the hooks can be set at any point of start-up. Until both `make_content`
// and `show_window` are set, GetInfo does nothing.
static InfoWindowHooks& InfoHooks() {
  static InfoWindowHooks hooks;
  return hooks;
}

void SetInfoWindowHooks(InfoWindowHooks hooks) {
  InfoHooks() = std::move(hooks);
}

// Shows an info window for the selected items, or for the tab's own folder when nothing is
// selected. With automatic updating on, a tab that already has an info window gets no second one.
void GetInfo(BrowserWindow* window, TabInfo* tab) {
  const InfoWindowHooks& hooks = InfoHooks();
  if (!tab || !window->RowsOf(tab) || !hooks.make_content || !hooks.show_window) return;
  AppSettings* settings = window->Settings();
  if (settings && settings->auto_update_get_info && tab->info_window) return;
  // Owned here until the window is shown. It is deleted at once if no content is made; otherwise
  // the function given to `show_window` deletes it, so the content may use it until then.
  auto* selection = new TOwnedList<FileRef>();
  CollectSelection(window, tab, selection);
  const bool folder = selection->IsEmpty();
  if (folder) selection->AddItem(new FileRef{tab->path, tab->FindEntry(Leaf(tab->path).Text())});
  const bool volume = SpecialLocationIndex(tab->path.Text()) == kLocationDrives;
  PString title;
  UIView* content = hooks.make_content(window, tab, selection, folder, volume, &title);
  if (!content) {
    delete selection;
    return;
  }
  tab->info_window = content;
  // (-1, -1) means no position has been stored yet. The first info window then opens at the mouse,
  // and that point is stored for the later ones.
  if (window->InfoPosition().x == -1 && window->InfoPosition().y == -1) {
    PPoint mouse;
    if (UIWindowBase* ui = window->Window()) {
      ui->GetMouse(&mouse, nullptr);
      mouse = ui->ConvertToScreen(mouse);
    }
    window->SetInfoPosition(mouse);
  }
  // The function below may run after the browser window or the tab has gone. It tests this token
  // before using the window, and finds `tab` in the tab list before following the pointer.
  // Comparing `content` keeps it from clearing the pointer of a newer info window.
  std::weak_ptr<BrowserWindow*> alive = window->Alive();
  const bool on_top = settings && settings->always_on_top_get_info;
  hooks.show_window(window, window->InfoPosition(), title, content, on_top,
                    [window, alive, tab, content, selection] {
                      delete selection;
                      auto held = alive.lock();
                      if (!held || !*held) return;
                      // The tab may have gone meanwhile.
                      for (int32_t i = 0; i < window->Tabs().tabs.CountItems(); i++)
                        if (window->Tabs().tabs.ItemAt(i) == tab && tab->info_window == content)
                          tab->info_window = nullptr;
                    });
}

// Drops one separator at the end, so "/home/docs/" is checked as "/home/docs", while a lone "/"
// stays. A path starting with two slashes or two backslashes is a network path and is tested by
// listing it, others by their access. Empty text fails without either test. False tells the caller
// that nothing was opened.
bool OpenEnteredPath(BrowserWindow* window, PString text) {
  if (text.Length() > 1 && (text.LastChar() == '/' || text.LastChar() == '\\')) text.RemoveLast(1);
  const char* t = text.Text();
  const bool network = (t[0] == '/' && t[1] == '/') || (t[0] == '\\' && t[1] == '\\');
  const status_t check = t[0] == 0 ? kError : network ? CanListFolder(t) : CheckFolderAccess(t);
  if (check != kOk) {
    window->ShowErrorText(check == kAccessDenied ? "Access denied." : "Error opening folder");
    return false;
  }
  window->OpenFolder(text, true);
  return true;
}

void EnterPath(BrowserWindow* window) {
  UIWindowBase* ui = window->Window();
  if (!ui) return;
  auto* group = new UIView(2, "enterpath", 0, 0);
  group->AddChild(UILabel::UILabelPlain("Open path:", true));
  auto* field = new UITextField(300, kEnterPathFieldFlags);
  std::weak_ptr<BrowserWindow*> alive = window->Alive();
  field->SetChangedFunction([window, alive, ui, group](UITextField* edited) {
    auto held = alive.lock();
    // The function is also called for edits that are not committed; typing alone must not open
    // anything.
    if (!held || !*held || !edited->WasCommitted()) return;
    const PString text = edited->Text();
    // The pop-over goes once the path opened; it stays for another try.
    if (OpenEnteredPath(window, text))
      ui->RunLambda([ui, group] {
        // Found again through its content, because the layer may already have been closed when
        // this runs.
        if (UIWindowBase::LayerRecord* layer = ui->FindLayer(group)) ui->RemoveLayer(layer, true);
      });
  });
  group->AddChild(field);
  const PRect bounds = ui->Bounds();
  // One unit square at the middle of the top: for a window 800 wide it spans 400 to 401 across and
  // 40 to 41 down.
  const PRect anchor(bounds.Width() / 2, 40, bounds.Width() / 2 + 1, 41);
  ui->ShowNotice(anchor, 1, group, nullptr, 0, 0, nullptr, true, false, false, false, 0, 0, nullptr,
                 nullptr);
}

// Numbers start at 2: with "New Folder" and "New Folder 2" present the result is "New Folder 3".
// The search ends at 99, and that name is returned even if it is taken.
PString NewFolderName(TabInfo* tab) {
  PString name("New Folder");
  for (int32_t n = 2; tab->FindEntry(name.Text()) && n <= kLastNewFolderNumber; n++)
    name = FormatString("New Folder %d", n);
  return name;
}

void BrowserWindow::CreateNewFolder(TabInfo* tab) {
  // A tab whose key is not the tab itself shows a list of places, which has no folder to create
  // in.
  if (!tab || !RowsOf(tab) || KeyOf(tab) != tab) return;
  const PString name = NewFolderName(tab);
  const PString path = PathInFolder(tab->path, name.Text());
  // The folder's model has every view show it (this tab's at once, for the
  // name editor) and knows the watches' reports of it; a tab that views no
  // model reads its folder again.
  FolderModel* model = changes_->ModelOf(tab);
  // Has to come before the folder is made, since the watch may report the change as soon as it
  // exists.
  if (!model) AddExpectedChange(tab, kNewFolderExpectation, kChangeMakeFolder, path);
  PFile folder(tab->path.Text(), kFileRead);
  if (folder.CreateSubdirectory(name.Text()) != kOk) {
    last_message_ = "Folder could not be created.";
    if (BrowserCommandHost* host = CommandHost())
      host->ShowErrorBox(window_, "Error", "Folder could not be created.");
    return;
  }
  if (model)
    model->ProgramMade(name.Text(), true, window_);
  else
    RefreshTab(tab, true, true);
  // The entry can be found only now that the model or the refresh has taken the folder into the
  // listing. Without an entry the folder still exists, but no name editor opens.
  FileEntry* entry = tab->FindEntry(name.Text());
  FileRowList* rows = RowsOf(tab);
  if (!entry || !rows) return;
  const int32_t row = rows->RowOf(entry);
  rows->SelectOnly(row);
  rows->Reveal(row, 0);
  if (start_rename_) start_rename_(tab, entry);
}

// Opens the selected items as folders or as files, never both in one go. Device entries count as
// neither, so a selection of devices alone does nothing.
void BrowserWindow::OpenSelection(TabInfo* tab, int32_t flags) {
  if (!tab || !RowsOf(tab)) return;
  TOwnedList<FileRef> items;
  CollectSelection(this, tab, &items);
  if (items.IsEmpty()) return;
  bool folders = false, files = false;
  items.ForEach([&](FileRef* item) {
    const uint32_t f = item->entry ? item->entry->flags : 0;
    if (f & (kEntryFolder | kEntryDrive))
      folders = true;
    else if (!(f & kEntryDevice))
      files = true;
  });
  if (folders && files) {
    ShowError("Opening files and folders at the same time?");
    return;
  }
  if (folders) {
    std::vector<PString> paths;
    items.ForEach([&](FileRef* item) { paths.push_back(item->path); });
    // Both low bits together ask for new windows, and bit 2 alone for new tabs. With neither,
    // three selected folders replace this tab's folder with the first and open two new tabs for
    // the others.
    if ((flags & 3) == 3) {
      const PRect frame = NextWindowFrame(this);
      if (BrowserCommandHost* host = CommandHost())
        for (const PString& path : paths) host->OpenWindowAt(path, frame);
      return;
    }
    // A list of places (drives, favourites) keeps its tab: its folders
    // open in new ones.
    const bool ctrl = (flags & 2) != 0 || KeyOf(tab) != tab;
    for (size_t i = 0; i < paths.size(); i++) {
      if (i == 0 && !ctrl)
        NavigateTab(tab, paths[i], true);
      else
        OpenFolder(paths[i], true);
    }
    return;
  }
  if (!files) return;
  // The verb may wait for the user (ConfirmCommandLine) and start programs:
  // it runs on its own thread, never on this looper.
  auto* copy = new TOwnedList<FileRef>();
  // The entry pointers are left null on purpose: entries belong to the tab, whose listing may
  // change while the verb runs on its own thread. The paths are enough.
  items.ForEach([&](FileRef* item) { copy->AddItem(new FileRef{item->path, nullptr}); });
  RunVerbAsync(this, copy, PString("Open"), nullptr);
}

// Starts from the stored frame and replaces what the live objects know better: the position from
// the window once the root view is attached to it, the size from the root view.
PRect BrowserWindow::WindowFrame() const {
  float left = float(frame_.left), top = float(frame_.top);
  float width = float(frame_.width), height = float(frame_.height);
  if (window_ && root_view_ && root_view_->Window()) {
    const PRect frame = window_->Frame();
    left = frame.left;
    top = frame.top;
  }
  if (root_view_) {
    width = root_view_->Frame().Width();
    height = root_view_->Frame().Height();
  }
  return PRect(left, top, left + width, top + height);
}

void BrowserWindow::ShowFolderTree(bool show, bool set_button) {
  if (!tree_.view || !tree_.splitter) return;
  if (tree_.width < 16) tree_.width = 16;
  if (!show && tree_.shown) {
    // The width is read before hiding and used when the tree is shown again. A tree 240 wide comes
    // back at 240; one not laid out yet reports 0 and keeps the earlier width. It never goes below
    // 16.
    tree_.width = std::max(
        16.0f, tree_.view->Frame().Width() > 0 ? tree_.view->Frame().Width() : tree_.width);
    tree_.view->Hide();
    tree_.splitter->Hide();
  } else if (show && !tree_.shown) {
    tree_.view->SetSizeLimits(tree_.width, tree_.width, 16, 6000, 0, 0);
    tree_.view->SetPreferredSize(tree_.width, 100);
    tree_.view->Show();
    tree_.splitter->Show();
  }
  tree_.shown = show ? 1 : 0;
  // Stored on every call, even when the tree was already in the wanted state.
  if (AppSettings* settings = Settings()) {
    settings->browser_open_state = tree_.shown;
    settings->browser_open_width = tree_.width;
  }
  if (set_button && tree_.button) tree_.button->SetValue(tree_.shown);
  if (root_view_) {
    root_view_->InvalidateLayout();
    root_view_->Invalidate(true);
  }
}

// Shows the tree first if it is hidden, then reveals the first selected item, or the tab's folder
// when nothing is selected.
void BrowserWindow::LocateInTree(TabInfo* tab) {
  if (!tab) return;
  if (!tree_.shown) ShowFolderTree(true, true);
  std::vector<FileEntry*> entries;
  CollectSelectedEntries(this, tab, &entries);
  const PString path = entries.empty() ? tab->path : EntryPath(tab, entries.front());
  RevealInTree(path);
}

void BrowserWindow::RevealInTree(const PString& path) {
  if (!tree_panel_) return;
  // The tree shows folders, so a file is revealed through its parent.
  const PString folder = platform::IsFolder(path.Text()) ? path : path.ParentPath();
  tree_panel_->RevealPath(folder, true, false);
}

PString BrowserWindow::CurrentTabFolder() const {
  TabInfo* tab = CurrentTab();
  return tab && !IsSpecialLocation(CurrentTabKey()) ? tab->path : PString();
}

// A special location keeps its tab: the folder then opens in a new one, as it does when `new_tab`
// is set or there is no current tab.
void BrowserWindow::ShowTreeFolder(const PString& path, bool new_tab) {
  TabInfo* tab = new_tab ? nullptr : CurrentTab();
  if (tab && !IsSpecialLocation(CurrentTabKey()))
    NavigateTab(tab, path, true);
  else
    OpenFolder(path, true);
}

void BrowserWindow::OpenTreeFolderInNewWindow(const PString& path) {
  if (BrowserCommandHost* host = CommandHost()) host->OpenWindowAt(path, NextWindowFrame(this));
}

// Takes a tab out of this window and returns a fresh one that the caller owns. Path, settings and
// history are carried over; the entries, views and watch stay behind because they are tied to this
// window. Null means the tab is not in this window or there is no tab bar, and nothing has
// changed.
TabInfo* BrowserWindow::TakeTab(TabInfo* tab) {
  const int32_t index = tab_set_.tabs.IndexOf(tab);
  if (index < 0 || !tab_bar_) return nullptr;
  UIWindowAutoLock lock(window_, true);
  auto* moved = new TabInfo(tab->path.Text());
  moved->settings.CopyFrom(tab->settings);
  for (int32_t i = 0; i < tab->history.CountItems(); i++)
    moved->history.AddItem(new PString(*tab->history.ItemAt(i)));
  // The watch ends with the listing: its events cannot reach the moved tab
  // through this window.
  StopTab(tab);
  // Must come before the tab leaves the set, because the bar finds it by the key of a tab that
  // still exists.
  const int32_t bar_index = tab_bar_->IndexOf(KeyOf(tab));
  if (bar_index >= 0) tab_bar_->RemoveTab(bar_index);
  // The index is looked up again rather than reused, as stopping the tab and changing the bar ran
  // in between.
  tab_set_.tabs.RemoveItemAt(tab_set_.tabs.IndexOf(tab));
  return moved;
}

// ---------------------------------------------------------------------------
// Verbs

namespace {

// The state one ConfirmCommandLine call shares with its notice.
struct CommandLineQuestion {
  // Guards the flags and the edited text, which the window's thread sets while the asking thread
  // waits.
  std::mutex mutex;
  std::condition_variable closed_signal;
  bool closed = false;
  bool accepted = false;
  PString text;
  void Close() {
    // Setting the flag under the lock means the waiting thread cannot miss the signal between its
    // test and its wait.
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    closed_signal.notify_all();
  }
};

// The notice's content: it signals when it goes, however the notice ends
// (OK, Cancel, a click outside, the window closing).
class CommandLineBox : public UIView {
 public:
  CommandLineBox(std::shared_ptr<CommandLineQuestion> question, float width)
      : UIView(2, "commandline", 0, 0), question_(std::move(question)) {
    field = new UITextField(width, 0);
    field->SetText(question_->text.Text());
    AddChild(field);
  }
  ~CommandLineBox() override { question_->Close(); }
  UITextField* field;

 private:
  std::shared_ptr<CommandLineQuestion> question_;
};

}  // namespace

// Blocks the calling thread until the user closes the notice shown on the window's own thread.
// Only OK changes `command_line` and returns true; otherwise the text is left as it was.
bool ConfirmCommandLine(BrowserWindow* browser, PString& command_line) {
  if (!browser) return false;
  std::weak_ptr<BrowserWindow*> alive = browser->Alive();
  auto question = std::make_shared<CommandLineQuestion>();
  question->text = command_line;
  {
    // Held for this block only. Kept through the wait below, it would stop `alive` from expiring,
    // and a window that went away would not be noticed.
    auto held = alive.lock();
    UIWindowBase* window = held && *held ? browser->Window() : nullptr;
    // On the looper itself nothing could ever close the notice.
    if (!window || !window->IsAlive() || window->ThreadId() == CurrentThreadId()) return false;
    window->RunLambda([window, question, alive] {
      // The window went before its turn came. No box will exist to signal, so the question is
      // closed here and the waiting thread goes on.
      if (alive.expired()) {
        question->Close();
        return;
      }
      auto* box = new CommandLineBox(question, float(PFontManager::ScaledFontSize(30)));
      UITextField* field = box->field;
      const PRect bounds = window->Bounds();
      const PRect anchor(bounds.Width() / 2, bounds.Height() / 3, bounds.Width() / 2 + 1,
                         bounds.Height() / 3 + 1);
      UIWindowBase::LayerRecord* layer = window->ShowNotice(
          anchor, -1, box, "Edit command line", 3, 0,
          [question, field] {
            // Accepting just stores the answer. The wait ends when the box is destroyed, and the
            // stored text is read after that.
            std::lock_guard<std::mutex> lock(question->mutex);
            question->accepted = true;
            question->text = field->Text();
          },
          false, false, false, false, 0, 0, nullptr, nullptr);
      // A notice that was not shown has not taken the box over. Deleting it runs its destructor,
      // which also releases the waiting thread.
      if (!layer) delete box;
    });
  }
  // The notice signals however it ends; a window that went before it was
  // shown is noticed by the polling.
  std::unique_lock<std::mutex> lock(question->mutex);
  // The lock is given up during each wait, so the window's thread can store its answer. Waking
  // every 200 ms is what lets the loop test `alive`, as a vanished window sends no signal.
  while (!question->closed && !alive.expired())
    question->closed_signal.wait_for(lock, std::chrono::milliseconds(200));
  if (question->accepted) command_line = question->text;
  return question->accepted;
}

void RunVerbAsync(BrowserWindow* window, TOwnedList<FileRef>* items, const PString& verb,
                  std::function<void()> done) {
  // Takes the items over at once, so they are freed even on the early return below. Later the
  // thread's copy of this pointer keeps them alive until the verb has finished.
  std::shared_ptr<TOwnedList<FileRef>> list(items);
  BrowserCommandHost* host = window->CommandHost();
  if (!host) return;
  FileOperations* operations = host->Operations();
  FolderStore* store = window->Store();
  std::weak_ptr<BrowserWindow*> alive = window->Alive();
  // `operations` and `store` are captured as plain pointers and must outlive the verb. The window
  // is tested through `alive` each time it is needed, since it may close while the verb runs.
  RunAsync([window, operations, store, alive, list, verb, done = std::move(done)] {
    operations->RunVerb(*list, verb.Text(), store, [window, alive](PString& line) {
      return !alive.expired() && ConfirmCommandLine(window, line);
    });
    if (!done) return;
    // `done` is run by the window on its own thread, so it may touch views. If the window has gone
    // it is dropped without being called.
    auto held = alive.lock();
    if (held && *held)
      if (UIWindowBase* ui = window->Window(); ui && ui->IsAlive()) ui->RunLambda(done);
  });
}
