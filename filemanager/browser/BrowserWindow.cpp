#include "filemanager/browser/BrowserWindow.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserFileListCommands.h"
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

namespace {

// From this many entries on, a new item is read alone rather than the
// whole folder again.
constexpr int32_t kLargeListing = 5000;

struct LocationName {
  intptr_t code;
  const char* name;
  const char* title;
};

constexpr LocationName kLocations[] = {
    {kLocationSettings, "#settings", "Settings"},
    {kLocationDrives, "#drives", "Mounted Drives"},
    {kLocationFavourite, "#favourite", "Favourites"},
    {kLocationTrash, "#trash", "Recycle Bin"},
    {kLocationLastClosed, "#lastclosed", "Last Closed Tabs"},
    {kLocationSystem, "#system", "Special Folders"},
    {kLocationSearch, "#search", "File search"},
};

BrowserWindow::RowsTrace& RowsTraceFunction() {
  static BrowserWindow::RowsTrace trace;
  return trace;
}
BrowserWindow::CellsTrace& CellsTraceFunction() {
  static BrowserWindow::CellsTrace trace;
  return trace;
}
constexpr float kMaxLength = 6000;

bool IsNetworkPath(const PString& path) {
  const char* t = path.Text();
  return (t[0] == '/' && t[1] == '/') || (t[0] == '\\' && t[1] == '\\');
}

bool IsRoot(const PString& path) {
  return path.Length() == 0 || path.IsRootPath() || strcmp(path.Text(), "/") == 0;
}

// The tab's listing: a special list or an ordinary folder.
bool IsListLocation(intptr_t code) {
  return code == kLocationDrives || code == kLocationFavourite || code == kLocationTrash ||
         code == kLocationLastClosed || code == kLocationSystem;
}

status_t CheckFolder(const PString& path) {
  return IsNetworkPath(path) ? CanListFolder(path.Text()) : CheckFolderAccess(path.Text());
}

float LineHeight() {
  return std::floor(PFontManager::LineHeight());
}

UIButton* IconButton(const char* label, uint32_t icon, const char* help, float scale, uint32_t role,
                     bool color_icons, bool push) {
  const float side = LineHeight();
  UIButton* button = UIButton::UIButtonWithFunction(label, [](UIButton*) {});
  button->SetIcon(icon, icon, push, help, side, scale, color_icons ? role : 0, 0);
  button->SetRoundedStyle(kRoleSvgButtonHover, int32_t(0.5f * side));
  return button;
}

}  // namespace

void BrowserWindow::SetRowsTrace(RowsTrace trace) {
  RowsTraceFunction() = std::move(trace);
}

void BrowserWindow::SetCellsTrace(CellsTrace trace) {
  CellsTraceFunction() = std::move(trace);
}

intptr_t SpecialLocationIndex(const char* path) {
  if (!path) return kLocationNone;
  for (const LocationName& l : kLocations)
    if (strcmp(path, l.name) == 0) return l.code;
  return kLocationNone;
}

bool IsSpecialLocation(const void* key) {
  const auto code = reinterpret_cast<intptr_t>(key);
  return code >= kLocationSettings && code <= kLocationSearch;
}

const char* SpecialLocationTitle(const void* key) {
  const auto code = reinterpret_cast<intptr_t>(key);
  for (const LocationName& l : kLocations)
    if (l.code == code) return l.title;
  return "";
}

PString SpecialLocationTitleForPath(const char* path) {
  const intptr_t code = SpecialLocationIndex(path);
  if (code == kLocationNone) return PString(path ? path : "");
  return PString(SpecialLocationTitle(reinterpret_cast<void*>(code)));
}

bool PathIsAtOrBelow(const PString& changed, const PString& folder) {
  const int32_t n = folder.Length();
  if (n == 0 || changed.Length() < n) return false;
  if (strncmp(changed.Text(), folder.Text(), size_t(n)) != 0) return false;
  const char next = changed.Text()[n];
  const char last = folder.Text()[n - 1];
  return next == 0 || next == '/' || next == '\\' || last == '/' || last == '\\';
}

// What the window keeps for each tab beside its TabInfo.
struct BrowserWindow::TabState {
  std::unique_ptr<FolderPanel> listing;
  FileRowList* rows = nullptr;
  UIButton* back = nullptr;
  UIButton* parent = nullptr;
  UILabel* status = nullptr;
  std::vector<UIButton*> components;
  ChangeWatcher* watch = nullptr;
  bool watch_incomplete = false;  // only the folder's names are watched yet
  bool refresh_posted = false;
  bool listed = false;                // the listing read the tab's folder
  std::vector<std::string> appeared;  // new items waiting for one merge
};

