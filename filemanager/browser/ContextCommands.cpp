/*
 * Carries out the commands of a file context menu and makes the labels that go with them.
 * MakeFileMenuContext fills a context with the selected items or the tab's own folder, and the
 * commands read their targets from it, using ContextEntry where they need an item's flags or
 * record. The work itself goes to the window, its command host, the folder store or the recycle
 * bin functions. Commands that ask first give the question copies of the paths and names they
 * need, because the answer may come after the menu and its context are gone. Verb commands find
 * their verb through the file types that match the first selected item.
 */
#include "filemanager/browser/ContextCommands.h"

#include <strings.h>

#include <cstring>
#include <utility>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/Launch.h"
#include "filemanager/operations/RecycleBin.h"
#include "filemanager/operations/ShellUtilities.h"
#include "filemanager/preferences/FileTypeDialogs.h"
#include "ui/window/UIWindowBase.h"

const char* const kVerbMultipleSelectionText =
    "Editing a verb is not possible for multiple selection:\nthe same verb could mean a "
    "different action for different file types.";

namespace {

bool IsFolderOrDrive(const FileEntry* entry) {
  return entry && (entry->flags & (kEntryFolder | kEntryDrive));
}

PString LeafOf(const PString& path) {
  if (path.IsUNCPath()) return path;
  return path.AfterLast('/');
}

// The place an item of the bin came from, and where it lies in the bin.
bool TrashItemPlaces(const FileMenuContext& context, const FileRef& item, PString* former,
                     PString* inside) {
  FileEntry* entry = ContextEntry(context, item);
  if (!entry || !entry->record) return false;
  const FileTag* location = entry->record->FindTag("Location");
  if (!location) return false;
  const PString folder = location->FormatValue(nullptr, 0);

  // Without this test an empty location would turn into "/name", a place in the root folder that
  // the item never came from.
  if (folder.Length() == 0) return false;
  *former = folder;
  // A location "/home/a" gives "/home/a/x.txt" for x.txt, and the root "/" gives "/x.txt" without
  // a doubled slash.
  if (!former->EndsWithText("/")) former->AppendText("/");
  former->AppendText(entry->name);
  // A missing place in the bin is no failure: inside is left empty, and the callers then pass null
  // and name the item by its former path alone.
  const FileTag* place = entry->record->FindTag(kTrashPathTag);
  *inside = place ? place->FormatValue(nullptr, 0) : PString();
  return true;
}

}  // namespace

void MakeFileMenuContext(BrowserWindow* window, TabInfo* tab, bool background,
                         FileMenuContext* context) {
  context->window = window;
  context->tab = tab;
  context->background = background;
  // Emptied first, so that filling the same context again does not add to the old selection.
  context->selection.MakeEmpty();
  if (background)
    context->selection.AddItem(new FileRef{tab->path, nullptr});
  else
    CollectSelection(window, tab, &context->selection);
}

FileEntry* ContextEntry(const FileMenuContext& context, const FileRef& item) {
  // An item that carries its entry skips the lookup. Items made from a path alone, like the one of
  // the background menu, are looked up by name in the tab, so the result can be null and callers
  // must test it.
  if (item.entry) return item.entry;
  if (!context.tab) return nullptr;
  return context.tab->FindEntry(LeafOf(item.path).Text());
}

// ---------------------------------------------------------------------------
// Recycle bin

PString RestoreLabel(int32_t count) {
  // Only a count of 1 gets the short form; 3 gives "Restore 3 files".
  return count == 1 ? PString("Restore") : FormatString("Restore %d files", count);
}

PString DeleteLabel(int32_t count) {
  return count == 1 ? PString("Delete") : FormatString("Delete %d files", count);
}

PString EmptyTrashLabel(const char* root) {
  int64_t count = 0, size = 0;
  QueryRecycleBinDrive(root, &count, &size);
  // Only the label for all drives has a text of its own for an empty bin. With a root given, an
  // empty bin still reads "(0 files, ...)".
  if (count == 0 && !root) return PString("Recycle Bin is empty!");
  const PString bytes = FormatFileSize(uint64_t(size), 0, kUseGlobalSetting, kUseGlobalSetting);
  const char* plural = count == 1 ? "" : "s";
  if (root)
    return FormatString("Empty Recycle Bin for %s (%ld file%s, %s)", root, long(count), plural,
                        bytes.Text());
  return FormatString("Empty Recycle Bin (%ld file%s, %s)", long(count), plural, bytes.Text());
}

