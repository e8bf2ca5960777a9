/*
 * Checks the context menu of the file list at two levels: the rows built for a selection, and the
 * commands those rows start. A fixture describes a tab and its items, BuildFileMenuRows turns that
 * into rows, and the tests compare the labels as one string or call a row's action directly.
 * RecordingCommands takes the place of the real commands and writes each call to a log, which is
 * then compared in order. Verbs run on a thread of their own, so the log is locked and a test must
 * wait for such a call before reading it. The last test goes through a real window, with a click
 * on a button.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filemanager/filelist/FileContextMenu.h"
#include "filemanager/filelist/FileListCommands.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileRecord.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Records every command the menu starts, as "Name(argument)".
class RecordingCommands : public FileListCommands {
 public:
  // Called on the test's thread and on the thread that runs a verb, hence the lock. The
  // notification wakes WaitFor.
  void Log(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
    changed.notify_all();
  }
  // Waits until some logged call starts with the prefix, and returns false when the time limit
  // passes first. The log is checked before sleeping, so a call that came earlier still counts:
  // "RunVerb" finds "RunVerb(Edit,/t/a.txt:32)".
  bool WaitFor(const std::string& prefix) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs), [&] {
      // Searching backwards from position 0 can match only at the very start, so this tests for a
      // prefix without scanning the whole string.
      for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  // Returns a copy made under the lock, so the caller can compare it while another thread still
  // logs.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  void GetInfo(const FileRefList& items, bool background) override {
    Log("GetInfo(" + std::to_string(items.size()) + (background ? ",bg)" : ")"));
  }
  void OpenFolderInNewTab(const PString& path) override { Log("NewTab(" + S(path) + ")"); }
  void OpenInNewWindow(const PString& path) override { Log("NewWindow(" + S(path) + ")"); }
  void StartRename() override { Log("StartRename()"); }
  void CreateNewFolder() override { Log("CreateNewFolder()"); }
  // Ignores the path and flags and returns the list as the test set it. Any filtering, ordering or
  // removal of duplicates seen in the rows is therefore the menu's work.
  std::vector<FileMenuVerb> MatchingVerbs(const PString& path, uint32_t flags) override {
    return verbs;
  }
  // Reads the entry's flags at the moment the verb runs, which shows whether the menu kept its own
  // copy. Flags of 0x20 are logged as ":32", and an item without an entry gets no suffix.
  void RunVerb(const FileRefList& items, const PString& verb) override {
    std::string text = "RunVerb(" + S(verb);
    for (const FileRef& item : items)
      text += "," + S(item.path) + (item.entry ? ":" + std::to_string(item.entry->flags) : "");
    Log(text + ")");
  }
  void EditVerb(const FileRef& item, const PString& verb, UIView*) override {
    Log("EditVerb(" + S(verb) + ")");
  }
  bool DeleteVerb(const FileRef& item, const PString& verb) override {
    Log("DeleteVerb(" + S(verb) + ")");
    return true;
  }
  void AddVerb(const FileRef& item, bool this_file_only, UIView*) override {
    Log(std::string("AddVerb(") + (this_file_only ? "file" : "type") + ")");
  }
  void CopyToClipboard(const FileRefList& items) override { Log("Copy()"); }
  bool IsClipboardEmpty() override { return clipboard_empty; }
  void Paste(const PString& folder) override { Log("Paste(" + S(folder) + ")"); }
  void MoveToTrash(const FileRefList& items) override {
    Log("MoveToTrash(" + std::to_string(items.size()) + ")");
  }
  PString UndoDescription() override { return PString(undo.c_str()); }
  PString RedoDescription() override { return PString(redo.c_str()); }
  // Returns a text, which the menu is expected to pass on to ShowError.
  PString Undo() override {
    Log("Undo()");
    return PString("Cannot undo");
  }
  void CopyTextToClipboard(const PString& text) override { Log("Clipboard(" + S(text) + ")"); }
  status_t OpenTerminal(const PString& folder, bool admin) override {
    Log(std::string(admin ? "AdminTerminal(" : "Terminal(") + S(folder) + ")");
    return 0;
  }
  bool CanRunAsAdministrator() override { return can_elevate; }
  // A null root asks for the total over all volumes. Otherwise the root's position in volumes
  // picks the figures at the same position in per_volume, and an unknown root gives empty figures.
  TrashFigures QueryTrash(const char* root) override {
    if (!root) return all;
    for (size_t i = 0; i < volumes.size(); i++)
      if (volumes[i] == root) return per_volume[i];
    return {};
  }
  std::vector<PString> TrashVolumes() override {
    std::vector<PString> out;
    for (const auto& v : volumes) out.push_back(PString(v.c_str()));
    return out;
  }
  // A null path stands for the whole bin and is logged as "*".
  status_t RestoreTrashItem(const char* path) override {
    Log(std::string("Restore(") + (path ? path : "*") + ")");
    return 0;
  }
  // The path goes straight into the string, so unlike in RestoreTrashItem it must not be null.
  status_t DeleteTrashItem(const char* path) override {
    Log(std::string("DeleteTrash(") + path + ")");
    return 0;
  }
  status_t EmptyTrash(const char* root) override {
    Log(std::string("EmptyTrash(") + (root ? root : "*") + ")");
    return 0;
  }
  // Logs the two flags as digits, rebuild first: "Refresh(10)" would mean rebuild without reading
  // again.
  void RefreshTab(bool rebuild, bool reread) override {
    Log(std::string("Refresh(") + (rebuild ? "1" : "0") + (reread ? "1" : "0") + ")");
  }
  // Logs the question before answering, so a refused one still leaves an entry. Tests can then
  // tell "asked and refused" from "never asked".
  bool Confirm(const char* title, const char* text) override {
    Log(std::string("Confirm(") + title + ")");
    return answer;
  }
  void ShowError(const PString& text) override { Log("Error(" + S(text) + ")"); }

  static std::string S(const PString& s) { return s.Text(); }

  // Guards calls only. The fields from verbs onwards are read without a lock, so a test sets them
  // before it builds the menu or runs the row that needs them.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::vector<FileMenuVerb> verbs;
  // This default, with no undo or redo text, is why kClipboard shows Paste, Undo and Redo as
  // disabled.
  bool clipboard_empty = true;
  std::string undo, redo;
  bool can_elevate = false;
  bool answer = true;
  TrashFigures all;
  // Runs parallel to per_volume: each volume queried needs figures at the same index.
  std::vector<std::string> volumes;
  std::vector<TrashFigures> per_volume;
};

// The vector owns the entry and the caller gets a plain pointer. It stays valid while the vector
// grows, because only the owning pointers move, and ends when the vector is cleared.
FileEntry* MakeEntry(std::vector<std::unique_ptr<FileEntry>>& keep, const char* name,
                     uint32_t flags) {
  auto entry = std::make_unique<FileEntry>();
  *entry = FileEntry{};
  entry->SetName(name);
  entry->flags = flags;
  keep.push_back(std::move(entry));
  return keep.back().get();
}

// The labels in order, "-" for a separator, "[x]" around a disabled row.
std::string Summary(const std::vector<FileMenuRow>& rows) {
  std::string out;
  for (const FileMenuRow& row : rows) {
    if (!out.empty()) out += "|";
    if (row.kind == FileMenuRow::kSeparator)
      out += "-";
    else if (!row.enabled)
      out += std::string("[") + row.label.Text() + "]";
    else
      out += row.label.Text();
  }
  return out;
}

// Returns the first row with exactly this label, or null. Case counts, so "Open" does not find
// "open". The pointer leads into the vector passed in, so that vector must stay alive and
// unchanged while the result is used.
const FileMenuRow* Find(const std::vector<FileMenuRow>& rows, const char* label) {
  for (const FileMenuRow& row : rows)
    if (row.label == label) return &row;
  return nullptr;
}

// Holds everything the rows refer to. The callbacks given to the menu capture the fixture and
// count how often it asked to close or to be rebuilt, and the items point at entries owned here.
class FileMenuTest : public ::testing::Test {
 protected:
  std::vector<FileMenuRow> Build(const FileMenuInput& context) {
    return BuildFileMenuRows(
        context, commands, [this] { closes++; }, [this] { rebuilds++; });
  }
  // Makes a selection in which each item's path is the tab, a slash and the name: "/t" and "a.txt"
  // give "/t/a.txt". Special tabs are joined the same way, as in "#trash/x". The count of selected
  // rows always matches the items.
  FileMenuInput Items(const char* tab,
                      std::initializer_list<std::pair<const char*, uint32_t>> items) {
    FileMenuInput c;
    c.tab_path = tab;
    for (const auto& [name, flags] : items) {
      PString path = PString(tab) + "/" + name;
      c.items.push_back(FileRef{path, MakeEntry(entries, name, flags)});
    }
    c.selected_rows = int32_t(c.items.size());
    return c;
  }
  // A click on empty space: the only item is the tab's own folder, and it has no entry. Code that
  // handles these items has to accept a null entry.
  FileMenuInput Background(const char* tab) {
    FileMenuInput c;
    c.tab_path = tab;
    c.background = true;
    c.items.push_back(FileRef{PString(tab), nullptr});
    return c;
  }

  RecordingCommands commands;
  std::vector<std::unique_ptr<FileEntry>> entries;
  int closes = 0;
  int rebuilds = 0;
};

// The edit rows in their default state, with an empty clipboard and nothing to undo or redo.
// HelpDetailAndEnabledStates covers the enabled forms.
constexpr const char* kClipboard = "Copy|Cut|[Paste]|Delete|[Undo]|[Redo]";
// One item reads "file name", several read "file names". The path row is the same in both, since
// the items share a folder.
constexpr const char* kCopyOne =
    "Copy path to clipboard|Copy file name to clipboard|Copy path and file name to clipboard";
constexpr const char* kCopyMany =
    "Copy path to clipboard|Copy file names to clipboard|Copy path and file names to clipboard";

TEST_F(FileMenuTest, RowsByListKindCountAndSettings) {
  struct Case {
    const char* what;
    FileMenuInput context;
    std::string rows;
  };
  // The same selection as the "one file" case with three options off. Comparing the two shows that
  // each option removes its rows together with the separator that would be left over.
  FileMenuInput no_options = Items("/t", {{"a.txt", 0}});
  no_options.add_verb_menu_item = false;
  no_options.add_copy_filename_menu_item = false;
  no_options.add_open_terminal_item = false;
  // In an ordinary folder, "Open" needs a selection of files alone, "Add verb..." a single item or
  // the background, and "Locate in folder tree" a single folder. More than one item turns "Rename"
  // into "Rename multiple...". Special tabs drop whole groups: drives have no clipboard rows and
  // the bin offers only its own actions.
  const Case cases[] = {
      {"one file", Items("/t", {{"a.txt", 0}}),
       std::string("Get info|Rename|New folder|-|Open|Add verb...|-|") + kClipboard + "|-|" +
           kCopyOne + "|-|Open terminal here"},
      {"one folder", Items("/t", {{"d", kEntryFolder}}),
       std::string("Get info|Open in new tab|Open in new window|Locate in folder tree|Rename|"
                   "New folder|-|Add verb...|-|") +
           kClipboard + "|-|" + kCopyOne + "|-|Open terminal here"},
      {"2 folders + 1 file", Items("/t", {{"d", kEntryFolder}, {"e", kEntryFolder}, {"f", 0}}),
       std::string("Get info|Open folders in new tabs|Open in new window|Rename multiple...|"
                   "New folder|-|") +
           kClipboard + "|-|" + kCopyMany + "|-|Open terminal here"},
      {"2 files", Items("/t", {{"f", 0}, {"g", 0}}),
       std::string("Get info|Rename multiple...|New folder|-|Open|-|") + kClipboard + "|-|" +
           kCopyMany + "|-|Open terminal here"},
      {"settings off", no_options,
       std::string("Get info|Rename|New folder|-|Open|-|") + kClipboard},
      {"folder background", Background("/t"),
       "Get info|Open in new tab|Open in new window|Locate in folder tree|New folder|-|Add "
       "verb...|-|[Paste]|[Undo]|[Redo]|-|Copy path to clipboard|-|Open terminal here"},
      {"drives, two items", Items("#drives", {{"A", kEntryDrive}, {"B", kEntryDrive}}),
       "Open folders in new tabs|Open in new window"},
      {"drives, one item", Items("#drives", {{"A", kEntryDrive}}),
       "Get info|Open in new tab|Open in new window|Locate in folder tree"},
      {"drives background", Background("#drives"), "Refresh"},
      {"favourite background", Background("#favourite"),
       "Add your favourite folders here by highlighting the 'heart' ['hear'] button in the "
       "'Get info' dialog."},
      {"favourite item", Items("#favourite", {{"d", kEntryFolder | kEntryPlace}}),
       std::string("Get info|Open in new tab|Open in new window|Locate in folder tree|-|") +
           kCopyOne + "|-|Open terminal here"},
      {"last closed item", Items("#lastclosed", {{"d", kEntryFolder}}),
       std::string("Get info|Open in new tab|Open in new window|Locate in folder tree|Rename|-|") +
           kCopyOne + "|-|Open terminal here"},
      {"trash, empty", Items("#trash", {{"x", 0}}), "Restore|Delete|-|[Recycle Bin is empty!]"},
      {"trash, empty background", Background("#trash"), "[Recycle Bin is empty!]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Summary(Build(c.context)), c.rows) << c.what;
}

TEST_F(FileMenuTest, TrashRowsCountSizeAndVolumes) {
  // Count, then bytes. One file gives the singular "1 file", and 500 stays below 1 KB, so it is
  // shown in bytes.
  commands.all = {1, 500};
  EXPECT_EQ(Summary(Build(Items("#trash", {{"x", 0}}))),
            "Restore|Delete|-|Empty Recycle Bin (1 file, 500 B)|Restore all files");
  // 2048 bytes divided by 1024 show as 2 KB. The figures per volume below add up to this total: 2
  // + 1 files and 1024 + 1024 bytes.
  commands.all = {3, 2048};
  commands.volumes = {"/", "/mnt/usb"};
  commands.per_volume = {{2, 1024}, {1, 1024}};
  // Two items are selected while the bin holds three. "Restore 2 files" counts the selection and
  // "Empty Recycle Bin (3 files" counts the bin, so the two must not be mixed up.
  auto rows = Build(Items("#trash", {{"x", 0}, {"y", 0}}));
  EXPECT_EQ(Summary(rows),
            "Restore 2 files|Delete 2 files|-|Empty Recycle Bin (3 files, 2 KB)|Empty Recycle Bin "
            "for / (2 files, 1 KB)|Empty Recycle Bin for /mnt/usb (1 file, 1 KB)|Restore all "
            "files");
  EXPECT_EQ(std::string(Find(rows, "Restore 2 files")->help.Text()),
            "Restore file(s) from the Recycle Bin");
  // Items on one volume only: no per-volume rows.
  commands.volumes = {"/"};
  EXPECT_EQ(Summary(Build(Background("#trash"))),
            "Empty Recycle Bin (3 files, 2 KB)|Restore all files");
}

// Restoring and deleting work on the place an item came from: its "Location" joined to its name,
// here "/home/u/docs" and "a.txt". Of three selected items only the first has one. The second has
// a record without the tag and the third has no record, so the labels say 3 files while the log
// shows one.
TEST_F(FileMenuTest, TrashActionsUseFormerPathsAndAskBeforeDeleting) {
  FakeFolder folder("#trash");
  FileMenuInput context = Items("#trash", {{"a.txt", 0}, {"b.txt", 0}, {"c.txt", 0}});
  FileRecord with(&folder, "a.txt"), without(&folder, "b.txt");
  with.SetStringTag("Location", 0x8850, "/home/u/docs");
  context.items[0].entry->record = &with;
  context.items[1].entry->record = &without;  // no "Location": skipped
  commands.all = {3, 30};
  auto rows = Build(context);
  Find(rows, "Restore 3 files")->action(1, 0, nullptr);
  Find(rows, "Delete 3 files")->action(1, 0, nullptr);
  // With the answer no, the question is logged but no EmptyTrash follows. The same row run again
  // with yes does both.
  commands.answer = false;
  Find(rows, "Empty Recycle Bin (3 files, 30 B)")->action(1, 0, nullptr);
  commands.answer = true;
  Find(rows, "Empty Recycle Bin (3 files, 30 B)")->action(1, 0, nullptr);
  // Restoring everything asks nothing first: "Restore(*)" stands in the log without a Confirm
  // before it.
  Find(rows, "Restore all files")->action(1, 0, nullptr);
  EXPECT_EQ(commands.Calls(), (std::vector<std::string>{
                                  "Restore(/home/u/docs/a.txt)", "Confirm(Delete permanently?)",
                                  "DeleteTrash(/home/u/docs/a.txt)", "Confirm(Empty Recycle Bin?)",
                                  "Confirm(Empty Recycle Bin?)", "EmptyTrash(*)", "Restore(*)"}));
  // Five actions ran and each closed the menu, including the one whose question was refused.
  EXPECT_EQ(closes, 5);
}

TEST_F(FileMenuTest, HelpDetailAndEnabledStates) {
  commands.clipboard_empty = false;
  // The description becomes part of the label, giving "Undo 'Copy 2 files'". Redo has none, so its
  // row keeps the bare name and stays disabled.
  commands.undo = "Copy 2 files";
  auto rows = Build(Items("/t", {{"a.txt", 0}}));
  const FileMenuRow* get_info = Find(rows, "Get info");
  ASSERT_NE(get_info, nullptr);
  EXPECT_EQ(std::string(get_info->help.Text()), "Display file properties, metadata and user tags");
  EXPECT_EQ(std::string(get_info->detail.Text()), "Ctrl-I");
  EXPECT_TRUE(Find(rows, "Paste")->enabled);
  ASSERT_NE(Find(rows, "Undo 'Copy 2 files'"), nullptr);
  EXPECT_TRUE(Find(rows, "Undo 'Copy 2 files'")->enabled);
  EXPECT_FALSE(Find(rows, "Redo")->enabled);
  const FileMenuRow* open = Find(rows, "Open");
  EXPECT_EQ(std::string(open->help.Text()), "Open (system default)");
  // The default "Open" row is added by the menu and is not one of the listed verbs, so there is
  // nothing to remove.
  EXPECT_FALSE(open->removable);
  EXPECT_EQ(std::string(Find(rows, "Delete")->detail.Text()), "Del");
  EXPECT_EQ(std::string(Find(rows, "Open terminal here")->help.Text()),
            "Run a terminal in the current or selected folder\n(if there is exactly one folder "
            "selected).");
  // An undo that fails shows its text.
  Find(rows, "Undo 'Copy 2 files'")->action(1, 0, nullptr);
  EXPECT_EQ(commands.Calls(), (std::vector<std::string>{"Undo()", "Error(Cannot undo)"}));
}

TEST_F(FileMenuTest, VerbConditionsOrderAndHiddenNames) {
  // The number beside a verb limits when it shows: "Single" appears for one item only, "Compare"
  // for two but not for one. "#hidden" and "DropHere" are left out of both menus, and the second
  // "Edit" is dropped as a duplicate. The others keep the order of the list, with the default
  // "Open" after them.
  commands.verbs = {{PString("Edit"), 0},    {PString("Compare"), 0x82}, {PString("Single"), 1},
                    {PString("#hidden"), 0}, {PString("DropHere"), 0},   {PString("Edit"), 0}};
  auto one = Build(Items("/t", {{"a.txt", 0}}));
  EXPECT_NE(Summary(one).find("New folder|-|Edit|Single|Open|Add verb...|-|"), std::string::npos)
      << Summary(one);
  EXPECT_TRUE(Find(one, "Edit")->removable);
  EXPECT_EQ(std::string(Find(one, "Edit")->help.Text()), "Edit\nRight-click to edit the verb.");
  auto two = Build(Items("/t", {{"a.txt", 0}, {"b.txt", 0}}));
  EXPECT_NE(Summary(two).find("New folder|-|Edit|Compare|Open|-|"), std::string::npos)
      << Summary(two);
  // The same verb is removable for one item but not for two.
  EXPECT_FALSE(Find(two, "Edit")->removable);
  // A listed "open" verb is the type's own: no default row is added.
  commands.verbs = {{PString("open"), 0}};
  auto own = Build(Items("/t", {{"a.txt", 0}}));
  EXPECT_NE(Summary(own).find("|-|open|Add verb...|"), std::string::npos) << Summary(own);
  // Shows that the type's own "open" took the place of the default row. This works because Find
  // tells upper from lower case.
  EXPECT_EQ(Find(own, "Open"), nullptr);
}

TEST_F(FileMenuTest, VerbRunsOnItsOwnCopyAndEditsNeedOneItem) {
  commands.verbs = {{PString("Edit"), 0}};
  FileMenuInput context = Items("/t", {{"a.txt", 0x20}, {"b.txt", 0}});
  auto rows = Build(context);
  // The menu's rows go away as the verb starts: the thread keeps copies.
  Find(rows, "Edit")->action(1, 0, nullptr);
  // Changed at once, then freed below. A thread still using the original entry could log 57005
  // (0xdead) instead of 32, so the copy has to be complete before action() returns.
  entries[0]->flags = 0xdead;
  context.items.clear();
  entries.clear();
  // The verb runs on another thread, so its call may not be in the log yet. Reading Calls()
  // without this wait could find it empty.
  ASSERT_TRUE(commands.WaitFor("RunVerb"));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(commands.Calls().front(), "RunVerb(Edit,/t/a.txt:32,/t/b.txt:0)");
  // The right button edits, which a selection of two cannot.
  Find(rows, "Edit")->action(2, 0, nullptr);
  EXPECT_EQ(commands.Calls().back(),
            "Error(Editing a verb is not possible for multiple selection:\nthe same verb could "
            "mean a different action for different file types.)");
}

TEST_F(FileMenuTest, VerbRemoveAsksThenRebuilds) {
  commands.verbs = {{PString("Edit"), 0}};
  auto rows = Build(Items("/t", {{"a.txt", 0}}));
  commands.answer = false;
  // Refused: the question is asked, but neither DeleteVerb nor the rebuild may follow.
  Find(rows, "Edit")->remove();
  EXPECT_EQ(rebuilds, 0);
  commands.answer = true;
  // Accepted: the verb is deleted and the menu is asked to rebuild once. The rows held here are
  // not replaced by that, so the test can go on using them.
  Find(rows, "Edit")->remove();
  EXPECT_EQ(rebuilds, 1);
  // Button 2 on a single item opens the editor. With two items the same click gives an error, as
  // the test above shows.
  Find(rows, "Edit")->action(2, 0, nullptr);
  // The second argument decides the scope: 0x2 adds the verb for this file only, 0 for the whole
  // type.
  Find(rows, "Add verb...")->action(1, 0x2, nullptr);
  Find(rows, "Add verb...")->action(1, 0, nullptr);
  EXPECT_EQ(commands.Calls(),
            (std::vector<std::string>{"Confirm(Delete verb?)", "Confirm(Delete verb?)",
                                      "DeleteVerb(Edit)", "EditVerb(Edit)", "AddVerb(file)",
                                      "AddVerb(type)"}));
}

TEST_F(FileMenuTest, TerminalFolderAndElevatedRow) {
  // Needed for the administrator row to exist at all. The row lists in the first menu test, where
  // this is false, do not have it.
  commands.can_elevate = true;
  struct Case {
    FileMenuInput context;
    const char* expected;
  };
  // The terminal opens inside a folder only when exactly one is selected, however many files are
  // selected with it. One folder and two files give "/t/d", while two folders, or none, fall back
  // to the tab's folder "/t".
  const Case cases[] = {
      {Items("/t", {{"d", kEntryFolder}, {"e", kEntryFolder}, {"f", 0}}), "Terminal(/t)"},
      {Items("/t", {{"d", kEntryFolder}, {"f", 0}, {"g", 0}}), "Terminal(/t/d)"},
      {Items("/t", {{"f", 0}}), "Terminal(/t)"},
      {Background("/t"), "Terminal(/t)"},
  };
  for (const Case& c : cases) {
    // The recorder is shared by all the cases, so the log has to be emptied for the comparison to
    // see this case's call alone.
    commands.calls.clear();
    auto rows = Build(c.context);
    ASSERT_NE(Find(rows, "Open terminal as administrator"), nullptr);
    Find(rows, "Open terminal here")->action(1, 0, nullptr);
    EXPECT_EQ(commands.Calls(), std::vector<std::string>{c.expected});
  }
  // The administrator row follows the same folder rule and differs only in the command it starts.
  auto rows = Build(Items("/t", {{"d", kEntryFolder}}));
  commands.calls.clear();
  Find(rows, "Open terminal as administrator")->action(1, 0, nullptr);
  EXPECT_EQ(commands.Calls(), std::vector<std::string>{"AdminTerminal(/t/d)"});
}

TEST_F(FileMenuTest, DrivesRefreshRereadsAndRebuildsTheTab) {
  auto rows = Build(Background("#drives"));
  Find(rows, "Refresh")->action(1, 0, nullptr);
  // Both digits are 1: the tab is rebuilt and its contents are read again.
  EXPECT_EQ(commands.Calls(), std::vector<std::string>{"Refresh(11)"});
  EXPECT_EQ(closes, 1);
}

TEST_F(FileMenuTest, CopyTextRows) {
  auto rows = Build(Items("/t", {{"a b", 0}, {"c", 0}}));
  Find(rows, "Copy path to clipboard")->action(1, 0, nullptr);
  Find(rows, "Copy file names to clipboard")->action(1, 0, nullptr);
  Find(rows, "Copy path and file names to clipboard")->action(1, 0, nullptr);
  // The path row gives the folder once, with no line break. The other two write one line per item
  // and end the last one with a break as well. A name with a space, "a b", is copied as it is,
  // without quotes.
  EXPECT_EQ(commands.Calls(), (std::vector<std::string>{"Clipboard(/t)", "Clipboard(a b\nc\n)",
                                                        "Clipboard(/t/a b\n/t/c\n)"}));
}

// The view: one button per row, a click runs the command and closes the
// layer that holds the menu (after the click has returned).
TEST_F(FileMenuTest, MenuViewRunsRowAndClosesItsLayer) {
  StartControlFonts();
  ControlKit kit(500, 700);
  commands.verbs = {{PString("Edit"), 0}};
  FileMenuInput context = Items("/t", {{"a.txt", 0}});
  // Only creates the view. The menu is not on screen until the test puts it in a layer of the
  // window.
  UIView* menu = ShowContextMenu(&kit.window, context, commands);
  PPoint at(10, 10);
  kit.window.AddLayer(menu, at, 1.0f, 0, 0, true, 0, 0);
  // Drawn before the button's frame is read below, so that the rows have been laid out by then.
  kit.Render();
  kit.SavePng("file_context_menu");
  ASSERT_NE(kit.window.FindLayer(menu), nullptr);
  UIButton* new_folder = nullptr;
  // Looks at direct children only. The cast gives null for a child that is not a button, and the
  // check skips it.
  for (int32_t i = 0; i < menu->CountChildren(); i++) {
    auto* b = dynamic_cast<UIButton*>(menu->ChildAt(i));
    if (b && std::string(b->Label()) == "New folder") new_folder = b;
  }
  ASSERT_NE(new_folder, nullptr);
  const PRect frame = new_folder->Frame();
  kit.Click(PPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
  // Closing is posted, not done inside the click, because the button is still handling that click
  // and its menu must not go away under it. Without this call the layer would still be found
  // below.
  kit.Posted();
  EXPECT_EQ(commands.Calls(), std::vector<std::string>{"CreateNewFolder()"});
  // The pointer serves only as a key for the lookup here. After the layer has closed it must not
  // be followed.
  EXPECT_EQ(kit.window.FindLayer(menu), nullptr);
}

}  // namespace
