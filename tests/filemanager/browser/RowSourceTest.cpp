#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filemanager/filelist/ColumnPresets.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/RenameMultiple.h"
#include "filemanager/filelist/RowSource.h"
#include "filemanager/filelist/TagCells.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/filelist/ValueEditors.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/operations/FileOperations.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kRatingKind = kUnitRating | kTagInt;
// More files than the window shows rows: the last ones have no row views.
constexpr int32_t kFileCount = 40;

std::string FileName(int32_t i) {
  char name[16];
  snprintf(name, sizeof name, "f%02d.txt", i);
  return name;
}

// A browser over a temporary folder of kFileCount files whose columns are
// the name, the attributes and a rating; its cells change files through
// the file operations.
struct SourceKit {
  SourceKit() {
    FolderSettings settings;
    FileHeader* name = settings.headers.AddHeader(kHeaderName, nullptr, 0, false);
    name->sort = 1;
    name->width = 200;
    FileHeader* attributes = settings.headers.AddHeader(kHeaderAttributes, nullptr, 0, false);
    attributes->width = 200;
    FileHeader* rating = settings.headers.AddHeader(kHeaderTag, "Rating", kRatingKind, false);
    rating->tag_kind = kRatingKind;
    rating->width = 200;
    SetDefaultFolderSettings(settings);
    GetFileListServices().operations = &operations;
    for (int32_t i = 0; i < kFileCount; i++) folder.Fill(FileName(i), 1);
    kit.browser->OpenFolder(PString(folder.path().c_str()), true);
    kit.Build();
  }
  ~SourceKit() { GetFileListServices() = FileListServices(); }

  FileRowList* Rows() { return kit.browser->RowsOf(kit.browser->CurrentTab()); }
  int32_t RowNamed(const std::string& name) {
    FileRowList* rows = Rows();
    for (int32_t i = 0; i < rows->CountRows(); i++)
      if (name == rows->RowAt(i)->name.c_str()) return i;
    return -1;
  }
  void Select(const std::vector<int32_t>& files) {
    FileRowList* rows = Rows();
    rows->SetAllSelected(false);
    for (int32_t i : files) rows->SetSelected(RowNamed(FileName(i)), true);
    rows->SelectionChanged();
    kit.window.Render();
  }
  UIView* Cell(int32_t file, int32_t column) {
    UIEditorPanel* row = Rows()->RowViewAt(RowNamed(FileName(file)));
    return row ? row->EntryAt(column).view : nullptr;
  }
  void Click(PPoint p, int32_t modifiers) {
    kit.window.SetPointer(p, 1);
    kit.window.RouteMouseMoved(p, nullptr);
    kit.window.RouteMouseDown(p, modifiers, 1, 1);
    kit.window.SetPointer(p, 0);
    kit.window.RouteMouseUp(p);
    kit.window.Render();
  }
  int64_t Rating(int32_t file) {
    FileEntry* entry = Rows()->RowAt(RowNamed(FileName(file)));
    FileTag* tag = entry && entry->record ? entry->record->FindTag("Rating") : nullptr;
    if (!tag) return -1;
    FileTagLocker lock;
    return tag->value.integer;
  }
  bool Writable(int32_t file) {
    struct stat st;
    return stat((folder / FileName(file)).c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
  }
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.path()))
      names.insert(e.path().filename().string());
    return names;
  }

  BrowserTemp folder;
  FileOperations operations;
  BrowserKit kit;
};

// The browser's row list answers the cells' questions about their list:
// every shown entry in row order, also those without row views.
TEST(RowSource, TheRowListIsTheSourceOfItsRowViews) {
  SourceKit k;
  FileRowList* rows = k.Rows();
  ASSERT_EQ(rows->CountRows(), kFileCount);
  int32_t first = 0, count = 0;
  rows->RowsInView(&first, &count);
  ASSERT_LT(count, kFileCount) << "some rows must lie out of sight";
  std::shared_ptr<UIRowSource> source = rows->RowViewAt(first)->RowSource();
  ASSERT_TRUE(source);
  EXPECT_EQ(source.get(), static_cast<UIRowSource*>(rows));
  EXPECT_EQ(source->CountRowEntries(), kFileCount);
  EXPECT_STREQ(source->RowEntryAt(kFileCount - 1)->name, FileName(kFileCount - 1).c_str());
  EXPECT_FALSE(source->AnyRowSelected());
  k.Select({kFileCount - 1});
  EXPECT_TRUE(source->AnyRowSelected());
  EXPECT_TRUE(source->IsRowEntrySelected(kFileCount - 1));
  EXPECT_FALSE(source->IsRowEntrySelected(0));
}