// Handles the items one by one and gathers the failed paths, so that a single message at the end
// names them all. An item whose former place is unknown is passed over: it is neither counted nor
// listed as failed.
int32_t RestoreSelectedFromTrash(FileMenuContext& context) {
  int32_t restored = 0;
  PString failures;
  context.selection.ForEach([&](FileRef* item) {
    PString former, inside;
    if (!TrashItemPlaces(context, *item, &former, &inside)) return;
    if (RestoreFromRecycleBin(former.Text(), inside.Length() ? inside.Text() : nullptr) == kOk) {
      restored++;
      // The tags kept while it lay in the trash come back with it.
      FolderStore* store = context.window ? context.window->Store() : nullptr;
      // The store finds the kept tags by the path inside the bin, so an item without that path is
      // restored without this step.
      if (store && inside.Length() > 0) store->RestorePaths(inside.Text(), former.Text());
    } else
      failures = failures + former + "\n";
  });
  if (failures.Length() > 0 && context.window)
    context.window->ShowErrorText((PString("Could not restore:\n") + failures).Text());
  return restored;
}

void DeleteSelectedFromTrash(FileMenuContext& context) {
  BrowserCommandHost* host = context.window ? context.window->CommandHost() : nullptr;
  if (!host) return;
  // The items as listed now: the question may outlive the menu.
  std::vector<std::pair<PString, PString>> items;
  context.selection.ForEach([&](FileRef* item) {
    PString former, inside;
    if (TrashItemPlaces(context, *item, &former, &inside)) items.emplace_back(former, inside);
  });
  // With no item whose former place is known, no question is shown.
  if (items.empty()) return;
  // The list is captured by value, so the answer works on the items the user was asked about,
  // whatever is selected by then.
  host->AskOK(context.window->Window(), "Delete permanently?",
              "Delete file(s) permanently from the Recycle Bin.\n\nNote: this operation cannot "
              "be undone!",
              [items] {
                for (const auto& [former, inside] : items)
                  DeleteFromRecycleBin(former.Text(), inside.Length() ? inside.Text() : nullptr);
              });
}

void EmptyTrash(FileMenuContext& context, const char* root) {
  BrowserCommandHost* host = context.window ? context.window->CommandHost() : nullptr;
  if (!host) return;
  // The root is copied because the caller's pointer need not last until the answer. Whether it was
  // null is kept apart in `all`, since the copied string alone no longer tells a null root from an
  // empty one.
  const PString volume(root ? root : "");
  const bool all = root == nullptr;
  host->AskOK(context.window->Window(), "Empty Recycle Bin?",
              all ? "Empty Recycle Bin for all drives\n\nNote: this operation cannot be undone!"
                  : "Empty Recycle Bin for a single drive\n\nNote: this operation cannot be "
                    "undone!",
              [volume, all] { EmptyRecycleBin(all ? nullptr : volume.Text()); });
}

void RestoreAllFromTrash(FileMenuContext& context) {
  // The tags kept while they lay in the trash come back with them, each
  // before the next item goes: the store forgets what left the trash
  // without it.
  FolderStore* store = context.window ? context.window->Store() : nullptr;
  // The callback gets the path in the bin first and the former path second, the reverse of the
  // arguments of RestoreFromRecycleBin.
  RestoreAllFromRecycleBin([store](const char* inside, const char* former) {
    if (store) store->RestorePaths(inside, former);
  });
}

// ---------------------------------------------------------------------------
// Folders

void OpenFirstInNewTab(FileMenuContext& context) {
  // The folder commands use the window without testing it, so they need a context that has one. An
  // empty selection does nothing.
  if (FileRef* first = context.selection.ItemAt(0)) context.window->OpenFolder(first->path, true);
}

void OpenFirstInNewWindow(FileMenuContext& context) {
  FileRef* first = context.selection.ItemAt(0);
  if (!first) return;
  const PString path = first->path;
  const bool network = path.IsUNCPath();
  // Network paths get a check of their own, and the error text follows the same split. A failed
  // check returns before the host is asked, so no window opens on a folder that cannot be shown.
  const status_t check = network ? CanListFolder(path.Text()) : CheckFolderAccess(path.Text());
  if (check != kOk) {
    context.window->ShowErrorText(network ? "The network folder is not available!"
                                          : "The folder is not available!");
    return;
  }
  if (BrowserCommandHost* host = context.window->CommandHost())
    host->OpenWindowAt(path, NextWindowFrame(context.window));
}

