#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/TempFolder.h"
#include "framework/app/PTimerService.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"

namespace {

namespace fs = std::filesystem;

struct ShowSettings : ModelSettings {
  uint8_t hidden = 0, system = 0;
  uint8_t HiddenFilesOption() const override { return hidden; }
  uint8_t SystemFilesOption() const override { return system; }
};

// A list of name cells over the files of a temporary folder, renaming
// through a file-operation manager of its own.
class NameCells : public ::testing::Test {
 protected:
  void SetUp() override {
    StartControlFonts();
    kit = std::make_unique<ControlKit>(400, 200);
    folder = std::make_unique<FakeFolder>(dir.path().c_str());
    FileHeader* name = columns.AddHeader(kHeaderName, nullptr, 0, false);
    name->width = 300;
    name->justification = 0;
    list = kit->Add(new UIListView(kListFlat), PRect(0, 0, 400, 200));
    for (const char* name : {"first.txt", "second.txt", "third.txt"}) {
      WriteText(dir / name, name);
      auto entry = std::make_unique<FileEntry>();
      *entry = FileEntry{};
      entry->SetName(name);
      records.push_back(std::make_unique<FileRecord>(folder.get(), name));
      entry->record = records.back().get();
      auto* row = new UIEditorPanel(nullptr, entry.get(), &columns, nullptr);
      row->AddEditor(-1, new UINameCell, columns.ItemAt(0));
      list->InsertItem(row, -1, nullptr, false);
      row->FitHeight(0);
      entries.push_back(std::move(entry));
    }
    kit->Render();
    GetFileListServices().operations = &operations;
    GetFileListServices().renamed = [this](const PString& old_path, const PString& name) {
      renamed.push_back(std::string(old_path.Text()) + " -> " + name.Text());
    };
  }
  void TearDown() override {
    kit->window.CancelNativeTextEdit();
    kit.reset();
    GetFileListServices() = FileListServices();
  }

  UIEditorPanel* Row(int32_t i) { return static_cast<UIEditorPanel*>(list->ItemAt(i)); }
  UINameCell* Cell(int32_t i) { return static_cast<UINameCell*>(Row(i)->EntryAt(0).view); }
  // A point on row i, x from the cell's left edge.
  PPoint At(int32_t i, float x) {
    const PRect f = Row(i)->Frame();
    return PPoint(f.left + x, f.top + f.Height() / 2);
  }
  float NameX(int32_t i) { return Cell(i)->NameX(); }
  // Lets the rename delay pass on the virtual clock; the timer's pass and
  // what it posted to the looper have run on return.
  void PassRenameDelay() {
    PTimerService* timers = kit->window.TimerService();
    auto& clock = kit->window.clock;
    for (int step = 0; step < 3; step++) {
      const uint64_t passes = timers->Passes();
      const bool due = clock.SystemTime() + 100000 >= int64_t(timers->NextPassTime());
      clock.Advance(100000);
      if (due) {
        ASSERT_TRUE(Eventually([&] { return timers->Passes() > passes; }));
      }
      kit->Posted();
    }
    ASSERT_TRUE(Eventually([&] { return !timers->FindId(UINameCell::kRenameTimerId); }));
    kit->Posted();
  }
  bool Editing() { return kit->window.NativeEditState() == 1; }
  // Replaces the overlay's text and ends the edit; the commit runs.
  void Type(const char* text, bool commit) {
    std::shared_ptr<UINativeEdit> edit = kit->window.NativeEditControl();
    ASSERT_TRUE(edit);
    edit->Select(0, 1 << 20);
    if (*text) edit->TextInput(text);
    else edit->KeyDown(kKeyBackspace, 0, 0);
    kit->window.EndNativeTextEdit(commit);
    kit->Posted();
  }