BrowserWindow::BrowserWindow(const BrowserEnvironment& environment)
    : environment_(environment),
      watchers_(std::make_unique<ChangeWatchers>()),
      self_(std::make_shared<BrowserWindow*>(this)) {
  // F2, a new folder and the menu's Rename edit the name in place in the
  // row's name cell; the places bar's "Enter path..." is Ctrl+P's.
  start_rename = [this](TabInfo* tab, FileEntry* entry) {
    FileRowList* rows = RowsOf(tab);
    if (!rows) return;
    const int32_t row = rows->RowOf(entry);
    rows->Reveal(row, 1);
    if (UIEditorPanel* view = rows->RowViewAt(row)) view->FindNameEditor();
  };
  enter_path = [this] { EnterPath(this); };
}

void BrowserWindow::StartDriveWatch() {
  if (!environment_.watch_drives || drive_watch_) return;
  std::weak_ptr<BrowserWindow*> weak = self_;
  drive_watch_ = watchers_->Watch(
      nullptr, false,
      [this, weak](int32_t event, const PString& first, const PString&) {
        if (weak.lock()) HandleDriveEvent(event, first);
      },
      kDriveChangeMask);
}

BrowserWindow::~BrowserWindow() {
  tree_panel_.reset();
  CloseTabs();
  // No callback runs once its watcher is gone; posted work finds no window.
  watchers_.reset();
  *self_ = nullptr;
  self_.reset();
  tab_states_.clear();
}

BrowserWindow::TabState* BrowserWindow::StateOf(TabInfo* tab) const {
  return tab ? static_cast<TabState*>(tab->extra) : nullptr;
}

FileRowList* BrowserWindow::RowsOf(TabInfo* tab) const {
  TabState* s = StateOf(tab);
  return s ? s->rows : nullptr;
}
FolderPanel* BrowserWindow::PanelOf(TabInfo* tab) const {
  TabState* s = StateOf(tab);
  return s ? s->listing.get() : nullptr;
}
UIButton* BrowserWindow::BackButtonOf(TabInfo* tab) const {
  TabState* s = StateOf(tab);
  return s ? s->back : nullptr;
}
UIButton* BrowserWindow::ParentButtonOf(TabInfo* tab) const {
  TabState* s = StateOf(tab);
  return s ? s->parent : nullptr;
}
UILabel* BrowserWindow::StatusLabelOf(TabInfo* tab) const {
  TabState* s = StateOf(tab);
  return s ? s->status : nullptr;
}
std::vector<UIButton*> BrowserWindow::PathButtonsOf(TabInfo* tab) const {
  const TabState* s = StateOf(tab);
  return s ? s->components : std::vector<UIButton*>();
}

status_t BrowserWindow::SiblingEntries(const PString& path, std::vector<SiblingEntry>* out) const {
  out->clear();
  if (IsRoot(path) && !IsNetworkPath(path)) {
    FileEntryArray drives;
    ReadDrives(&drives);
    for (int32_t i = 0; i < drives.CountItems(); i++)
      out->push_back({PString(drives[i].name), PString(drives[i].PathAfterName())});
    FileEntryArray places;
    if (environment_.network_lister)
      environment_.network_lister(&places, nullptr);
    else
      EnumerateNetwork(&places);
    if (places.CountItems() > 0) out->push_back({PString("-"), PString()});
    for (int32_t i = 0; i < places.CountItems(); i++) {
      const PString place(places[i].PathAfterName());
      out->push_back({place, place});
    }
    return kOk;
  }
  const PString parent = path.ParentPath();
  TList<PString> names;
  TArray<int32_t> flags;
  const status_t status = ListFolderNt(parent.Text(), &names, &flags);
  if (status != kOk) {
    for (int32_t i = 0; i < names.CountItems(); i++) delete names.ItemAt(i);
    return status;
  }
  static const struct {
    int32_t flag;
    const char* text;
  } kQualifiers[] = {{kEntryHidden, "hidden"}, {kEntrySystem, "system"}, {kEntryLink, "link"}};
  for (int32_t i = 0; i < names.CountItems(); i++) {
    PString* name = names.ItemAt(i);
    const int32_t entry_flags = i < flags.CountItems() ? flags[i] : 0;
    if (*name != "." && *name != "..") {
      PString label = *name;
      PString marks;
      for (const auto& q : kQualifiers)
        if (entry_flags & q.flag) marks = marks.Length() ? marks + ", " + q.text : PString(q.text);
      if (marks.Length()) label = label + " (" + marks + ")";
      const PString target = IsRoot(parent) ? parent + *name : parent + "/" + *name;
      out->push_back({label, target});
    }
    delete name;
  }
  std::sort(out->begin(), out->end(), [](const SiblingEntry& a, const SiblingEntry& b) {
    return strcasecmp(a.label.Text(), b.label.Text()) < 0;
  });
  return kOk;
}

