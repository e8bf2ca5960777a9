#include "filemanager/browser/UIFileBrowser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/model/FileEntryArray.h"
#include "filemanager/operations/Drives.h"
#include "framework/app/PMessage.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "graphics/text/PFontManager.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/FileTransfer.h"
#include "platform/Mounts.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextListItem.h"
#include "ui/window/UIDragDrop.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// The outline's flags: single selection, the background deselects, rows
// drag out, files and rows are taken, secondary presses select, rows shown
// are reported, drops go into the folder row under the pointer (or the one
// above a placeholder), auto-scroll and smooth wheel.
constexpr uint32_t kTreeListFlags =
    kListSingleSelection | kListBackgroundDeselects | kListDragRows | kListAcceptsRows |
    kListAcceptsFiles | kListSecondarySelects | kListSecondaryDoubleClick | kListReportsShown |
    kListDropIntoByKind | kListAutoScroll | kListSmoothWheel;
// Folder rows carry kind 1, so that drops target them; placeholders 0.
constexpr int32_t kFolderRowKind = 1;
constexpr int64_t kDefaultHoverWait = 1000000;
constexpr float kMaxLength = 6000;

bool AtOrBelow(const PString& path, const PString& folder) {
  const int32_t n = folder.Length();
  if (n == 0 || path.Length() < n || strncmp(path.Text(), folder.Text(), size_t(n)) != 0)
    return false;
  const char next = path.Text()[n];
  return next == 0 || next == '/' || folder.Text()[n - 1] == '/';
}

bool Exists(const char* path, bool* folder) {
  platform::FileStat st;
  if (platform::StatAt(platform::kCurrentFolder, path, &st) != 0) return false;
  *folder = (st.mode & 0170000) == 0040000;
  return true;
}

PString WithoutTrailingSlash(const PString& path) {
  PString p = path;
  while (p.Length() > 1 && p.Text()[p.Length() - 1] == '/')
    p.SetToLength(path.Text(), p.Length() - 1);
  return p;
}

}  // namespace

// One drop's copying: asks once before the first existing item is replaced;
// the answer holds for the rest of the drop. Folders that exist are merged:
// their items are copied in one by one, and only items (never whole
// folders) are replaced. A replaced item is set aside first and brought
// back when its copy fails, so nothing is lost to a failed copy.
struct UIFileBrowser::DropCopy {
  std::function<int32_t(const char*, const char*)> ask;
  bool asked = false, overwrite = false, cancelled = false;

  // 0 or an errno value (the first failure; the others are still tried).
  int Copy(const PString& from, const PString& to) {
    bool from_folder = false, to_folder = false;
    if (!Exists(from.Text(), &from_folder)) return ENOENT;
    if (!Exists(to.Text(), &to_folder)) return platform::CopyTree(from.Text(), to.Text());
    if (!asked) {
      asked = true;
      const PString text = to +
                           " already exists!\nOverwrite this and other existing target files "
                           "and folders?";
      const int32_t answer = ask ? ask("Target exists!", text.Text()) : -1;
      if (answer == 2) {
        cancelled = true;
        return 0;
      }
      overwrite = answer == 0;
    }
    if (from_folder && to_folder) return CopyInto(from, to);
    if (!overwrite || cancelled) return 0;
    const PString aside = to + ".quorl-replaced";
    if (!platform::RenameNoReplace(to.Text(), aside.Text())) return errno ? errno : EEXIST;
    const int error = platform::CopyTree(from.Text(), to.Text());
    if (error == 0)
      platform::RemoveTree(aside.Text());
    else
      platform::RenameNoReplace(aside.Text(), to.Text());
    return error;
  }

  int CopyInto(const PString& from, const PString& to) {
    const int fd = platform::OpenFolder(from.Text());
    if (fd < 0) return -fd;
    std::vector<std::string> names;
    {
      platform::FolderReader reader(fd);
      const char* name;
      size_t length;
      uint8_t type;
      while (reader.Next(&name, &length, &type) > 0) names.emplace_back(name, length);
    }
    platform::CloseFd(fd);
    int first_error = 0;
    for (const std::string& name : names) {
      if (cancelled) break;
      const int error =
          Copy(FolderTreeNodes::ChildPath(from, name), FolderTreeNodes::ChildPath(to, name));
      if (error != 0 && first_error == 0) first_error = error;
    }
    return first_error;
  }
};

