#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filemanager/operations/FileRef.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"

class BrowserWindow;
class FileOperations;
class FolderPathList;
class TabSetList;
class TabInfo;
class UIView;
class UIWindowBase;

// What the commands of a browser window reach beyond the window: the one
// file operations manager, the other windows and the questions. The program
// implements it over the application and its window list; tests over their
// own windows and scripted answers. Called on the window's looper thread,
// except Operations(), which the "async" verb threads use too.
class BrowserCommandHost {
 public:
  virtual ~BrowserCommandHost() = default;
  virtual FileOperations* Operations() = 0;
  // A new window on the path (a '#' location too) with that frame.
  virtual void OpenWindowAt(const PString& path, const PRect& frame) = 0;
  // A new window showing the tab, which it takes over.
  virtual void NewWindowWithTab(TabInfo* tab, const PRect& frame) = 0;
  // Sets the cut mark on the entries of exactly these paths in every window
  // (clearing it on all others) and redraws them; null clears every mark.
  // Other windows apply it on their own loopers (ApplyCutMarks).
  virtual void MarkCutEntries(BrowserWindow* origin, const std::vector<PString>* paths) = 0;
  // Posts 'QWIT' to the application.
  virtual void QuitApplication() = 0;
  // The window's OK/Cancel question; `on_ok` runs (on the window's looper)
  // only when the user answers OK. Returns at once: the looper goes on.
  virtual void AskOK(UIWindowBase* window, const char* title, const char* text,
                     std::function<void()> on_ok) = 0;
  // The error box of a failed command ("Error", "Folder could not be created.").
  virtual void ShowErrorBox(UIWindowBase* window, const char* title, const char* text) = 0;
  // The global logging switch of the file operations.
  virtual void SetLogging(bool on) = 0;
  virtual bool Logging() const = 0;
  // The application's tab sets and favourites (null: none); told when the
  // favourites changed, so that Settings/favourites is written.
  virtual TabSetList* TabSets() { return nullptr; }
  virtual FolderPathList* Favourites() { return nullptr; }
  virtual void FavouritesChanged() {}
  // Whether the default Get info window follows the tab (auto_update_get_info).
  virtual bool AutoUpdateGetInfo() const { return false; }
};

// Sets kEntryCut on the window's entries whose path is listed, clears it on
// all others, and redraws; on the window's looper.
void ApplyCutMarks(BrowserWindow* window, const std::vector<PString>* paths);

// Where a window opened from this one goes: its frame 24 right and down.
PRect NextWindowFrame(const BrowserWindow* window);

// The path of an entry of the tab: a drive or place the location it stands
// for, a record's own path, else the tab's folder joined with the name.
PString EntryPath(const TabInfo* tab, const FileEntry* entry);

// The selected rows of the tab in row order.
void CollectSelectedEntries(BrowserWindow* window, TabInfo* tab, std::vector<FileEntry*>* out);
void CollectSelectedPaths(BrowserWindow* window, TabInfo* tab, TList<PString>* out);
void CollectSelection(BrowserWindow* window, TabInfo* tab, TList<FileRef>* out);
void SelectAllRows(BrowserWindow* window, TabInfo* tab, bool select);

// Opens the folder of the first path in a new tab of the window with every
// given item of that folder selected (the first one scrolled into view);
// paths in other folders, and items the tab does not show, are skipped.
// An empty list, or a folder that cannot be opened, does nothing.
void ShowInExplorer(BrowserWindow* window, const std::vector<PString>& paths);

// Counts and sums of the selected rows, or of all entries of the tab.
struct SelectionCounts {
  int32_t folders = 0;
  int32_t files = 0;
  uint64_t size = 0;
  uint64_t size_on_disk = 0;
  uint64_t record_bytes = 0;
};
SelectionCounts CountSelection(BrowserWindow* window, TabInfo* tab);
SelectionCounts CountEntries(TabInfo* tab);

void MoveSelectionToTrash(BrowserWindow* window, TabInfo* tab);
void CopySelection(BrowserWindow* window, TabInfo* tab);
void CutSelection(BrowserWindow* window, TabInfo* tab);
void PasteIntoTab(BrowserWindow* window, TabInfo* tab);
void UndoOperation(BrowserWindow* window);
void RedoOperation(BrowserWindow* window);
void OpenSelectionInNewTabs(BrowserWindow* window, TabInfo* tab);
void OpenSelectionInNewWindows(BrowserWindow* window, TabInfo* tab);

// The verb callback that lets the user edit a command line first: a notice
// "Edit command line" with OK and Cancel. Blocks the calling thread (never
// the window's own looper: there it refuses, as nothing could close the
// notice) until the notice closes; true with the edited line on OK.
bool ConfirmCommandLine(BrowserWindow* window, PString& command_line);

// Runs a verb on the items on a new "async" thread, with ConfirmCommandLine
// as the callback (the list is taken over); `done` (may be null) runs on the window's looper after.
void RunVerbAsync(BrowserWindow* window, TOwnedList<FileRef>* items, const PString& verb,
                  std::function<void()> done);

// Get info: what the file list supplies (the Properties and volume views,
// the floating information window), set once at start-up.
struct InfoWindowHooks {
  // The content for the selection (taken over by the content; volume: the
  // "#drives" tab's volume properties; folder: the tab's own folder), with
  // its title; null for none.
  std::function<UIView*(BrowserWindow*, TabInfo*, TOwnedList<FileRef>* selection, bool folder,
                        bool volume, PString* title)>
      make_content;
  // A floating window at the screen point; `closed` runs when it closes.
  std::function<void(BrowserWindow*, PPoint at, const PString& title, UIView* content, bool on_top,
                     std::function<void()> closed)>
      show_window;
};
void SetInfoWindowHooks(InfoWindowHooks hooks);
// Ctrl+I and the menu's "Get info": the selection's properties, or the
// folder's with nothing selected, in a floating window at the remembered
// point. With auto_update_get_info, a tab whose info window is open does
// nothing (that window follows the tab).
void GetInfo(BrowserWindow* window, TabInfo* tab);

// The "Open path:" pop-over (Ctrl+P); a committed path opens in a new tab.
void EnterPath(BrowserWindow* window);
// What a committed "Open path:" entry does: a trailing separator cut, the
// folder checked, opened in a new selected tab. False with the message
// shown ("Access denied." or "Error opening folder") when it cannot open.
bool OpenEnteredPath(BrowserWindow* window, PString text);

// The next free "New Folder" name among the tab's entries ("New Folder",
// then "New Folder 2" .. "New Folder 99"; the last is used even when taken).
PString NewFolderName(TabInfo* tab);