  TempFolder dir;
  std::unique_ptr<ControlKit> kit;
  std::unique_ptr<FakeFolder> folder;
  HeaderList columns;
  UIListView* list = nullptr;
  std::vector<std::unique_ptr<FileEntry>> entries;
  std::vector<std::unique_ptr<FileRecord>> records;
  FileOperations operations;
  std::vector<std::string> renamed;
};

// Only a slow second single left click on the name of a row already
// selected starts the rename; everything else leaves it alone.
TEST_F(NameCells, WhichClicksStartARename) {
  struct Case {
    const char* what;
    bool select_first;
    float x_past_name;  // relative to the name's start
    int32_t clicks;
    int32_t modifiers;
    bool renames;
  };
  const float before = -UINameCell::kNameStartWithoutIcon;
  const Case cases[] = {
      {"slow second click", true, 4, 1, 0, true},
      {"first click selects only", false, 4, 1, 0, false},
      {"in the 26 px before the name", true, before + 20, 1, 0, false},
      {"Ctrl", true, 4, 1, kModCtrl, false},
      {"Alt", true, 4, 1, kModAlt, false},
      {"double click", true, 4, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit->Click(At(2, 300));  // elsewhere on another row: row 0 unselected
    kit->Posted();
    const PPoint at = At(0, NameX(0) + UINameCell::kNameStartWithoutIcon + c.x_past_name);
    if (c.select_first) kit->Click(at);
    kit->Posted();
    // The test window counts no clicks: a double click is a single click
    // followed by one of count 2.
    if (c.clicks == 2) kit->Click(at);
    kit->Click(at, 1, c.clicks, c.modifiers);
    kit->Posted();
    PassRenameDelay();
    EXPECT_EQ(Editing(), c.renames);
    if (Editing()) {
      EXPECT_STREQ(kit->window.NativeEditText().Text(), "first.txt");
      const PRect frame = kit->window.NativeEditFrame();
      EXPECT_GE(frame.left, Row(0)->Frame().left + NameX(0) - 1);
    }
    kit->window.CancelNativeTextEdit();
  }
  EXPECT_TRUE(renamed.empty());
}

// A press held past the delay (a long press or the start of a drag) is no
// slow click.
TEST_F(NameCells, AHeldPressNeverRenames) {
  const PPoint at = At(1, NameX(1) + 40);
  kit->Click(at);
  kit->PressAt(at);
  kit->Posted();
  EXPECT_TRUE(Cell(1)->RenamePending());
  PassRenameDelay();
  EXPECT_FALSE(Editing());
  EXPECT_FALSE(Cell(1)->RenamePending());
  kit->ReleaseAt(at);
}

// A confirmed name is cleaned of characters files may not carry, renamed
// as one undoable step, and the row shows it; Escape, an unchanged and an
// empty name do nothing.
TEST_F(NameCells, CommitRenamesThroughTheFileOperations) {
  const PPoint at = At(0, NameX(0) + 40);
  auto start = [&] {
    kit->Click(at);
    kit->Posted();
    if (!Row(0)->FindNameEditor()) ADD_FAILURE() << "no name cell";
    ASSERT_TRUE(Editing());
  };
  start();
  Type("other.txt", false);  // Escape
  start();
  Type("first.txt", true);  // unchanged
  start();
  Type("", true);
  EXPECT_TRUE(fs::exists(dir / "first.txt"));
  EXPECT_TRUE(renamed.empty()) << "nothing was tried";
  EXPECT_EQ(operations.History().CountItems(), 0);

  start();
  Type("a:b?.txt", true);
  EXPECT_TRUE(fs::exists(dir / "a_b_.txt"));
  EXPECT_FALSE(fs::exists(dir / "first.txt"));
  EXPECT_STREQ(entries[0]->name, "a_b_.txt");
  EXPECT_EQ(records[0]->name, PString("a_b_.txt"));
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0], (dir / "first.txt") + " -> a_b_.txt");
  PString message;
  EXPECT_EQ(operations.Undo(message), 0) << message.Text();
  EXPECT_TRUE(fs::exists(dir / "first.txt"));
  EXPECT_FALSE(fs::exists(dir / "a_b_.txt"));

  // Onto an existing name: refused, nothing replaced, the entry unchanged.
  int32_t boxes = 0;
  operations.SetMessageBox([&](const char*, const char*, int32_t) { return ++boxes, 1; });
  entries[0]->SetName("first.txt");
  records[0]->name = "first.txt";
  start();
  Type("second.txt", true);
  EXPECT_EQ(ReadText(dir / "second.txt"), "second.txt");
  EXPECT_TRUE(fs::exists(dir / "first.txt"));
  EXPECT_STREQ(entries[0]->name, "first.txt");
  EXPECT_EQ(renamed.size(), 2u) << "the browser hears of every attempt";
}

