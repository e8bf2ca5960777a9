#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/ContextCommands.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/FolderStore.h"
#include "platform/ChildProcess.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "tests/filemanager/operations/TempTrash.h"
#include "tests/framework/app/Eventually.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UITextField.h"
#include "ui/view/UIFontTextHooks.h"
#include "ui/window/UIEvents.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

struct MenuKit {
  MenuKit() {
    InstallFontTextHooks();  // the notices measure their texts
    kit.environment.commands = &host;
    kit.browser = std::make_unique<BrowserWindow>(kit.environment);
    kit.browser->SetWindow(&kit.window);
  }
  void Open(const std::string& path) {
    kit.browser->OpenFolder(PString(path.c_str()), true);
    kit.Build();
  }
  TabInfo* Tab() { return kit.browser->CurrentTab(); }
  void Select(const std::vector<std::string>& names) {
    SelectAllRows(kit.browser.get(), Tab(), false);
    FileRowList* rows = kit.browser->RowsOf(Tab());
    for (int32_t i = 0; i < rows->CountRows(); i++)
      for (const std::string& name : names)
        if (name == rows->RowAt(i)->name.c_str())
          rows->RowAt(i)->flags |= FileRowList::kRowSelected;
  }
  // A menu context for the rows named (none: the background menu).
  FileMenuContext& Menu(const std::vector<std::string>& names) {
    Select(names);
    MakeFileMenuContext(kit.browser.get(), Tab(), names.empty(), &context);
    return context;
  }
  RecordingHost host;
  BrowserKit kit;
  FileMenuContext context;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What trash-list (trash-cli) sees of the bin under $XDG_DATA_HOME. A tool
// that is missing or fails is a failure that says so.
std::set<std::string> TrashList(const std::string& below) {
  std::set<std::string> paths;
  const std::string program = platform::FindProgram("trash-list");
  if (program.empty()) {
    ADD_FAILURE() << "trash-list (package trash-cli) is not installed";
    return paths;
  }
  platform::CapturedProcess child;
  if (const int error = child.Start(program, {}); error != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << strerror(error);
    return paths;
  }
  std::string output;
  const platform::CapturedRun run = child.Finish(kWaitLimitMs, output);
  if (!run.exited || run.exit_code != 0) {
    ADD_FAILURE() << program << " failed (" << run.exit_code << "): " << output;
    return paths;
  }
  std::istringstream lines(output);
  for (std::string text; std::getline(lines, text);) {
    // "YYYY-MM-DD HH:MM:SS /path"
    if (text.size() > 20 && text.compare(20, below.size(), below) == 0)
      paths.insert(text.substr(20));
  }
  return paths;
}

TEST(ContextCommands, TrashRestoreDeleteAndEmptyAsTrashListSeesThem) {
  TempTrash trash;
  ASSERT_TRUE(trash.Moved());
  const std::string work = (trash.Root() / "work").string();
  // A crafted record pointing outside its volume's bin is refused: its
  // item stays where it is.
  const fs::path data = trash.Root() / "data/Trash";
  std::ofstream(data / "files/evil") << "x";
  std::ofstream(data / "info/evil.trashinfo")
      << "[Trash Info]\nPath=../../../evil\nDeletionDate=2026-01-01T00:00:00\n";
  ASSERT_EQ(TrashList(work), (std::set<std::string>{work + "/a.txt", work + "/Folder"}));

  MenuKit k;
  k.Open("#trash");
  EXPECT_EQ(RestoreLabel(1), PString("Restore"));
  EXPECT_EQ(DeleteLabel(3), PString("Delete 3 files"));
  const std::string empty_label = EmptyTrashLabel(nullptr).Text();
  EXPECT_EQ(empty_label.rfind("Empty Recycle Bin (", 0), 0u) << empty_label;
  EXPECT_NE(empty_label.find(" files, "), std::string::npos) << empty_label;

  EXPECT_EQ(RestoreSelectedFromTrash(k.Menu({"evil"})), 0);
  EXPECT_TRUE(fs::exists(data / "files/evil"));
  // a.txt had a rating when it went into the trash, as the file operations
  // tell the store; the restore brings it back with the file.
  FolderStore& store = *k.kit.store;
  {
    Folder* folder = store.OpenFolder(work.c_str());
    folder->AddRecord("a.txt")->SetIntTag("Rating", 0x322, 3);
    store.ReleaseFolder(folder);
    store.TrashPaths((work + "/a.txt").c_str(), (data / "files/a.txt").c_str());
    folder = store.OpenFolder(work.c_str());
    EXPECT_EQ(folder->FindRecord("a.txt"), nullptr);
    store.ReleaseFolder(folder);
  }
  EXPECT_EQ(RestoreSelectedFromTrash(k.Menu({"a.txt"})), 1);
  EXPECT_EQ(ReadAll(work + "/a.txt"), "12345");
  {
    Folder* folder = store.OpenFolder(work.c_str());
    FileRecord* record = folder->FindRecord("a.txt");
    FileTag* rating = record ? record->FindTag("Rating") : nullptr;
    EXPECT_EQ(rating ? rating->value.integer : -1, 3);
    store.ReleaseFolder(folder);
  }
  EXPECT_EQ(TrashList(work), (std::set<std::string>{work + "/Folder"}));

  // Delete asks first: Cancel keeps the item.
  k.kit.browser->RefreshTab(k.Tab(), true, true);
  k.host.answer = false;
  DeleteSelectedFromTrash(k.Menu({"Folder"}));
  EXPECT_EQ(TrashList(work), (std::set<std::string>{work + "/Folder"}));
  k.host.answer = true;
  DeleteSelectedFromTrash(k.Menu({"Folder"}));
  EXPECT_TRUE(TrashList(work).empty());
  EXPECT_FALSE(fs::exists(work + "/Folder"));

  // Empty asks too; then the bin is empty.
  ASSERT_EQ(MoveToRecycleBin((work + "/a.txt").c_str()), kOk);
  EXPECT_EQ(TrashList(work).size(), 1u);
  k.host.answer = false;
  EmptyTrash(k.Menu({}), nullptr);
  EXPECT_EQ(TrashList(work).size(), 1u);
  k.host.answer = true;
  EmptyTrash(k.Menu({}), nullptr);
  EXPECT_TRUE(TrashList(work).empty());
}

// Two items of one name from two folders lie in the bin side by side: each
// row shows its own Location, also after the list is read again, and
// Restore brings back exactly the row chosen, leaving no stale row.
TEST(ContextCommands, ItemsOfOneNameKeepTheirOwnRowsInTheBin) {
  TempTrash trash;
  ASSERT_TRUE(trash.Moved());
  const std::string work = (trash.Root() / "work").string();
  const std::string alpha = work + "/alphaone", beta = work + "/betatwo";
  fs::create_directories(alpha);
  fs::create_directories(beta);
  WriteText(alpha + "/same.txt", "alpha\n");          // 6 bytes
  WriteText(beta + "/same.txt", "beta, longer!\n");   // 14 bytes
  ASSERT_EQ(MoveToRecycleBin((alpha + "/same.txt").c_str()), kOk);
  ASSERT_EQ(MoveToRecycleBin((beta + "/same.txt").c_str()), kOk);

  MenuKit k;
  k.Open("#trash");
  // The rows named same.txt: the Location each shows, by its size.
  auto shown = [&] {
    std::map<uint64_t, std::string> locations;
    FileRowList* rows = k.kit.browser->RowsOf(k.Tab());
    for (int32_t i = 0; i < rows->CountRows(); i++) {
      FileEntry* row = rows->RowAt(i);
      if (strcmp(row->name, "same.txt") != 0) continue;
      const FileTag* location = row->record ? row->record->FindTag("Location") : nullptr;
      locations[row->size] = location ? location->FormatValue(nullptr, 0).Text() : "<none>";
    }
    return locations;
  };
  const std::map<uint64_t, std::string> both = {{6, alpha}, {14, beta}};
  EXPECT_EQ(shown(), both);
  k.kit.browser->RefreshTab(k.Tab(), true, true);
  EXPECT_EQ(shown(), both);

  // The 6-byte row, and only it, is chosen and restored.
  SelectAllRows(k.kit.browser.get(), k.Tab(), false);
  FileRowList* rows = k.kit.browser->RowsOf(k.Tab());
  for (int32_t i = 0; i < rows->CountRows(); i++)
    if (strcmp(rows->RowAt(i)->name, "same.txt") == 0 && rows->RowAt(i)->size == 6)
      rows->RowAt(i)->flags |= FileRowList::kRowSelected;
  MakeFileMenuContext(k.kit.browser.get(), k.Tab(), false, &k.context);
  ASSERT_EQ(k.context.selection.CountItems(), 1);
  EXPECT_EQ(RestoreSelectedFromTrash(k.context), 1);
  EXPECT_EQ(ReadAll(alpha + "/same.txt"), "alpha\n");
  EXPECT_FALSE(fs::exists(beta + "/same.txt"));
  EXPECT_EQ(TrashList(work).count(beta + "/same.txt"), 1u);
  EXPECT_EQ(TrashList(work).count(alpha + "/same.txt"), 0u);
  k.kit.browser->RefreshTab(k.Tab(), true, true);
  EXPECT_EQ(shown(), (std::map<uint64_t, std::string>{{14, beta}}));
}

// "Restore all files" brings every item back with the tags it had when it
// went into the trash, as a restore of the selection does.
TEST(ContextCommands, RestoreAllBringsBackTheTagsOfEachItem) {
  TempTrash trash;
  ASSERT_TRUE(trash.Moved());
  const std::string work = (trash.Root() / "work").string();
  MenuKit k;
  k.Open("#trash");
  FolderStore& store = *k.kit.store;
  auto rating_of = [&](const char* name) {
    Folder* folder = store.OpenFolder(work.c_str());
    FileRecord* record = folder->FindRecord(name);
    FileTag* rating = record ? record->FindTag("Rating") : nullptr;
    const int64_t value = rating ? rating->value.integer : -1;
    store.ReleaseFolder(folder);
    return value;
  };
  // Tagged, then trashed as the file operations tell the store.
  for (const auto& [name, rating] : {std::pair{"b.txt", 2}, std::pair{"c.txt", 5}}) {
    const std::string path = work + "/" + name;
    WriteText(path, name);
    Folder* folder = store.OpenFolder(work.c_str());
    folder->AddRecord(name)->SetIntTag("Rating", 0x322, rating);
    store.ReleaseFolder(folder);
    PString inside;
    ASSERT_EQ(MoveToRecycleBin(path.c_str(), &inside), kOk);
    store.TrashPaths(path.c_str(), inside.Text());
    EXPECT_EQ(rating_of(name), -1);
  }
  RestoreAllFromTrash(k.Menu({}));
  EXPECT_TRUE(TrashList(work).empty());
  for (const char* name : {"a.txt", "Folder", "b.txt", "c.txt"})
    EXPECT_TRUE(fs::exists(work + "/" + name)) << name;
  EXPECT_EQ(ReadAll(work + "/c.txt"), "c.txt");
  EXPECT_EQ(rating_of("b.txt"), 2);
  EXPECT_EQ(rating_of("c.txt"), 5);
  EXPECT_EQ(rating_of("a.txt"), -1);  // trashed before the store knew of it
}

// A folder of stub programs first on PATH; each records its working folder
// and its arguments, one a line, into <name>.out.
class StubPrograms {
 public:
  StubPrograms() {
    for (const char* name : {"x-terminal-emulator", "pkexec", "recorder", "xdg-open"}) {
      const std::string path = bin_ / name;
      std::ofstream(path) << "#!/bin/sh\nout=\"" << bin_.path() << "/" << name
                          << ".out\"\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                             "> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
      chmod(path.c_str(), 0755);
    }
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_.path() + ":" + old_path_).c_str(), 1);
  }
  ~StubPrograms() { setenv("PATH", old_path_.c_str(), 1); }
  // The lines the stub wrote (its folder first); waits for them.
  std::vector<std::string> Recorded(const std::string& name) {
    const std::string out = bin_ / (name + ".out");
    EXPECT_TRUE(Eventually([&] { return fs::exists(out); }, 60000)) << name;
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(out);
    return lines;
  }
  std::string Path(const std::string& name) { return bin_ / name; }

 private:
  BrowserTemp bin_;
  std::string old_path_;
};