void BrowserWindow::ShowSiblingMenu(TabInfo* tab, const PString& path, UIButton* button) {
  std::vector<SiblingEntry> entries;
  if (SiblingEntries(path, &entries) != kOk) {
    ShowError("Error getting folder list!");
    return;
  }
  if (entries.empty() || !window_) return;
  UIMenu menu;
  PString chosen;
  for (const SiblingEntry& entry : entries) {
    if (entry.target.Length() == 0) {
      menu.AddSeparator();
      continue;
    }
    const PString target = entry.target;
    menu.AddItem(UIMenuItem::UIMenuItemCallbackString(
        entry.label, [&chosen, target](UIMenuItem*) { chosen = target; }));
  }
  const PPoint at = button ? button->Frame().LeftTop() : PPoint();
  menu.Go(at, window_);
  // The tab may have gone while the menu was up.
  if (chosen.Length() && HasTab(tab)) NavigateTab(tab, chosen, true);
}

std::vector<std::string> BrowserWindow::PathComponentsOf(TabInfo* tab) const {
  std::vector<std::string> labels;
  if (TabState* s = StateOf(tab))
    for (UIButton* b : s->components) labels.emplace_back(b->HelpText() ? b->Label() : "");
  return labels;
}

int32_t BrowserWindow::MaxTabWidth() const {
  const int32_t width = environment_.settings ? environment_.settings->max_tab_width : 0;
  return width != 0 ? width : 320;
}

void* BrowserWindow::KeyOf(TabInfo* tab) {
  if (!tab) return nullptr;
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  return code != kLocationNone ? reinterpret_cast<void*>(code) : tab;
}

TabInfo* BrowserWindow::TabOfKey(const void* key) const {
  if (!key) return nullptr;
  for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++) {
    TabInfo* tab = tab_set.tabs.ItemAt(i);
    if (KeyOf(tab) == key) return tab;
  }
  return nullptr;
}

void* BrowserWindow::CurrentTabKey() const {
  return tab_bar ? tab_bar->TabAt(tab_bar->CurrentIndex()) : nullptr;
}

TabInfo* BrowserWindow::CurrentTab() const {
  if (!tab_bar) return nullptr;
  return tab_set.tabs.ItemAt(tab_bar->CurrentIndex());
}

bool BrowserWindow::HasTab(const void* key) const {
  return tab_bar && tab_bar->IndexOf(key) >= 0;
}

void BrowserWindow::ShowError(const char* text) {
  last_message = text;
  if (window_) UIWindowBase::ShowErrorText(window_, text);
}

// ---------------------------------------------------------------------------
// Layout

