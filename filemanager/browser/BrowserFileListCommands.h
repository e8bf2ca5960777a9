#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filemanager/browser/ContextCommands.h"
#include "filemanager/filelist/FileContextMenu.h"
#include "filemanager/filelist/FileListCommands.h"

class BrowserWindow;
class TabInfo;
class UIView;
struct InfoWindowState;

// The file list's menu and dialog commands bound to one browser window: each
// entry runs the window's own command (the context-menu commands, the file
// operations manager, the recycle bin, the favourites, the verb runner).
//
// One object per window, for the life of the program: a verb's "async"
// thread and the Properties views call it after the menu that started them
// closed. Opening a menu points it at that menu's tab and selection.
class BrowserFileListCommands : public FileListCommands {
 public:
  explicit BrowserFileListCommands(BrowserWindow* window) : fWindow(window) {}

  // The window's object (made on first use). Looper thread of the window.
  static BrowserFileListCommands* Of(BrowserWindow* window);

  // Points the commands at a tab's selection (or its folder, `background`).
  void Bind(TabInfo* tab, bool background);
  // The tab goes: nothing is kept of it.
  void Unbind(TabInfo* tab);
  const FileMenuContext& Context() const { return fContext; }
  // The menu input of the bound selection, with the application's menu
  // settings.
  FileMenuInput MenuInput() const;
  // The menu view shown last (it may have closed since).
  UIView* menu = nullptr;

  void GetInfo(const FileRefList& items, bool background) override;
  void OpenFolderInNewTab(const PString& path) override;
  void OpenInNewWindow(const PString& path) override;
  void LocateInFolderTree(const PString& path) override;
  void StartRename() override;
  // The rename-multiple dialog of the first selected row.
  void OpenRenameMultiple() override;
  void CreateNewFolder() override;

  std::vector<FileMenuVerb> MatchingVerbs(const PString& path, uint32_t flags) override;
  void RunVerb(const FileRefList& items, const PString& verb) override;
  void EditVerb(const FileRef& item, const PString& verb, UIView* anchor) override;
  bool DeleteVerb(const FileRef& item, const PString& verb) override;
  void AddVerb(const FileRef& item, bool this_file_only, UIView* anchor) override;

  void CopyToClipboard(const FileRefList& items) override;
  void CutToClipboard(const FileRefList& items) override;
  bool IsClipboardEmpty() override;
  void Paste(const PString& folder) override;
  void MoveToTrash(const FileRefList& items) override;
  PString UndoDescription() override;
  PString RedoDescription() override;
  PString Undo() override;
  PString Redo() override;
  void CopyTextToClipboard(const PString& text) override;

  status_t OpenTerminal(const PString& folder, bool as_administrator) override;
  bool CanRunAsAdministrator() override;

  bool CanMountNetworkLocations() override;
  // A notice with the location's field and a "Connect" (or "Disconnect")
  // button; the mount tool then runs on an "async" thread, and its failure
  // is shown in the window or the drives list read again.
  void AskNetworkLocation(bool unmount, UIView* anchor) override;
  // Called on the window's looper when a mount or unmount has finished,
  // with its error text (empty on success).
  std::function<void(const PString& error)> network_done;

  TrashFigures QueryTrash(const char* root) override;
  std::vector<PString> TrashVolumes() override;
  status_t RestoreTrashItem(const char* former_path) override;
  status_t DeleteTrashItem(const char* former_path) override;
  status_t EmptyTrash(const char* root) override;

  bool IsFavourite(const PString& path) override;
  void SetFavourite(const PString& path, bool favourite) override;

  void RefreshTab(bool rebuild, bool reread) override;
  // The window's questions are notices answered later, while the menu asks
  // and acts within one call: Confirm grants at once, and what it guards
  // (deleting trash items or a verb, emptying a bin) is held back. Once the
  // row's action returned, the question is asked; on OK the held work runs,
  // on Cancel it is dropped. Without a question pending, work runs at once.
  bool Confirm(const char* title, const char* text) override;
  void ShowError(const PString& text) override;

 private:
  // A context of the bound tab holding just these items.
  void ContextFor(const FileRefList& items, FileMenuContext* context) const;
  // Runs a context-menu command on these items.
  void OnItems(const FileRefList& items, void (*command)(FileMenuContext&)) const;
  // Runs the work now, or holds it for the pending question.
  void Guarded(std::function<void()> work);
  // Rebuilds the shown menu in place after a verb changed.
  void RebuildMenu();

  BrowserWindow* fWindow;
  TabInfo* fTab = nullptr;
  FileMenuContext fContext;
  bool fQuestionPending = false;
  std::vector<std::function<void()>> fHeld;
};

// The file context menu of a tab at the mouse: of its selected rows, or
// with `background` (or nothing selected) of its folder. Answers the menu
// view (null: no window to show it in).
UIView* OpenFileContextMenu(BrowserWindow* window, TabInfo* tab, bool background);

// The info window state of a tab (one per tab; the tab's windows share it).
InfoWindowState& InfoStateOf(BrowserWindow* window, TabInfo* tab);

// A tab stops (closed, moved away, its window gone): its info window is no
// longer followed and the commands keep nothing of it. Its looper thread.
void ForgetTab(BrowserWindow* window, TabInfo* tab);

// With auto_update_get_info, the open info window of the tab follows its
// selection (the page shown stays). Looper thread of the window.
void RefreshInfoWindow(BrowserWindow* window, TabInfo* tab);

// Installs the file list's views into the browser's commands: Get info
// (and Ctrl+I) through the info window, the add-tag panel's editors, the
// Properties icon page's panel. Once at start-up.
void InstallFileListViews();