TEST(ContextCommands, TerminalsGetTheFolderOnlyAsTheirWorkingFolder) {
  StubPrograms stubs;
  BrowserTemp root;
  const std::string hostile = "a'b\"c;d&$(x)";
  root.Folder(hostile);
  root.Folder("other");
  MenuKit k;
  k.Open(root.path());
  // One selected folder: the terminal opens there; two: in the current one.
  ASSERT_TRUE(OpenTerminal(k.Menu({hostile}), false));
  EXPECT_EQ(stubs.Recorded("x-terminal-emulator"), Names{root / hostile});
  ASSERT_TRUE(OpenTerminal(k.Menu({hostile, "other"}), false));
  EXPECT_EQ(stubs.Recorded("x-terminal-emulator"), Names{root.path()});
  // Elevated: the terminal runs pkexec --keep-cwd with a shell; the folder
  // is nowhere in the arguments.
  ASSERT_TRUE(OpenTerminal(k.Menu({hostile}), true));
  const Names elevated = stubs.Recorded("x-terminal-emulator");
  ASSERT_GE(elevated.size(), 5u);
  EXPECT_EQ(elevated[0], root / hostile);
  EXPECT_EQ(elevated[1], "-e");
  EXPECT_EQ(elevated[2], stubs.Path("pkexec"));
  EXPECT_EQ(elevated[3], "--keep-cwd");
  for (size_t i = 1; i < elevated.size(); i++)
    EXPECT_EQ(elevated[i].find(hostile), std::string::npos);
}

