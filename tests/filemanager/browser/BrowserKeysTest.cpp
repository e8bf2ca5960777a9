#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/WindowListCommands.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FileOperations.h"
#include "framework/app/PTimerService.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "tests/framework/app/Eventually.h"
#include "ui/controls/UIButtons.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"
#include "ui/window/UINoticeKeys.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kKeyF10 = kKeyF1 + 9;

// A browser window on the test window whose commands reach a recording host.
struct KeysKit {
  KeysKit() {
    kit.environment.commands = &host;
    kit.browser = std::make_unique<BrowserWindow>(kit.environment);
    kit.browser->SetWindow(&kit.window);
    kit.browser->StartDriveWatch();
  }
  ~KeysKit() {
    for (TabInfo* tab : host.moved) delete tab;
  }
  void Open(const std::string& path) {
    kit.browser->OpenFolder(PString(path.c_str()), true);
    kit.Build();
  }
  TabInfo* Tab() { return kit.browser->CurrentTab(); }
  FileRowList* Rows() { return kit.browser->RowsOf(Tab()); }
  // A key with its character, as the window's key message carries it.
  void Key(int32_t key, int32_t modifiers = 0, int32_t character = 0, const char* text = "") {
    if (running)
      kit.OnLooper([&] { kit.browser->HandleKey(key, modifiers, character, text); });
    else
      kit.browser->HandleKey(key, modifiers, character, text);
  }
  void Run() {
    kit.RunLooper();
    running = true;
  }
  bool running = false;
  void Letter(char c, int32_t modifiers = 0) {
    const char text[2] = {c, 0};
    Key(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c, modifiers, c, text);
  }
  std::vector<std::string> Selected() {
    std::vector<std::string> names;
    FileRowList* rows = Rows();
    for (int32_t i = 0; rows && i < rows->CountRows(); i++)
      if (rows->RowAt(i)->flags & FileRowList::kRowSelected)
        names.emplace_back(rows->RowAt(i)->name);
    return names;
  }
  void SelectRows(const std::vector<std::string>& names) {
    SelectAllRows(kit.browser.get(), Tab(), false);
    FileRowList* rows = Rows();
    for (int32_t i = 0; i < rows->CountRows(); i++)
      for (const std::string& name : names)
        if (name == rows->RowAt(i)->name.c_str()) rows->SetSelected(i, true);
    rows->SelectionChanged();
  }

  RecordingHost host;
  BrowserKit kit;
};

using Names = std::vector<std::string>;

TEST(BrowserKeys, TypingSearchesTheLongestCommonStartThenEndsAfterThreeSeconds) {
  BrowserTemp folder;
  for (const char* name : {"Axe.txt", "abc.txt", "b.txt", "ab.doc"}) folder.Fill(name, 1);
  KeysKit k;
  k.Open(folder.path());
  k.Run();
  k.Letter('a');
  EXPECT_TRUE(k.kit.browser->TypeAhead().typing);
  k.Letter('b');
  EXPECT_EQ(k.Selected(), Names{"ab.doc"});  // the first of the longest starts
  k.Letter('c');
  EXPECT_EQ(k.Selected(), Names{"abc.txt"});
  EXPECT_EQ(k.kit.browser->TypeAhead().text, PString("abc"));
  k.Key(kKeyBackspace, 0, 8, "");
  EXPECT_EQ(k.kit.browser->TypeAhead().text, PString("ab"));
  EXPECT_EQ(k.Selected(), Names{"ab.doc"});

  // The 'type' timer ends the typing 3 s after the last key (virtual clock).
  PTimerService* timers = k.kit.window.TimerService();
  for (int32_t step = 0; step < 31 && k.kit.browser->TypeAhead().typing; step++) {
    const uint64_t passes = timers->Passes();
    const bool due = k.kit.window.clock.SystemTime() + 100000 >= timers->NextPassTime();
    k.kit.window.clock.Advance(100000);
    if (due) {
      ASSERT_TRUE(Eventually([&] { return timers->Passes() > passes; }));
    }
    k.kit.OnLooper([] {});  // what the timer handed to the looper ran
    if (step == 28) {
      EXPECT_TRUE(k.kit.browser->TypeAhead().typing);
    }
  }
  EXPECT_FALSE(k.kit.browser->TypeAhead().typing);

  // A new letter no name begins with leaves the selection.
  k.Letter('z');
  EXPECT_EQ(k.Selected(), Names{"ab.doc"});
  // Any command key ends the typing at once.
  k.Key(kKeyEscape);
  EXPECT_FALSE(k.kit.browser->TypeAhead().typing);
}

