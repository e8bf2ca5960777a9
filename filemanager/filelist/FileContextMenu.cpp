/*
 * Decides which rows a file list's context menu offers, ties them to commands, and turns the
 * result into buttons. Building has two stages: BuildFileMenuRows picks a set of rows from the tab
 * path and the background flag and returns plain data, then ShowContextMenu makes the views from
 * it. Row actions reach the outside world only through the FileListCommands pointer they capture,
 * and many also carry a copy of the context, so folder and trash entries are looked up again at
 * the click. Closing and refilling are callbacks that post work to the window instead of touching
 * the menu at once. ReadMenuSettings is not called from here, so a caller that wants the
 * application's settings to count must run it on the context first.
 */
#include "filemanager/filelist/FileContextMenu.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "filemanager/app/Application.h"
#include "filemanager/app/TabSet.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/SizeText.h"
#include "framework/app/PThread.h"
#include "framework/support/FourCC.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Left mouse button alone: runs a verb; any other mask edits it.
constexpr int32_t kLeftButtonOnly = 1;
// Tested as one bit, unlike the button mask, which is compared whole: modifiers of 0x3 still count
// as Control.
constexpr int32_t kModifierControl = 0x2;

// Uses the item's own entry pointer when it has one. Otherwise the tab is asked by the last path
// component alone, so the tab has to be the one that lists the item. The answer is null without a
// tab, and callers check for null before reading flags, tags or names.
const FileEntry* EntryOf(const FileMenuInput& context, const FileRef& item) {
  if (item.entry) return item.entry;
  if (!context.tab) return nullptr;
  return context.tab->FindEntry(item.path.LeafName().Text());
}

// Gives the ending for "file": nothing for exactly 1, "s" for the rest, so 0 reads "0 files".
PString Plural(int64_t count) {
  return PString(count == 1 ? "" : "s");
}

// A negative size is raised to 0 before the cast; as an unsigned number, -1 would print as an
// enormous size.
PString SizeText(int64_t size) {
  return FormatFileSize(uint64_t(size < 0 ? 0 : size), 0, 255, 255);
}

// The verb's selection rule admits a selection of n items.
bool AdmitsCount(uint8_t rule, int32_t n) {
  // Rule 0 admits any count. With the top bit set, the low four bits are a minimum: 0x82 admits 2,
  // 3 and more. Without it the rule is an exact count, so 2 admits two items but not three.
  if (rule == 0) return true;
  if (rule & 0x80) return n >= (rule & 0x0f);
  return n == rule;
}

// Collects the rows in menu order; the order of the calls is the order on screen.
struct Builder {
  std::vector<FileMenuRow> rows;

  // The returned reference points into the vector and holds only until the next Add or Separator,
  // which may move the rows. Finish setting label, action and enabled on one row before adding
  // another. Null help or detail becomes empty text.
  FileMenuRow& Add(const char* label, const char* help, const char* detail = nullptr) {
    FileMenuRow row;
    row.label = label;
    row.help = help ? help : "";
    row.detail = detail ? detail : "";
    rows.push_back(std::move(row));
    return rows.back();
  }
  void Separator() {
    FileMenuRow row;
    row.kind = FileMenuRow::kSeparator;
    rows.push_back(std::move(row));
  }
};

// Former paths of the trashed items the menu was opened on; items without
// an entry or a "Location" tag are passed over.
std::vector<PString> FormerPaths(const FileMenuInput& context) {
  // The tag holds the folder an item came from, and the entry's name is appended to it. A tag of
  // "/home/docs" and the name "a.txt" give "/home/docs/a.txt"; a folder that already ends in a
  // slash gets no second one. These full paths are how the restore and delete commands identify a
  // trashed item.
  std::vector<PString> paths;
  for (const FileRef& item : context.items) {
    const FileEntry* entry = EntryOf(context, item);
    if (!entry || !entry->record) continue;
    FileTag* tag = entry->record->FindTag("Location");
    if (!tag || tag->Type() != 1 || !tag->value.text) continue;
    PString path(tag->value.text);
    if (!path.EndsWithText("/")) path += "/";
    path += entry->name;
    paths.push_back(path);
  }
  return paths;
}

