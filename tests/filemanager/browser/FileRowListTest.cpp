// The file list keeps views only for the rows in view: the views follow the
// scroll, the selection lives in the entries, and single entries are found
// and redrawn by their row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/browser/detail/FileRowList.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderSettings.h"
#include "framework/app/PMessage.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/window/UIEvents.h"

namespace {

// The name a row's first cell draws: the name cell draws its entry's name.
const char* ShownName(UIEditorPanel* row) {
  auto* cell = dynamic_cast<UINameCell*>(row->EntryAt(0).view);
  return cell && cell->Entry() ? cell->Entry()->name : row->EntryAt(0).label.Text();
}

std::string NameOf(int32_t i) {
  char name[32];
  snprintf(name, sizeof name, "file_%05d.txt", i);
  return name;
}

class FileRowListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTestFonts();
    settings.headers.AddHeader(kHeaderName, nullptr, 0, false);
    settings.headers.AddHeader(kHeaderSize, nullptr, 0, false);
    list = new FileRowList(&settings, 0);
    window.SetRootView(list, false, true, false);
  }
  void TearDown() override { window.SetRootView(nullptr, false, true, false); }

  // Entries held by value, as a listing holds them.
  void Fill(std::vector<FileEntry>& entries, int32_t count, int32_t first_number = 0) {
    entries.assign(size_t(count), FileEntry{});
    for (int32_t i = 0; i < count; i++) {
      entries[size_t(i)].SetName(NameOf(first_number + i).c_str());
      entries[size_t(i)].size = uint64_t(i);
    }
  }
  void Show(std::vector<FileEntry>& entries) {
    std::vector<FileEntry*> rows;
    for (FileEntry& entry : entries) rows.push_back(&entry);
    list->SetRows(std::move(rows));
    Draw();
  }
  void Draw() {
    list->InvalidateLayout();
    window.Render();
  }
  // Every row in view has a view of its own entry at its place, and only
  // those rows have one.
  void ExpectViewsMatchRows() {
    int32_t first = 0, count = 0;
    list->RowsInView(&first, &count);
    ASSERT_GT(count, 0);
    for (int32_t i = first; i < first + count; i++) {
      UIEditorPanel* view = list->RowViewAt(i);
      ASSERT_NE(view, nullptr) << i;
      EXPECT_EQ(view->Entry(), list->RowAt(i)) << i;
      EXPECT_EQ(list->RowAt(i)->row_view, view) << i;
      EXPECT_EQ(view->Frame(), list->RowFrame(i)) << i;
      EXPECT_EQ(view->IsSelected(), (list->RowAt(i)->flags & FileRowList::kRowSelected) != 0) << i;
    }
    if (first > 0) {
      EXPECT_EQ(list->RowViewAt(first - 1), nullptr);
    }
    if (first + count < list->CountRows()) {
      EXPECT_EQ(list->RowViewAt(first + count), nullptr);
    }
    EXPECT_LE(list->CountRowViews(), count + 17);
  }
  PPoint CentreOf(int32_t row) const {
    const PRect frame = list->RowFrame(row);
    return PPoint(frame.left + 20, (frame.top + frame.bottom) / 2);
  }

  // The entries outlive the views (the window deletes them first).
  std::vector<FileEntry> entries, more, few, other;
  FolderSettings settings;
  TestWindow window{600, 400};
  FileRowList* list = nullptr;
};

TEST_F(FileRowListTest, ViewsExistOnlyForTheRowsInViewAndFollowTheScroll) {
  Fill(entries, 10000);
  Show(entries);
  const float pitch = list->RowHeight();
  ASSERT_GT(pitch, 0);
  int32_t first = -1, count = 0;
  list->RowsInView(&first, &count);
  EXPECT_EQ(first, 0);
  const float height = list->RowsArea()->Frame().Height();
  EXPECT_EQ(count, int32_t(std::ceil(height / pitch)));
  ExpectViewsMatchRows();

  // Positions across the list, then the clamp at both ends.
  for (int32_t row : {5000, 5001, 4990, 9000, 17, 0}) {
    SCOPED_TRACE(row);
    list->ScrollToY(float(row) * pitch);
    Draw();
    list->RowsInView(&first, &count);
    EXPECT_EQ(first, row);
    EXPECT_EQ(list->RowAtPoint(CentreOf(row + 3)), row + 3);
    const std::vector<std::string> names = list->NamesInView();
    ASSERT_EQ(int32_t(names.size()), count);
    EXPECT_EQ(names[0], NameOf(row));
    ExpectViewsMatchRows();
  }
  list->ScrollToY(1e9f);
  Draw();
  EXPECT_EQ(list->ScrollTop(), 10000 * pitch - height);
  list->RowsInView(&first, &count);
  EXPECT_EQ(first + count, 10000);
  ExpectViewsMatchRows();
  // Below the last row and outside the list there is no row.
  EXPECT_EQ(list->RowAtPoint(PPoint(CentreOf(9999).x, list->RowFrame(9999).bottom + 1)), -1);
  list->ScrollToY(-50);
  EXPECT_EQ(list->ScrollTop(), 0);
  // The wheel scrolls three rows a notch.
  list->RowsArea()->MouseWheel(CentreOf(0), -1, 0);
  EXPECT_EQ(list->ScrollTop(), 3 * pitch);
}