// Rename multiple from a row renames the selected files, the one out of
// sight too, as one undo step; the other files keep their names.
TEST(RowSource, RenameMultipleRenamesTheSelectedRowsInOneUndoStep) {
  SourceKit k;
  k.Select({0, 1, kFileCount - 1});
  UIEditorPanel* row = k.Rows()->RowViewAt(0);
  ASSERT_TRUE(row);
  const int32_t layers = k.kit.window.CountLayers();
  ASSERT_TRUE(row->OpenRenameMultiple());
  ASSERT_EQ(k.kit.window.CountLayers(), layers + 1);
  UIView* found = k.kit.window.LayerAt(layers)->view->FindView(
      [](UIView* v) { return dynamic_cast<UIRenameMultipleView*>(v) != nullptr; });
  auto* view = dynamic_cast<UIRenameMultipleView*>(found);
  ASSERT_TRUE(view);
  view->PatternField()->SetText("new {001}.{ext}");
  view->Rename();
  std::set<std::string> expected;
  for (int32_t i = 2; i < kFileCount - 1; i++) expected.insert(FileName(i));
  expected.insert({"new 001.txt", "new 002.txt", "new 003.txt"});
  EXPECT_EQ(k.Files(), expected);
  EXPECT_EQ(k.operations.History().CountItems(), 1);
  PString message;
  EXPECT_EQ(k.operations.Undo(message), 0) << message.Text();
  for (int32_t i = 0; i < kFileCount; i++) EXPECT_TRUE(fs::exists(k.folder / FileName(i))) << i;
}

// Alt on a star writes the rating to the selected files (the one out of
// sight too), or to every file when none is selected.
TEST(RowSource, AltOnATagCellWritesTheSelectionOrEveryRow) {
  SourceKit k;
  k.Select({1, 2, kFileCount - 1});
  auto* cell = dynamic_cast<UITagCell*>(k.Cell(2, 2));
  ASSERT_TRUE(cell);
  const PRect f = cell->Frame();
  const float star = f.Height();
  k.Click(PPoint(cell->FirstStarX() + 2.5f * star, f.top + 2), kModAlt);  // the third star
  for (int32_t i = 0; i < kFileCount; i++) {
    const bool selected = i == 1 || i == 2 || i == kFileCount - 1;
    EXPECT_EQ(k.Rating(i), selected ? 3 : -1) << i;
  }
  k.Select({});
  cell = dynamic_cast<UITagCell*>(k.Cell(0, 2));
  ASSERT_TRUE(cell);
  k.Click(PPoint(cell->FirstStarX() + 0.5f * star, cell->Frame().top + 2), kModAlt);
  for (int32_t i = 0; i < kFileCount; i++) EXPECT_EQ(k.Rating(i), 1) << i;
}

// Alt on "R" makes the selected files read-only (the one out of sight
// too) in one undo step, or every file when none is selected.
TEST(RowSource, AltOnAnAttributeChangesTheSelectionOrEveryRow) {
  SourceKit k;
  k.Select({0, 3, kFileCount - 1});
  auto press_r = [&](int32_t file) {
    auto* editor = dynamic_cast<UIAttributesEditor*>(k.Cell(file, 1));
    ASSERT_TRUE(editor);
    const PRect b = editor->Button(0)->Frame();
    k.Click(PPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2), kModAlt);
  };
  press_r(3);
  for (int32_t i = 0; i < kFileCount; i++) {
    const bool selected = i == 0 || i == 3 || i == kFileCount - 1;
    EXPECT_EQ(k.Writable(i), !selected) << i;
  }
  EXPECT_EQ(k.operations.History().CountItems(), 1);
  PString message;
  EXPECT_EQ(k.operations.Undo(message), 0) << message.Text();
  for (int32_t i = 0; i < kFileCount; i++) EXPECT_TRUE(k.Writable(i)) << i;

  k.Select({});
  press_r(5);
  for (int32_t i = 0; i < kFileCount; i++) EXPECT_FALSE(k.Writable(i)) << i;
  EXPECT_EQ(k.operations.Undo(message), 0) << message.Text();
  for (int32_t i = 0; i < kFileCount; i++) EXPECT_TRUE(k.Writable(i)) << i;
}