UIView* BrowserWindow::BuildLayout() {
  const float line = LineHeight();
  const bool color_icons = environment_.settings && environment_.settings->use_color_icons;
  root_view = new UIView(2, "browser", 1, 0);
  root_view->SetSpacing(0);

  auto* top_bar = new UIBackgroundPanel(kWindowBackground);
  top_bar->SetOrientation(1);
  top_bar->SetSizeLimits(64, kMaxLength, line, line, 0, 0);
  root_view->AddChild(top_bar);

  auto* buttons = new UIView(1, "topbuttons", 0, 0);
  buttons->SetSpacing(0);
  UIButton* sets = IconButton("M", FrameworkTag("menu"), "Tab sets and other options", 0.5f,
                              kRoleTabSetsButton, color_icons, false);
  WireTabSetsButton(this, sets);
  tree_button =
      IconButton("F", FrameworkTag("stru"), "Folder tree\n\n[b]Ctrl-F[/b] to toggle folder tree",
                 0.6f, kRoleFolderTreeButton, color_icons, false);
  // As Ctrl-F: the width the splitter left is remembered and stored with
  // the open state.
  tree_button->click_function = [this](UIButton*) { ShowFolderTree(!tree_shown, true); };
  UIButton* favourites = IconButton("F", FrameworkTag("hear"), "Favourite folders", 0.8f,
                                    kRoleFavouritesButton, color_icons, false);
  WireFavouritesButton(this, favourites);
  buttons->AddChildren({sets, tree_button, favourites});
  top_bar->AddChild(buttons);

  tab_bar = new UITabBar(color_icons ? 0x1F7 : 0xF7);
  tab_bar->select_handler = [this](UITabBar*, int32_t index) { TabSelected(index); };
  tab_bar->new_tab_handler = [this](UITabBar*, UIButton* button, int32_t mouse, int32_t) {
    if (mouse == 2 && environment_.settings) {
      OpenFolder(environment_.settings->default_new_tab_folder, true);
    } else if (window_ && button) {
      window_->ShowPopover(button->Frame(), 1, BuildPlacesMenu(), false, 0, 0, nullptr, nullptr,
                           nullptr, true, false, false);
    } else {
      OpenFolder(PString("#drives"), true);
    }
  };
  tab_bar->close_handler = [this](UITabBar* bar, int32_t index) {
    UIWindowAutoLock lock(window_, true);
    void* key = bar->TabAt(index);
    if (!IsSpecialLocation(key) && environment_.last_closed) {
      auto* tab = static_cast<TabInfo*>(key);
      environment_.last_closed->Insert(tab->path, 0);
      const int32_t limit =
          environment_.settings && environment_.settings->number_of_last_closed_tabs > 0
              ? environment_.settings->number_of_last_closed_tabs
              : 30;
      environment_.last_closed->TrimTo(limit);
    }
    CloseTab(index, key, false);
  };
  tab_bar->parent_handler = [this](UITabBar* bar, int32_t index) {
    TabInfo* tab = tab_set.tabs.ItemAt(index);
    if (tab && !IsSpecialLocation(bar->TabAt(index)) && !IsRoot(tab->path))
      NavigateTab(tab, tab->path.ParentPath(), true);
  };
  tab_bar->parent_hover_handler = tab_bar->parent_handler;
  tab_bar->reorder_handler = [this](UITabBar* bar) {
    // The list follows the buttons: swap each misplaced tab into place.
    for (int32_t i = 0; i < bar->CountTabs() && i < tab_set.tabs.CountItems(); i++) {
      void* key = bar->TabAt(i);
      if (KeyOf(tab_set.tabs.ItemAt(i)) == key) continue;
      for (int32_t j = i + 1; j < tab_set.tabs.CountItems(); j++) {
        if (KeyOf(tab_set.tabs.ItemAt(j)) == key) {
          std::swap(tab_set.tabs.Items()[i], tab_set.tabs.Items()[j]);
          break;
        }
      }
    }
  };
  top_bar->AddChild(tab_bar);

  panel_stack = new UICardStack();
  panel_stack->SetSizeLimits(64, kMaxLength, 64, kMaxLength, 1, 0);
  tab_bar->SetPanelStack(panel_stack);

  tree_panel_ = std::make_unique<UIFileBrowser>(this, &tree_state);
  tree_view = tree_panel_->Panel();
  // The tree holds folders: a file is found through the folder holding it.
  reveal_in_tree = [this](const PString& path) {
    if (!tree_panel_) return;
    const PString folder = platform::IsFolder(path.Text()) ? path : path.ParentPath();
    tree_panel_->RevealPath(folder, true, false);
  };
  tree_view->SetFlags(tree_view->Flags() | kViewCollapsesWhenHidden);
  tree_view->SetSizeLimits(tree_width, tree_width, 16, kMaxLength, 0, 0);
  tree_view->SetPreferredSize(tree_width, 100);
  tree_splitter = new UISplitDivider(UISplitDivider::kVertical | UISplitDivider::kHighlight |
                                     UISplitDivider::kPinPreceding);
  tree_splitter->SetFlags(tree_splitter->Flags() | kViewCollapsesWhenHidden);
  tree_splitter->preceding_length_callback = [this](float width) {
    tree_width = width;
    tree_view->SetSizeLimits(width, width, 16, kMaxLength, 0, 0);
    tree_view->SetPreferredSize(width, 100);
  };
  auto* middle = new UIView(1, "browsermiddle", 1, 0);
  middle->SetSpacing(0);
  middle->AddChildren({tree_view, tree_splitter, panel_stack});
  root_view->AddChild(middle);

  const int32_t open_state = environment_.settings ? environment_.settings->browser_open_state : 1;
  tree_shown = open_state ? 1 : 0;
  tree_button->SetValue(tree_shown);
  if (!tree_shown) {
    tree_view->Hide();
    tree_splitter->Hide();
  }

  if (tab_set.tabs.CountItems() > 0) {
    PString errors;
    for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++)
      RestoreSavedTab(&errors, tab_set.tabs.ItemAt(i));
    for (int32_t i = 0; i < tab_set.tabs.CountItems();) {
      if (tab_set.tabs.ItemAt(i)->path.Length() == 0) {
        tab_set.tabs.RemoveItemAt(i);
        if (i < current_tab) current_tab--;
      } else {
        i++;
      }
    }
    if (errors.Length() > 0) ShowError(errors.Text());
    tab_bar->SelectTab(current_tab);
  }
  root_view->SetUserData(this);
  return root_view;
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
  const bool has_parent = !special && tab->path.Text()[0] != '#';
  const PString title = special ? PString(SpecialLocationTitle(key)) : tab->path;
  tab_bar->AddTab(title, tab->panel, key, select, has_parent, MaxTabWidth(), tab_bar->FreeNumber(),
                  special || ShowFullPaths());
  if (!special) tab_bar->SetTabState(key, has_parent && !IsRoot(tab->path));
}