TEST_F(FileRowListTest, PressesSelectInTheEntriesAndTheSelectionOutlivesTheViews) {
  Fill(entries, 2000);
  Show(entries);
  int32_t selections = 0;
  list->selection_handler = [&] { selections++; };
  auto selected = [&] {
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < list->CountRows(); i++)
      if (list->RowAt(i)->flags & FileRowList::kRowSelected) rows.push_back(i);
    return rows;
  };
  // Through the window: the press lands on the row's view.
  window.RouteMouseDown(CentreOf(2), 0, 1, 1);
  window.RouteMouseUp(CentreOf(2));
  EXPECT_EQ(selected(), std::vector<int32_t>{2});
  list->MouseDown(CentreOf(4), 1, 1, kModCtrl);
  EXPECT_EQ(selected(), (std::vector<int32_t>{2, 4}));
  list->MouseDown(CentreOf(7), 1, 1, kModShift);
  EXPECT_EQ(selected(), (std::vector<int32_t>{4, 5, 6, 7}));
  list->MouseDown(CentreOf(5), 1, 1, kModCtrl);
  EXPECT_EQ(selected(), (std::vector<int32_t>{4, 6, 7}));
  EXPECT_EQ(list->CountSelected(), 3);
  EXPECT_EQ(selections, 4);
  Draw();
  ExpectViewsMatchRows();
  // The views go to other entries and come back.
  list->ScrollToY(1500 * list->RowHeight());
  Draw();
  ExpectViewsMatchRows();
  EXPECT_EQ(selected(), (std::vector<int32_t>{4, 6, 7}));
  list->MouseDown(CentreOf(1503), 1, 1, 0);
  EXPECT_EQ(selected(), std::vector<int32_t>{1503});
  list->ScrollToY(0);
  Draw();
  ExpectViewsMatchRows();
  EXPECT_FALSE(list->RowViewAt(4)->IsSelected());
  // A double click opens the row; a press below the rows selects nothing.
  FileEntry* opened = nullptr;
  list->invoke_handler = [&](FileEntry* entry, int32_t) { opened = entry; };
  list->MouseDown(CentreOf(9), 1, 2, 0);
  EXPECT_EQ(opened, &entries[9]);
  EXPECT_EQ(selected(), std::vector<int32_t>{9});
  list->SelectOnly(-1);
  EXPECT_TRUE(selected().empty());
  EXPECT_FALSE(list->RowViewAt(9)->IsSelected());
}