UIFileBrowser::UIFileBrowser(FolderTreeHost* host, PBuffer* state)
    : host_(host),
      nodes_(std::make_shared<FolderTreeNodes>()),
      reader_state_(std::make_shared<ReaderState>()),
      self_(std::make_shared<UIFileBrowser*>(this)) {
  row_font_ = PFontManager::MediumFont();  // retained for the tree
  // A view of every shown folder's model: told of the folders made,
  // removed and renamed there, whichever window or tab shows them.
  std::weak_ptr<UIFileBrowser*> weak = self_;
  folders_ =
      FolderModel::AttachTree(host_ ? host_->TreeWindow() : nullptr, [weak](const PString& path) {
        auto alive = weak.lock();
        if (alive && *alive) (*alive)->FolderChanged(path);
      });

  panel_ = new UIBackgroundPanel(kPanelColor);
  panel_->SetOrientation(2);
  panel_->SetSpacing(2);
  panel_->SetName("foldertree");

  const float line = PFontManager::LineHeight();
  collapse_all_button_ = UIButton::UIButtonWithFunction("collapse_all_button_", [this](UIButton*) {
    if (list_) list_->CollapseAll();
  });
  collapse_all_button_->SetIcon(FrameworkTag("lsv^"), FrameworkTag("lsv^"), true, "Collapse All",
                                line, 0.6f, 0, 0);
  collapse_all_button_->SetRoundedStyle(kButtonHoverColor, -1);

  nodes_->SetRoot(PString("/"));
  // Many mount points wrap onto more lines, "Collapse All" after them.
  drive_row_ = new UIWrapGroup(200, 0);
  drive_row_->SetName("driverow");
  drive_row_->SetSpacing(4);
  panel_->AddChild(drive_row_);
  BuildDriveButtons();
  drive_row_->AddChild(collapse_all_button_);

  list_ = new UIListView(kTreeListFlags);
  list_->SetName("foldertreelist");
  const AppSettings* settings = host_ ? host_->TreeSettings() : nullptr;
  const int64_t hover = settings && settings->drag_over_folder_wait > 0
                            ? settings->drag_over_folder_wait
                            : kDefaultHoverWait;
  list_->SetHoverExpandDelay(hover);
  list_->AddListener(this, kListEventSelected,
                     [this](PListenerList*, int32_t, int64_t, int32_t r) { HandleSelected(r); });
  list_->AddListener(this, kListEventInvoked,
                     [this](PListenerList*, int32_t, int64_t, int32_t r) { HandleInvoked(r); });
  list_->AddListener(this, kListEventSecondary,
                     [this](PListenerList*, int32_t, int64_t, int32_t r) {
                       if (r >= 0 && NodeIdOf(list_->ItemAt(r)) != 0) ShowMenuBubble();
                     });
  list_->AddListener(this, kListEventExpanded,
                     [this](PListenerList*, int32_t, int64_t, int32_t r) { HandleExpand(r); });
  // "Collapse All" (and closing a row's children) clears the marks too, so
  // the saved state and later rebuilds keep them closed.
  list_->AddListener(this, kListEventCollapsed, [this](PListenerList*, int32_t, int64_t, int32_t) {
    for (int32_t i = 0; i < list_->CountItems(); i++) {
      UIListItem* row = list_->ItemAt(i);
      if (const uint32_t id = NodeIdOf(row)) nodes_->SetExpanded(id, row->IsExpanded());
    }
  });
  // Drops on a row go to the window's drop handling with the folder under
  // the drop point; the copy handler below serves lists without it.
  list_->drop_onto_row = [this](UIListView*, PMessage* message, UIListItem* row) {
    const uint32_t id = NodeIdOf(row);
    if (!id || !host_ || !message || message->what != kFileDropCode) return;
    host_->DropOnTreeFolder(list_, message, NodePath(id).Text());
  };
  list_->SetDropHandler([this](UIView* view, PMessage* message) {
    CopyDroppedFiles(static_cast<UIListView*>(view), message);
  });
  list_->drag_builder = [this](UIListView*, PList* rows, PMessage* message, PBitmap* image,
                               bool* owns, PPoint* offset, PPoint point) {
    if (rows->CountItems() > 0) {
      auto* row = static_cast<UIListItem*>(rows->ItemAt(0));
      BuildDragMessage(row, message);
      row->MakeDragImage(image, owns, offset, point);
    }
  };
  list_alive_ = list_->Liveness();
  scroller_ = new UIScrollView(0, "scroller", 0, 2, list_);
  if (UIScrollBar* bar = scroller_->ScrollBar(true)) bar->SetSteps(23, 0, 0);
  scroller_->SetSizeLimits(16, kMaxLength, 16, kMaxLength, 1, 0);
  panel_->AddChild(scroller_);

  ReadRoot();
  Rebuild();

  if (!state) return;
  state->SetPosition(0);
  if (state->Capacity() <= 0) return;
  if (Unarchive(*state) != 0) return;
  revealing_ = true;
  for (const PString& path : state_.expanded_paths) RevealPath(path, false, true);
  revealing_ = false;
  list_->ScrollTo(PPoint(0, state_.scroll_position), true);
}