FileType* AddType(FolderStore& store, const char* masks,
                  std::vector<std::pair<const char*, uint8_t>> verbs) {
  auto* type = new FileType();
  type->SetMasks(masks);
  type->description = masks;
  for (const auto& [label, rule] : verbs) {
    auto* verb = new FileVerb(label);
    verb->selection_rule = rule;
    type->verbs.AddItem(verb);
  }
  store.FileTypes().AddItem(type);
  return type;
}

TEST(ContextCommands, VerbTableFollowsTheSelectionCount) {
  BrowserTemp folder;
  for (const char* name : {"1.dat", "2.dat", "3.dat", "x.odd"}) folder.Fill(name, 1);
  MenuKit k;
  AddType(*k.kit.store, "*.dat",
          {{"Any", 0}, {"One", 1}, {"Two", 2}, {"Two+", 0x82}, {"#hidden", 0}, {"Drop here", 0}});
  AddType(*k.kit.store, "*.odd", {{"open", 0}});
  k.Open(folder.path());
  struct Case {
    Names selected;
    Names verbs;
  };
  const Case cases[] = {
      {{"1.dat"}, {"Any", "One", "#hidden", "Drop here", "Open"}},
      {{"1.dat", "2.dat"}, {"Any", "Two", "Two+", "#hidden", "Drop here", "Open"}},
      {{"1.dat", "2.dat", "3.dat"}, {"Any", "Two+", "#hidden", "Drop here", "Open"}},
      // A type's own "open" (any case) stands for the system's.
      {{"x.odd"}, {"open"}},
  };
  for (const Case& c : cases) {
    PStringList names;
    VerbNames(k.Menu(c.selected), &names);
    Names got;
    names.ForEach([&](PString* n) { got.emplace_back(n->Text()); });
    EXPECT_EQ(got, c.verbs) << c.selected.size();
  }
  // Editing a verb takes one item, and a verb the item has.
  EXPECT_FALSE(EditVerbFromMenu(k.Menu({"1.dat", "2.dat"}), PString("Any"), PPoint(), nullptr));
  EXPECT_EQ(k.kit.browser->LastMessage(), PString(kVerbMultipleSelectionText));
  EXPECT_FALSE(EditVerbFromMenu(k.Menu({"1.dat"}), PString("Nothing"), PPoint(), nullptr));
  EXPECT_EQ(k.kit.browser->LastMessage(), PString("Verb not found(?)"));
  const int32_t layers = k.kit.window.CountLayers();
  bool closed = false;
  EXPECT_TRUE(
      EditVerbFromMenu(k.Menu({"1.dat"}), PString("any"), PPoint(20, 20), [&] { closed = true; }));
  EXPECT_EQ(k.kit.window.CountLayers(), layers + 1);
  k.kit.window.RemoveAllLayers();  // the messages above stay on top
  EXPECT_TRUE(closed);
  EXPECT_FALSE(IsListedVerb(PString("#hidden")));
  EXPECT_FALSE(IsListedVerb(PString("Drop here")));
  EXPECT_TRUE(IsListedVerb(PString("Any")));
}

