#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "filemanager/browser/FolderModel.h"
#include "filemanager/browser/FolderTreeNodes.h"
#include "framework/app/TWorkerQueue.h"
#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"

class FolderPathList;
class PBuffer;
class PFont;
class PMessage;
class UIButton;
class UIListItem;
class UIListView;
class UIScrollView;
class UIView;
class UIWindowBase;
struct AppSettings;

// What the folder tree needs of its window: the platform window, the
// settings and the favourites it was given, and the window's own ways of
// showing a folder and taking a drop. On the window's looper thread.
class FolderTreeHost {
 public:
  virtual ~FolderTreeHost() = default;
  // The platform window the tree is drawn in; null: none.
  virtual UIWindowBase* TreeWindow() const = 0;
  // Either may be null (tests, a released store).
  virtual const AppSettings* TreeSettings() const = 0;
  virtual FolderPathList* TreeFavourites() const = 0;
  // The current tab's folder; empty when the tab shows a special list or
  // there is none.
  virtual PString CurrentTabFolder() const = 0;
  // Shows the folder in a new tab, or in the current tab when that shows a
  // folder (the old one kept in its history).
  virtual void ShowTreeFolder(const PString& path, bool new_tab) = 0;
  // A new window on the folder, beside this one.
  virtual void OpenTreeFolderInNewWindow(const PString& path) = 0;
  virtual void DropOnTreeFolder(UIView* view, PMessage* message, const char* target) = 0;
};

// The folder tree beside a browser window's tabs: a row of mount-point
// buttons ("/" first) choosing the tree's root, a "Collapse All" button,
// and an outline of the root's subfolders, read as branches open. A click
// shows a folder in the current tab; files dropped on a folder go to the
// window's drop handling; folders drag out as file lists.
//
// Thread: built and used on the window's looper thread under the window
// lock. The node table is shared with the background reader (expand all),
// which reads folders on its own thread and posts the row rebuild to the
// looper. The views belong to the window's view tree.
class UIFileBrowser {
 public:
  static constexpr uint32_t kPanelColor = kRoleWindowBackground;
  static constexpr uint32_t kButtonHoverColor = kRoleSvgButtonHover;
  static constexpr uint32_t kButtonOnTextColor = kRoleSelectionActive;
  static constexpr const char* kPlaceholderText = "Reading folders...";
  static constexpr int64_t kReaderWait = 2000000;  // µs

  // `host`: the window, or null (nothing is shown in a tab then);
  // `state`: the saved 'FTre' bytes, or null.
  UIFileBrowser(FolderTreeHost* host, PBuffer* state);
  ~UIFileBrowser();
  UIFileBrowser(const UIFileBrowser&) = delete;
  UIFileBrowser& operator=(const UIFileBrowser&) = delete;

  UIView* Panel() const { return panel_; }
  UIListView* List() const { return list_; }
  const std::vector<UIButton*>& DriveButtons() const { return drive_buttons_; }
  UIButton* CollapseAllButton() const { return collapse_all_button_; }
  PString RootPath() const { return nodes_->Root(); }
  FolderTreeNodes& Nodes() { return *nodes_; }

  // Shows a folder: every folder on its way is expanded; with expand_target
  // the folder too; with select its row is selected and scrolled to.
  void RevealPath(const PString& path, bool select, bool expand_target);
  // Makes the mount point holding `path` (or `path` itself, when it is one
  // of the buttons' folders) the root.
  void SetRoot(const PString& path, bool reload, bool update_buttons);
  // Reads the whole tree again, keeping the expanded folders.
  void RefreshExpanded();
  // A folder was made, removed, renamed or updated: when the tree shows its
  // parent's children, the tree is read again (once for a burst, on the
  // looper).
  void FolderChanged(const PString& path);
  // Rebuilds every row from the node table, siblings in name order; the
  // selected folder stays selected.
  void Rebuild();

  // The 'FTre' record.
  void Archive(PBuffer& out) const;
  // 0, or -1 when refused (nothing changes). Nothing is expanded.
  int32_t Unarchive(PBuffer& in);
  float ScrollPosition() const { return state_.scroll_position; }
  const std::vector<PString>& SavedExpandedPaths() const { return state_.expanded_paths; }