TEST_F(FileRowListTest, SingleEntriesAreFoundAndRedrawnByTheirRow) {
  Fill(entries, 3000);
  Show(entries);
  // Entries of one array are indexed by place; a reversed order too.
  for (int32_t i : {0, 1, 1234, 2999}) EXPECT_EQ(list->RowOf(&entries[size_t(i)]), i);
  FileEntry stranger{};
  EXPECT_EQ(list->RowOf(&stranger), -1);
  std::vector<FileEntry*> reversed;
  for (int32_t i = 2999; i >= 0; i--) reversed.push_back(&entries[size_t(i)]);
  list->SetRows(reversed);
  Draw();
  EXPECT_EQ(list->RowOf(&entries[0]), 2999);
  EXPECT_EQ(list->NamesInView()[0], NameOf(2999));
  ExpectViewsMatchRows();
  // Entries from two arrays: hashed.
  Fill(more, 10, 5000);
  std::vector<FileEntry*> mixed = {&more[0], &entries[5], &more[9], &entries[2000]};
  list->SetRows(mixed);
  Draw();
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(list->RowOf(mixed[size_t(i)]), i);
  EXPECT_EQ(list->RowOf(&entries[6]), -1);
  ExpectViewsMatchRows();

  Show(entries);
  // A renamed entry in view shows its new name; one out of view has no
  // view to change and shows the name when it comes into view.
  entries[1].SetName("renamed");
  list->UpdateEntry(&entries[1]);
  UIEditorPanel* view = list->RowViewAt(1);
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(ShownName(view), "renamed");
  entries[2500].SetName("far away");
  list->UpdateEntry(&entries[2500]);
  EXPECT_EQ(list->RowViewAt(2500), nullptr);
  list->ScrollToY(2500 * list->RowHeight());
  Draw();
  ASSERT_NE(list->RowViewAt(2500), nullptr);
  EXPECT_STREQ(ShownName(list->RowViewAt(2500)), "far away");
}

TEST_F(FileRowListTest, FewerRowsPullTheScrollBackAndClearingLeavesTheEntries) {
  Fill(entries, 5000);
  Show(entries);
  list->ScrollToY(1e9f);
  Draw();
  ASSERT_GT(list->ScrollTop(), 0);
  Fill(few, 5);
  // The old entries go away only after the list let go of them.
  list->ClearRows();
  for (const FileEntry& entry : entries) ASSERT_EQ(entry.row_view, nullptr);
  EXPECT_EQ(list->CountRowViews(), 0);
  entries.clear();
  Show(few);
  EXPECT_EQ(list->ScrollTop(), 0);
  EXPECT_EQ(list->NamesInView().size(), 5u);
  ExpectViewsMatchRows();
  // A new list of rows takes the views off the old entries at once.
  Fill(other, 3);
  Show(other);
  for (const FileEntry& entry : few) EXPECT_EQ(entry.row_view, nullptr);
  ExpectViewsMatchRows();
  list->ClearRows();
  Draw();
  EXPECT_EQ(list->CountRows(), 0);
  EXPECT_EQ(list->RowHeight(), 0);
  EXPECT_TRUE(list->NamesInView().empty());
}

// The zoom asked for by the header is kept in the tab's settings (never
// below 0); with a content column every row takes it.
TEST_F(FileRowListTest, TheHeadersZoomMakesRowsTaller) {
  settings.headers.AddHeader(kHeaderContent, nullptr, 0, false);
  Fill(entries, 400);
  Show(entries);
  const float plain = list->RowHeight();
  ASSERT_GT(plain, 0);
  UIListHeader* header = list->Header();
  header->zoom_changed(header, 30);
  EXPECT_EQ(settings.zoom, 30);
  Draw();
  EXPECT_EQ(list->RowHeight(), plain + 30);
  ExpectViewsMatchRows();
  EXPECT_EQ(list->RowViewAt(0)->Frame().Height(), plain + 30);
  header->zoom_changed(header, -80);
  EXPECT_EQ(settings.zoom, 0);
  Draw();
  EXPECT_EQ(list->RowHeight(), plain);
  ExpectViewsMatchRows();
}

// A view given to another entry forgets the drag it was tinted for, and a
// file row takes no drag-over opening from the folder row it was.
TEST_F(FileRowListTest, AReusedViewLeavesTheDragOverBehind) {
  Fill(entries, 1000);
  for (int32_t i = 0; i < 1000; i += 2) entries[size_t(i)].flags = kEntryFolder;
  Show(entries);
  int32_t opened = 0;
  list->invoke_handler = [&](FileEntry*, int32_t) { opened++; };
  UIEditorPanel* folder_row = list->RowViewAt(0);
  ASSERT_NE(folder_row, nullptr);
  PMessage drag(0x64726167);
  folder_row->MouseMoved(CentreOf(0), 2, &drag);
  EXPECT_TRUE(folder_row->IsDraggedOver());
  list->ScrollToY(500 * list->RowHeight());
  Draw();
  ExpectViewsMatchRows();
  int32_t first = 0, count = 0;
  list->RowsInView(&first, &count);
  for (int32_t i = first; i < first + count; i++)
    EXPECT_FALSE(list->RowViewAt(i)->IsDraggedOver()) << i;
  EXPECT_EQ(opened, 0);
}

}  // namespace