// A name edited in place whose row went out of sight before the edit
// ended: the file is renamed and the tab's entry takes the new name all
// the same (no view of the row is left to find it by).
TEST(RowSource, ARenameEndedOutOfSightRenamesTheEntry) {
  SourceKit k;
  k.kit.RunLooper();
  FileRowList* rows = nullptr;
  std::vector<std::set<std::string>> names;
  GetFileListServices().renamed = [&](const PString&, const PString&) {
    names.emplace_back();
    for (int32_t i = 0; i < rows->CountRows(); i++)
      names.back().insert(rows->RowAt(i)->name.c_str());
  };
  k.kit.OnLooper([&] {
    rows = k.Rows();
    UIEditorPanel* row = rows->RowViewAt(0);
    ASSERT_TRUE(row);
    auto* cell = dynamic_cast<UINameCell*>(row->EntryAt(0).view);
    ASSERT_TRUE(cell);
    cell->StartRename();
  });
  ASSERT_EQ(k.kit.window.NativeEditState(), 1);
  k.kit.OnLooper([&] {
    rows->ScrollToY(rows->RowHeight() * kFileCount);
    k.kit.window.Render();
    ASSERT_EQ(rows->RowViewAt(0), nullptr) << "the first row is out of sight";
    std::shared_ptr<UINativeEdit> edit = k.kit.window.NativeEditControl();
    ASSERT_TRUE(edit);
    edit->Select(0, 1 << 20);
    edit->TextInput("renamed.txt");
    k.kit.window.EndNativeTextEdit(true);
  });
  k.kit.OnLooper([] {});  // the commit runs as a task of the looper
  EXPECT_TRUE(fs::exists(k.folder / "renamed.txt"));
  EXPECT_FALSE(fs::exists(k.folder / FileName(0)));
  // Looked at in the commit's own task, before the folder's change event
  // could rename the entry as well.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].count("renamed.txt"), 1u);
  EXPECT_EQ(names[0].count(FileName(0)), 0u);
}

// The columns chooser asks the tab's header for the tags of the folder's
// files: distinct, in the order first met, with their value type and unit,
// without '_' names and "Content".
TEST(RowSource, TheHeaderCollectsTheTagsOfTheTabsFiles) {
  SourceKit k;
  FileRowList* rows = k.Rows();
  auto record = [&](int32_t file) { return rows->RowAt(k.RowNamed(FileName(file)))->record; };
  ASSERT_TRUE(record(0) && record(1) && record(kFileCount - 1));
  record(0)->SetIntTag("_internal", kTagInt, 1);
  record(0)->SetIntTag("Rating", kRatingKind, 2);
  const uint8_t blob[4] = {0, 0, 0, 0};
  record(1)->SetBlobTag("Content", kTagBlob, blob, 0);
  record(1)->SetStringTag("Artist", kTagText, "x");
  record(1)->SetIntTag("Rating", kRatingKind, 4);
  record(kFileCount - 1)->SetDoubleTag("Length", kUnitDuration | kTagDouble, 1.5);
  std::vector<std::pair<PString, uint16_t>> tags;
  UIListHeader* header = rows->Header();
  ASSERT_TRUE(header->collect_folder_tags);
  header->collect_folder_tags(header, &tags);
  std::vector<std::pair<std::string, uint16_t>> seen;
  for (const auto& [name, kind] : tags) seen.emplace_back(name.Text(), kind);
  const std::vector<std::pair<std::string, uint16_t>> expected = {
      {"Rating", kRatingKind},
      {"Artist", uint16_t(kTagText)},
      {"Length", uint16_t(kUnitDuration | kTagDouble)}};
  EXPECT_EQ(seen, expected);
}

// The presets pop-up of a folder's tab offers "Display path selector",
// ticked while the tab's path selector shows; it hides and shows it. A
// special location's tab has no path selector and no check box.
TEST(RowSource, ThePresetsPopUpShowsAndHidesThePathSelector) {
  SourceKit k;
  TabInfo* tab = k.kit.browser->CurrentTab();
  ASSERT_TRUE(tab->navigation_bar);
  ASSERT_FALSE(tab->navigation_bar->IsHidden());
  auto toggle = [&](bool on) {
    std::unique_ptr<ColumnPresetsMenu> menu(new ColumnPresetsMenu(k.Rows()->Header(), nullptr));
    UIButton* box = menu->PathSelectorBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Value(), on ? 0 : 1);
    box->SetValue(on ? 1 : 0);
    box->click_function(box);
  };
  toggle(false);
  EXPECT_TRUE(tab->navigation_bar->IsHidden());
  EXPECT_EQ(tab->settings.view_flags & 1, 0);
  toggle(true);
  EXPECT_FALSE(tab->navigation_bar->IsHidden());
  EXPECT_EQ(tab->settings.view_flags & 1, 1);

  k.kit.browser->OpenFolder(PString("#lastclosed"), true);
  k.kit.window.Render();
  TabInfo* last_closed = k.kit.Tab(1);
  ASSERT_TRUE(last_closed);
  ASSERT_NE(last_closed, tab);
  FileRowList* rows = k.kit.browser->RowsOf(last_closed);
  ASSERT_TRUE(rows);
  ColumnPresetsMenu special(rows->Header(), nullptr);
  EXPECT_EQ(special.PathSelectorBox(), nullptr);
}

}  // namespace