void OpenFoldersInNewTabs(FileMenuContext& context) {
  context.selection.ForEach([&](FileRef* item) {
    // Files in a mixed selection are passed over, and so are items for which no entry is found,
    // because IsFolderOrDrive answers false for null.
    if (IsFolderOrDrive(ContextEntry(context, *item))) context.window->OpenFolder(item->path, true);
  });
}

void OpenFoldersInNewWindows(FileMenuContext& context) {
  BrowserCommandHost* host = context.window->CommandHost();
  if (!host) return;
  // Worked out once before the loop, so all windows of one command are opened with the same frame.
  const PRect frame = NextWindowFrame(context.window);
  context.selection.ForEach([&](FileRef* item) {
    if (IsFolderOrDrive(ContextEntry(context, *item))) host->OpenWindowAt(item->path, frame);
  });
}

void LocateFirstInTree(FileMenuContext& context) {
  BrowserWindow* window = context.window;
  // A hidden tree is shown before the path is revealed in it. With nothing selected the tree still
  // appears, but nothing is revealed.
  if (!window->Tree().shown) window->ShowFolderTree(true, true);
  if (FileRef* first = context.selection.ItemAt(0)) window->RevealInTree(first->path);
}

void NewFolderFromMenu(FileMenuContext& context) {
  context.window->CreateNewFolder(context.tab);
}

void RenameFromMenu(FileMenuContext& context) {
  FileRef* first = context.selection.ItemAt(0);
  FileEntry* entry = first ? ContextEntry(context, *first) : nullptr;
  // Renaming needs exactly one selected row with an entry. The background's folder, drives and
  // places are refused.
  if (context.background || context.selection.CountItems() != 1 || !entry ||
      (entry->flags & (kEntryDrive | kEntryPlace)))
    return;
  context.window->StartRename(context.tab, entry);
}

void RefreshFromMenu(FileMenuContext& context) {
  context.window->RefreshTab(context.tab, true, true);
}

// ---------------------------------------------------------------------------
// File operations

static FileOperations* MenuOperations(FileMenuContext& context) {
  // Null when the window, its command host or the operations are missing; the menu commands then
  // do nothing, and UndoLabel reports the command as disabled.
  BrowserCommandHost* host = context.window ? context.window->CommandHost() : nullptr;
  return host ? host->Operations() : nullptr;
}

// Collects copies of the paths, owned by the list. For the background menu the only path is that
// of the tab's folder.
static void SelectionPaths(const FileMenuContext& context, TOwnedList<PString>* paths) {
  context.selection.ForEach([&](FileRef* item) { paths->AddItem(new PString(item->path)); });
}

void MenuCopy(FileMenuContext& context) {
  TOwnedList<PString> paths;
  SelectionPaths(context, &paths);
  if (FileOperations* operations = MenuOperations(context)) operations->CopyToClipboard(paths);
}

void MenuCut(FileMenuContext& context) {
  TOwnedList<PString> paths;
  SelectionPaths(context, &paths);
  if (FileOperations* operations = MenuOperations(context)) operations->CutToClipboard(paths);
}

void MenuPaste(FileMenuContext& context) {
  FileOperations* operations = MenuOperations(context);
  // Lists such as "#trash" and "#drives" have no folder behind them to paste into, so a path that
  // starts with '#' is left alone.
  if (operations && context.tab && context.tab->path.Text()[0] != '#')
    operations->Paste(context.tab->path.Text());
}

void MenuDelete(FileMenuContext& context) {
  TOwnedList<PString> paths;
  SelectionPaths(context, &paths);
  if (FileOperations* operations = MenuOperations(context)) operations->MoveToTrash(paths);
}

void MenuUndo(FileMenuContext& context) {
  UndoOperation(context.window);
}
void MenuRedo(FileMenuContext& context) {
  RedoOperation(context.window);
}

PString UndoLabel(FileMenuContext& context, bool redo, bool* enabled) {
  FileOperations* operations = MenuOperations(context);
  const PString description =
      operations ? (redo ? operations->RedoDescription() : operations->UndoDescription())
                 : PString();
  // The caller may pass null when it wants only the label.
  if (enabled) *enabled = description.Length() > 0;
  const char* verb = redo ? "Redo" : "Undo";
  if (description.Length() == 0) return PString(verb);
  return PString(verb) + " '" + description + "'";
}

