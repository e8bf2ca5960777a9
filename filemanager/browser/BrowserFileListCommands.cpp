#include "filemanager/browser/BrowserFileListCommands.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/FolderModel.h"
#include "filemanager/browser/detail/FileRowList.h"
#include "filemanager/filelist/InfoWindow.h"
#include "filemanager/filelist/PropertiesView.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/icons/SvgIconPanel.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/Launch.h"
#include "filemanager/operations/NetworkLocations.h"
#include "filemanager/operations/RecycleBin.h"
#include "filemanager/operations/ShellUtilities.h"
#include "framework/app/PThread.h"
#include "framework/support/PStringList.h"
#include "platform/ChildProcess.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// Pointer side of the menu's pop-over: the menu lies right of the mouse.
constexpr int32_t kMenuSide = 0;
// The network location's field: wide enough for "smb://server/share/folder".
constexpr float kNetworkFieldWidth = 260;
constexpr int32_t kNetworkFieldFlags = 1763;

std::mutex gRegistryLock;

std::unordered_map<BrowserWindow*, std::unique_ptr<BrowserFileListCommands>>& Commands() {
  static std::unordered_map<BrowserWindow*, std::unique_ptr<BrowserFileListCommands>> commands;
  return commands;
}

std::unordered_map<const TabInfo*, InfoWindowState>& InfoStates() {
  static std::unordered_map<const TabInfo*, InfoWindowState> states;
  return states;
}

FileOperations* OperationsOf(BrowserWindow* window) {
  BrowserCommandHost* host = window ? window->CommandHost() : nullptr;
  return host ? host->Operations() : nullptr;
}

// Where the item of the bin came from, as the menu names it: its
// "Location" tag joined with its name.
PString FormerPath(const FileEntry* entry) {
  if (!entry || !entry->record) return PString();
  const FileTag* location = entry->record->FindTag("Location");
  if (!location) return PString();
  PString path = location->FormatValue(nullptr, 0);
  if (path.Length() == 0) return path;
  if (!path.EndsWithText("/")) path.AppendText("/");
  path.AppendText(entry->name);
  return path;
}

// Where an editor opened from a menu row goes: at the mouse (on the row).
PPoint MousePoint(UIView* anchor) {
  PPoint at(0, 0);
  UIWindowBase* ui = anchor ? anchor->Window() : nullptr;
  if (ui) ui->GetMouse(&at, nullptr);
  return at;
}

PropertiesInput InfoInput(BrowserWindow* window, TabInfo* tab, const TList<FileRef>& selection,
                          bool folder) {
  PropertiesInput input;
  input.window = window->Window();
  input.tab = tab;
  selection.ForEach([&](FileRef* item) { input.items.push_back(*item); });
  input.folder_itself = folder;
  input.commands = BrowserFileListCommands::Of(window);
  input.store = window->Store();
  if (const AppSettings* settings = window->Settings()) {
    input.auto_update_get_info = settings->auto_update_get_info != 0;
    input.color_icons = settings->use_color_icons != 0;
    input.date_format = uint8_t(settings->date_format);
  }
  return input;
}

}  // namespace

BrowserFileListCommands* BrowserFileListCommands::Of(BrowserWindow* window) {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  auto& commands = Commands()[window];
  if (!commands) commands = std::make_unique<BrowserFileListCommands>(window);
  return commands.get();
}

void BrowserFileListCommands::Bind(TabInfo* tab, bool background) {
  fTab = tab;
  fQuestionPending = false;
  fHeld.clear();
  MakeFileMenuContext(fWindow, tab, background, &fContext);
  if (!background && fContext.selection.IsEmpty())
    MakeFileMenuContext(fWindow, tab, true, &fContext);
}

void BrowserFileListCommands::Unbind(TabInfo* tab) {
  if (fTab != tab) return;
  fTab = nullptr;
  fContext.tab = nullptr;
  fContext.selection.MakeEmpty();
}