UIFileBrowser::~UIFileBrowser() {
  folders_.Reset();
  *self_ = nullptr;
  self_.reset();
  // The views may outlive the tree (they belong to the window).
  if (!list_alive_.expired()) {
    list_->RemoveListeners(this);
    list_->drop_onto_row = nullptr;
    list_->drag_builder = nullptr;
    list_->SetDropHandler(nullptr);
    for (UIButton* button : drive_buttons_) button->click_function = nullptr;
    collapse_all_button_->click_function = nullptr;
  }
  // The reader touches only the shared node table; a job still listing a
  // slow folder ends on its own and posts nothing.
  {
    std::lock_guard<std::mutex> hold(reader_state_->post_lock);
    reader_state_->stopped = true;
  }
  if (reader_) reader_->Stop();
  if (row_font_) row_font_->Release();
}

// ---------------------------------------------------------------------------
// Drive buttons

void UIFileBrowser::BuildDriveButtons() {
  FileEntryArray entries;
  ReadDrives(&entries);
  drive_paths_.clear();
  drive_paths_.emplace_back("/");
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    PString path = WithoutTrailingSlash(PString(entries[i].PathAfterName()));
    if (path.Length() == 0) continue;
    if (std::find(drive_paths_.begin(), drive_paths_.end(), path) == drive_paths_.end())
      drive_paths_.push_back(path);
  }
  PFont* bold = PFontManager::BoldFont();
  for (size_t i = 0; i < drive_paths_.size(); i++) {
    const PString path = drive_paths_[i];
    // A mount point shows its last name; the help gives the whole path.
    const PString label = path == "/" ? path : path.LeafName();
    UIButton* button = UIButton::UIButtonWithFunction(
        label.Text(), [this, path](UIButton*) { SetRoot(path, true, false); });
    button->SetPlainLabel(true);
    button->SetFonts(bold, nullptr);
    button->SetKind(kButtonKindFlat | kButtonKindPush);
    button->SetBehavior(kButtonRadio | kButtonToggle);
    button->SetPadding(-1, UIView::ScaledUISize(0.7f));
    button->SetFlags(button->Flags() | kViewRadioMember);
    button->SetRoundedStyle(kButtonHoverColor, 0);
    button->SetTextColors(1, kButtonOnTextColor);
    button->SetHelpString(PString("Show the folders of ") + path);
    if (i == 0) button->SetValue(1);
    drive_buttons_.push_back(button);
    drive_row_->AddChild(button);
  }
  if (bold) bold->Release();
}

void UIFileBrowser::UpdateDriveButtons() {
  const PString root = nodes_->Root();
  for (size_t i = 0; i < drive_buttons_.size(); i++)
    drive_buttons_[i]->SetValue(drive_paths_[i] == root ? 1 : 0);
}

void UIFileBrowser::SetRoot(const PString& path, bool reload, bool update_buttons) {
  PString root("/");
  const PString wanted = WithoutTrailingSlash(path);
  // The deepest mount point holding the path.
  for (const PString& d : drive_paths_)
    if (AtOrBelow(wanted, d) && d.Length() > root.Length()) root = d;
  nodes_->SetRoot(root);
  if (reload) {
    ReadRoot();
    Rebuild();
  }
  if (update_buttons) UpdateDriveButtons();
}

// ---------------------------------------------------------------------------
// Nodes and rows

uint32_t UIFileBrowser::NodeIdOf(const UIListItem* row) {
  return row ? uint32_t(reinterpret_cast<uintptr_t>(row->UserData())) : 0;
}

