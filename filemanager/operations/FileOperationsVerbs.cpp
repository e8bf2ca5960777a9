/*
 * Starts the command of a file verb on selected or dropped files. RunVerb looks up a verb per
 * item, groups the items that share one, and hands the bare verb name to the launcher for items
 * without one; RunVerbOnDrop is given its verb. Both settle the executable and the list of files,
 * then StartVerb expands the command template, lets the callback edit the line and launches. A
 * launch can fail at once, through its return value, or later, through the function made by
 * ReportLater, which does not use the manager object.
 */
#include <sys/stat.h>

#include <chrono>

#include "filemanager/model/FileType.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/TextTemplate.h"
#include "filemanager/operations/detail/CommandTemplate.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FileRef.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/Launch.h"
#include "framework/app/PCommandLine.h"
#include "platform/AppendFile.h"

namespace {

const char* ShellErrorName(int32_t code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Path not found";
    case 5:
      return "Access denied";
    case 8:
      return "Out of memory";
    case 26:
      return "Cannot share an open file";
    case 27:
      return "File association information not complete";
    case 28:
      return "DDE operation timed out";
    case 29:
      return "DDE operation failed";
    case 30:
      return "DDE operation is busy";
    case 31:
      return "File association not available";
    case 32:
      return "Dynamic-link library not found";
    default:
      return "Unknown error";
  }
}

PString FolderOf(const PString& path) {
  PString folder = path.BeforeLast('/', false, true);
  // For "/notes.txt" nothing stands before the last slash, so the root is put back; a path that
  // does not start with a slash never becomes "/".
  if (folder.Length() == 0 && path.FirstChar() == '/') folder = "/";
  return folder;
}

// A verb's executable without a path or a name with a dot ("open", "edit")
// is a verb the desktop applies to the file.
bool IsVerbName(const PString& executable) {
  return !executable.ContainsChar('\\') && !executable.ContainsChar(':') &&
         !executable.ContainsChar('.') && !executable.ContainsChar('/');
}

bool SameVerb(const FileVerb& a, const FileVerb& b) {
  // RunVerb starts a whole group with the verb of its first item, so a field that changes how a
  // verb runs must be compared here, or items would run with another item's setting.
  return a.label == b.label && a.executable == b.executable && a.command_line == b.command_line &&
         a.current_folder == b.current_folder && a.run_elevated == b.run_elevated &&
         a.hide_windows == b.hide_windows && a.hide_command_window == b.hide_command_window &&
         a.edit_command_line == b.edit_command_line && a.selection_rule == b.selection_rule;
}

PString VerbError(int32_t code, const PString& executable, const PString& command) {
  return FormatString("Error '%s' when executing '%s' with command '%s'!", ShellErrorName(code),
                      executable.Text(), command.Text());
}

PString DesktopVerbError(int32_t code, const PString& verb, const PString& path) {
  return FormatString("Error '%s' when executing Windows verb '%s' on file '%s'!",
                      ShellErrorName(code), verb.Text(), path.Text());
}