TEST(BrowserKeys, LeftShiftSelectsMatchesAndRightShiftFilters) {
  BrowserTemp folder;
  for (const char* name : {"one.txt", "two.txt", "three.doc"}) folder.Fill(name, 1);
  {
    KeysKit k;
    k.Open(folder.path());
    k.Letter('t', kModShift | kModLeftShift);
    EXPECT_EQ(k.kit.browser->TypeAhead().select, true);
    const Names all = k.Selected();
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
              (std::set<std::string>{"one.txt", "two.txt", "three.doc"}));
    k.Letter('w', kModShift | kModLeftShift);
    EXPECT_EQ(k.Selected(), Names{"two.txt"});
    k.Key(kKeyEscape);
    k.Letter('*', kModShift | kModLeftShift);
    k.Letter('.', kModShift | kModLeftShift);
    k.Letter('d', kModShift | kModLeftShift);
    k.Letter('o', kModShift | kModLeftShift);
    k.Letter('?', kModShift | kModLeftShift);
    EXPECT_EQ(k.Selected(), Names{"three.doc"});
  }
  {
    KeysKit k;
    k.Open(folder.path());
    k.Letter('o', kModShift | kModRightShift);
    k.Letter('.', kModShift | kModRightShift);
    EXPECT_TRUE(k.kit.browser->TypeAhead().filter);
    EXPECT_EQ(k.kit.RowNames(k.Tab()), Names{"two.txt"});
  }
}