// Puts the rows for the chosen items first, then those for the whole bin. A background menu has
// only the second group. The figures in the labels are read while the menu is built and do not
// follow later changes to the trash.
void BuildTrashRows(Builder& b, const FileMenuInput& context, FileListCommands& commands,
                    const std::function<void()>& close) {
  const int32_t n = int32_t(context.items.size());
  FileListCommands* c = &commands;
  if (!context.background) {
    FileMenuRow& restore = b.Add("", "Restore file(s) from the Recycle Bin");
    restore.label = n < 2 ? PString("Restore") : FormatString("Restore %d files", n);
    // The paths are worked out at the click, from the copied context, so the entries it refers to
    // must still exist then.
    restore.action = [c, context, close](int32_t, int32_t, UIView*) {
      for (const PString& path : FormerPaths(context)) c->RestoreTrashItem(path.Text());
      close();
    };
    FileMenuRow& remove =
        b.Add("",
              "Delete file(s) permanently from the Recycle Bin.\n\nNote: this operation "
              "cannot be undone!");
    remove.label = n < 2 ? PString("Delete") : FormatString("Delete %d files", n);
    remove.action = [c, context, close, n](int32_t, int32_t, UIView*) {
      close();
      // Nothing of the trash comes back: asked first.
      PString text = n < 2 ? PString("Delete the item permanently? This cannot be undone.")
                           : FormatString("Delete %d items permanently? This cannot be undone.", n);
      if (!c->Confirm("Delete permanently?", text.Text())) return;
      for (const PString& path : FormerPaths(context)) c->DeleteTrashItem(path.Text());
    };
    b.Separator();
  }
  const TrashFigures all = commands.QueryTrash(nullptr);
  // With nothing in any bin, one disabled row ends the menu here; emptying or restoring everything
  // would have nothing to act on.
  if (all.count < 1) {
    FileMenuRow& empty = b.Add("Recycle Bin is empty!", "There is nothing to do");
    empty.enabled = false;
    return;
  }
  // Makes the click handler for an emptying row. The root and the question are captured by value
  // because the handler runs long after this function has returned. An empty root stands for all
  // volumes and is turned into the null that EmptyTrash expects for that.
  auto empty_action = [c, close](const PString& root, const PString& what) {
    return [c, close, root, what](int32_t, int32_t, UIView*) {
      close();
      if (!c->Confirm("Empty Recycle Bin?", what.Text())) return;
      c->EmptyTrash(root.Length() == 0 ? nullptr : root.Text());
    };
  };
  FileMenuRow& empty_all = b.Add("",
                                 "Empty Recycle Bin for all drives\n\nNote: this operation "
                                 "cannot be undone!");
  empty_all.label = FormatString("Empty Recycle Bin (%lld file%s, %s)", (long long)all.count,
                                 Plural(all.count).Text(), SizeText(all.size).Text());
  empty_all.action = empty_action(PString(), PString("Remove every item of the Recycle Bin "
                                                     "permanently? This cannot be undone."));
  const std::vector<PString> volumes = commands.TrashVolumes();
  // With a single volume a row of its own would only repeat the row for all drives, so the
  // separate rows start at two. Volumes holding 3 items and 1 item are labelled "3 files" and "1
  // file", below a total of "4 files".
  if (volumes.size() >= 2) {
    for (const PString& root : volumes) {
      const TrashFigures one = commands.QueryTrash(root.Text());
      FileMenuRow& row = b.Add("",
                               "Empty Recycle Bin for a single drive\n\nNote: this "
                               "operation cannot be undone!");
      row.label =
          FormatString("Empty Recycle Bin for %s (%lld file%s, %s)", root.Text(),
                       (long long)one.count, Plural(one.count).Text(), SizeText(one.size).Text());
      row.action = empty_action(root, FormatString("Remove the items trashed from %s "
                                                   "permanently? This cannot be undone.",
                                                   root.Text()));
    }
  }
  FileMenuRow& all_back = b.Add("Restore all files", "Restore all files from the Recycle Bin");
  all_back.action = [c, close](int32_t, int32_t, UIView*) {
    // Null asks for every item, so this row needs neither the selection nor the former paths.
    c->RestoreTrashItem(nullptr);
    close();
  };
}