  // The node id of a row (0 for a placeholder or none).
  static uint32_t NodeIdOf(const UIListItem* row);
  UIListItem* RowOfNode(uint32_t id) const;
  // The row whose folder path equals `path` ignoring ASCII case.
  UIListItem* FindRow(const PString& path) const;
  PString NodePath(uint32_t id) const { return nodes_->NodePath(id); }

  // List events (the listener masks of the outline).
  void HandleExpand(int32_t index);
  void HandleSelected(int32_t index);
  void HandleInvoked(int32_t index);
  // The context menu for the selected row's folder (empty without one).
  UIView* ShowMenu();

  // The drag message of a row: '_DRP' with the folder as "file".
  void BuildDragMessage(UIListItem* row, PMessage* message) const;
  // The copy handler of a tree list without an item-drop callback: copies
  // the dropped files into the drop-target folder, asking once before
  // anything is replaced, then merges that folder's branch. The number of
  // copies that failed (each reported).
  int32_t CopyDroppedFiles(UIListView* list, PMessage* message);
  // Brings a folder's child rows in line with the disk (0: the top level).
  void MergeNodes(uint32_t id);

  // Asked before dropped files replace existing ones: 0 Yes, 1 No,
  // 2 Cancel, -1 when no box can be shown. The default asks the window.
  std::function<int32_t(const char* title, const char* text)> ask_yes_no;
  // Told after every row rebuild (on the looper).
  std::function<void()> rebuilt;
  // Told of each copy that failed, with the text shown.
  std::function<void(const PString&)> copy_failed;

  // Reader jobs queued so far (for tests and the benchmark).
  int64_t JobsQueued() const { return reader_state_->queued.load(); }
  // True while the reader has jobs or a rebuild is on its way.
  bool IsReading();

 private:
  struct DropCopy;
  void BuildDriveButtons();
  void UpdateDriveButtons();
  void ReadRoot();
  void AddRows(uint32_t parent_id, UIListItem* parent,
               const std::unordered_map<uint32_t, std::vector<const FolderTreeNode*>>& children);
  UIListItem* MakeRow(const FolderTreeNode& node, UIListItem* parent);
  void ReadNode(uint32_t id);
  void Rebuild(const PString& selected);
  // The folder of the selected row, or "".
  PString SelectedPath() const;
  // Selects the row as a reveal does: no click, so the tab stays.
  void SelectQuietly(UIListItem* row);
  void PostRebuild();
  void OpenRowFolder(int32_t index);
  // A new window on the folder, beside this one.
  void OpenInNewWindow(const PString& path);
  void ShowMenuBubble();

  FolderTreeHost* host_;
  std::shared_ptr<FolderTreeNodes> nodes_;
  UIView* panel_ = nullptr;
  UIView* drive_row_ = nullptr;
  UIButton* collapse_all_button_ = nullptr;
  UIListView* list_ = nullptr;
  std::weak_ptr<void> list_alive_;
  UIScrollView* scroller_ = nullptr;
  PFont* row_font_ = nullptr;
  std::vector<UIButton*> drive_buttons_;
  std::vector<PString> drive_paths_;
  std::unordered_map<uint32_t, UIListItem*> rows_;
  FolderTreeState state_;
  std::unique_ptr<TWorkerQueue<int32_t>> reader_;
  struct ReaderState {
    std::atomic<int64_t> queued{0};
    std::atomic<int32_t> pending{0};  // jobs queued and not finished
    std::atomic<bool> rebuild_posted{false};
    std::mutex post_lock;  // guards `stopped` and each post to the window
    bool stopped = false;
  };
  std::shared_ptr<ReaderState> reader_state_;
  bool revealing_ = false;
  bool refresh_posted_ = false;
  FolderModel::Attachment folders_;  // among the views of the folders' models
  // Alive while the tree is: posted work checks it first.
  std::shared_ptr<UIFileBrowser*> self_;
};