TEST(BrowserKeys, CommandKeys) {
  BrowserTemp folder;
  for (const char* name : {"a", "b", "c", "d"}) folder.Fill(name, 1);
  KeysKit k;
  k.Open(folder.path());

  // Shift+Down from one selected row selects two; Shift+Up gives one back.
  k.SelectRows({"b"});
  k.Key(kKeyDown, kModShift);
  EXPECT_EQ(k.Selected(), (Names{"b", "c"}));
  k.Key(kKeyUp, kModShift);
  EXPECT_EQ(k.Selected(), Names{"b"});
  k.Key(kKeyDown);
  EXPECT_EQ(k.Selected(), Names{"c"});
  k.Key(kKeyUp);
  k.Key(kKeyUp);
  k.Key(kKeyUp);  // stops at the first row
  EXPECT_EQ(k.Selected(), Names{"a"});

  // Nothing selected: Ctrl+PageDown takes the last row, Ctrl+PageUp the first.
  k.Key('D', kModCtrl, 'd');
  EXPECT_TRUE(k.Selected().empty());
  k.Key(kKeyPageDown, kModCtrl);
  EXPECT_EQ(k.Selected(), Names{"d"});
  k.Key('D', kModCtrl, 'd');
  k.Key(kKeyPageUp, kModCtrl);
  EXPECT_EQ(k.Selected(), Names{"a"});
  k.Key('A', kModCtrl, 'a');
  EXPECT_EQ(k.Selected().size(), 4u);
  // Letters without Ctrl are typing, not commands.
  k.Key(kKeyEscape);
  k.Letter('d');
  EXPECT_EQ(k.Selected(), Names{"d"});
  k.Key(kKeyEscape);

  // Backspace outside typing goes up, like Ctrl+Up; Ctrl+Left comes back.
  k.Key(kKeyBackspace, 0, 8, "");
  EXPECT_EQ(std::string(k.Tab()->path.Text()), fs::path(folder.path()).parent_path().string());
  k.Key(kKeyLeft, kModCtrl);
  EXPECT_EQ(std::string(k.Tab()->path.Text()), folder.path());
  // Ctrl+Up goes to the parent; Ctrl+Left back again.
  k.Key(kKeyUp, kModCtrl);
  EXPECT_EQ(std::string(k.Tab()->path.Text()), fs::path(folder.path()).parent_path().string());
  k.Key(kKeyLeft, kModCtrl);
  EXPECT_EQ(std::string(k.Tab()->path.Text()), folder.path());

  // Ctrl+O: a "#drives" window 24 right and down of this one.
  k.Key('O', kModCtrl, 'o');
  ASSERT_EQ(k.host.opened.size(), 1u);
  EXPECT_EQ(k.host.opened[0].first, "#drives");
  const PRect frame = k.kit.browser->WindowFrame();
  EXPECT_EQ(k.host.opened[0].second.left, frame.left + 24);
  EXPECT_EQ(k.host.opened[0].second.top, frame.top + 24);

  // Ctrl+Q asks first; Cancel keeps the program; Ctrl+Shift+Q does not ask.
  k.host.answer = false;
  k.Key('Q', kModCtrl, 'q');
  EXPECT_EQ(k.host.quits, 0);
  ASSERT_EQ(k.host.questions.size(), 1u);
  EXPECT_EQ(k.host.questions[0].first, "Quit Quorl?");
  k.Key('Q', kModCtrl | kModShift, 'q');
  EXPECT_EQ(k.host.quits, 1);
  EXPECT_EQ(k.host.questions.size(), 1u);

  // Ctrl+W closes the current tab and selects its neighbour.
  k.kit.browser->OpenFolder(PString((folder.path()).c_str()), true);
  k.kit.browser->OpenFolder(PString("#drives"), true);
  k.kit.browser->TabBar()->SelectTab(1);
  k.Key('W', kModCtrl, 'w');
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 2);
  EXPECT_EQ(std::string(k.kit.browser->CurrentTab()->path.Text()), "#drives");

  // Ctrl+Alt+F10 switches logging each time; F10 saves the folder caches.
  k.Key(kKeyF10, kModCtrl | kModAlt);
  EXPECT_TRUE(k.host.operations.LoggingEnabled());
  EXPECT_EQ(k.kit.browser->LastMessage(),
            PString("Logging enabled into file:\n") + k.host.operations.LogPath());
  k.Key(kKeyF10, kModCtrl | kModAlt);
  EXPECT_FALSE(k.host.operations.LoggingEnabled());
  // The cache keeps its folder index beside the folders' files.
  const std::string index = k.kit.cache / "index.dat";
  fs::remove(index);
  k.Key(kKeyF10);
  EXPECT_EQ(k.kit.browser->LastMessage(), PString("Saving all folder caches..."));
  EXPECT_TRUE(fs::exists(index));
}

// The items are shown in a new tab on their folder, selected; items of
// other folders and missing ones are left out; nothing for an empty list or
// a folder that cannot be opened.
TEST(BrowserKeys, ShowInExplorerOpensTheFolderWithTheItemsSelected) {
  BrowserTemp folder, other;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "x'y;$(z).txt"}) folder.Fill(name, 1);
  folder.Folder("sub");
  other.Fill("a.txt", 1);
  KeysKit k;
  k.Open(other.path());
  ShowInExplorer(k.kit.browser.get(), {});
  ShowInExplorer(k.kit.browser.get(), {PString((folder / "gone/a.txt").c_str())});
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 1);
  ShowInExplorer(k.kit.browser.get(),
                 {PString((folder / "c.txt").c_str()), PString((other / "a.txt").c_str()),
                  PString((folder / "missing").c_str()), PString((folder / "sub/").c_str()),
                  PString((folder / "x'y;$(z).txt").c_str())});
  ASSERT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 2);
  EXPECT_EQ(k.Tab(), k.kit.browser->Tabs().tabs.ItemAt(1));
  EXPECT_EQ(std::string(k.Tab()->path.Text()), folder.path());
  EXPECT_EQ(k.Selected(), (Names{"sub", "c.txt", "x'y;$(z).txt"}));
}

