#pragma once

#include <cstdint>
#include <vector>

#include "filemanager/operations/FileRef.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

class UIView;

// A selection handed to a command: its own copies of the paths and the
// entry pointers of the rows (which the command must not keep past the
// call: rows go when the list is rebuilt).
using FileRefList = std::vector<FileRef>;

// One verb of a file type, as the context menu needs it.
struct FileMenuVerb {
  PString name;
  uint8_t selection_rule = 0;  // 0 any; 1..3 exactly; 0x80 + n at least n
};

// Items and bytes in a trash, of one volume or of all.
struct TrashFigures {
  int64_t count = 0;
  int64_t size = 0;
};

// The commands the file list's menu and dialogs start. They live above the
// file list (the browser window binds them to its tab, the file-operation
// manager, the trash and the shell layer); this library calls them only
// through this interface, so that it is tested with a recording stand-in.
//
// Every call comes on the browser window's looper thread under the window
// lock, except RunVerb (see there). The defaults do nothing and answer
// "nothing there", so a binding may leave out what its window lacks.
class FileListCommands {
 public:
  virtual ~FileListCommands() = default;

  // "Get info": the info window with the Properties (or volume) view of
  // these items; background: the tab's folder itself.
  virtual void GetInfo(const FileRefList& items, bool background) {}
  // Opens a folder in a new tab of this window.
  virtual void OpenFolderInNewTab(const PString& path) {}
  // Opens a folder in a new browser window; the binding checks that the
  // folder can be listed and shows its own error otherwise.
  virtual void OpenInNewWindow(const PString& path) {}
  // The rename-multiple dialog of the first selected row.
  virtual void OpenRenameMultiple() {}
  // Shows the folder tree and reveals the path in it.
  virtual void LocateInFolderTree(const PString& path) {}
  // Starts the in-place rename of the first selected row.
  virtual void StartRename() {}
  // Makes a new folder in the tab's folder.
  virtual void CreateNewFolder() {}

  // The verbs of the file types matching a path and entry flags, types in
  // match order, verbs in type order.
  virtual std::vector<FileMenuVerb> MatchingVerbs(const PString& path, uint32_t flags) {
    return {};
  }
  // Runs a verb on the items. Called on a thread of its own ("async"): the
  // items are that thread's own copy.
  virtual void RunVerb(const FileRefList& items, const PString& verb) {}
  // Opens the verb editor for one verb of the first item's type, anchored
  // to the menu row (which is gone when the menu closes).
  virtual void EditVerb(const FileRef& item, const PString& verb, UIView* anchor) {}
  // Removes a verb from its file type; false when it was not found.
  virtual bool DeleteVerb(const FileRef& item, const PString& verb) { return false; }
  // "Add verb...": a new verb on the item's type (`this_file_only`: a type
  // for this one path), then its editor.
  virtual void AddVerb(const FileRef& item, bool this_file_only, UIView* anchor) {}

  virtual void CopyToClipboard(const FileRefList& items) {}
  virtual void CutToClipboard(const FileRefList& items) {}
  virtual bool IsClipboardEmpty() { return true; }
  virtual void Paste(const PString& folder) {}
  // Moves the items to the trash (undoable).
  virtual void MoveToTrash(const FileRefList& items) {}
  virtual PString UndoDescription() { return PString(); }
  virtual PString RedoDescription() { return PString(); }
  // Empty, or the error text to show.
  virtual PString Undo() { return PString(); }
  virtual PString Redo() { return PString(); }
  virtual void CopyTextToClipboard(const PString& text) {}

  // Starts the user's terminal with its working folder set to `folder`;
  // `as_administrator` through the system's elevation helper. 0 or a failure.
  virtual status_t OpenTerminal(const PString& folder, bool as_administrator) { return -1; }
  // Whether the elevation helper exists (the elevated row is offered only then).
  virtual bool CanRunAsAdministrator() { return false; }

  // Network locations of the drives list: whether they can be mounted here
  // (the rows are offered only then), and asking for one in a text field at
  // the anchor, then mounting or unmounting it.
  virtual bool CanMountNetworkLocations() { return false; }
  virtual void AskNetworkLocation(bool unmount, UIView* anchor) {}

  // The trash. A null root: every volume's bin.
  virtual TrashFigures QueryTrash(const char* root) { return {}; }
  // Mount points of the volumes whose bin holds items.
  virtual std::vector<PString> TrashVolumes() { return {}; }
  // One trashed item, named by its former path. Null: every item.
  virtual status_t RestoreTrashItem(const char* former_path) { return -1; }
  virtual status_t DeleteTrashItem(const char* former_path) { return -1; }
  virtual status_t EmptyTrash(const char* root) { return -1; }

  // The favourite folders ("#favourite"); setting one also refreshes the
  // favourite views of every window.
  virtual bool IsFavourite(const PString& path) { return false; }
  virtual void SetFavourite(const PString& path, bool favourite) {}

  // Reads the tab again, with the two flags of the browser's refresh:
  // "Refresh" in the drives list sets both; after a cache command the rows
  // are taken out first and the tab refreshed with (false, true).
  virtual void RefreshTab(bool rebuild, bool reread) {}
  // Asks in the window's modal box with "OK" and "Cancel".
  virtual bool Confirm(const char* title, const char* text) { return false; }
  virtual void ShowError(const PString& text) {}
};