TEST(ContextCommands, AddVerbMakesTheTypeOfTheExtensionOrOfTheOnePath) {
  BrowserTemp folder;
  folder.Fill("report.txt", 1);
  folder.Folder("sub");
  MenuKit k;
  k.kit.store->FileTypes().MakeEmpty();  // no type knows these files yet
  k.Open(folder.path());
  FileType* type = nullptr;
  FileVerb* verb = AddVerbFromMenu(k.Menu({"report.txt"}), false, &type);
  ASSERT_TRUE(verb && type);
  EXPECT_EQ(type->Masks(), PString("*.txt"));
  EXPECT_EQ(type->description, PString("txt file"));
  EXPECT_EQ(type->attribute_mask, 0u);
  EXPECT_EQ(verb->label, PString("New verb"));
  EXPECT_EQ(verb->command_line, PString("{file}"));
  PStringList names;
  VerbNames(k.Menu({"report.txt"}), &names);
  EXPECT_EQ(*names.ItemAt(0), PString("New verb"));

  verb = AddVerbFromMenu(k.Menu({"sub"}), true, &type);
  ASSERT_TRUE(verb && type);
  EXPECT_EQ(type->Masks(), PString((folder / "sub").c_str()));
  EXPECT_EQ(type->attribute_mask, uint32_t(kEntryFolder));
  EXPECT_EQ(type->attribute_values, uint32_t(kEntryFolder));

  // Deleting asks; Cancel keeps the verb.
  k.host.answer = false;
  bool deleted = false;
  DeleteVerbFromMenu(k.Menu({"report.txt"}), PString("New verb"), [&] { deleted = true; });
  EXPECT_FALSE(deleted);
  k.host.answer = true;
  DeleteVerbFromMenu(k.Menu({"report.txt"}), PString("New verb"), [&] { deleted = true; });
  EXPECT_TRUE(deleted);
  VerbNames(k.Menu({"report.txt"}), &names);
  EXPECT_EQ(names.CountItems(), 1);  // "Open" only
}