TEST(BrowserKeys, NewFolderTakesTheNextFreeNumber) {
  BrowserTemp folder;
  folder.Folder("New Folder");
  folder.Folder("New Folder 2");
  KeysKit k;
  k.Open(folder.path());
  TabInfo* renamed_tab = nullptr;
  std::string renamed;
  k.kit.browser->SetStartRename([&](TabInfo* tab, FileEntry* entry) {
    renamed_tab = tab;
    renamed = entry->name;
  });
  k.Key('N', kModCtrl, 'n');
  EXPECT_TRUE(fs::is_directory(folder / "New Folder 3"));
  EXPECT_EQ(renamed, "New Folder 3");
  EXPECT_EQ(renamed_tab, k.Tab());
  EXPECT_EQ(k.Selected(), Names{"New Folder 3"});

  // With 2 to 99 taken the last name is tried anyway, and fails.
  for (int n = 4; n <= 99; n++) folder.Folder("New Folder " + std::to_string(n));
  k.kit.browser->RefreshTab(k.Tab(), true, true);
  k.Key('N', kModCtrl, 'n');
  ASSERT_EQ(k.host.error_boxes.size(), 1u);
  EXPECT_EQ(k.host.error_boxes[0], "Error|Folder could not be created.");
}

// Ctrl+N names the new folder in place: the editor is open over the new
// row (whose view was just given to it), its whole name selected.
TEST(BrowserKeys, NewFolderOpensTheNameEditorOverItsRow) {
  BrowserTemp folder;
  for (const char* name : {"a.txt", "m.txt", "z.txt"}) folder.Fill(name, 1);
  KeysKit k;
  k.Open(folder.path());
  k.Run();
  k.Key('N', kModCtrl, 'n');
  ASSERT_TRUE(fs::is_directory(folder / "New Folder"));
  k.kit.OnLooper([] {});
  k.kit.OnLooper([&] {
    ASSERT_EQ(k.kit.window.NativeEditState(), 1);
    EXPECT_STREQ(k.kit.window.NativeEditText().Text(), "New Folder");
    std::shared_ptr<UINativeEdit> edit = k.kit.window.NativeEditControl();
    ASSERT_TRUE(edit);
    int32_t start = -1, end = -1;
    edit->GetSelection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 10);
    FileRowList* rows = k.kit.browser->RowsOf(k.Tab());
    int32_t index = -1;
    for (int32_t i = 0; i < rows->CountRows(); i++)
      if (std::string(rows->RowAt(i)->name.c_str()) == "New Folder") index = i;
    ASSERT_GE(index, 0);
    const PRect row = rows->RowFrame(index);
    const PRect box = edit->Frame();
    EXPECT_GE((box.top + box.bottom) / 2, row.top);
    EXPECT_LE((box.top + box.bottom) / 2, row.bottom);
  });
}