uint32_t FlagsOf(const FileRef& item) {
  // A listed item answers from its entry without touching the disk. StatFileEntry refuses an empty
  // name, as in a path ending in a slash, so plain stat then tells folder (1) from the rest (0,
  // also on failure).
  if (item.entry) return item.entry->flags;
  FileEntry entry = {};
  PString folder = FolderOf(item.path);
  if (StatFileEntry(folder.Text(), item.path.AfterLast('/').Text(), &entry, false) == 0)
    return entry.flags;
  struct stat st;
  return stat(item.path.Text(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

}  // namespace

// Builds the function that logs and shows a launch failure arriving after the start. It captures
// copies and the shared holder, never `this`; an empty log path stands for logging switched off.
std::function<void(int32_t)> FileOperations::ReportLater(
    std::function<PString(int32_t code)> text) {
  // What the report needs is taken now: the manager may be gone by then.
  std::shared_ptr<BoxHolder> holder = box_holder_;
  const PString log_path = logging_enabled_ ? log_path_ : PString();
  return [holder, log_path, text = std::move(text)](int32_t code) {
    const PString message = text(code);
    if (log_path.Length() > 0) {
      const PString line = PString::TimeStamp() + ": Error: " + message + "\n";
      platform::AppendToFile(log_path.Text(), line.Text(), size_t(line.Length()));
    }
    MessageBoxFunction box;
    {
      // The mutex covers only the copying of the box function. The call comes after it is
      // released, so a box that stays open does not block others who need the holder.
      std::lock_guard<std::mutex> hold(holder->mutex);
      box = holder->box;
    }
    if (box) box(message.Text(), "Error", kBoxWarning);
  };
}

// Launches one command for `files`, which must hold at least one path, as the first is read
// unchecked. With `files_mode` the template gets the whole list, otherwise just the first file.
void FileOperations::StartVerb(const FileVerb& verb, const PString& executable, bool is_verb_name,
                               const TList<PString>& files, bool files_mode, FolderStore* store,
                               const CommandLineCallback& callback) {
  PStringList file_list;
  files.ForEach([&](PString* f) { file_list.AddItem(new PString(*f)); });
  PString first = *files.ItemAt(0);
  PStringList args;
  ArgumentTemplate more;
  if (!files_mode && store) {
    // Tag and entry tokens of the one file, one argument at a time; the file
    // tokens answer first and their values are never read as template text.
    more = [&](const PString& arg, const OwnTokenFunction& file_tokens) -> PString {
      PString folder_path = FolderOf(first);
      Folder* folder = store->OpenFolder(folder_path.Text());
      FileEntry entry = {};
      StatFileEntry(folder_path.Text(), first.AfterLast('/').Text(), &entry, false);
      // Set after StatFileEntry, which on success replaces the whole entry and would wipe both
      // fields. They refer to the opened folder, so it is released only once the text is expanded.
      entry.owner = folder;
      entry.record = folder ? folder->FindRecord(first.AfterLast('/').Text()) : nullptr;
      PString expanded = ExpandFileTemplate(arg, entry, nullptr, true, file_tokens);
      if (folder) store->ReleaseFolder(folder);
      return expanded;
    };
  }
  PStringList one;
  if (!files_mode) one.AddItem(new PString(first));
  ExpandCommandTemplate(verb.command_line, files_mode ? file_list : one, args, more);
  // An empty setting means the folder of the first file and "X" the folder of the executable:
  // "/opt/tools/conv" runs in "/opt/tools". Other text is used as it stands.
  PString folder = verb.current_folder;
  if (folder.Length() == 0)
    folder = FolderOf(first);
  else if (folder == "X")
    folder = FolderOf(executable);
  // A program whose template produced no arguments still gets the file.
  if (args.IsEmpty() && !is_verb_name) args.AddItem(new PString(first));
  PString command = JoinArguments(args);
  if (verb.edit_command_line && callback) {
    // An unchanged line keeps the arguments as they were; an edited one is
    // split by the rule that joined it.
    PString edited = command;
    // A callback that returns false cancels the launch before anything is logged or started.
    if (!callback(edited)) return;
    if (edited != command) {
      command = edited;
      args.MakeEmpty();
      SplitArguments(command.Text(), args);
    }
  }
  Log(FormatString("Executing '%s' with command '%s'...\n", executable.Text(), command.Text()));
  auto start = std::chrono::steady_clock::now();
  int32_t error = -1;
  // Error messages name the executable as the verb stores it, while the log line above names the
  // resolved path. The late report copies both texts because it may run after this method has
  // returned.
  const PString stored = verb.executable;
  auto late =
      ReportLater([stored, command](int32_t code) { return VerbError(code, stored, command); });
  if (ShellExecuteVerbArguments(executable.Text(), args, folder.Text(), verb.run_elevated != 0,
                                verb.hide_windows != 0, verb.hide_command_window != 0, &error,
                                late) != 0) {
    PString text = VerbError(error, stored, command);
    Box(text.Text(), "Error", kBoxWarning);
    Log(PString("Error: ") + text + "\n");
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  Log(FormatString("Executing took %llu usec\n", (unsigned long long)elapsed.count()));
}

bool FileOperations::RunVerb(const TList<FileRef>& items, const char* verb_name, FolderStore* store,
                             CommandLineCallback callback) {
  // Each item with a copy of its verb; items whose verbs are the same verb
  // of the same type share a group (0: no verb).
  struct Target {
    const FileRef* item;
    FileVerb verb;
    PString masks;
    int32_t group;
  };
  TOwnedList<Target> targets;
  int32_t groups = 0;
  items.ForEach([&](FileRef* item) {
    auto* t = new Target{item, FileVerb(), PString(), 0};
    // Without a store no lookup is made, so each item stays in group 0 and goes out under the
    // plain verb name.
    if (store &&
        store->FindVerb(item->path.Text(), FlagsOf(*item), verb_name, &t->verb, &t->masks)) {
      // `t` joins the list only after this search, so it cannot match itself. Groups are numbered
      // as they first appear: verbs A, none, A give 1, 0, 1, and the stable sort then puts the
      // second item first and keeps the other two in selection order.
      const Target* same = targets.FindIf([&](const Target* o) {
        return o->group != 0 && o->masks == t->masks && SameVerb(o->verb, t->verb);
      });
      t->group = same ? same->group : ++groups;
    }
    targets.AddItem(t);
  });
  // Items of the same verb together, those without one first.
  targets.StableSort([](const Target* a, const Target* b) { return a->group < b->group; });
  for (int32_t i = 0; i < targets.CountItems();) {
    Target* t = targets.ItemAt(i);
    if (t->group == 0) {
      Log(FormatString("Executing Windows verb '%s' on file '%s'...\n", verb_name,
                       t->item->path.Text()));
      auto start = std::chrono::steady_clock::now();
      PStringList args;
      args.AddItem(new PString(t->item->path));
      int32_t error = -1;
      // Copies for the late report, since `targets` is gone once RunVerb returns.
      const PString verb(verb_name), path = t->item->path;
      auto late =
          ReportLater([verb, path](int32_t code) { return DesktopVerbError(code, verb, path); });
      // The opener is not waited for: the next item starts at once, and a
      // failure that comes later is reported then.
      if (ShellExecuteVerbArguments(verb_name, args, FolderOf(path).Text(), false, false, false,
                                    &error, late) != 0) {
        PString text = DesktopVerbError(error, verb, path);
        Box(text.Text(), "Error", kBoxWarning);
        Log(PString("Error: ") + text + "\n");
      }
      auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      Log(FormatString("Executing took %llu usec\n", (unsigned long long)elapsed.count()));
      i++;
      continue;
    }
    const FileVerb& verb = t->verb;
    bool is_verb_name = IsVerbName(verb.executable);
    // A relative program path is taken from the program folder: "tools/conv" becomes
    // program_folder_ + "/tools/conv". Verb names and absolute paths stay as they are.
    PString executable = verb.executable;
    if (!is_verb_name && executable.FirstChar() != '/' && program_folder_.Length() > 0)
      executable = program_folder_ + "/" + executable;
    bool files_mode = UsesAllFiles(verb.command_line);
    PStringList files;
    files.AddItem(new PString(t->item->path));
    int32_t next = i + 1;
    // The sort made group members neighbours, so the scan stops at the first other group. Three
    // items of one group give a single start with three paths and `i` moves on by three; without
    // files mode, or for a verb name, they give three starts, each with its own chance to edit the
    // line.
    if (files_mode && !is_verb_name) {
      while (next < targets.CountItems() && targets.ItemAt(next)->group == t->group)
        files.AddItem(new PString(targets.ItemAt(next++)->item->path));
    }
    StartVerb(verb, executable, is_verb_name, files, files_mode, store, callback);
    i = next;
  }
  return false;
}

void FileOperations::RunVerbOnDrop(const FileVerb* verb, const char* dropped_on,
                                   const TList<PString>& paths, FolderStore* store,
                                   CommandLineCallback callback) {
  if (!verb || paths.IsEmpty()) return;
  PString executable = verb->executable;
  bool is_verb_name = IsVerbName(executable);
  // An empty executable passes IsVerbName, as it holds none of the excluded characters. When a
  // drop target is given it takes that place, and the flag is forced to false so that even a
  // target named "conv" is run as a program.
  if (executable.Length() == 0 && dropped_on && *dropped_on) {
    executable = dropped_on;
    is_verb_name = false;
  }
  if (!is_verb_name && executable.FirstChar() != '/' && program_folder_.Length() > 0)
    executable = program_folder_ + "/" + executable;
  bool files_mode = UsesAllFiles(verb->command_line);
  // In files mode the first round takes all the paths and ends the loop; otherwise each path gets
  // its own start, in the order dropped.
  for (int32_t i = 0; i < paths.CountItems();) {
    PStringList files;
    files.AddItem(new PString(*paths.ItemAt(i++)));
    if (files_mode)
      while (i < paths.CountItems()) files.AddItem(new PString(*paths.ItemAt(i++)));
    StartVerb(*verb, executable, is_verb_name, files, files_mode, store, callback);
  }
}