// ---------------------------------------------------------------------------
// Clipboard texts

PString ClipboardText(const FileMenuContext& context, int32_t kind) {
  PString text;
  const FileRef* first = context.selection.ItemAt(0);
  switch (kind) {
    // The folder path comes from the tab and does not depend on the selection. The other kinds
    // give an empty text when nothing is selected, as does a kind that is not listed here.
    case kCopyFolderPath:
      return context.tab ? context.tab->path : PString();
    case kCopyFileName:
      return first ? LeafOf(first->path) : PString();
    case kCopyFullPath:
      return first ? first->path : PString();
    case kCopyFileNames:
    case kCopyFullPaths:
      // The last line ends with a line break too: paths "/a" and "/b" give "/a\n/b\n".
      context.selection.ForEach([&](FileRef* item) {
        text.Append(kind == kCopyFileNames ? LeafOf(item->path) : item->path);
        text.AppendText("\n");
      });
      return text;
    default:
      return text;
  }
}

void CopyClipboardText(const FileMenuContext& context, int32_t kind) {
  CopyTextToClipboard(ClipboardText(context, kind).Text());
}

// ---------------------------------------------------------------------------
// Terminals

PString TerminalFolder(const FileMenuContext& context) {
  int32_t folders = 0;
  PString first;
  if (!context.background) {
    context.selection.ForEach([&](FileRef* item) {
      FileEntry* entry = ContextEntry(context, *item);
      if (!entry || !(entry->flags & (kEntryFolder | kEntryDrive))) return;
      // Counts every folder but keeps only the first path. One folder among three files gives that
      // folder; two folders make the count 2, and the current folder is used instead.
      if (folders++ == 0) first = item->path;
    });
  }
  if (folders == 1) return first;
  return context.tab ? context.tab->path : PString();
}

bool OpenTerminal(FileMenuContext& context, bool elevated) {
  const PString folder = TerminalFolder(context);
  const int32_t result = elevated ? RunElevatedArguments(nullptr, PStringList(), folder.Text())
                                  : RunCommandLine(nullptr, nullptr, folder.Text());
  if (result == 0) return true;
  if (context.window)
    context.window->ShowErrorText(elevated ? "There was an error when executing pkexec"
                                           : "There was an error when executing the terminal");
  return false;
}

// ---------------------------------------------------------------------------
// Verbs

static uint32_t FirstItemFlags(const FileMenuContext& context) {
  const FileRef* first = context.selection.ItemAt(0);
  if (!first) return 0;
  // The entry's flags come first. The background's folder usually has no entry in its own listing,
  // so its flags are made up from the path: a root counts as a drive and anything else as a
  // folder. A selected item without an entry gets 0.
  if (FileEntry* entry = ContextEntry(context, *first)) return entry->flags;
  if (!context.background) return 0;
  return first->path.IsRootPath() || strcmp(first->path.Text(), "/") == 0 ? kEntryDrive
                                                                          : kEntryFolder;
}

// Tests a verb's rule against the number of selected items. Rule 0 accepts any number. With the
// 0x80 bit set, the low four bits are a minimum: 0x82 accepts 2 or 3 items but not 1. Any other
// rule must equal the count, so rule 1 means exactly one item.
static bool AppliesTo(uint8_t rule, int32_t count) {
  if (rule == 0) return true;
  if (rule & 0x80) return count >= (rule & 0x0F);
  return count == rule;
}

void VerbNames(FileMenuContext& context, PStringList* names) {
  names->MakeEmpty();
  const FileRef* first = context.selection.ItemAt(0);
  FolderStore* store = context.window ? context.window->Store() : nullptr;
  const int32_t count = context.selection.CountItems();
  // The types come from the first item alone, while the count covers the whole selection. Without
  // an item or a store, the list holds just "Open".
  if (first && store) {
    TList<FileType> types;
    store->GetMatchingFileTypes(first->path.Text(), FirstItemFlags(context), types);
    types.ForEach([&](FileType* type) {
      type->verbs.ForEach([&](FileVerb* verb) {
        if (!AppliesTo(verb->selection_rule, count)) return;
        // Several matching types may have a verb of the same name. The first one found sets its
        // place in the list, and later ones with exactly the same label add no second row.
        if (names->FindIf([&](const PString* n) { return *n == verb->label; })) return;
        names->AddItem(new PString(verb->label));
      });
    });
  }
  // The case of the letters is ignored here, so a type's own "open" keeps the extra "Open" from
  // being added.
  if (!names->FindIf([](const PString* n) { return strcasecmp(n->Text(), "Open") == 0; }))
    names->AddItem(new PString("Open"));
}