UIListItem* UIFileBrowser::RowOfNode(uint32_t id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : it->second;
}

UIListItem* UIFileBrowser::FindRow(const PString& path) const {
  const uint32_t id = nodes_->FindPath(path);
  return id ? RowOfNode(id) : nullptr;
}

void UIFileBrowser::ReadRoot() {
  nodes_->Clear();
  nodes_->ReadFolder(nodes_->Root(), 0);
}

UIListItem* UIFileBrowser::MakeRow(const FolderTreeNode& node, UIListItem* parent) {
  auto* row = new UITextListItem(node.name.c_str(), row_font_);
  row->SetPlain(true);
  row->SetKind(kFolderRowKind);
  row->SetUserData(reinterpret_cast<void*>(uintptr_t(node.id)));
  list_->InsertItem(row, -1, parent, false);
  row->SetExpandable(true);
  rows_[node.id] = row;
  return row;
}

void UIFileBrowser::AddRows(
    uint32_t parent_id, UIListItem* parent,
    const std::unordered_map<uint32_t, std::vector<const FolderTreeNode*>>& children) {
  auto found = children.find(parent_id);
  if (found == children.end()) return;
  for (const FolderTreeNode* node : found->second) {
    UIListItem* row = MakeRow(*node, parent);
    if (node->IsRead()) {
      AddRows(node->id, row, children);
      row->SetExpanded(node->IsExpanded());
      if (row->ChildCount() == 0) {
        row->SetExpandable(false);
        row->SetExpanded(false);
      }
    } else {
      list_->AddTextItem(kPlaceholderText, -1, row, nullptr);
      row->SetExpanded(node->IsExpanded());
    }
  }
}

PString UIFileBrowser::SelectedPath() const {
  const uint32_t id = NodeIdOf(list_ ? list_->SelectedItemAt(0) : nullptr);
  return id ? NodePath(id) : PString();
}

void UIFileBrowser::SelectQuietly(UIListItem* row) {
  const bool was = revealing_;
  revealing_ = true;  // no click: the tab stays where it is
  list_->SelectItem(row, false, false, false, false);
  // Delivered now, while it is known to be no click.
  list_->FlushNotification();
  revealing_ = was;
}

void UIFileBrowser::Rebuild() {
  Rebuild(SelectedPath());
}

void UIFileBrowser::Rebuild(const PString& selected) {
  if (!list_) return;
  const std::vector<FolderTreeNode> sorted = nodes_->Sorted();
  std::unordered_map<uint32_t, std::vector<const FolderTreeNode*>> children;
  for (const FolderTreeNode& node : sorted) children[node.parent_id].push_back(&node);
  UIWindowBase* window = host_ ? host_->TreeWindow() : nullptr;
  UIWindowAutoLock lock(window, true);
  if (window && !lock.Locked()) return;
  list_->SetLayoutEnabled(false);
  const PPoint offset = list_->ScrollOffset();
  list_->RemoveAllItems();
  rows_.clear();
  AddRows(0, nullptr, children);
  list_->UpdateVisibility();
  list_->SetLayoutEnabled(true);
  list_->LayoutItems(true);
  list_->ScrollTo(offset, true);
  // The rows were made anew: the selected folder is found again by its
  // path, so a rebuild (a folder made elsewhere, folders read in the
  // background) does not take away a selection the user or a reveal made.
  if (UIListItem* row = selected.Length() ? FindRow(selected) : nullptr) SelectQuietly(row);
  if (rebuilt) rebuilt();
}

// The rows of one newly read folder go in under its row. The other rows
// stay: this runs inside the list's expansion event, whose row must live on.
void UIFileBrowser::ReadNode(uint32_t id) {
  if (!nodes_->ReadNode(id)) return;
  UIListItem* row = RowOfNode(id);
  if (!row || list_->IndexOf(row) < 0) {
    Rebuild();
    return;
  }
  const std::vector<FolderTreeNode> sorted = nodes_->Sorted();
  std::unordered_map<uint32_t, std::vector<const FolderTreeNode*>> children;
  for (const FolderTreeNode& node : sorted)
    if (node.parent_id == id) children[id].push_back(&node);
  UIWindowBase* window = host_ ? host_->TreeWindow() : nullptr;
  UIWindowAutoLock lock(window, true);
  if (window && !lock.Locked()) return;
  UIListItem* first = list_->FirstChildOf(row);
  if (first && NodeIdOf(first) == 0) list_->RemoveItem(first, true);
  AddRows(id, row, children);
  if (row->ChildCount() == 0) {
    row->SetExpandable(false);
    row->SetExpanded(false);
  }
  list_->UpdateVisibility();
  list_->LayoutItems(false);
}