// A {file} verb gets a hostile name as one argument; a verb that edits its
// command line asks in a notice while the window goes on.
TEST(ContextCommands, VerbsRunOnTheirOwnThreadWithNamesAsWholeArguments) {
  StubPrograms stubs;
  BrowserTemp folder;
  const std::string hostile = "a\"b;$(x).txt";
  folder.Fill(hostile, 1);
  MenuKit k;
  FileType* type = AddType(*k.kit.store, "*.txt", {});
  auto* show = new FileVerb("Show", stubs.Path("recorder").c_str(), "{file}");
  type->verbs.AddItem(show);
  // The verbs are all there before any runs: the verb threads read them.
  auto* open = new FileVerb("Open", stubs.Path("recorder").c_str(), "--opened {file}");
  open->edit_command_line = 1;
  type->verbs.AddItem(open);
  k.Open(folder.path());
  k.kit.RunLooper();
  k.kit.OnLooper([&] { RunVerbFromMenu(k.Menu({hostile}), PString("Show")); });
  const Names args = stubs.Recorded("recorder");
  EXPECT_EQ(args, (Names{folder.path(), folder / hostile}));

  // Enter runs "Open", here a verb that asks first; the window answers
  // while the question is up.
  k.kit.OnLooper([&] {
    k.Select({hostile});
    k.kit.browser->HandleKey(kKeyReturn, 0, 0, "");
  });
  ASSERT_TRUE(Eventually(
      [&] {
        int32_t layers = 0;
        k.kit.OnLooper([&] { layers = k.kit.window.CountLayers(); });
        return layers > 0;
      },
      60000));
  k.kit.OnLooper([] {});  // the looper is free
  // OK runs the line as the field holds it: the shown line first, then an
  // edited one (split again into arguments).
  auto press_ok = [&](const char* edited) {
    k.kit.OnLooper([&] {
      UIView* layer = k.kit.window.TopLayer()->view;
      std::vector<UIView*> stack{layer};
      UIButton* ok = nullptr;
      while (!stack.empty()) {
        UIView* v = stack.back();
        stack.pop_back();
        if (auto* field = dynamic_cast<UITextField*>(v); field && edited) field->SetText(edited);
        if (auto* button = dynamic_cast<UIButton*>(v);
            button && std::string(button->Label()) == "OK")
          ok = button;
        for (int32_t i = 0; i < v->CountChildren(); i++) stack.push_back(v->ChildAt(i));
      }
      ASSERT_NE(ok, nullptr);
      ok->click_function(ok);
    });
  };
  auto wait_for_notice = [&] {
    return Eventually(
        [&] {
          int32_t layers = 0;
          k.kit.OnLooper([&] { layers = k.kit.window.CountLayers(); });
          return layers > 0;
        },
        60000);
  };
  press_ok(nullptr);
  EXPECT_EQ(stubs.Recorded("recorder"), (Names{folder.path(), "--opened", folder / hostile}));
  k.kit.OnLooper([&] { k.kit.browser->HandleKey(kKeyReturn, 0, 0, ""); });
  ASSERT_TRUE(wait_for_notice());
  press_ok("--changed 'a b'");
  EXPECT_EQ(stubs.Recorded("recorder"), (Names{folder.path(), "--changed", "a b"}));

  // Cancel (the notice closed any way) skips the verb.
  k.kit.OnLooper([&] { k.kit.browser->HandleKey(kKeyReturn, 0, 0, ""); });
  ASSERT_TRUE(Eventually(
      [&] {
        int32_t layers = 0;
        k.kit.OnLooper([&] { layers = k.kit.window.CountLayers(); });
        return layers > 0;
      },
      60000));
  k.kit.OnLooper([&] { k.kit.window.RemoveTopLayer(true); });
  k.kit.OnLooper([&] { RunVerbFromMenu(k.Menu({hostile}), PString("Show")); });
  EXPECT_EQ(stubs.Recorded("recorder"), (Names{folder.path(), folder / hostile}));
}

