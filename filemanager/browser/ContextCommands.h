#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filemanager/operations/FileRef.h"
#include "framework/support/PPoint.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/TList.h"

class BrowserWindow;
class FileType;
class FileVerb;
class TabInfo;

// What every command of one file context menu captures when the menu is
// built; it lives as long as the menu. The menu's views (built by the file
// list) bind their rows to the commands below.
struct FileMenuContext {
  BrowserWindow* window = nullptr;
  TabInfo* tab = nullptr;
  // Selected rows in row order; for the background menu the one folder
  // (its path, no entry).
  TOwnedList<FileRef> selection;
  bool background = false;
};

// Fills the context for the tab's selected rows, or for the background.
void MakeFileMenuContext(BrowserWindow* window, TabInfo* tab, bool background,
                         FileMenuContext* context);

// The entry of an item: its own, else the tab's entry of the path's leaf
// name (a "//" or "\\" path whole); null when there is none.
FileEntry* ContextEntry(const FileMenuContext& context, const FileRef& item);

// --- The recycle bin list ("#trash") ---
// "Restore" / "Restore %d files", "Delete" / "Delete %d files".
PString RestoreLabel(int32_t count);
PString DeleteLabel(int32_t count);
// "Recycle Bin is empty!" or "Empty Recycle Bin (%ld file%s, %s)"; with a
// root the per-volume form "Empty Recycle Bin for %s (...)".
PString EmptyTrashLabel(const char* root);
// Each selected item goes back to where it came from, exactly that item
// (by its place in the bin), never over a file that took its place since.
// Answers the number restored.
int32_t RestoreSelectedFromTrash(FileMenuContext& context);
// Asks first; on OK removes the selected items from the bin for good.
void DeleteSelectedFromTrash(FileMenuContext& context);
// Asks first; on OK empties one volume's bin, or all with a null root.
void EmptyTrash(FileMenuContext& context, const char* root);
void RestoreAllFromTrash(FileMenuContext& context);

// --- Folders ---
void OpenFirstInNewTab(FileMenuContext& context);
// Checks the folder first: "The folder is not available!" or the network form.
void OpenFirstInNewWindow(FileMenuContext& context);
void OpenFoldersInNewTabs(FileMenuContext& context);
void OpenFoldersInNewWindows(FileMenuContext& context);
void LocateFirstInTree(FileMenuContext& context);
void NewFolderFromMenu(FileMenuContext& context);
// "Rename": the in-place rename of the one selected row (where the window
// has a name editor).
void RenameFromMenu(FileMenuContext& context);
// The "#drives" background menu's "Refresh": the drives listed anew.
void RefreshFromMenu(FileMenuContext& context);

// --- File operations (one undoable operation each) ---
void MenuCopy(FileMenuContext& context);
void MenuCut(FileMenuContext& context);
void MenuPaste(FileMenuContext& context);
void MenuDelete(FileMenuContext& context);
void MenuUndo(FileMenuContext& context);
void MenuRedo(FileMenuContext& context);
// "Undo" or "Undo '<description>'" (likewise "Redo"); empty text: disabled.
PString UndoLabel(FileMenuContext& context, bool redo, bool* enabled);

// --- Clipboard texts ---
enum ClipboardTextKind : int32_t {
  kCopyFolderPath = 0,  // the current folder
  kCopyFileName = 1,    // the first item's leaf name
  kCopyFullPath = 2,    // the first item's path
  kCopyFileNames = 3,   // every leaf name, each followed by "\n"
  kCopyFullPaths = 4,   // every path, each followed by "\n"
};
PString ClipboardText(const FileMenuContext& context, int32_t kind);
void CopyClipboardText(const FileMenuContext& context, int32_t kind);

// --- Terminals ---
// The folder a terminal opens in: the one selected folder or drive, else
// the current folder.
PString TerminalFolder(const FileMenuContext& context);
// The user's terminal in that folder; elevated: an administrator shell
// (pkexec --keep-cwd) in it. The folder is only the working directory,
// never command text. False (and the error shown) when nothing started.
bool OpenTerminal(FileMenuContext& context, bool elevated);

// --- Verbs ---
// The verb names of the menu, first item's types in priority order, each
// verb's apply-to rule tested against the selection count; "Open" is
// appended when none is there (the system's "open": the default program).
void VerbNames(FileMenuContext& context, PStringList* names);
// Whether a name gets a row ('#' and "Drop" names do not).
bool IsListedVerb(const PString& name);
// A verb's row: run on an "async" thread with ConfirmCommandLine.
void RunVerbFromMenu(FileMenuContext& context, const PString& name);
// Asks "Delete verb?"; on OK removes the verb from its type and runs
// `deleted` (rebuild the menu).
void DeleteVerbFromMenu(FileMenuContext& context, const PString& name,
                        std::function<void()> deleted);
// "Add verb...": the type of the file's extension (per_file: of this one
// path), made when missing, gets a "New verb" running "{file}". Answers the
// verb (owned by the type) and its type.
FileVerb* AddVerbFromMenu(FileMenuContext& context, bool per_file, FileType** type_out);
// A right click on a verb row: the verb editor in a pop-over at the point
// (the menu stays). `closed` runs when the editor goes (rebuild the menu).
// False with the message shown for several items or an unknown verb.
bool EditVerbFromMenu(FileMenuContext& context, const PString& name, PPoint at,
                      std::function<void()> closed);
// Shows the verb editor for a verb of a type (after "Add verb...").
void ShowVerbEditor(FileMenuContext& context, FileType* type, FileVerb* verb, PPoint at,
                    std::function<void()> closed);
// The message of a right click on a verb with several items selected.
extern const char* const kVerbMultipleSelectionText;