// Adds one row per verb name. open_flag tells whether the menu already has some way to open; when
// it is false, a verb called "Open" is the fallback the caller appended and not one found on the
// file type. That fallback gets its own help text and no remove button.
void AddVerbRows(Builder& b, const FileMenuInput& context, FileListCommands& commands,
                 const std::vector<PString>& verbs, bool open_flag,
                 const std::function<void()>& close, const std::function<void()>& rebuild) {
  const int32_t n = int32_t(context.items.size());
  FileListCommands* c = &commands;
  for (const PString& name : verbs) {
    // Names with these prefixes are left out of the menu, though the caller still counts them when
    // it tests for an empty verb list.
    if (name.StartsWithText("#") || name.StartsWithText("Drop")) continue;
    const bool default_open = !open_flag && strcasecmp(name.Text(), "Open") == 0;
    PString help = default_open ? PString("Open (system default)")
                   : n == 1     ? name + "\nRight-click to edit the verb."
                                : name;
    FileMenuRow& row = b.Add(name.Text(), help.Text());
    row.action = [c, context, close, name, n](int32_t buttons, int32_t, UIView* view) {
      if (buttons == kLeftButtonOnly) {
        close();
        // The async thread gets its own items and entries: the rows the menu
        // was opened on may be gone by the time the verb runs.
        auto entries = std::make_shared<std::vector<FileEntry>>();
        // Room for the whole selection is reserved first because the copied items point into this
        // vector. If it grew while being filled, the pointers handed out earlier would dangle.
        entries->reserve(context.items.size());
        FileRefList items;
        for (const FileRef& item : context.items) {
          // The copy starts without an entry pointer, so an item that came without one reaches the
          // verb with null instead of a pointer into the list.
          FileRef copy{item.path, nullptr};
          if (item.entry) {
            entries->push_back(*item.entry);
            copy.entry = &entries->back();
          }
          items.push_back(copy);
        }
        // Capturing the shared pointer beside the items keeps the copied entries alive while the
        // thread works. The commands object is captured as a bare pointer and has to outlive the
        // call.
        RunAsync([c, items, entries, name] { c->RunVerb(items, name); });
        return;
      }
      if (n != 1) {
        c->ShowError(
            PString("Editing a verb is not possible for multiple selection:\nthe same "
                    "verb could mean a different action for different file types."));
        return;
      }
      // The menu is not closed here, because the editor is anchored to this very row.
      c->EditVerb(context.items.front(), name, view);
    };
    // Removal works on one item's file type, so it is offered for a single selection only. The
    // fallback "Open" is left out since it does not come from the type's list.
    if (n == 1 && !default_open) {
      row.removable = true;
      row.remove = [c, context, name, rebuild] {
        if (!c->Confirm("Delete verb?",
                        "Are you sure you want to delete this verb? This cannot be undone."))
          return;
        // The menu is filled again only when the verb was really removed; a false answer leaves
        // the rows as they are.
        if (c->DeleteVerb(context.items.front(), name)) rebuild();
      };
    }
  }
  if (context.add_verb_menu_item && n == 1) {
    FileMenuRow& add = b.Add("Add verb...",
                             "Select to add a new verb to the file type (file name extension)."
                             "\n\n[b]Ctrl-click[/b] to add a verb to this particular file.");
    add.action = [c, context](int32_t, int32_t modifiers, UIView* view) {
      c->AddVerb(context.items.front(), (modifiers & kModifierControl) != 0, view);
    };
  }
}