void BrowserWindow::RestoreSavedTab(PString* errors, TabInfo* tab) {
  const intptr_t code = SpecialLocationIndex(tab->path.Text());
  tab->watch = nullptr;
  if (code == kLocationSettings) {
    UIView* panel = MakeSettingsPanel();
    tab->panel = panel;
    panel_stack->AddChild(panel);
    AddTabButton(tab, false);
    return;
  }
  if (IsListLocation(code)) {
    panel_stack->AddChild(BuildFilePanel(tab, nullptr));
    AddTabButton(tab, false);
    if (code == kLocationTrash) StartWatch(tab);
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
  panel_stack->AddChild(BuildFilePanel(tab, nullptr));
  AddTabButton(tab, false);
  StartWatch(tab);
}

void BrowserWindow::TabSelected(int32_t index) {
  const TabBarItem* item = tab_bar->ItemAt(index);
  if (!item) return;
  if (window_) {
    window_->SetLayerMask(item->number);
    window_->SetLayerKey(item->layer_key);
  }
  void* key = item->key;
  if (IsSpecialLocation(key)) return;
  auto* tab = static_cast<TabInfo*>(key);
  if (CheckFolder(tab->path) != kOk) {
    CloseTab(index, key, true);
    last_message = "Tab closed because the folder is not available anymore";
    if (window_)
      UIWindowBase::ShowInfo(window_,
                             PString("Tab closed because the folder is not available anymore"));
  }
}

void BrowserWindow::CloseTabs() {
  // The reader goes first: it must not deliver into tabs being taken down.
  if (share_reader_) {
    share_reader_->Stop();
    share_reader_.reset();
  }
  if (root_view && window_) {
    UIWindowAutoLock lock(window_, false);
    window_->RemoveAllLayers();
  }
  for (int32_t i = 0; i < tab_set.tabs.CountItems(); i++) StopTab(tab_set.tabs.ItemAt(i));
}

void BrowserWindow::ReleaseStore() {
  CloseTabs();
  environment_ = BrowserEnvironment();
}

void BrowserWindow::StopTab(TabInfo* tab) {
  TabState* state = StateOf(tab);
  if (!state) return;
  // The rows point into the listing that goes now, and their handlers into
  // this window, which may go before the views (drawing goes on meanwhile).
  if (state->rows) {
    state->rows->SetRows({});
    state->rows->drawn_handler = nullptr;
    state->rows->after_drawn = nullptr;
    state->rows->cells_handler = nullptr;
    state->rows->invoke_handler = nullptr;
    state->rows->selection_handler = nullptr;
    state->rows->context_handler = nullptr;
  }
  ForgetTab(this, tab);
  if (state->watch && watchers_) watchers_->Unwatch(state->watch);
  state->watch = nullptr;
  state->watch_incomplete = false;
  tab->watch = nullptr;
  if (state->listing) {
    if (Folder* folder = state->listing->CurrentFolder()) folder->settings.CopyFrom(tab->settings);
    state->listing->Stop();
    state->listing.reset();
  }
  tab->listing = nullptr;
  tab->shown.MakeEmpty();
  tab->folders.MakeEmpty();
  tab->extra = nullptr;
  for (auto it = tab_states_.begin(); it != tab_states_.end(); ++it) {
    if (it->get() == state) {
      tab_states_.erase(it);
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// File panel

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
  state->components.clear();
  state->back = state->parent = nullptr;
  state->status = nullptr;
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
    // The folder is watched before it is read: nothing made, removed or
    // renamed while it is read goes unseen.
    if (code == kLocationNone && !state->watch) StartNamesWatch(tab);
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

UIView* BrowserWindow::BuildNavigationBar(TabInfo* tab) {
  auto* bar = new UIView(1, "navigation", 0, 0);
  bar->SetFlags(bar->Flags() | kViewCollapsesWhenHidden);
  bar->SetSpacing(0);
  tab->navigation_bar = bar;
  BuildNavigationButtons(tab);
  return bar;
}

void BrowserWindow::BuildNavigationButtons(TabInfo* tab) {
  UIView* bar = tab->navigation_bar;
  TabState* state = StateOf(tab);
  if (!bar || !state) return;
  UIWindowAutoLock lock(bar->Window(), true);
  const bool color_icons = environment_.settings && environment_.settings->use_color_icons;
  bar->RemoveAllChildren(false, true);
  state->components.clear();
  state->back = IconButton("<", FrameworkTag("<lft"), "Back to previous folder", 1.0f,
                           kRoleBackButton, color_icons, true);
  state->back->click_function = [this, tab](UIButton*) { GoBack(tab); };
  state->back->SetEnabled(tab->history.CountItems() > 0);
  state->parent = IconButton("^", FrameworkTag("^up!"), "Open parent folder (Ctrl-Up)", 1.0f,
                             kRoleParentFolderButton, color_icons, true);
  state->parent->click_function = [this, tab](UIButton*) {
    if (!IsRoot(tab->path)) NavigateTab(tab, tab->path.ParentPath(), true);
  };
  bool parent_ok = !IsRoot(tab->path);
  if (parent_ok && IsNetworkPath(tab->path))
    parent_ok = CanListFolder(tab->path.ParentPath().Text()) == kOk;
  state->parent->SetEnabled(parent_ok);
  bar->AddChildren({state->back, state->parent});

  // Components after "/" (the root itself is the first one).
  std::vector<PString> parts;
  std::vector<PString> paths;
  const char* text = tab->path.Text();
  PString so_far;
  if (text[0] == '/' && text[1] != '/') {
    parts.emplace_back("/");
    paths.emplace_back("/");
    so_far = "";
  }
  const bool network = IsNetworkPath(tab->path);
  std::string piece;
  for (const char* p = text;; p++) {
    if (*p == '/' || *p == '\\' || *p == 0) {
      if (!piece.empty()) {
        PString label(piece.c_str());
        if (network && parts.empty()) {
          label = PString("//") + label;
          so_far = label;
        } else {
          so_far = so_far + "/" + piece.c_str();
        }
        parts.push_back(PString(piece.c_str()));
        if (network && parts.size() == 1) parts.back() = label;
        paths.push_back(so_far);
      }
      piece.clear();
      if (*p == 0) break;
    } else {
      piece += *p;
    }
  }
  for (size_t i = 0; i < parts.size(); i++) {
    UIButton* button =
        UIButton::UIButtonWithFunction(EscapeRichText(parts[i].Text()).Text(), [](UIButton*) {});
    button->SetRoundedStyle(kRoleSvgButtonHover, 0);
    button->SetPadding(-1, 0);
    button->SetHelpString(PString("[b]") + EscapeRichText(parts[i].Text()) +
                          "[/b]\n\n[b]Click[/b] to open folder.\n[b]Right-click[/b] for menu.");
    const PString target = paths[i];
    button->click_function = [this, tab, target](UIButton* b) {
      if (b->LastButtons() == 1)
        NavigateTab(tab, target, true);
      else
        ShowSiblingMenu(tab, target, b);
    };
    button->ComputePreferredSize();
    float w = 0, h = 0;
    button->GetPreferredSize(&w, &h);
    // A button's width follows its text; a path's components give way
    // instead, or a deep folder would widen the window past the screen.
    button->ClearSizeRules();
    button->FixHeightToPreferred();
    button->SetFlags(button->Flags() & ~kViewMinWidthFollowsContent);
    button->SetSizeLimits(1, w, h, h, 0, 0);
    bar->AddChild(button);
    state->components.push_back(button);
    if (i + 1 < parts.size()) {
      auto* arrow = new UIButton(">", nullptr, nullptr);
      arrow->SetStaticIcon(FrameworkTag("arr>"), LineHeight() * 0.6f, 1.0f, kLabelColor);
      bar->AddChild(arrow);
    }
  }
  auto* spacer = new UIView(0, 1, kMaxLength, 1, 1, 1, 0);
  bar->AddChild(spacer);
  state->status = UILabel::UILabelPlain("", true);
  state->status->SetSizeLimits(32, kMaxLength, -1, -1, 0, 0.5f);
  bar->AddChild(state->status);
  UpdateStatusCounts(tab);
  UIButton* refresh = IconButton("X", FrameworkTag("refr"), "Refresh file list", 0.6f,
                                 kRoleRefreshButton, color_icons, true);
  refresh->click_function = [this, tab](UIButton*) { RefreshTab(tab, true, true); };
  UIButton* hide = IconButton("X", FrameworkTag("clos"),
                              "Hide path selector\nShow it again in the 'columns presets' menu.",
                              1.0f, kRoleHidePathSelectorButton, color_icons, true);
  hide->click_function = [tab](UIButton*) { ShowPathSelector(tab, false); };
  bar->AddChildren({refresh, hide});
  bar->InvalidateLayout();
}

PString BrowserWindow::StatusText(int32_t files, int32_t folders, uint64_t total,
                                  const FileHeader* size_header) {
  PString text;
  if (files > 0 && folders > 0)
    text = FormatString("%d ['file']+ %d ['fold']= ", files, folders);
  else if (files > 0)
    text = FormatString("%d ['file']= ", files);
  else if (folders > 0)
    text = FormatString("%d ['fold']= ", folders);
  else
    return PString();
  // The Size column's display settings, else the global ones.
  if (size_header)
    text.Append(FormatFileSize(total, size_header->size_format, size_header->use_commas,
                               size_header->bytes_suffix));
  else
    text.Append(FormatFileSize(total, 0, kUseGlobalSetting, kUseGlobalSetting));
  return text;
}

void BrowserWindow::UpdateStatusCounts(TabInfo* tab) {
  TabState* state = StateOf(tab);
  if (!state || !state->status) return;
  // Sums of sizes not read yet would be wrong: none is shown meanwhile.
  if (state->listing && state->listing->StatusPending()) {
    state->status->SetString(PString(), true);
    return;
  }
  int32_t files = 0, folders = 0;
  uint64_t total = 0;
  auto count = [&](const FileEntry* entry) {
    uint64_t size = entry->size;
    if (entry->flags & (kEntryFolder | kEntryDrive)) {
      folders++;
      if (size == kSizeNotCounted || size == kSizeNotApplicable) return;
      size &= ~kSizeCachedBit;
    } else {
      files++;
    }
    total += size;
  };
  int32_t selected = 0;
  for (int32_t i = 0; i < tab->shown.CountItems(); i++) {
    const FileEntry* entry = tab->shown.ItemAt(i);
    if (entry->flags & FileRowList::kRowSelected) {
      selected++;
      count(entry);
    }
  }
  if (selected == 0)
    for (int32_t i = 0; i < tab->shown.CountItems(); i++) count(tab->shown.ItemAt(i));
  state->status->SetColor(selected ? kSelectionActiveColor : kLabelColor);
  state->status->SetString(
      StatusText(files, folders, total, tab->settings.headers.FindSizeHeader()), true);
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

// ---------------------------------------------------------------------------
// Opening and navigation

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

void BrowserWindow::OpenFolder(PString path, bool select) {
  const intptr_t code = SpecialLocationIndex(path.Text());
  if (code == kLocationSettings) {
    if (tab_bar && HasSettingsTab()) {
      tab_bar->SelectTab(tab_bar->IndexOf(reinterpret_cast<void*>(kLocationSettings)));
      return;
    }
    auto* tab = new TabInfo(path.Text());
    tab_set.tabs.AddItem(tab);
    if (!tab_bar) return;
    UIView* panel = MakeSettingsPanel();
    tab->panel = panel;
    panel_stack->AddChild(panel);
    AddTabButton(tab, select);
    return;
  }
  if (IsListLocation(code)) {
    auto* tab = new TabInfo(path.Text());
    tab_set.tabs.AddItem(tab);
    if (!tab_bar) return;
    panel_stack->AddChild(BuildFilePanel(tab, nullptr));
    AddTabButton(tab, select);
    if (code == kLocationTrash) StartWatch(tab);
    return;
  }
  if (path.Length() > 1 && (path.EndsWithText("\\") || path.EndsWithText("/")))
    path.SetToLength(PString(path).Text(), path.Length() - 1);
  if (path.Text()[0] == '#' || CheckFolder(path) != kOk) {
    ShowError(IsNetworkPath(path) ? "The network folder is not available!"
                                  : "The folder is not available!");
    return;
  }
  auto* tab = new TabInfo(path.Text());
  tab_set.tabs.AddItem(tab);
  if (!tab_bar) return;
  panel_stack->AddChild(BuildFilePanel(tab, nullptr));
  AddTabButton(tab, select);
  StartWatch(tab);
}

void BrowserWindow::NavigateTab(TabInfo* tab, PString path, bool push_history) {
  TabState* state = StateOf(tab);
  if (!tab || !state || KeyOf(tab) != tab || path == tab->path) return;
  if (path.Length() > 1 && (path.EndsWithText("\\") || path.EndsWithText("/")))
    path.SetToLength(PString(path).Text(), path.Length() - 1);
  const status_t check = path.Text()[0] == '#' ? kError : CheckFolder(path);
  if (check != kOk) {
    ShowError(check == kAccessDenied ? "Access denied." : "Error opening folder");
    return;
  }
  if (state->watch) watchers_->Unwatch(state->watch);
  state->watch = nullptr;
  state->watch_incomplete = false;
  tab->watch = nullptr;
  {
    UIWindowAutoLock lock(window_, true);
    if (window_) window_->EndNativeTextEdit(false);
    // A row's pop-up help would stay over the next folder's rows.
    if (window_) window_->CloseHelp(false);
    if (push_history) tab->history.AddItem(new PString(tab->path));
    if (Folder* folder = tab->folders.ItemAt(0)) folder->settings.CopyFrom(tab->settings);
    tab->path = path;
    tab->selection[0] = tab->selection[1] = tab->selection[2] = -1;
    if (tab_bar) {
      tab_bar->SetTabState(tab, !IsRoot(path));
      tab_bar->SetTabTitle(tab, path);
    }
    // The listing keeps the old folder until the new one is open.
    BuildFilePanel(tab, tab->panel);
  }
  StartWatch(tab);
}

void BrowserWindow::GoBack(TabInfo* tab) {
  if (!tab || !StateOf(tab) || tab->history.CountItems() == 0) return;
  const int32_t last = tab->history.CountItems() - 1;
  PString path(*tab->history.ItemAt(last));
  tab->history.RemoveItemAt(last);
  NavigateTab(tab, path, false);
  // A refused folder leaves the tab where it was; the entry stays used.
}

bool BrowserWindow::LeaveMissingFolder(TabInfo* tab) {
  if (!tab || KeyOf(tab) != tab || !StateOf(tab)) return false;
  // A server slow to answer is no folder gone.
  if (SpecialLocationIndex(tab->path.Text()) != kLocationNone || IsNetworkPath(tab->path) ||
      IsRoot(tab->path))
    return false;
  const status_t check = CheckFolder(tab->path);
  if (check == kOk) return false;
  PString parent = tab->path;
  do {
    parent = parent.ParentPath();
  } while (!IsRoot(parent) && CheckFolder(parent) != kOk);
  if (parent.Length() == 0 || CheckFolder(parent) != kOk) return false;
  const PString gone = tab->path;
  NavigateTab(tab, parent, false);
  ShowError((check == kAccessDenied
                 ? "Access denied: " + gone
                 : "The folder " + gone + " is not there anymore: showing " + parent)
                .Text());
  return true;
}

void BrowserWindow::RefreshTab(TabInfo* tab, bool rescan, bool force) {
  TabState* state = StateOf(tab);
  if (!state) return;
  UIWindowAutoLock lock(window_, true);
  // The rows change under a pop-up help that named one of them.
  if (window_ && (rescan || force)) window_->CloseHelp(false);
  if ((rescan || force) && state->listing) {
    // The rows point into the entries the listing frees now.
    if (state->rows) state->rows->ClearRows();
    state->listing->Refresh(rescan);
  }
  RefreshFilePanel(tab);
  // A relisting knows the local drives only: the network places come again.
  if (rescan && SpecialLocationIndex(tab->path.Text()) == kLocationDrives) QueueNetworkPlaces(tab);
}

void BrowserWindow::CloseTab(int32_t index, void* key, bool remove_button) {
  if (index < 0 || !key) return;
  UIWindowAutoLock lock(window_, true);
  TabInfo* tab = tab_set.tabs.ItemAt(index);
  if (!tab || KeyOf(tab) != key) tab = TabOfKey(key);
  if (!tab) return;
  StopTab(tab);
  if (!remove_button && tab->panel && panel_stack && tab_bar->PanelAt(index) != tab->panel)
    panel_stack->DeleteView(tab->panel);
  tab_set.tabs.RemoveItemAt(tab_set.tabs.IndexOf(tab));  // deletes it
  if (remove_button && tab_bar) tab_bar->RemoveTab(index);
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
    const std::string sub = rest.substr(0, rest.find('/'));
    if (FileEntry* entry = state->listing ? state->listing->FindEntry(sub.c_str()) : nullptr) {
      state->listing->MarkSizeStale(entry);
      if (rows) rows->UpdateEntry(entry);
    }
  }
  if (event & kChangeUpdateFolder) {
    // A folder inside changed before its watch came: only the subfolder in
    // between counts again. The tab's own folder is read again.
    const std::string sub = rest.substr(0, rest.find('/'));
    FileEntry* entry =
        !sub.empty() && state->listing ? state->listing->FindEntry(sub.c_str()) : nullptr;
    if (!entry) {
      RefreshSoon(tab);
      return;
    }
    state->listing->MarkSizeStale(entry);
    if (rows) rows->UpdateEntry(entry);
  }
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