void UIFileBrowser::HandleExpand(int32_t index) {
  if (index >= 0) {
    UIListItem* row = list_->ItemAt(index);
    const uint32_t id = NodeIdOf(row);
    if (!id) return;
    nodes_->SetExpanded(id, row->IsExpanded());
    FolderTreeNode node;
    if (nodes_->Find(id, &node) && !node.IsRead()) ReadNode(id);
    return;
  }
  // Every row at once: unread folders are read in the background.
  if (!reader_) {
    reader_ = std::make_unique<TWorkerQueue<int32_t>>(nullptr, uint64_t(kReaderWait), false, true);
    // The handler holds only shared state: a job still listing a slow
    // folder when the tree goes finishes without it.
    std::shared_ptr<FolderTreeNodes> nodes = nodes_;
    std::shared_ptr<ReaderState> state = reader_state_;
    std::weak_ptr<UIFileBrowser*> weak = self_;
    UIWindowBase* window = host_ ? host_->TreeWindow() : nullptr;
    reader_->SetHandler([nodes, state, weak, window](int32_t id) {
      nodes->ReadNode(uint32_t(id));
      state->pending.fetch_sub(1);
      // One rebuild at a time is on its way; it reads the table when it
      // runs, so it shows every folder read before it started.
      // Posting stops with the tree: the window may go right after it.
      std::lock_guard<std::mutex> hold(state->post_lock);
      if (!state->stopped && window && !state->rebuild_posted.exchange(true)) {
        window->RunLambda([weak, state] {
          state->rebuild_posted = false;
          auto alive = weak.lock();
          if (alive && *alive) (*alive)->Rebuild();
        });
      }
      return true;
    });
  }
  for (int32_t i = 0; i < list_->CountItems(); i++) {
    UIListItem* row = list_->ItemAt(i);
    const uint32_t id = NodeIdOf(row);
    if (!id) continue;
    nodes_->SetExpanded(id, row->IsExpanded());
    FolderTreeNode node;
    if (nodes_->Find(id, &node) && !node.IsRead()) {
      reader_state_->pending.fetch_add(1);
      reader_state_->queued.fetch_add(1);
      reader_->AddJob(int32_t(id));
    }
  }
}

bool UIFileBrowser::IsReading() {
  return reader_state_->pending.load() > 0 || reader_state_->rebuild_posted.load();
}

void UIFileBrowser::RefreshExpanded() {
  std::vector<PString> expanded = nodes_->ExpandedPaths();
  // Read before the table's ids change.
  const PString selected = SelectedPath();
  nodes_->ReadTree(expanded);
  Rebuild(selected);
}

void UIFileBrowser::FolderChanged(const PString& path) {
  if (refresh_posted_) return;
  const PString folder = WithoutTrailingSlash(path);
  const PString parent = folder.ParentPath();
  const PString root = nodes_->Root();
  if (!AtOrBelow(folder, root) || folder == root) return;
  FolderTreeNode node;
  const bool shown = WithoutTrailingSlash(parent) == root ||
                     (nodes_->Find(nodes_->FindPath(parent), &node) && node.IsRead());
  if (!shown) return;
  UIWindowBase* window = host_ ? host_->TreeWindow() : nullptr;
  if (!window) {
    RefreshExpanded();
    return;
  }
  refresh_posted_ = true;
  std::weak_ptr<UIFileBrowser*> weak = self_;
  window->RunLambda([weak] {
    auto alive = weak.lock();
    if (!alive || !*alive) return;
    (*alive)->refresh_posted_ = false;
    (*alive)->RefreshExpanded();
  });
}