TEST(BrowserKeys, EnterOpensFoldersAndRefusesAMixedSelection) {
  BrowserTemp folder;
  folder.Folder("one");
  folder.Folder("two");
  folder.Fill("file.txt", 1);
  KeysKit k;
  k.Open(folder.path());
  k.SelectRows({"one", "file.txt"});
  k.Key(kKeyReturn);
  EXPECT_EQ(k.kit.browser->LastMessage(), PString("Opening files and folders at the same time?"));
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 1);

  // Ctrl+Enter: both in new tabs, the current one stays.
  k.SelectRows({"one", "two"});
  k.Key(kKeyReturn, kModCtrl);
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 3);
  EXPECT_EQ(std::string(k.kit.Tab(0)->path.Text()), folder.path());
  // Enter alone: the first in this tab, the second in a new one.
  k.kit.browser->TabBar()->SelectTab(0);
  k.SelectRows({"one", "two"});
  k.Key(kKeyReturn);
  EXPECT_EQ(std::string(k.kit.Tab(0)->path.Text()), folder / "one");
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 4);
  // In a list of places Enter opens the folder in a new tab.
  k.kit.favourites.Add(PString((folder / "two").c_str()));
  k.kit.browser->OpenFolder(PString("#favourite"), true);
  const int32_t before = k.kit.browser->Tabs().tabs.CountItems();
  ASSERT_EQ(k.kit.RowNames(k.Tab()).size(), 1u);
  k.SelectRows({k.kit.RowNames(k.Tab())[0]});
  k.Key(kKeyReturn);
  ASSERT_EQ(k.kit.browser->Tabs().tabs.CountItems(), before + 1);
  EXPECT_EQ(std::string(k.kit.Tab(before)->path.Text()), folder / "two");
  k.kit.browser->TabBar()->SelectTab(0);
  // Nothing selected: nothing selected messages.
  k.Key(kKeyDelete);
  EXPECT_EQ(k.kit.browser->LastMessage(), PString("No files selected for 'delete'"));
  k.Key('C', kModCtrl, 'c');
  EXPECT_EQ(k.kit.browser->LastMessage(), PString("No files selected for 'copy'"));
  k.Key('X', kModCtrl, 'x');
  EXPECT_EQ(k.kit.browser->LastMessage(), PString("No files selected for 'cut'"));
}

// Copy, cut and paste by keys: each paste is one undo step, and undo leaves
// the files as they were, byte for byte.
TEST(BrowserKeys, CopyCutPasteAreOneUndoStepEach) {
  BrowserTemp from, to;
  from.Fill("a.bin", 3000);
  from.Fill("b.bin", 10);
  KeysKit k;
  k.Open(from.path());
  TabInfo* source = k.Tab();
  k.kit.browser->OpenFolder(PString(to.path().c_str()), true);
  TabInfo* target = k.kit.browser->CurrentTab();
  k.kit.browser->TabBar()->SelectTab(0);
  ASSERT_EQ(k.Tab(), source);

  k.SelectRows({"a.bin", "b.bin"});
  k.Key('C', kModCtrl, 'c');
  EXPECT_EQ(k.host.operations.Clipboard().CountItems(), 2);
  k.kit.browser->TabBar()->SelectTab(1);
  k.Key('V', kModCtrl, 'v');
  EXPECT_EQ(fs::file_size(to / "a.bin"), 3000u);
  EXPECT_TRUE(fs::exists(from / "a.bin"));
  k.Key('Z', kModCtrl, 'z');
  EXPECT_FALSE(fs::exists(to / "a.bin"));
  EXPECT_FALSE(fs::exists(to / "b.bin"));
  EXPECT_EQ(fs::file_size(from / "a.bin"), 3000u);

  // Cut marks the entries; paste moves them; undo moves them back.
  k.kit.browser->TabBar()->SelectTab(0);
  k.SelectRows({"a.bin"});
  k.Key('X', kModCtrl, 'x');
  EXPECT_TRUE(source->FindEntry("a.bin")->flags & kEntryCut);
  EXPECT_FALSE(source->FindEntry("b.bin")->flags & kEntryCut);
  k.kit.browser->TabBar()->SelectTab(1);
  k.Key('V', kModCtrl, 'v');
  EXPECT_TRUE(fs::exists(to / "a.bin"));
  EXPECT_FALSE(fs::exists(from / "a.bin"));
  const int32_t steps = k.host.operations.History().CountItems();
  k.Key('Z', kModCtrl, 'z');
  EXPECT_TRUE(fs::exists(from / "a.bin"));
  EXPECT_FALSE(fs::exists(to / "a.bin"));
  std::ifstream back(from / "a.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), std::string(3000, 'x'));
  k.Key('Y', kModCtrl, 'y');
  EXPECT_TRUE(fs::exists(to / "a.bin"));
  EXPECT_EQ(k.host.operations.History().CountItems(), steps);
  (void)target;
}

// Ctrl+Down hands the tab to a new window: the old window's watch of it
// ends, so its events reach only the new window.
TEST(BrowserKeys, CtrlDownMovesTheTabAndItsWatch) {
  BrowserTemp a, b;
  KeysKit k;
  k.Open(a.path());
  k.kit.browser->OpenFolder(PString(b.path().c_str()), true);
  ASSERT_EQ(k.kit.browser->Watchers()->CountWatchers(), 3);  // drives, a, b
  k.Key(kKeyDown, kModCtrl);
  ASSERT_EQ(k.host.moved.size(), 1u);
  EXPECT_EQ(std::string(k.host.moved[0]->path.Text()), b.path());
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 1);
  EXPECT_EQ(k.kit.browser->TabBar()->CountTabs(), 1);
  EXPECT_EQ(k.kit.browser->Watchers()->CountWatchers(), 2);
  // A single tab stays.
  k.Key(kKeyDown, kModCtrl);
  EXPECT_EQ(k.host.moved.size(), 1u);
}

}  // namespace