// Assembles the menu for ordinary folders and for items selected in the drives, favourites and
// last-closed tabs. Those special tabs get the same sequence with groups left out: no clipboard,
// undo or verb rows in any of the three, and no path or terminal rows for drives.
void BuildGeneralRows(Builder& b, const FileMenuInput& context, FileListCommands& commands,
                      const std::function<void()>& close, const std::function<void()>& rebuild) {
  const int32_t n = int32_t(context.items.size());
  const PString& tab = context.tab_path;
  const bool drives = tab == "#drives";
  const bool favourite = tab == "#favourite";
  const bool last_closed = tab == "#lastclosed";
  FileListCommands* c = &commands;

  // Looks at selected items only. In a background menu it stays false, and the folder rows come
  // from the single-item branch instead.
  bool any_folder = false;
  if (!context.background) {
    for (const FileRef& item : context.items) {
      const FileEntry* entry = EntryOf(context, item);
      if (entry && (entry->flags & (kEntryFolder | kEntryDrive))) any_folder = true;
    }
  }

  // In the drives list this row needs exactly one drive; with none or several selected it is
  // dropped.
  if (!(drives && n != 1)) {
    FileMenuRow& row =
        b.Add("Get info", "Display file properties, metadata and user tags", "Ctrl-I");
    row.action = [c, context, close](int32_t, int32_t, UIView*) {
      c->GetInfo(context.items, context.background);
      close();
    };
  }

  // The first item's entry, or what a background menu's folder stands for.
  uint32_t first_flags = 0;
  // These flags choose the matching file types and the folder rows below. A background folder may
  // have no entry in its own tab, so its flags are derived from the path: a root path counts as a
  // drive, anything else as a folder.
  if (n >= 1) {
    const FileEntry* first = EntryOf(context, context.items.front());
    if (first)
      first_flags = first->flags;
    else if (context.background)
      first_flags = context.items.front().path.IsRootPath() ? kEntryDrive : kEntryFolder;
  }

  // Only the first item decides which verbs are offered, even for a mixed selection. Each verb
  // must admit the selection's size, and when two file types bring the same name the first match
  // keeps its place, so a name is listed once.
  std::vector<PString> verbs;
  if (n >= 1) {
    for (const FileMenuVerb& verb :
         commands.MatchingVerbs(context.items.front().path, first_flags)) {
      if (!AdmitsCount(verb.selection_rule, n)) continue;
      bool listed = false;
      for (const PString& name : verbs) listed = listed || name == verb.name;
      if (!listed) verbs.push_back(verb.name);
    }
  }
  // Becomes true as soon as the menu has some way to open the selection: a verb named "Open" in
  // any letter case here, or the folder rows below. While it stays false, a plain "Open" is
  // appended later.
  bool open_flag = false;
  for (const PString& name : verbs) open_flag = open_flag || strcasecmp(name.Text(), "Open") == 0;

  if (n >= 2) {
    if (any_folder) {
      open_flag = true;
      FileMenuRow& tabs =
          b.Add("Open folders in new tabs", "Open selected folders in new tabs", "Ctrl-T");
      tabs.action = [c, context, close](int32_t, int32_t, UIView*) {
        // Files in a mixed selection are passed over: with two folders and three files selected,
        // two tabs are opened.
        for (const FileRef& item : context.items) {
          const FileEntry* entry = EntryOf(context, item);
          if (entry && (entry->flags & (kEntryFolder | kEntryDrive)))
            c->OpenFolderInNewTab(item.path);
        }
        close();
      };
      FileMenuRow& windows =
          b.Add("Open in new window", "Open folder in new window", "Ctrl-Shift-T");
      windows.action = [c, context, close](int32_t, int32_t, UIView*) {
        for (const FileRef& item : context.items) {
          const FileEntry* entry = EntryOf(context, item);
          if (entry && (entry->flags & (kEntryFolder | kEntryDrive))) c->OpenInNewWindow(item.path);
        }
        close();
      };
    }
    if (!drives) {
      FileMenuRow& rename = b.Add("Rename multiple...",
                                  "Rename multiple files and folders in one step,\nusing special "
                                  "tokens and metadata");
      rename.action = [c, close](int32_t, int32_t, UIView*) {
        c->OpenRenameMultiple();
        close();
      };
    }
  }
  if (n == 1) {
    // A copy of the path, so that the handlers below do not depend on the context's lifetime.
    const PString first_path = context.items.front().path;
    if (context.background || (first_flags & (kEntryFolder | kEntryDrive))) {
      open_flag = true;
      FileMenuRow& tab_row = b.Add("Open in new tab", "Open folder in new tab", "Ctrl-T");
      tab_row.action = [c, first_path, close](int32_t, int32_t, UIView*) {
        c->OpenFolderInNewTab(first_path);
        close();
      };
      FileMenuRow& window_row =
          b.Add("Open in new window", "Open folder in new window", "Ctrl-Shift-T");
      window_row.action = [c, first_path, close](int32_t, int32_t, UIView*) {
        c->OpenInNewWindow(first_path);
        close();
      };
      FileMenuRow& locate =
          b.Add("Locate in folder tree", "Open the folder tree, and navigate to the current folder",
                "Ctrl-L");
      locate.action = [c, first_path, close](int32_t, int32_t, UIView*) {
        c->LocateInFolderTree(first_path);
        close();
      };
    }
    // Drives and places are not renamed from here, and neither is the folder behind a background
    // menu.
    if (!context.background && !(first_flags & (kEntryDrive | kEntryPlace))) {
      FileMenuRow& rename = b.Add("Rename", "Rename file/folder");
      rename.action = [c, close](int32_t, int32_t, UIView*) {
        close();
        c->StartRename();
      };
    }
  }

  const bool clipboard_rows = !context.background || context.selected_rows > 0;
  if (!drives && !favourite && !last_closed) {
    FileMenuRow& folder = b.Add("New folder", "Create a new folder", "Ctrl-N");
    folder.action = [c, close](int32_t, int32_t, UIView*) {
      close();
      c->CreateNewFolder();
    };
    // Appended last, after the verbs of the file type: "Edit" and "Print" become "Edit", "Print",
    // "Open". AddVerbRows recognises it by open_flag still being false.
    if (!open_flag) verbs.push_back(PString("Open"));
    if (!verbs.empty() || (context.add_verb_menu_item && n == 1)) {
      b.Separator();
      AddVerbRows(b, context, commands, verbs, open_flag, close, rebuild);
    }
    b.Separator();
    // Pasting goes to the folder the tab showed when the menu was built, as the handler keeps this
    // copy.
    const PString folder_path = context.tab_path;
    if (clipboard_rows) {
      FileMenuRow& copy =
          b.Add("Copy", "Insert selected files and folders to the clipboard", "Ctrl-C");
      copy.action = [c, context, close](int32_t, int32_t, UIView*) {
        c->CopyToClipboard(context.items);
        close();
      };
      FileMenuRow& cut =
          b.Add("Cut", "Insert selected files and folders to the clipboard for moving", "Ctrl-X");
      cut.action = [c, context, close](int32_t, int32_t, UIView*) {
        c->CutToClipboard(context.items);
        close();
      };
    }
    FileMenuRow& paste = b.Add("Paste", "Paste files and folders from the clipboard", "Ctrl-V");
    // Read once while building; the row does not follow the clipboard while the menu is open.
    paste.enabled = !commands.IsClipboardEmpty();
    paste.action = [c, folder_path, close](int32_t, int32_t, UIView*) {
      c->Paste(folder_path);
      close();
    };
    if (clipboard_rows) {
      FileMenuRow& trash = b.Add("Delete", "Insert selected files to the recycle bin", "Del");
      trash.action = [c, context, close](int32_t, int32_t, UIView*) {
        close();
        c->MoveToTrash(context.items);
      };
    }
    const PString undo = commands.UndoDescription();
    FileMenuRow& undo_row = b.Add("Undo", "Undo last file operation", "Ctrl-Z");
    // A description of "Move" gives "Undo 'Move'". An empty one means there is nothing to undo:
    // the label stays plain and the row is disabled. Redo below works the same way.
    if (undo.Length() > 0) undo_row.label = PString("Undo '") + undo + "'";
    undo_row.enabled = undo.Length() > 0;
    undo_row.action = [c, close](int32_t, int32_t, UIView*) {
      // The command answers with error text, empty on success, so any text is shown before the
      // menu closes.
      PString error = c->Undo();
      if (error.Length() > 0) c->ShowError(error);
      close();
    };
    const PString redo = commands.RedoDescription();
    FileMenuRow& redo_row = b.Add("Redo", "Redo last file operation", "Ctrl-Y");
    if (redo.Length() > 0) redo_row.label = PString("Redo '") + redo + "'";
    redo_row.enabled = redo.Length() > 0;
    redo_row.action = [c, close](int32_t, int32_t, UIView*) {
      PString error = c->Redo();
      if (error.Length() > 0) c->ShowError(error);
      close();
    };
  }

  if (!drives) {
    if (context.add_copy_filename_menu_item) {
      b.Separator();
      const PString folder_path = context.tab_path;
      FileMenuRow& path_row =
          b.Add("Copy path to clipboard", "Insert the full path into the clipboard.");
      path_row.action = [c, folder_path, close](int32_t, int32_t, UIView*) {
        c->CopyTextToClipboard(folder_path);
        close();
      };
      if (!context.background && n == 1) {
        const PString path = context.items.front().path;
        FileMenuRow& name_row = b.Add("Copy file name to clipboard",
                                      "Insert the file name into the clipboard without the path.");
        name_row.action = [c, path, close](int32_t, int32_t, UIView*) {
          c->CopyTextToClipboard(path.LeafName());
          close();
        };
        FileMenuRow& full_row =
            b.Add("Copy path and file name to clipboard",
                  "Insert the file name into the clipboard with the full path.");
        full_row.action = [c, path, close](int32_t, int32_t, UIView*) {
          c->CopyTextToClipboard(path);
          close();
        };
      } else if (n >= 2) {
        // Both texts are put together now instead of at the click. Every name is followed by a
        // line break, the last one included: "/a/x" and "/a/y" give "x", break, "y", break.
        PString names, paths;
        for (const FileRef& item : context.items) {
          names += item.path.LeafName() + "\n";
          paths += item.path + "\n";
        }
        FileMenuRow& names_row =
            b.Add("Copy file names to clipboard",
                  "Insert the file names into the clipboard without the path, separated by a new "
                  "line character.");
        names_row.action = [c, names, close](int32_t, int32_t, UIView*) {
          c->CopyTextToClipboard(names);
          close();
        };
        FileMenuRow& paths_row =
            b.Add("Copy path and file names to clipboard",
                  "Insert all file names into the clipboard with the full path, separated by a "
                  "new line character.");
        paths_row.action = [c, paths, close](int32_t, int32_t, UIView*) {
          c->CopyTextToClipboard(paths);
          close();
        };
      }
    }
    if (context.add_open_terminal_item) {
      // Exactly one folder among the items: there; otherwise the tab's folder.
      PString target = context.tab_path;
      if (!context.background) {
        // The loop keeps the last folder it meets, which is the right one only when the count ends
        // at exactly 1. Two selected folders therefore fall back to the tab's folder.
        int32_t folders = 0;
        PString only;
        for (const FileRef& item : context.items) {
          const FileEntry* entry = EntryOf(context, item);
          if (entry && (entry->flags & (kEntryFolder | kEntryDrive))) {
            folders++;
            only = item.path;
          }
        }
        if (folders == 1) target = only;
      }
      b.Separator();
      // One factory serves both terminal rows, which differ only in the elevated flag. A status
      // other than 0 is reported to the user.
      auto terminal = [c, target, close](bool elevated) {
        return [c, target, close, elevated](int32_t, int32_t, UIView*) {
          close();
          if (c->OpenTerminal(target, elevated) != 0)
            c->ShowError(PString("There was an error when executing the terminal"));
        };
      };
      FileMenuRow& here = b.Add("Open terminal here",
                                "Run a terminal in the current or selected folder\n(if there is "
                                "exactly one folder selected).");
      here.action = terminal(false);
      if (commands.CanRunAsAdministrator()) {
        FileMenuRow& admin = b.Add("Open terminal as administrator",
                                   "Run a terminal as an administrator in the current or selected "
                                   "folder\n(if there is exactly one folder selected).");
        admin.action = terminal(true);
      }
    }
  }
}

}  // namespace