FileMenuInput BrowserFileListCommands::MenuInput() const {
  FileMenuInput input;
  input.tab_path = fTab ? fTab->path : PString();
  input.tab = fTab;
  input.background = fContext.background;
  fContext.selection.ForEach([&](FileRef* item) { input.items.push_back(*item); });
  if (fTab && fWindow->RowsOf(fTab)) {
    std::vector<FileEntry*> selected;
    CollectSelectedEntries(fWindow, fTab, &selected);
    input.selected_rows = int32_t(selected.size());
  }
  ReadMenuSettings(input);
  return input;
}

void BrowserFileListCommands::ContextFor(const FileRefList& items, FileMenuContext* context) const {
  context->window = fWindow;
  context->tab = fTab;
  context->background = false;
  context->selection.MakeEmpty();
  for (const FileRef& item : items) context->selection.AddItem(new FileRef(item));
}

void BrowserFileListCommands::OnItems(const FileRefList& items,
                                      void (*command)(FileMenuContext&)) const {
  FileMenuContext context;
  ContextFor(items, &context);
  command(context);
}

void BrowserFileListCommands::GetInfo(const FileRefList&, bool) {
  // The menu's items are the tab's selection (or its folder): the window's
  // own Get info shows exactly those.
  if (fTab) ::GetInfo(fWindow, fTab);
}

void BrowserFileListCommands::OpenFolderInNewTab(const PString& path) {
  fWindow->OpenFolder(path, true);
}

void BrowserFileListCommands::OpenInNewWindow(const PString& path) {
  // A new native window is made on the main thread, which must not find
  // this window's lock held by a looper waiting for it.
  UIWindowBase* ui = fWindow->Window();
  if (!ui) return;
  BrowserWindow* window = fWindow;
  TabInfo* tab = fTab;
  std::weak_ptr<BrowserWindow*> alive = window->Alive();
  ui->RunOnMainThread(
      [window, tab, alive, path] {
        auto held = alive.lock();
        if (!held || !*held || !window->Window()) return;
        UIWindowAutoLock lock(window->Window(), false);
        if (!lock) return;
        FileMenuContext context;
        context.window = window;
        context.tab = window->Tabs().tabs.IndexOf(tab) >= 0 ? tab : nullptr;
        context.selection.AddItem(new FileRef{path, nullptr});
        OpenFirstInNewWindow(context);
      },
      false);
}

void BrowserFileListCommands::LocateInFolderTree(const PString& path) {
  FileMenuContext context;
  ContextFor({FileRef{path, nullptr}}, &context);
  LocateFirstInTree(context);
}

namespace {

// Runs a menu row's command once the menu has gone: the menu's layer is
// removed by a task its row posted first, and that removal ends any text
// edit open then, so a name editor opened before it would close unseen.
// Only values travel: the menu and these commands may be gone by then.
void AfterTheMenu(BrowserWindow* window, TabInfo* tab, const FileMenuContext& from,
                  void (*command)(FileMenuContext&)) {
  UIWindowBase* ui = window->Window();
  std::vector<FileRef> items;
  from.selection.ForEach([&](FileRef* item) { items.push_back(*item); });
  const bool background = from.background;
  std::weak_ptr<BrowserWindow*> alive = window->Alive();
  auto run = [window, tab, items, background, alive, command] {
    auto held = alive.lock();
    if (!held || !*held || window->Tabs().tabs.IndexOf(tab) < 0) return;
    FileMenuContext context;
    context.window = window;
    context.tab = tab;
    context.background = background;
    for (const FileRef& item : items) context.selection.AddItem(new FileRef(item));
    command(context);
  };
  if (!ui || ui->RunLambda(run) != kOk) run();
}

}  // namespace

void BrowserFileListCommands::StartRename() {
  AfterTheMenu(fWindow, fTab, fContext, RenameFromMenu);
}

void BrowserFileListCommands::OpenRenameMultiple() {
  FileRowList* rows = fTab ? fWindow->RowsOf(fTab) : nullptr;
  if (!rows) return;
  for (int32_t i = 0; i < rows->CountRows(); i++) {
    if (!(rows->RowAt(i)->flags & FileRowList::kRowSelected)) continue;
    // The row's view exists only while it is in sight.
    rows->Reveal(i, 1);
    if (UIEditorPanel* row = rows->RowViewAt(i)) row->OpenRenameMultiple();
    return;
  }
}

void BrowserFileListCommands::CreateNewFolder() {
  AfterTheMenu(fWindow, fTab, fContext, NewFolderFromMenu);
}