namespace {

TEST(BrowserKeys, AnEnteredPathOpensInANewTab) {
  BrowserTemp folder;
  folder.Folder("Windows");
  KeysKit k;
  k.Open(folder.path());
  EXPECT_TRUE(OpenEnteredPath(k.kit.browser.get(), PString((folder / "Windows/").c_str())));
  ASSERT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 2);
  EXPECT_EQ(std::string(k.kit.Tab(1)->path.Text()), folder / "Windows");
  EXPECT_FALSE(OpenEnteredPath(k.kit.browser.get(), PString((folder / "missing").c_str())));
  EXPECT_EQ(k.kit.browser->LastMessage(), PString("Error opening folder"));
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 2);
  // Ctrl+P shows the pop-over.
  const int32_t layers = k.kit.window.CountLayers();
  k.Key('P', kModCtrl, 'p');
  EXPECT_EQ(k.kit.window.CountLayers(), layers + 1);
}

}  // namespace

namespace {

TEST(BrowserKeys, GetInfoShowsTheSelectionOrTheFolderOnce) {
  BrowserTemp folder;
  folder.Fill("a.txt", 1);
  AppSettings settings;
  settings.auto_update_get_info = 1;
  KeysKit k;
  k.kit.environment.settings = &settings;
  k.kit.browser = std::make_unique<BrowserWindow>(k.kit.environment);
  k.kit.browser->SetWindow(&k.kit.window);
  k.Open(folder.path());
  struct Shown {
    std::vector<std::string> paths;
    bool folder;
    std::function<void()> closed;
  };
  std::vector<Shown> shown;
  InfoWindowHooks hooks;
  hooks.make_content = [&](BrowserWindow*, TabInfo*, TOwnedList<FileRef>* selection, bool is_folder,
                           bool, PString* title) -> UIView* {
    Shown s{{}, is_folder, nullptr};
    selection->ForEach([&](FileRef* item) { s.paths.emplace_back(item->path.Text()); });
    shown.push_back(s);
    *title = "Info";
    return new UIView(0, "info", 0, 0);
  };
  hooks.show_window = [&](BrowserWindow*, PPoint, const PString&, UIView* content, bool,
                          std::function<void()> closed) {
    shown.back().closed = [content, closed] {
      closed();
      delete content;
    };
  };
  SetInfoWindowHooks(hooks);
  k.SelectRows({"a.txt"});
  k.Key('I', kModCtrl, 'i');
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].paths, Names{folder / "a.txt"});
  EXPECT_FALSE(shown[0].folder);
  // The open window follows the tab: a second Get info opens nothing.
  k.Key('I', kModCtrl, 'i');
  EXPECT_EQ(shown.size(), 1u);
  shown[0].closed();
  // Nothing selected: the tab's folder.
  k.SelectRows({});
  k.Key('I', kModCtrl, 'i');
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[1].folder);
  EXPECT_EQ(shown[1].paths, Names{folder.path()});
  shown[1].closed();
  SetInfoWindowHooks(InfoWindowHooks());
}

}  // namespace

