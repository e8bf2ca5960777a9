#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filemanager/filelist/PropertiesCommands.h"
#include "filemanager/operations/FileRef.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"

class BrowserWindow;
class FileIcon;
class FileRecord;
class Folder;
class TabInfo;
class UIView;
class UIWindowBase;
struct FileTag;

// The commands behind the controls of the Properties dialog, the add-tag
// panel and the size lines. The dialog's views (built by the file list)
// bind to them; all run on the window's looper thread unless said.

// The dialog's name field was committed: nothing for the name shown; a
// problem shows as a warning (answered in *warning, nothing renamed);
// else the one selected file is renamed as a new undoable operation and
// the selection's path follows it. kOk when renamed.
status_t RenameFromDialog(BrowserWindow* window, TList<FileRef>& selection, const PString& text,
                          const PString& shown, PString* warning);

// The add-tag panel's value field for a tag type, replacing the container's
// children: the rating, date and on/off types get the editor the factory
// makes (the file list's editors); any other type, or none made, a text
// field 200 wide holding InitialTagText. Answers the editor.
using TagEditorFactory = std::function<UIView*(uint16_t type)>;
void SetTagEditorFactory(TagEditorFactory factory);
UIView* MakeTagValueField(UIView* container, uint16_t type);
// The "Use custom icon" box: off keeps the icon in the window's info_icon
// and removes the "_Ic" tag; on makes the record's icon a copy of its
// type's icon, else of the remembered one, stored as "_Ic".
void SetCustomIconEnabled(BrowserWindow* window, FileRecord* record, bool on);
// The icon panel changed its description: the record's icon becomes a copy,
// written into "_Ic" and read again when next needed.
void CustomIconChosen(FileRecord* record, const FileIcon& chosen);

// "Display in header": a column of the tag's name added to (or removed
// from) the tab's columns; the rows are made again.
void ShowTagInHeader(BrowserWindow* window, TabInfo* tab, const char* name, uint16_t kind, bool on);

// A size line of the Properties dialog: "%s bytes" when the automatic text
// is in bytes already, else "%s (%s bytes)" with the exact count.
PString SizeLineText(uint64_t bytes);

// Refreshes the size lines once a second on the window's timer service
// ('upca') while `alive` answers true; each tick hands one `update` to the
// looper (never more than one waiting). Any thread.
class SizeLineRefresher {
 public:
  SizeLineRefresher(UIWindowBase* window, std::function<bool()> alive,
                    std::function<void()> update);
  ~SizeLineRefresher();
  SizeLineRefresher(const SizeLineRefresher&) = delete;
  SizeLineRefresher& operator=(const SizeLineRefresher&) = delete;
  void Stop();

 private:
  struct Shared;
  UIWindowBase* window_;
  std::shared_ptr<Shared> shared_;
};

// "Update file caches" (extracted tags dropped, custom tags kept) and
// "Clear file caches" (every tag dropped): asks first; on OK the tab is
// read again and extracts anew.
void UpdateFileCaches(BrowserWindow* window, TabInfo* tab, bool clear_all);