std::vector<FileMenuVerb> BrowserFileListCommands::MatchingVerbs(const PString& path,
                                                                 uint32_t flags) {
  std::vector<FileMenuVerb> verbs;
  FolderStore* store = fWindow->Store();
  if (!store) return verbs;
  TList<FileType> types;
  store->GetMatchingFileTypes(path.Text(), flags, types);
  types.ForEach([&](FileType* type) {
    type->verbs.ForEach([&](FileVerb* verb) {
      verbs.push_back(FileMenuVerb{verb->label, verb->selection_rule});
    });
  });
  return verbs;
}

void BrowserFileListCommands::RunVerb(const FileRefList& items, const PString& verb) {
  // Already on the menu's "async" thread: the verb runs here, asking
  // through the window (which this thread may wait on).
  BrowserWindow* window = fWindow;
  FileOperations* operations = OperationsOf(window);
  if (!operations) return;
  TList<FileRef> list;
  for (const FileRef& item : items) list.AddItem(const_cast<FileRef*>(&item));
  std::weak_ptr<BrowserWindow*> alive = window->Alive();
  operations->RunVerb(list, verb.Text(), window->Store(), [window, alive](PString& line) {
    return !alive.expired() && ConfirmCommandLine(window, line);
  });
}

void BrowserFileListCommands::EditVerb(const FileRef& item, const PString& verb, UIView* anchor) {
  FileMenuContext context;
  ContextFor({item}, &context);
  EditVerbFromMenu(context, verb, MousePoint(anchor), [this] { RebuildMenu(); });
}

bool BrowserFileListCommands::DeleteVerb(const FileRef& item, const PString& verb) {
  if (!fQuestionPending) {
    FileMenuContext context;
    ContextFor({item}, &context);
    // Not asked here: the window's own command asks.
    DeleteVerbFromMenu(context, verb, [this] { RebuildMenu(); });
    return false;
  }
  const PString path = item.path;
  const FileEntry* entry = item.entry ? item.entry : ContextEntry(fContext, item);
  const uint32_t flags = entry ? entry->flags : 0;
  FolderStore* store = fWindow->Store();
  // Looked up again on OK: the verb may have gone while the question was up.
  Guarded([this, store, path, flags, verb] {
    if (!store) return;
    TList<FileType> types;
    store->GetMatchingFileTypes(path.Text(), flags, types);
    FileType* holder = nullptr;
    FileVerb* found = nullptr;
    types.ForEach([&](FileType* type) {
      type->verbs.ForEach([&](FileVerb* v) {
        if (v->label == verb) {
          found = v;
          holder = type;
        }
      });
    });
    if (!found) return;
    if (gApp) gApp->RemoveVerbItem(found, holder);
    holder->verbs.RemoveItem(found);  // the list deletes it
    RebuildMenu();
  });
  return false;  // the menu is rebuilt once the answer came
}

void BrowserFileListCommands::AddVerb(const FileRef& item, bool this_file_only, UIView* anchor) {
  FileMenuContext context;
  ContextFor({item}, &context);
  FileType* type = nullptr;
  FileVerb* verb = AddVerbFromMenu(context, this_file_only, &type);
  if (verb) ShowVerbEditor(context, type, verb, MousePoint(anchor), [this] { RebuildMenu(); });
}

void BrowserFileListCommands::CopyToClipboard(const FileRefList& items) {
  OnItems(items, MenuCopy);
}

void BrowserFileListCommands::CutToClipboard(const FileRefList& items) {
  OnItems(items, MenuCut);
}

bool BrowserFileListCommands::IsClipboardEmpty() {
  FileOperations* operations = OperationsOf(fWindow);
  return !operations || operations->IsClipboardEmpty();
}

void BrowserFileListCommands::Paste(const PString& folder) {
  FileOperations* operations = OperationsOf(fWindow);
  if (operations && folder.Length() > 0 && folder.Text()[0] != '#')
    operations->Paste(folder.Text());
}

void BrowserFileListCommands::MoveToTrash(const FileRefList& items) {
  OnItems(items, MenuDelete);
}