namespace {

// The program's questions are notices of the window: OK runs the answer,
// Cancel does not, and the looper never waits.
TEST(BrowserKeys, TheProgramAsksInANoticeOfTheWindow) {
  BrowserKit kit;
  WindowListCommands commands(nullptr);
  auto button = [&](const char* label) -> UIButton* {
    UIWindowBase::LayerRecord* layer = kit.window.TopLayer();
    if (!layer) return nullptr;
    std::vector<UIView*> stack{layer->view};
    while (!stack.empty()) {
      UIView* v = stack.back();
      stack.pop_back();
      if (auto* b = dynamic_cast<UIButton*>(v); b && std::string(b->Label()) == label) return b;
      for (int32_t i = 0; i < v->CountChildren(); i++) stack.push_back(v->ChildAt(i));
    }
    return nullptr;
  };
  int32_t answered = 0;
  commands.AskOK(&kit.window, "Quit Quorl?", "Sure?", [&] { answered++; });
  UIButton* cancel = button("Cancel");
  ASSERT_NE(cancel, nullptr);
  cancel->click_function(cancel);
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(kit.window.CountLayers(), 0);
  commands.AskOK(&kit.window, "Quit Quorl?", "Sure?", [&] { answered++; });
  UIButton* ok = button("OK");
  ASSERT_NE(ok, nullptr);
  ok->click_function(ok);
  EXPECT_EQ(answered, 1);

  // The keys answer as the buttons do: Escape cancels, Return is OK (and
  // opens nothing behind the question).
  commands.AskOK(&kit.window, "Quit Quorl?", "Sure?", [&] { answered++; });
  kit.browser->HandleKey(kKeyEscape, 0, 27, "");
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(kit.window.CountLayers(), 0);
  commands.AskOK(&kit.window, "Quit Quorl?", "Sure?", [&] { answered++; });
  kit.browser->HandleKey(kKeyReturn, 0, 13, "");
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(kit.window.CountLayers(), 0);
  // A notice without a question is not answered by Return.
  kit.window.ShowNotice(PRect(10, 10, 11, 11), -1, UILabel::UILabelPlain("Done", true), "Note", 0,
                        0, nullptr, false, false, false, false, 0, 0, nullptr, nullptr);
  EXPECT_FALSE(PressNoticeDefault(&kit.window));
  EXPECT_EQ(kit.window.CountLayers(), 1);
}

}  // namespace