// Renaming in place keeps every byte the user did not touch: bytes that are
// not UTF-8 and control characters of the old name reach the disk as they
// were, and only typed text is cleaned.
TEST_F(NameCells, RenameKeepsTheBytesOfTheOldName) {
  struct Case {
    const char* old_name;
    const char* typed;  // after End
    const char* expected;
  } cases[] = {
      {"bad\xff\xfeutf8.txt", "_R", "bad\xff\xfeutf8.txt_R"},
      {"new\nline.txt", "_R", "new\nline.txt_R"},
      {"\xc3(\x01\x7f\xed\xa0\x80", "_R", "\xc3(\x01\x7f\xed\xa0\x80_R"},
      {"a:b.txt", "?", "a:b.txt_"},
  };
  for (const auto& c : cases) {
    fs::rename(dir / std::string(entries[0]->name), dir / c.old_name);
    entries[0]->SetName(c.old_name);
    records[0]->name = c.old_name;
    kit->Render();
    ASSERT_TRUE(Row(0)->FindNameEditor());  // F2
    kit->Posted();
    ASSERT_TRUE(Editing()) << c.expected;
    std::shared_ptr<UINativeEdit> edit = kit->window.NativeEditControl();
    ASSERT_TRUE(edit);
    edit->KeyDown(kKeyEnd, 0, 0);
    edit->TextInput(c.typed);
    kit->window.EndNativeTextEdit(true);
    kit->Posted();
    EXPECT_TRUE(fs::exists(dir / c.expected)) << c.expected;
    EXPECT_FALSE(fs::exists(dir / c.old_name)) << c.expected;
    EXPECT_STREQ(entries[0]->name, c.expected);
  }
}

// A name with control characters is drawn whole on its one line: the
// newline as its sign, any other control character as U+FFFD.
TEST_F(NameCells, ControlCharactersAreDrawnOnOneLine) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"new\nline.txt", "new\xE2\x90\xA4line.txt"},
      {"tab\there\r.txt", "tab\xEF\xBF\xBDhere\xEF\xBF\xBD.txt"},
  };
  // The row's pixels with the name, and with the signs written out.
  auto row_pixels = [&](const char* name) {
    entries[0]->SetName(name);
    PBitmap& canvas = kit->Render(0xffffffff);
    const PRect frame = Row(0)->Frame();
    std::vector<uint32_t> pixels;
    for (int32_t y = int32_t(frame.top); y < int32_t(frame.bottom); y++)
      for (int32_t x = int32_t(frame.left); x < int32_t(frame.right); x++)
        pixels.push_back(canvas.PixelAt(x, y));
    return pixels;
  };
  for (const auto& c : cases) {
    const std::vector<uint32_t> shown = row_pixels(c.shown);
    EXPECT_NE(shown, row_pixels("new")) << "the row draws text";
    EXPECT_EQ(row_pixels(c.name), shown) << c.shown;
  }
}

// The rows may be rebuilt while the overlay is open: the commit finds the
// entry again by name instead of touching the row it started in.
TEST_F(NameCells, TheCommitFindsTheEntryAgainAfterARebuild) {
  kit->Click(At(1, NameX(1) + 40));
  kit->Posted();
  ASSERT_TRUE(Row(1)->FindNameEditor());
  // A rebuild: the row of "second.txt" is made again.
  UIListItem* old_row = list->ItemAt(1);
  list->RemoveItem(old_row, true);
  auto* row = new UIEditorPanel(nullptr, entries[1].get(), &columns, nullptr);
  row->AddEditor(-1, new UINameCell, columns.ItemAt(0));
  list->InsertItem(row, 1, nullptr, false);
  Type("renamed.txt", true);
  EXPECT_TRUE(fs::exists(dir / "renamed.txt"));
  EXPECT_STREQ(entries[1]->name, "renamed.txt");
}