PString BrowserFileListCommands::UndoDescription() {
  FileOperations* operations = OperationsOf(fWindow);
  return operations ? operations->UndoDescription() : PString();
}

PString BrowserFileListCommands::RedoDescription() {
  FileOperations* operations = OperationsOf(fWindow);
  return operations ? operations->RedoDescription() : PString();
}

PString BrowserFileListCommands::Undo() {
  UndoOperation(fWindow);  // shows its own failure
  return PString();
}

PString BrowserFileListCommands::Redo() {
  RedoOperation(fWindow);
  return PString();
}

void BrowserFileListCommands::CopyTextToClipboard(const PString& text) {
  ::CopyTextToClipboard(text.Text());
}

status_t BrowserFileListCommands::OpenTerminal(const PString& folder, bool as_administrator) {
  // The folder is only the working directory, never command text.
  const int32_t result = as_administrator
                             ? RunElevatedArguments(nullptr, PStringList(), folder.Text())
                             : RunCommandLine(nullptr, nullptr, folder.Text());
  return result == 0 ? kOk : kError;
}

bool BrowserFileListCommands::CanRunAsAdministrator() {
  return platform::FindProgram("pkexec").size() > 0;
}

bool BrowserFileListCommands::CanMountNetworkLocations() {
  return ::CanMountNetworkLocations();
}

void BrowserFileListCommands::AskNetworkLocation(bool unmount, UIView* anchor) {
  UIWindowBase* ui = fWindow->Window();
  if (!ui) return;
  auto* box = new UIView(1, "networklocation", 0, 0);
  box->SetSpacing(4);
  auto* field = new UITextField(kNetworkFieldWidth, kNetworkFieldFlags);
  UIButton* go =
      UIButton::UIButtonWithFunction(unmount ? "Disconnect" : "Connect", [](UIButton*) {});
  go->SetupRoundedLabel(unmount ? "Unmount this network location" : "Mount this network location");
  BrowserWindow* window = fWindow;
  go->click_function = [this, window, ui, field, unmount](UIButton* button) {
    const PString location = field->Text();
    const PString problem = CheckNetworkLocation(location);
    if (problem.Length() > 0) {
      window->ShowErrorText(problem.Text());
      return;
    }
    // The notice goes once this click has returned.
    UIView* notice = button;
    while (notice->Parent()) notice = notice->Parent();
    ui->RunLambda([ui, notice] {
      if (UIWindowBase::LayerRecord* layer = ui->FindLayer(notice)) ui->RemoveLayer(layer, true);
    });
    std::weak_ptr<BrowserWindow*> alive = window->Alive();
    RunAsync([this, window, ui, alive, location, unmount] {
      const PString error = MountNetworkLocation(location, unmount);
      if (auto held = alive.lock(); !held || !*held) return;
      ui->RunLambda([this, window, alive, error] {
        if (auto held = alive.lock(); !held || !*held) return;
        if (error.Length() > 0)
          window->ShowErrorText(error.Text());
        else if (fTab && fTab->path == "#drives")
          RefreshTab(true, true);
        if (network_done) network_done(error);
      });
    });
  };
  box->AddChild(field);
  box->AddChild(go);
  const PRect at = anchor ? anchor->Frame() : PRect(0, 0, 1, 1);
  ui->ShowNotice(at, 0, box,
                 unmount ? "Network location to disconnect (e.g. smb://server/share):"
                         : "Network location to connect (e.g. smb://server/share):",
                 0, 0, nullptr, true, false, false, false, 0, 0, nullptr, nullptr);
}

TrashFigures BrowserFileListCommands::QueryTrash(const char* root) {
  TrashFigures figures;
  QueryRecycleBinDrive(root, &figures.count, &figures.size);
  return figures;
}

std::vector<PString> BrowserFileListCommands::TrashVolumes() {
  PStringList roots;
  RecycleBinDrives(roots);
  std::vector<PString> volumes;
  roots.ForEach([&](PString* root) {
    int64_t count = 0, size = 0;
    QueryRecycleBinDrive(root->Text(), &count, &size);
    if (count > 0) volumes.push_back(*root);
  });
  return volumes;
}