// The trash has its own rows for both selection and background. Favourites and drives are special
// only as a background; with items selected they fall through to the general rows, so the order of
// these tests and the background checks belong together.
std::vector<FileMenuRow> BuildFileMenuRows(const FileMenuInput& context, FileListCommands& commands,
                                           const std::function<void()>& close,
                                           const std::function<void()>& rebuild) {
  Builder b;
  FileListCommands* c = &commands;
  if (context.tab_path == "#trash") {
    BuildTrashRows(b, context, commands, close);
  } else if (context.background && context.tab_path == "#favourite") {
    FileMenuRow& label = b.Add(
        "Add your favourite folders here by highlighting the 'heart' "
        "['hear'] button in the 'Get info' dialog.",
        nullptr);
    label.kind = FileMenuRow::kLabel;
  } else if (context.background && context.tab_path == "#drives") {
    // Network drives are mounted folders here: refreshing is all there is.
    FileMenuRow& refresh = b.Add("Refresh", "Rescans all available local and network drives");
    refresh.action = [c, close](int32_t, int32_t, UIView*) {
      c->RefreshTab(true, true);
      close();
    };
    // Network shares are mounted through the desktop's virtual file system;
    // the drives list is read again once the mount tool has finished.
    if (commands.CanMountNetworkLocations()) {
      FileMenuRow& map = b.Add("Map network drive", "Map network drive");
      map.action = [c, close](int32_t, int32_t, UIView* row) {
        c->AskNetworkLocation(false, row);
        close();
      };
      FileMenuRow& disconnect = b.Add("Disconnect network drive", "Disconnect network drive");
      disconnect.action = [c, close](int32_t, int32_t, UIView* row) {
        c->AskNetworkLocation(true, row);
        close();
      };
    }
  } else {
    BuildGeneralRows(b, context, commands, close, rebuild);
  }
  // The rows are a member of a local object, which a plain return would copy; the move hands over
  // the vector with its stored handlers.
  return std::move(b.rows);
}