void UIFileBrowser::RevealPath(const PString& path, bool select, bool expand_target) {
  const PString target = WithoutTrailingSlash(path);
  if (!AtOrBelow(target, nodes_->Root())) SetRoot(target, true, true);
  const PString root = nodes_->Root();
  const char* text = target.Text();
  for (int32_t i = root.Length() + 1; i < target.Length(); i++) {
    if (text[i] != '/') continue;
    if (UIListItem* row = FindRow(PString().SetToLength(text, i)))
      list_->SetItemExpanded(row, true);
  }
  UIListItem* row = FindRow(target);
  if (row && expand_target) list_->SetItemExpanded(row, true);
  if (row && select) {
    SelectQuietly(row);
    list_->ScrollToItem(row, 0);
  }
}

// ---------------------------------------------------------------------------
// Saved state

void UIFileBrowser::Archive(PBuffer& out) const {
  FolderTreeState state;
  state.scroll_position = list_ ? list_->ScrollOffset().y : 0;
  state.expanded_paths = nodes_->ExpandedPaths();
  state.Write(out);
}

int32_t UIFileBrowser::Unarchive(PBuffer& in) {
  return state_.Read(in);
}

// ---------------------------------------------------------------------------
// Clicks and the context menu

void UIFileBrowser::OpenInNewWindow(const PString& path) {
  // Beside the window, as every new window of a window opens.
  if (host_) host_->OpenTreeFolderInNewWindow(path);
}

void UIFileBrowser::OpenRowFolder(int32_t index) {
  const uint32_t id = NodeIdOf(list_->ItemAt(index));
  if (!id || !host_) return;
  const PString path = NodePath(id);
  const int32_t modifiers = GetModifierKeys();
  if ((modifiers & 2) && (modifiers & 1))
    OpenInNewWindow(path);
  else
    host_->ShowTreeFolder(path, (modifiers & 2) != 0);
}

void UIFileBrowser::HandleSelected(int32_t index) {
  // A press that became a drag of the row is no click: the tab stays.
  if (index < 0 || revealing_ || !host_ || UIDragSession::IsActive()) return;
  const AppSettings* settings = host_->TreeSettings();
  const int32_t mode = settings ? settings->change_tab_folder_for_clicks : 1;
  if (mode == 1) OpenRowFolder(index);
}

void UIFileBrowser::HandleInvoked(int32_t index) {
  if (index < 0 || !host_) return;
  const AppSettings* settings = host_->TreeSettings();
  const int32_t mode = settings ? settings->change_tab_folder_for_clicks : 1;
  if (mode == 2) {
    OpenRowFolder(index);
    return;
  }
  UIListItem* row = list_->ItemAt(index);
  if (row && row->IsExpandable()) list_->SetItemExpanded(row, !row->IsExpanded());
}

UIView* UIFileBrowser::ShowMenu() {
  auto* box = new UIView(2, "foldertreemenu", 0, 0);
  box->SetSpacing(0);
  UIListItem* selected = list_->SelectedItemAt(0);
  const uint32_t id = NodeIdOf(selected);
  if (!id || !host_) return box;
  const PString path = NodePath(id);
  std::weak_ptr<UIFileBrowser*> weak = self_;
  UIWindowBase* window = host_->TreeWindow();
  auto add = [&](const char* label, const char* help, const char* detail,
                 std::function<void()> action) {
    UIButton* button = UIButton::UIButtonWithFunction(label, [weak, action, window](UIButton* b) {
      if (!weak.lock()) return;
      action();
      if (!window) return;
      // The bubble goes after the click has finished with its button.
      window->RunLambda([window, b] {
        if (UIWindowBase::LayerRecord* layer = window->FindLayer(b))
          window->RemoveLayer(layer, true);
      });
    });
    button->SetupRoundedLabel(help);
    if (detail) button->SetDetailText(PString(detail));
    box->AddChild(button);
  };
  FolderTreeHost* host = host_;
  if (const PString tab_path = host->CurrentTabFolder(); tab_path.Length()) {
    add("Locate current tab folder", "Expand current tab folder", nullptr,
        [this, tab_path] { RevealPath(tab_path, true, false); });
  }
  add("Open in new tab", "Open folder in new tab", "Ctrl-click",
      [host, path] { host->ShowTreeFolder(path, true); });
  add("Open in new window", "Open folder in new window", "Ctrl-Shift-click",
      [this, path] { OpenInNewWindow(path); });
  FolderPathList* favourites = host->TreeFavourites();
  if (favourites && favourites->Contains(path)) {
    add("Remove from favourite folders", "Remove from favourite folders", nullptr,
        [favourites, path] { favourites->Remove(path); });
  } else if (favourites) {
    add("Add to favourite folders", "Add to favourite folders", nullptr,
        [favourites, path] { favourites->Add(path); });
  }
  add("Refresh tree", "Refresh folder tree, reload all folders", nullptr,
      [this] { RefreshExpanded(); });
  return box;
}