status_t BrowserFileListCommands::RestoreTrashItem(const char* former_path) {
  if (!former_path) {
    RestoreAllFromTrash(fContext);
    return kOk;
  }
  // Exactly the listed item (by its place in the bin), through the
  // window's restore.
  FileMenuContext context;
  context.window = fWindow;
  context.tab = fTab;
  fContext.selection.ForEach([&](FileRef* item) {
    if (context.selection.IsEmpty() && FormerPath(ContextEntry(fContext, *item)) == former_path)
      context.selection.AddItem(new FileRef{item->path, ContextEntry(fContext, *item)});
  });
  if (context.selection.IsEmpty()) return kError;
  return RestoreSelectedFromTrash(context) == 1 ? kOk : kError;
}

status_t BrowserFileListCommands::DeleteTrashItem(const char* former_path) {
  if (!former_path) return kError;
  PString inside;
  fContext.selection.ForEach([&](FileRef* item) {
    FileEntry* entry = ContextEntry(fContext, *item);
    if (inside.Length() == 0 && entry && entry->record && FormerPath(entry) == former_path)
      if (const FileTag* place = entry->record->FindTag(kTrashPathTag))
        inside = place->FormatValue(nullptr, 0);
  });
  const PString former(former_path);
  Guarded([former, inside] {
    DeleteFromRecycleBin(former.Text(), inside.Length() > 0 ? inside.Text() : nullptr);
  });
  return kOk;
}

status_t BrowserFileListCommands::EmptyTrash(const char* root) {
  const PString volume(root ? root : "");
  const bool all = root == nullptr;
  Guarded([volume, all] { EmptyRecycleBin(all ? nullptr : volume.Text()); });
  return kOk;
}

bool BrowserFileListCommands::IsFavourite(const PString& path) {
  BrowserCommandHost* host = fWindow->CommandHost();
  FolderPathList* favourites = host ? host->Favourites() : nullptr;
  return favourites && favourites->Contains(path);
}

void BrowserFileListCommands::SetFavourite(const PString& path, bool favourite) {
  BrowserCommandHost* host = fWindow->CommandHost();
  FolderPathList* favourites = host ? host->Favourites() : nullptr;
  if (!favourites || favourites->Contains(path) == favourite) return;
  if (favourite)
    favourites->Add(path);
  else
    favourites->Remove(path);
  host->FavouritesChanged();
}

void BrowserFileListCommands::RefreshTab(bool rebuild, bool reread) {
  if (fTab) fWindow->RefreshTab(fTab, rebuild, reread);
}

bool BrowserFileListCommands::Confirm(const char* title, const char* text) {
  BrowserCommandHost* host = fWindow->CommandHost();
  UIWindowBase* ui = fWindow->Window();
  if (!host || !ui) return false;
  fQuestionPending = true;
  fHeld.clear();
  const PString question_title(title), question_text(text);
  std::weak_ptr<BrowserWindow*> alive = fWindow->Alive();
  ui->RunLambda([this, host, ui, alive, question_title, question_text] {
    auto held = alive.lock();
    if (!held || !*held || !fQuestionPending) return;
    fQuestionPending = false;
    auto work = std::make_shared<std::vector<std::function<void()>>>(std::move(fHeld));
    fHeld.clear();
    if (work->empty()) return;
    host->AskOK(ui, question_title.Text(), question_text.Text(), [work] {
      for (auto& step : *work) step();
    });
  });
  return true;
}

void BrowserFileListCommands::ShowError(const PString& text) {
  fWindow->ShowErrorText(text.Text());
}

void BrowserFileListCommands::Guarded(std::function<void()> work) {
  if (fQuestionPending)
    fHeld.push_back(std::move(work));
  else
    work();
}

void BrowserFileListCommands::RebuildMenu() {
  UIWindowBase* ui = fWindow->Window();
  if (!ui || !menu || !ui->FindLayer(menu)) return;
  ShowContextMenu(ui, MenuInput(), *this, menu);
}

