/*
 * Runs the form that renames several files on real files in a temporary folder and checks the
 * names on disk, the preview, undo and the notices. AddFile writes a file whose content is its own
 * name and adds a list row for it, so after a rename the content tells which file went where.
 * Rename sets the pattern, starts the run and lets posted work finish before the test looks at the
 * folder. The file operations and the last pattern are global, so the fixture resets them around
 * each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/RenameMultiple.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/TempFolder.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIWindowBase.h"

namespace {

namespace fs = std::filesystem;

// A file list over a temporary folder, its rows selected as the test says.
class RenameMultipleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartControlFonts();
    kit = std::make_unique<ControlKit>(600, 400);
    folder = std::make_unique<FakeFolder>(dir.path().c_str());
    FileHeader* name = columns.AddHeader(kHeaderName, nullptr, 0, false);
    name->width = 300;
    name->justification = 0;
    list = kit->Add(new UIListView(kListFlat), PRect(0, 0, 300, 400));
    GetFileListServices().operations = &operations;
    SetSharedRenamePattern(PString());
  }
  void TearDown() override {
    // The window goes first, since its rows point at the entries, records and columns that the
    // fixture still owns.
    kit.reset();
    GetFileListServices() = FileListServices();
    SetSharedRenamePattern(PString());
  }
  void AddFile(const std::string& file, bool selected) {
    WriteText(dir / file, file);
    auto entry = std::make_unique<FileEntry>();
    *entry = FileEntry{};
    entry->SetName(file.c_str());
    records.push_back(std::make_unique<FileRecord>(folder.get(), file.c_str()));
    // A plain pointer is enough: the record lives on the heap and stays put when the vector grows.
    // The same holds for the entry, which the row already uses when it is moved into its vector
    // below.
    entry->record = records.back().get();
    auto* row = new UIEditorPanel(nullptr, entry.get(), &columns, nullptr);
    row->AddEditor(-1, new UINameCell, columns.ItemAt(0));
    list->InsertItem(row, -1, nullptr, false);
    if (selected) row->Select();
    entries.push_back(std::move(entry));
  }
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.insert(e.path().filename().string());
    return names;
  }
  UIRenameMultipleView* View() {
    return kit->Add(ShowRenameDialog(list, false, &owner, "To", true), PRect(310, 0, 600, 120));
  }
  void Rename(UIRenameMultipleView* view, const char* pattern) {
    view->PatternField()->SetText(pattern);
    view->Rename();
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
  RenameOwner owner;
};

// Twenty files by a counter pattern: the preview lists the first twelve,
// and the rename is one undo step.
TEST_F(RenameMultipleFixture, TwentyFilesByACounterInOneUndoStep) {
  for (int i = 0; i < 20; i++) AddFile("f" + std::to_string(100 + i) + ".txt", true);
  AddFile("other.txt", false);
  std::vector<std::string> done;
  owner.rename_done = [&](RenameOwner*, const PString& pattern) { done.push_back(pattern.Text()); };
  UIRenameMultipleView* view = View();
  EXPECT_STREQ(view->PatternField()->Text().Text(), "{name}.{ext}");
  view->PatternField()->SetText("{name}_{001}.{ext}");
  view->Preview();
  ASSERT_EQ(view->PreviewLines().CountItems(), UIRenameMultipleView::kPreviewCount);
  EXPECT_STREQ(view->PreviewLines().ItemAt(0)->Text(), "f100.txt \xE2\x96\xB8 f100_001.txt");
  // Index 11 is the twelfth and last line: file 100 + 11 = 111, with the counter at 1 + 11 = 012.
  EXPECT_STREQ(view->PreviewLines().ItemAt(11)->Text(), "f111.txt \xE2\x96\xB8 f111_012.txt");
  EXPECT_EQ(Files().size(), 21u) << "a preview renames nothing";

  Rename(view, "{name}_{001}.{ext}");
  const std::set<std::string> files = Files();
  EXPECT_TRUE(files.count("f100_001.txt"));
  EXPECT_TRUE(files.count("f119_020.txt"));
  EXPECT_TRUE(files.count("other.txt"));
  EXPECT_EQ(files.size(), 21u);
  // All twenty renames share one history item, so the single Undo below brings every old name
  // back.
  ASSERT_EQ(operations.History().CountItems(), 1);
  EXPECT_STREQ(operations.UndoDescription().Text(), "Rename 20 files to '{name}_{001}.{ext}'");
  EXPECT_EQ(done, std::vector<std::string>{"{name}_{001}.{ext}"});
  PString message;
  EXPECT_EQ(operations.Undo(message), 0) << message.Text();
  EXPECT_TRUE(Files().count("f100.txt"));
  EXPECT_TRUE(Files().count("f119.txt"));
  EXPECT_EQ(Files().size(), 21u);

  // The pattern outlives the view: the next one shows it.
  EXPECT_STREQ(SharedRenamePattern().Text(), "{name}_{001}.{ext}");
  UIRenameMultipleView* next = View();
  EXPECT_STREQ(next->PatternField()->Text().Text(), "{name}_{001}.{ext}");
}

// Two selected files swap names through a pattern of their tags.
TEST_F(RenameMultipleFixture, ASwapWorks) {
  AddFile("a.txt", true);
  AddFile("b.txt", true);
  // Each new name is the current name of the other file, so names that the run itself will free
  // must not count as clashes.
  records[0]->SetStringTag("Other", 0, "b");
  records[1]->SetStringTag("Other", 0, "a");
  Rename(View(), "{Other}.{ext}");
  // Each file holds its original name as text, so finding "b.txt" inside a.txt proves a swap and
  // not two renames that did nothing.
  EXPECT_EQ(ReadText(dir / "a.txt"), "b.txt");
  EXPECT_EQ(ReadText(dir / "b.txt"), "a.txt");
  EXPECT_EQ(Files(), (std::set<std::string>{"a.txt", "b.txt"}));
}

// Tag values are outside text: a title that climbs out of the folder stays
// a plain name in it.
TEST_F(RenameMultipleFixture, ATitleWithASlashStaysInTheFolder) {
  AddFile("song.mp3", true);
  records[0]->SetStringTag("Title", 0, "../x");
  const fs::path above = dir.path().parent_path() / "x";
  // The parent directory may already hold an "x", so the state before is compared with the state
  // after.
  const bool was_above = fs::exists(above);
  Rename(View(), "{Title}");
  // The slash becomes an underscore, so "../x" turns into the plain name ".._x".
  EXPECT_EQ(Files(), (std::set<std::string>{".._x"}));
  EXPECT_EQ(fs::exists(above), was_above);
}

// The same new name twice: numbered, and the clash is reported.
TEST_F(RenameMultipleFixture, ClashesAreNumberedAndReported) {
  AddFile("one.txt", true);
  AddFile("two.txt", true);
  UIRenameMultipleView* view = View();
  Rename(view, "x.{ext}");
  // The first row gets the plain name and the second, finding it taken, gets "(1)" before the
  // extension; that is the one clash in the notice.
  EXPECT_EQ(Files(), (std::set<std::string>{"x.txt", "x(1).txt"}));
  EXPECT_EQ(ReadText(dir / "x.txt"), "one.txt");
  EXPECT_STREQ(view->LastNotice().Text(), "Name clashes with renamed files 1 times!\n");
}

// A refused rename (the file went away) stops the run and says so; the
// file operations take back the renames of that run.
TEST_F(RenameMultipleFixture, ARefusalIsShown) {
  AddFile("a.txt", true);
  AddFile("b.txt", true);
  fs::remove(dir / "b.txt");
  // Answers the operations' question with "abort" in place of a user. By then a.txt has its new
  // name, so finding just "a.txt" afterwards shows that this rename was taken back.
  operations.SetMessageBox([](const char*, const char*, int32_t) { return int32_t(kAnswerAbort); });
  UIRenameMultipleView* view = View();
  Rename(view, "new {001}.{ext}");
  EXPECT_EQ(Files(), (std::set<std::string>{"a.txt"}));
  EXPECT_NE(std::string(view->LastNotice().Text()).find("renaming stopped"), std::string::npos);
}

// The name cell opens the dialog form in a pop-up titled as the menu item.
TEST_F(RenameMultipleFixture, TheRowOpensTheDialog) {
  AddFile("a.txt", true);
  kit->Render();
  auto* row = static_cast<UIEditorPanel*>(list->ItemAt(0));
  // Compared with the count after opening, as the pop-up is one more layer on the same window.
  const int32_t layers = kit->window.CountLayers();
  ASSERT_TRUE(row->OpenRenameMultiple());
  EXPECT_EQ(kit->window.CountLayers(), layers + 1);
}

}  // namespace