// Hidden and system entries take their colours only where the column (or
// the application) asks for it; cut entries draw at half opacity.
TEST_F(NameCells, Colours) {
  ShowSettings settings;
  SetModelSettings(&settings);
  ColorManager* colors = ColorManager::Instance();
  colors->SetRoleName(kRoleHiddenFiles, 0xffa0a0a0, "Hidden files and folders");
  colors->SetRoleName(kRoleSystemFiles, 0xffff6060, "System files and folders");
  FileHeader* h = columns.ItemAt(0);
  struct Case {
    uint32_t flags;
    uint8_t column_hidden, app_hidden, column_system;
    uint32_t rgb;  // 0: the row's text colour
    uint32_t alpha;
  };
  const Case cases[] = {
      {kEntryHidden, kUseGlobalSetting, 1, kUseGlobalSetting, 0, 0xff},
      {kEntryHidden, kUseGlobalSetting, 2, kUseGlobalSetting, 0xa0a0a0, 0xff},
      {kEntryHidden, 1, 2, kUseGlobalSetting, 0, 0xff},
      {kEntryHidden | kEntrySystem, 2, 0, 2, 0xff6060, 0xff},
      {kEntryCut, 2, 2, 2, 0, 0x80},
  };
  for (const Case& c : cases) {
    entries[0]->flags = c.flags;
    h->hidden_files = c.column_hidden;
    h->system_files = c.column_system;
    settings.hidden = c.app_hidden;
    kit->Render();
    const uint32_t color = Cell(0)->LastColor();
    const uint32_t expected = c.rgb ? c.rgb : (Row(0)->TextColor() & 0xffffff);
    EXPECT_EQ(color & 0xffffff, expected) << std::hex << c.flags;
    EXPECT_EQ(color >> 24, c.alpha) << std::hex << c.flags;
  }
  SetModelSettings(nullptr);
}

// Network entries, drives and places never rename in place; without a name
// cell the row says so.
TEST_F(NameCells, NetworkEntriesAndRowsWithoutANameCell) {
  for (uint32_t flag : {kEntryNetworkDrive, kEntryDrive, kEntryPlace}) {
    entries[2]->flags = flag;
    const PPoint at = At(2, NameX(2) + 40);
    kit->Click(At(0, NameX(0) + 40));
    kit->Click(at);
    kit->Click(at);
    kit->Posted();
    EXPECT_FALSE(Cell(2)->RenamePending()) << std::hex << flag;
  }
  entries[2]->flags = 0;
  FileEntry entry;
  entry = FileEntry{};
  UIEditorPanel plain(nullptr, &entry, &columns, nullptr);
  plain.AddEntry(-1, "x", columns.ItemAt(0), kEntryRowColor, 0);
  EXPECT_FALSE(plain.FindNameEditor());
  EXPECT_FALSE(plain.OpenRenameMultiple());
}

// The rename timer fires on the timer thread while the looper rebuilds the
// rows: the cell it was armed for may be gone, and nothing may touch it.
TEST_F(NameCells, RenameTimerAgainstRowRebuilds) {
  PTimerService* timers = kit->window.TimerService();
  auto& clock = kit->window.clock;
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    const PPoint at = At(0, NameX(0) + 40);
    kit->Click(At(1, NameX(1) + 40));
    kit->Click(at);
    kit->Click(at);
    kit->Posted();
    // Every other round the row is made again before the timer is due,
    // the others while the timer's pass may already run.
    auto rebuild = [this] {
      UIListItem* old_row = list->ItemAt(0);
      list->RemoveItem(old_row, true);
      auto* row = new UIEditorPanel(nullptr, entries[0].get(), &columns, nullptr);
      row->AddEditor(-1, new UINameCell, columns.ItemAt(0));
      list->InsertItem(row, 0, nullptr, false);
      row->FitHeight(0);
    };
    if (round % 2 == 0) kit->window.RunLambda(rebuild);
    const uint64_t passes = timers->Passes();
    clock.Advance(300000);
    if (round % 2 == 1) kit->window.RunLambda(rebuild);
    ASSERT_TRUE(Eventually([&] { return timers->Passes() > passes; }));
    ASSERT_TRUE(Eventually([&] { return !timers->FindId(UINameCell::kRenameTimerId); }));
    kit->Posted();
    kit->Render();
    kit->window.CancelNativeTextEdit();
  }
  EXPECT_TRUE(renamed.empty());
}

}  // namespace