namespace {

// Ctrl+N makes a folder and edits its name in place: the editor starts
// where the name is drawn, right of the folder's icon, which stays drawn
// (as F2's editor does on a row drawn before).
TEST(BrowserKeys, TheNewFolderNameEditorStartsAfterItsIcon) {
  BrowserTemp folder;
  folder.Fill("a.txt", 1);
  KeysKit k;
  LocalFileListServices services;
  services->store = k.kit.store.get();
  k.Open(folder.path());
  k.Run();
  struct Place {
    float indent = -1, row_height = 0;
    bool icon_drawn = false;
  };
  auto editor = [&] {
    Place place;
    k.kit.OnLooper([&] {
      std::shared_ptr<UINativeEdit> edit = k.kit.window.NativeEditControl();
      if (k.kit.window.NativeEditState() != 1 || !edit) return;
      k.kit.window.Render();
      const std::string text = k.kit.window.NativeEditText().Text();
      FileRowList* rows = k.Rows();
      for (int32_t i = 0; i < rows->CountRows(); i++) {
        if (text != rows->RowAt(i)->name.c_str()) continue;
        const PRect row = rows->RowFrame(i);
        const PRect box = edit->AskedFrame();
        place.indent = box.left - row.left;
        place.row_height = row.Height();
        // Left of the editor: the row's background and its icon.
        std::set<uint32_t> colours;
        const int32_t y = int32_t((row.top + row.bottom) / 2);
        for (int32_t x = int32_t(row.left); x < int32_t(box.left); x++)
          colours.insert(k.kit.window.Pixel(x, y));
        place.icon_drawn = colours.size() > 2;
      }
    });
    return place;
  };
  k.Key('N', kModCtrl);
  ASSERT_TRUE(fs::exists(folder / "New Folder"));
  const Place made = editor();
  k.kit.window.SavePng("BrowserKeys_NewFolderNameEditor");
  EXPECT_GE(made.indent, made.row_height);
  EXPECT_TRUE(made.icon_drawn);
  k.kit.OnLooper([&] { k.kit.window.EndNativeTextEdit(false); });
  k.kit.OnLooper([] {});

  k.SelectRows({"a.txt"});
  k.Key(kKeyF1 + 1);  // F2
  const Place renamed = editor();
  EXPECT_EQ(renamed.indent, made.indent);
  EXPECT_TRUE(renamed.icon_drawn);
}

// F2 reaches the selected row's name cell through the row list, which keeps
// views only for the rows in sight; the edit renames the file on disk.
TEST(BrowserKeys, F2RenamesTheSelectedRowInPlace) {
  BrowserTemp folder;
  folder.Fill("a.txt", 1);
  folder.Fill("old.txt", 3);
  FileOperations operations;
  LocalFileListServices services;
  services->operations = &operations;
  {
    KeysKit k;
    k.Open(folder.path());
    k.SelectRows({"old.txt"});
    k.Run();
    k.Key(kKeyF1 + 1);  // F2
    ASSERT_EQ(k.kit.window.NativeEditState(), 1);
    EXPECT_STREQ(k.kit.window.NativeEditText().Text(), "old.txt");
    k.kit.OnLooper([&] {
      std::shared_ptr<UINativeEdit> edit = k.kit.window.NativeEditControl();
      ASSERT_TRUE(edit);
      edit->Select(0, 1 << 20);
      edit->TextInput("new.txt");
      k.kit.window.EndNativeTextEdit(true);
    });
    k.kit.OnLooper([] {});  // the commit runs as a task of the looper
    EXPECT_TRUE(fs::exists(folder / "new.txt"));
    EXPECT_FALSE(fs::exists(folder / "old.txt"));
    // The renamed row stays selected, for the next command, and is drawn
    // so: its line differs from the unselected row's in most pixels.
    std::vector<std::string> selected;
    size_t changed = 0, width = 0;
    k.kit.OnLooper([&] {
      selected = k.Selected();
      k.kit.window.Render();
      FileRowList* rows = k.Rows();
      auto line = [&](const char* name) {
        std::vector<uint32_t> pixels;
        for (int32_t i = 0; i < rows->CountRows(); i++) {
          if (strcmp(rows->RowAt(i)->name, name) != 0) continue;
          const PRect row = rows->RowFrame(i);
          const int32_t y = int32_t((row.top + row.bottom) / 2);
          for (int32_t x = int32_t(row.left); x < int32_t(row.right); x++)
            pixels.push_back(k.kit.window.Pixel(x, y));
        }
        return pixels;
      };
      const std::vector<uint32_t> renamed = line("new.txt"), other = line("a.txt");
      width = renamed.size();
      for (size_t i = 0; i < std::min(renamed.size(), other.size()); i++)
        changed += renamed[i] != other[i];
    });
    k.kit.window.SavePng("BrowserKeys_RenamedRowStaysSelected");
    EXPECT_EQ(selected, std::vector<std::string>{"new.txt"});
    EXPECT_GT(width, 0u);
    EXPECT_GT(changed, width / 2);
  }
}

}  // namespace