UIView* OpenFileContextMenu(BrowserWindow* window, TabInfo* tab, bool background) {
  UIWindowBase* ui = window ? window->Window() : nullptr;
  if (!ui || !tab) return nullptr;
  BrowserFileListCommands* commands = BrowserFileListCommands::Of(window);
  // One menu at a time: its commands follow the newest selection.
  if (commands->menu)
    if (UIWindowBase::LayerRecord* layer = ui->FindLayer(commands->menu))
      ui->RemoveLayer(layer, false);
  commands->menu = nullptr;
  commands->Bind(tab, background);
  UIView* menu = ShowContextMenu(ui, commands->MenuInput(), *commands);
  PPoint at;
  ui->GetMouse(&at, nullptr);
  ui->ShowPopover(PRect(at.x, at.y, at.x + 1, at.y + 1), kMenuSide, menu, false, 0, 0, nullptr,
                  nullptr, nullptr, true, false, false);
  commands->menu = menu;
  return menu;
}

InfoWindowState& InfoStateOf(BrowserWindow*, TabInfo* tab) {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  return InfoStates()[tab];
}

bool BrowserWindow::SetInfoWindowsOnTop(bool on) {
  const AppSettings* settings = Settings();
  const bool keep_on_top = settings && settings->always_on_top_get_info;
  bool found = false;
  for (int32_t i = 0; i < tab_set_.tabs.CountItems(); i++) {
    TabInfo* tab = tab_set_.tabs.ItemAt(i);
    if (!tab || SpecialLocationIndex(tab->path.Text()) != kLocationNone) continue;
    InfoWindowState* state = nullptr;
    {
      std::lock_guard<std::mutex> lock(gRegistryLock);
      auto known = InfoStates().find(tab);
      if (known != InfoStates().end()) state = &known->second;
    }
    if (state && ::SetInfoWindowsOnTop(*state, on, keep_on_top)) found = true;
  }
  return found;
}

void ForgetTab(BrowserWindow* window, TabInfo* tab) {
  BrowserFileListCommands* commands = nullptr;
  {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    auto known = InfoStates().find(tab);
    if (known != InfoStates().end()) {
      // An info window of a closed tab would go on showing its folder.
      for (UIWindowBase* info : known->second.windows)
        if (info && (known->second.is_live ? known->second.is_live(info) : IsLiveWindow(info)))
          info->PostWhat(PLooper::kQuitRequest);
      InfoStates().erase(known);
    }
    auto found = Commands().find(window);
    if (found != Commands().end()) commands = found->second.get();
  }
  if (commands) commands->Unbind(tab);
}

namespace {

bool InfoWindowLive(InfoWindowState& state) {
  return state.window && (state.is_live ? state.is_live(state.window) : IsLiveWindow(state.window));
}

// An info window showing one item is a view of its folder's model while it
// shows it: the item's name follows a rename, made here or by another
// program, and an item deleted shows as gone. Told on the info window's
// looper, under its lock; nothing once the view left the window.
void FollowShownItem(UIWindowBase* info, UIView* view) {
  auto* properties = dynamic_cast<UIPropertiesView*>(view);
  if (!info || !properties) return;
  const PString folder = properties->ItemFolder();
  std::shared_ptr<FolderModel> model = folder.Length() > 0 ? FolderModel::Of(folder) : nullptr;
  if (!model) return;
  UIView::AliveToken alive = properties->Liveness();
  auto told = [info, alive, properties](const FolderChange& change) {
    UIWindowAutoLock lock(info, true);
    if (!lock || alive.expired()) return;
    const bool shown = change.name == properties->ItemName().Text();
    using Kind = FolderChange::Kind;
    switch (change.kind) {
      case Kind::kRenamed:
        if (shown) properties->ItemRenamed(PString(change.new_name.c_str()));
        return;
      case Kind::kRemoved:
        if (shown) properties->ItemGone();
        return;
      case Kind::kAttributesChanged:
        if (shown) properties->ItemChanged();
        return;
      case Kind::kRelisted:
        // Read again after an item went: whether it is this one.
        properties->ItemChanged();
        return;
      default:
        return;
    }
  };
  properties->Follow(
      std::make_shared<FolderModel::Attachment>(FolderModel::Attach(model, info, std::move(told))));
}

// Get info and its refresh run on the main thread: the native window is
// made there, and the browser's looper, which holds its window's lock while
// it handles a click or a key, must not wait for the main thread (which may
// be waiting for that lock to draw). There the browser is locked and the
// tab's selection read as it is then; the state is only used there.
void OpenInfoOnMainThread(BrowserWindow* window, TabInfo* tab, bool refresh_only) {
  UIWindowBase* ui = window->Window();
  if (!ui) return;
  std::weak_ptr<BrowserWindow*> alive = window->Alive();
  ui->RunOnMainThread(
      [window, alive, tab, refresh_only] {
        auto held = alive.lock();
        if (!held || !*held) return;
        UIWindowBase* browser = window->Window();
        if (!browser) return;
        UIWindowAutoLock lock(browser, false);
        if (!lock || window->Tabs().tabs.IndexOf(tab) < 0 || !window->RowsOf(tab)) return;
        const AppSettings* settings = window->Settings();
        const bool auto_update = settings && settings->auto_update_get_info;
        const bool on_top = settings && settings->always_on_top_get_info;
        InfoWindowState& state = InfoStateOf(window, tab);
        if (refresh_only && (!auto_update || !InfoWindowLive(state))) return;
        TOwnedList<FileRef> selection;
        CollectSelection(window, tab, &selection);
        const bool folder = selection.IsEmpty();
        if (folder)
          selection.AddItem(
              new FileRef{tab->path, tab->FindEntry(tab->path.AfterLast('/').Text())});
        if (!refresh_only && !InfoWindowLive(state)) {
          // A new window opens at the mouse, as the window's own Get info did.
          PPoint mouse;
          browser->GetMouse(&mouse, nullptr);
          state.position = browser->ConvertToScreen(mouse);
        }
        if (OpenInfo(browser, InfoInput(window, tab, selection, folder), state, auto_update,
                     on_top))
          FollowShownItem(state.window, state.view);
      },
      false);
}

}  // namespace