void UIFileBrowser::ShowMenuBubble() {
  UIWindowBase* window = host_ ? host_->TreeWindow() : nullptr;
  if (!window) return;
  UIView* menu = ShowMenu();
  UIListItem* row = list_->SelectedItemAt(0);
  const PRect anchor = row ? list_->RowRect(row) : list_->Frame();
  window->ShowNotice(anchor, 0, menu, nullptr, 0, 0, nullptr, true, false, false, false, 0, 0,
                     nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Dragging out and dropping in

void UIFileBrowser::BuildDragMessage(UIListItem* row, PMessage* message) const {
  const uint32_t id = NodeIdOf(row);
  if (!id || !message) return;
  message->what = kFileDropCode;
  message->AddString("file", NodePath(id).Text());
  message->AddBool("force_handle_as_outside_drag", true);
}

int32_t UIFileBrowser::CopyDroppedFiles(UIListView* list, PMessage* message) {
  if (!list || !message || message->what != kFileDropCode) return 0;
  const char* first = nullptr;
  if (message->FindString("file", &first, 0) != 0) return 0;
  const int32_t target_index = list->DropTargetRow();
  const uint32_t target_id = target_index >= 0 ? NodeIdOf(list->ItemAt(target_index)) : 0;
  if (!target_id) return 0;
  const PString target = NodePath(target_id);
  DropCopy copy;
  copy.ask = [this](const char* title, const char* text) {
    if (ask_yes_no) return ask_yes_no(title, text);
    if (auto* sdl = dynamic_cast<UISDLWindow*>(host_ ? host_->TreeWindow() : nullptr))
      return sdl->AskYesNo(title, text);
    return int32_t(-1);
  };
  const char* source = nullptr;
  std::vector<PString> failures;
  for (int32_t i = 0; message->FindString("file", &source, i) == 0 && !copy.cancelled; i++) {
    const PString from(source);
    const PString destination = FolderTreeNodes::ChildPath(target, from.LeafName().Text());
    if (destination == from) continue;  // dropped where it lies
    // A folder never goes into itself.
    const int error = platform::IsSameOrInside(from.Text(), target.Text()) == 1
                          ? EINVAL
                          : copy.Copy(from, destination);
    if (error != 0) failures.push_back(PString("Could not copy ") + from + ": " + strerror(error));
  }
  for (const PString& text : failures) {
    if (copy_failed) copy_failed(text);
    if (UIWindowBase* window = host_ ? host_->TreeWindow() : nullptr)
      UIWindowBase::ShowErrorText(window, text.Text());
  }
  MergeNodes(target_id);
  Rebuild();
  return int32_t(failures.size());
}

void UIFileBrowser::MergeNodes(uint32_t id) {
  FolderTreeNodes::MergeResult result = nodes_->Merge(id);
  UIWindowBase* window = host_ ? host_->TreeWindow() : nullptr;
  UIWindowAutoLock lock(window, true);
  if (window && !lock.Locked()) return;
  for (uint32_t gone : result.removed) {
    auto it = rows_.find(gone);
    if (it == rows_.end()) continue;
    if (list_->IndexOf(it->second) >= 0) list_->RemoveItem(it->second, true);
    rows_.erase(it);
    // Rows below it went with it.
    for (auto r = rows_.begin(); r != rows_.end();)
      r = list_->IndexOf(r->second) < 0 ? rows_.erase(r) : std::next(r);
  }
  UIListItem* parent = RowOfNode(id);
  for (const FolderTreeNode& node : result.added) {
    // The placeholder of a folder that had no child row goes.
    if (parent) {
      UIListItem* first = list_->FirstChildOf(parent);
      if (first && NodeIdOf(first) == 0) list_->RemoveItem(first, true);
      parent->SetExpandable(true);
    }
    UIListItem* row = MakeRow(node, parent);
    if (!node.IsRead())
      list_->AddTextItem(kPlaceholderText, -1, row, nullptr);
    else {
      row->SetExpandable(false);
    }
    row->SetExpanded(node.IsExpanded());
  }
  list_->UpdateVisibility();
  list_->LayoutItems(false);
}