bool IsListedVerb(const PString& name) {
  // Only the first four letters are compared, and their case counts: "Drop here" gets no row,
  // while "drop here" does.
  return name.FirstChar() != '#' && strncmp(name.Text(), "Drop", 4) != 0;
}

void RunVerbFromMenu(FileMenuContext& context, const PString& name) {
  auto* items = new TOwnedList<FileRef>();
  context.selection.ForEach([&](FileRef* item) {
    // The new items carry the path and no entry, so the run, which goes on after this call, does
    // not depend on the tab's entries staying in place.
    items->AddItem(new FileRef{item->path, nullptr});
  });
  RunVerbAsync(context.window, items, name, nullptr);
}

// The type that holds the named verb for the first item (the last matching
// type that has it, names compared ignoring ASCII case), and the verb.
static FileVerb* FindMenuVerb(FileMenuContext& context, const PString& name, FileType** type_out) {
  const FileRef* first = context.selection.ItemAt(0);
  FolderStore* store = context.window ? context.window->Store() : nullptr;
  if (!first || !store) return nullptr;
  TList<FileType> types;
  store->GetMatchingFileTypes(first->path.Text(), FirstItemFlags(context), types);
  FileVerb* found = nullptr;
  types.ForEach([&](FileType* type) {
    type->verbs.ForEach([&](FileVerb* verb) {
      if (strcasecmp(verb->label.Text(), name.Text()) == 0) {
        // The loops do not stop at a match, so a later type replaces an earlier one. type_out is
        // written only here, which is why callers set it to null beforehand.
        found = verb;
        *type_out = type;
      }
    });
  });
  return found;
}

void DeleteVerbFromMenu(FileMenuContext& context, const PString& name,
                        std::function<void()> deleted) {
  FileType* type = nullptr;
  BrowserCommandHost* host = context.window ? context.window->CommandHost() : nullptr;
  if (!host || !FindMenuVerb(context, name, &type)) return;
  // Looked up again on OK: the verb may have gone while the question was up.
  const PString path = context.selection.ItemAt(0)->path;
  const uint32_t flags = FirstItemFlags(context);
  // The question keeps the store by plain pointer, so the store must outlive it. The path, flags
  // and name are copies.
  FolderStore* store = context.window->Store();
  host->AskOK(context.window->Window(), "Delete verb?",
              "Are you sure you want to delete this verb? This cannot be undone.",
              [store, path, flags, name, deleted = std::move(deleted)] {
                TList<FileType> types;
                store->GetMatchingFileTypes(path.Text(), flags, types);
                FileType* holder = nullptr;
                FileVerb* found = nullptr;
                types.ForEach([&](FileType* t) {
                  t->verbs.ForEach([&](FileVerb* v) {
                    if (strcasecmp(v->label.Text(), name.Text()) == 0) {
                      found = v;
                      holder = t;
                    }
                  });
                });
                // If the verb has gone meanwhile, nothing is removed and `deleted` does not run.
                if (!found) return;
                // The row in the preferences goes first, while the verb and its type still exist,
                // because RemoveItem frees the verb. `deleted` comes last, so a menu rebuilt there
                // no longer finds it.
                if (gApp) gApp->RemoveVerbItem(found, holder);
                holder->verbs.RemoveItem(found);  // the list deletes it
                if (deleted) deleted();
              });
}