void RefreshInfoWindow(BrowserWindow* window, TabInfo* tab) {
  const AppSettings* settings = window ? window->Settings() : nullptr;
  if (!settings || !settings->auto_update_get_info || !tab) return;
  // Whether the window is open is asked on the main thread: the list of
  // native windows is locked there while it waits for this window's lock.
  OpenInfoOnMainThread(window, tab, true);
}

void InstallFileListViews() {
  InfoWindowHooks hooks;
  // Get info opens through the tab's info window state: a new window, or
  // with auto_update_get_info the open one shows the new content. Nothing
  // is handed back for the browser to show.
  hooks.make_content = [](BrowserWindow* window, TabInfo* tab, TOwnedList<FileRef>*, bool folder,
                          bool, PString*) -> UIView* {
    // The view's commands (cache, favourite) act on this tab; bound here,
    // on the looper, where the menu binds them too.
    BrowserFileListCommands::Of(window)->Bind(tab, folder);
    OpenInfoOnMainThread(window, tab, false);
    return nullptr;
  };
  hooks.show_window = [](BrowserWindow* window, PPoint at, const PString& title, UIView* content,
                         bool on_top, std::function<void()> closed) {
    UIWindowBase* info = ShowInfoWindow(window->Window(), at, title.Text(), content, on_top, true);
    if (!info) {
      if (closed) closed();
      return;
    }
    // The hook runs on the info window's thread: the browser's looper is
    // told.
    std::weak_ptr<BrowserWindow*> alive = window->Alive();
    UIWindowBase* browser = window->Window();
    info->SetQuitHook([alive, browser, closed = std::move(closed)](UIWindowBase*) {
      auto held = alive.lock();
      if (held && *held && closed && browser) browser->RunLambda(closed);
    });
  };
  SetInfoWindowHooks(std::move(hooks));

  SetSvgIconPanelMaker([](FileRecord* record, uint32_t flags,
                          std::function<void()> changed) -> UIView* {
    // The panel edits the record's own custom icon; without one yet the
    // page offers the check box alone.
    if (!record || !record->custom_icon) return nullptr;
    auto path = std::make_shared<PString>(record->GetPath());
    SvgIconPanel* panel =
        MakeSvgIconPanel(record->custom_icon, path->Text(), flags, gApp ? gApp->Store() : nullptr);
    if (!panel) return nullptr;
    panel->changed = [path, changed = std::move(changed)](SvgIconPanel*) {
      if (changed) changed();
    };
    return panel;
  });
}