void ReadMenuSettings(FileMenuInput& context) {
  // Without an application object the context keeps the values it already had, which by default
  // offer all three groups.
  if (!gApp) return;
  const AppSettings& s = gApp->Values();
  context.add_verb_menu_item = s.add_verb_menu_item != 0;
  context.add_copy_filename_menu_item = s.add_copy_filename_menu_item != 0;
  context.add_open_terminal_item = s.add_open_powershell_item != 0;
}

// Builds the view but does not put it into a window; the caller does that with the returned
// pointer. Until a layer holds the view, the close and rebuild callbacks find nothing to act on,
// and with a null window they do nothing at all.
UIView* ShowContextMenu(UIWindowBase* window, const FileMenuInput& context,
                        FileListCommands& commands, UIView* menu) {
  const bool rebuild_in_place = menu != nullptr;
  if (!menu) {
    menu = new UIView(2, "filemenu", 0, 0);
    menu->SetSpacing(0);
  } else {
    // Takes the first child until none is left. The old buttons are deleted here, so a refill must
    // not run from inside one of their own handlers; the rebuild callback posts it for that
    // reason.
    while (menu->CountChildren() > 0) {
      UIView* child = menu->ChildAt(0);
      menu->RemoveChild(child, false);
      delete child;
    }
  }
  // Rows close the menu through the window's queue: the row whose handler
  // runs must outlive its own click.
  auto close = [window, menu] {
    if (!window) return;
    window->RunLambda([window, menu] {
      // The layer is looked up when the posted call runs, so a second close after the first finds
      // none and does nothing.
      if (auto* layer = window->FindLayer(menu)) window->RemoveLayer(layer, true);
    });
  };
  FileListCommands* c = &commands;
  // Carries its own copy of the context, since the caller's may be gone by then. The verbs
  // themselves are queried again, which is how a deleted one disappears.
  auto rebuild = [window, menu, context, c] {
    if (!window) return;
    window->RunLambda([window, menu, context, c] {
      // The menu may have been closed between posting and running; the view is refilled only if a
      // layer still holds it.
      if (window->FindLayer(menu)) ShowContextMenu(window, context, *c, menu);
    });
  };
  const float line = PFontManager::LineHeight();
  for (FileMenuRow& row : BuildFileMenuRows(context, commands, close, rebuild)) {
    if (row.kind == FileMenuRow::kSeparator) {
      menu->AddChild(new UIFrameView(1, 1, 6000));
      continue;
    }
    if (row.kind == FileMenuRow::kLabel) {
      menu->AddChild(new UILabel(row.label.Text(), nullptr, kRoleNormalText, true));
      continue;
    }
    // The row data lasts only as long as this loop, so the handler is taken out and stored in the
    // button's own function.
    auto action = std::move(row.action);
    auto* button = UIButton::UIButtonWithFunction(nullptr, [action](UIButton* b) {
      if (action) action(b->LastButtons(), b->LastModifiers(), b);
    });
    button->SetLabelText(row.label.Text(), false);
    button->SetPlainLabel(true);
    button->SetupRoundedLabel(row.help.Length() == 0 ? nullptr : row.help.Text());
    if (row.detail.Length() > 0) button->SetDetailText(row.detail);
    button->SetEnabled(row.enabled);
    if (!row.removable) {
      menu->AddChild(button);
      continue;
    }
    auto remove = std::move(row.remove);
    auto* remove_button = UIButton::UIButtonWithFunction("Remove", [remove](UIButton*) {
      if (remove) remove();
    });
    // The icon is sized from the font's line height and rounded down to whole units: a height of
    // 21 gives 14, and a corner radius of 7.
    const float size = std::floor(line * 0.7f);
    remove_button->SetIcon(FrameworkTag("clea"), FrameworkTag("clea"), true, "Delete verb", size,
                           1.0f, kRoleLabel, kRoleLabel);
    remove_button->SetRoundedStyle(kRoleSvgButtonHover, int32_t(std::floor(size * 0.5f)));
    // Verb button and remove button share one view, so the pair takes a single place in the menu.
    auto* line_view = new UIView(1, nullptr, 0, 0);
    line_view->AddChildren({button, remove_button});
    menu->AddChild(line_view);
  }
  // A refilled menu is already on screen and has to be drawn again; a new one is not yet in a
  // window.
  if (rebuild_in_place) menu->Invalidate();
  return menu;
}