FileVerb* AddVerbFromMenu(FileMenuContext& context, bool per_file, FileType** type_out) {
  const FileRef* first = context.selection.ItemAt(0);
  FolderStore* store = context.window ? context.window->Store() : nullptr;
  if (!first || !store) return nullptr;
  FileEntry* entry = ContextEntry(context, *first);
  const uint32_t flags = entry ? entry->flags : 0;
  const uint32_t folder = flags & kEntryFolder;
  const PString path = first->path;
  FileType* type = nullptr;
  if (per_file) {
    // A type already made for this path is used again, so adding a second verb does not create a
    // second type.
    type = store->FindFileTypeByMasks(path.Text());
    if (!type) {
      type = new FileType();
      type->SetMasks(path.Text());
      type->description = entry ? PString(entry->type_text) : PString("Specific file/folder");
      if (entry && type->description.Length() == 0) type->description = "Specific file/folder";
      // The mask holds the folder bit for files too, with a value of 0 for them. The type made for
      // an extension below differs: for a file, both its mask and its value are 0.
      type->attribute_mask = kEntryFolder;
      type->attribute_values = folder;
      type->icon = FileIcon(FileIcon::kShell, 0, path.Text());
      store->FileTypes().AddItem(type);
      if (gApp) gApp->AddFileTypeItem(type);
    }
  } else {
    TList<FileType> types;
    store->GetMatchingFileTypes(path.Text(), flags, types);
    // Takes the last matching type, the same preference as in FindMenuVerb. With no match the
    // index is -1, and the code counts on ItemAt answering null so that a new type is made.
    type = types.ItemAt(types.CountItems() - 1);
    if (!type) {
      const PString leaf = path.AfterLast('/');
      // Only the part after the last dot counts: "a.tar.gz" gives the mask "*.gz" and the
      // description "gz file". A name without a dot gives "*" and "Any file", or "Any folder" for
      // a folder.
      const char* dot = strrchr(leaf.Text(), '.');
      type = new FileType();
      if (!dot) {
        type->SetMasks("*");
        type->description = folder ? "Any folder" : "Any file";
      } else {
        const PString extension(dot + 1);
        type->SetMasks((PString("*.") + extension).Text());
        type->description = extension + (folder ? " folder" : " file");
      }
      type->attribute_mask = folder;
      type->attribute_values = folder;
      type->icon = FileIcon(FileIcon::kShell, 0, type->Masks().Text());
      store->FileTypes().AddItem(type);
      if (gApp) gApp->AddFileTypeItem(type);
    }
  }
  // Set for a type that already existed as well as for a new one, since either is about to gain a
  // verb.
  type->save_flag = 1;
  auto* verb = new FileVerb();
  verb->label = "New verb";
  verb->command_line = "{file}";
  type->verbs.AddItem(verb);
  // The verb is in its type before the preferences list hears of it, and the type's row is updated
  // after the verb's row is added. Without an application object the verb is still added.
  if (gApp) {
    gApp->AddVerbItem(verb, type, gApp->FindFileTypeItem(type, nullptr), -1);
    gApp->UpdateFileTypeItem(type);
  }
  if (type_out) *type_out = type;
  return verb;
}

void ShowVerbEditor(FileMenuContext& context, FileType* type, FileVerb* verb, PPoint at,
                    std::function<void()> closed) {
  UIWindowBase* ui = context.window ? context.window->Window() : nullptr;
  if (!ui || !verb) return;
  UIView* editor = EditVerbDialog(gApp, verb);
  // The rectangle of one by one at the given point serves as the anchor for the pop-over.
  UIWindowBase::LayerRecord* layer =
      ui->ShowNotice(PRect(at.x, at.y, at.x + 1, at.y + 1), 0x11, editor, nullptr, 0, 0, nullptr,
                     true, false, false, false, 0, 0, nullptr, nullptr);
  // Without a layer there is nothing to close, so `closed` does not run; the same holds for the
  // early return above.
  if (!layer) return;
  // The callback keeps the type by plain pointer, so the type must exist until the editor closes.
  // A null type only skips the update of the preferences list.
  layer->close_callback = [type, closed = std::move(closed)](UIWindowBase::LayerRecord*) {
    // The preferences list shows the verb under its edited name.
    if (gApp && type) gApp->UpdateFileTypeItem(type);
    if (closed) closed();
  };
}

bool EditVerbFromMenu(FileMenuContext& context, const PString& name, PPoint at,
                      std::function<void()> closed) {
  if (context.selection.CountItems() > 1) {
    context.window->ShowErrorText(kVerbMultipleSelectionText);
    return false;
  }
  FileType* type = nullptr;
  FileVerb* verb = FindMenuVerb(context, name, &type);
  // The "Open" that VerbNames adds on its own has no FileVerb behind it, so asking to edit that
  // row ends here. An empty selection does too.
  if (!verb) {
    context.window->ShowErrorText("Verb not found(?)");
    return false;
  }
  ShowVerbEditor(context, type, verb, at, std::move(closed));
  return true;
}