// With no verb of its own a file opens with the desktop's default program:
// xdg-open gets the path as its one argument, in the file's folder.
TEST(ContextCommands, EnterOpensAPlainFileWithTheDefaultProgram) {
  StubPrograms stubs;
  BrowserTemp folder;
  const std::string name = "-n 'x' $(y).odt";
  folder.Fill(name, 1);
  MenuKit k;
  k.kit.store->FileTypes().MakeEmpty();
  k.Open(folder.path());
  PStringList verbs;
  VerbNames(k.Menu({name}), &verbs);
  ASSERT_EQ(verbs.CountItems(), 1);
  EXPECT_EQ(*verbs.ItemAt(0), PString("Open"));
  k.kit.RunLooper();
  k.kit.OnLooper([&] {
    k.Select({name});
    k.kit.browser->HandleKey(kKeyReturn, 0, 0, "");
  });
  EXPECT_EQ(stubs.Recorded("xdg-open"), (Names{folder.path(), folder / name}));
}

TEST(ContextCommands, ClipboardTextsAndNewWindows) {
  TempTrash trash;  // "Delete" below goes into a bin of its own
  BrowserTemp folder(trash.Root() / "work");
  folder.Fill("a.txt", 1);
  folder.Fill("b.txt", 1);
  folder.Folder("gone");
  MenuKit k;
  k.Open(folder.path());
  EXPECT_EQ(ClipboardText(k.Menu({"a.txt"}), kCopyFileName), PString("a.txt"));
  EXPECT_EQ(ClipboardText(k.Menu({"a.txt"}), kCopyFullPath), PString((folder / "a.txt").c_str()));
  EXPECT_EQ(ClipboardText(k.Menu({"a.txt", "b.txt"}), kCopyFileNames), PString("a.txt\nb.txt\n"));
  EXPECT_EQ(ClipboardText(k.Menu({}), kCopyFolderPath), PString(folder.path().c_str()));

  // "Rename" hands the one row to the name editor.
  std::string renamed;
  k.kit.browser->SetStartRename([&](TabInfo*, FileEntry* entry) { renamed = entry->name; });
  RenameFromMenu(k.Menu({"a.txt", "b.txt"}));
  EXPECT_EQ(renamed, "");
  RenameFromMenu(k.Menu({"b.txt"}));
  EXPECT_EQ(renamed, "b.txt");

  FileMenuContext& menu = k.Menu({"gone"});
  fs::remove(folder / "gone");
  OpenFirstInNewWindow(menu);
  EXPECT_EQ(k.kit.browser->LastMessage(), PString("The folder is not available!"));
  EXPECT_TRUE(k.host.opened.empty());

  // Undo labels follow the manager's history.
  bool enabled = true;
  EXPECT_EQ(UndoLabel(k.Menu({}), false, &enabled), PString("Undo"));
  EXPECT_FALSE(enabled);
  MenuDelete(k.Menu({"a.txt"}));
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  const fs::path own_bin = trash.Root() / "data/Trash/info";
  EXPECT_EQ(std::distance(fs::directory_iterator(own_bin), fs::directory_iterator()), 3)
      << "the file went to another bin than the test's own";
  EXPECT_EQ(std::string(UndoLabel(k.Menu({}), false, &enabled).Text()).rfind("Undo '", 0), 0u);
  EXPECT_TRUE(enabled);
}

}  // namespace
