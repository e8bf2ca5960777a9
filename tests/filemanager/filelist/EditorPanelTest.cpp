/*
 * Puts one row of the file list, and the cells inside it, through the states a user can cause:
 * zooming, striping, dragging over, switching folder sizes off and on, and extracting content
 * again. A typical test makes a FileEntry, a column list and a ControlKit window, adds a
 * UIEditorPanel for the entry, then changes the entry or the settings and reads back frames,
 * colours or cell text. Settings are installed through a global pointer to a local object, so
 * those tests must detach it before they return. The last test needs no row and checks which cell
 * class a column kind and an entry lead to.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "extractors/previews/UIContentPreviews.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListCells.h"
#include "filemanager/filelist/TagCells.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "graphics/text/PStyledText.h"
#include "filemanager/model/ModelSettings.h"
#include "framework/app/PTimerService.h"
#include "graphics/raster/ColorMath.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/color/ColorThemes.h"

namespace {

// Tests flip these fields after the object is installed. The overrides read them at each call, so
// the row sees the new answer without a second SetModelSettings.
struct ZoomSettings : ModelSettings {
  bool all_equally = false;
  bool folder_sizes = true;
  bool VerticalZoomAllEqually() const override { return all_equally; }
  bool ReadFoldersSizes() const override { return folder_sizes; }
};

FileEntry MakeEntry(const char* name, uint32_t flags, uint64_t size) {
  FileEntry e;
  // A plain declaration may leave members unset. Assigning a value-initialised entry gives the
  // fields not filled in below a known start.
  e = FileEntry{};
  e.SetName(name);
  e.flags = flags;
  e.size = size;
  // Both counts become 2^64 - 1, the largest uint64_t, because 0 would be a believable count.
  e.file_count = e.folder_count = uint64_t(-1);
  return e;
}

// Records with a text "Content" blob.
struct FakeRecords {
  // Declared before the records, which are built with its address. Members are destroyed in
  // reverse order, so the folder outlives them.
  FakeFolder folder;
  // Held by pointer, so a record keeps its address when the vector grows. Record() hands that
  // address out and an entry stores it.
  std::vector<std::unique_ptr<FileRecord>> records;
  FileRecord* Record(const char* name, const char* text) {
    records.push_back(std::make_unique<FileRecord>(&folder, name));
    SetText(records.back().get(), text);
    return records.back().get();
  }
  // Builds the blob as a 4-byte type code followed by the text and its terminating zero: "first"
  // gives 4 + 5 + 1 = 10 bytes. Calling it again for the same record is how a test imitates a new
  // extraction.
  void SetText(FileRecord* record, const char* text) {
    std::vector<uint8_t> blob(4);
    std::memcpy(blob.data(), &kBlobUtf8, 4);
    blob.insert(blob.end(), text, text + std::strlen(text) + 1);
    record->SetBlobTag("Content", 0, blob.data(), int32_t(blob.size()));
  }
};

// A cell that stays small: rows fit to it unless every row zooms equally.
class SmallCell : public UIView {
 public:
  // The 40 is the height at which FitHeight is expected to stop when rows fit to their cells.
  SmallCell() : UIView(PRect(0, 0, 10, 10), "small", 0, 1, 6000, 1, 40, 0, 0) {}
};

}  // namespace

TEST(EditorPanel, FitHeightFollowsTheZoomSetting) {
  FileEntry entry = MakeEntry("a", 0, 1);
  ControlKit kit(400, 300);
  HeaderList columns;
  columns.AddHeader(kHeaderName, nullptr, 0, false);
  auto* row = kit.Add(new UIEditorPanel(nullptr, &entry, &columns, nullptr));
  row->AddEditor(-1, new SmallCell, columns.ItemAt(0));
  // The entry points back at its row once the row has been made and added.
  EXPECT_EQ(entry.row_view, row);
  float min_w, max_w, min_h, max_h;
  row->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  // The case that expects a height of 40 needs the row's own minimum to lie below it.
  ASSERT_LT(min_h, 40);
  ZoomSettings settings;
  SetModelSettings(&settings);
  struct Case {
    bool all_equally;
    float zoom, height;
  };
  // Height is the minimum plus the zoom, then limited. Fitted to the cell, zoom 500 stops at 40.
  // With equal zoom the cell's limit is ignored and the result is min_h + 500, but zoom 5000 still
  // stops at 1000.
  const Case cases[] = {
      {false, 10, min_h + 10}, {false, 500, 40}, {true, 500, min_h + 500}, {true, 5000, 1000}};
  for (const Case& c : cases) {
    settings.all_equally = c.all_equally;
    row->FitHeight(c.zoom);
    EXPECT_FLOAT_EQ(row->Frame().Height(), c.height) << c.all_equally << " " << c.zoom;
  }
  // The global pointer refers to a local object, so it has to be cleared before that object goes
  // out of scope.
  SetModelSettings(nullptr);
}

TEST(EditorPanel, StripesDarkenLightThemesAndLightenDarkOnes) {
  FileEntry entry = MakeEntry("a", 0, 1);
  ControlKit kit(400, 300);
  HeaderList columns;
  UIEditorPanel row(nullptr, &entry, &columns, nullptr);
  struct Case {
    uint32_t background;
    bool darker;
  };
  const Case cases[] = {{0xfff0f0f0, true}, {0xff202020, false}};
  for (const Case& c : cases) {
    // The role is changed while the row exists, so BackgroundColor() has to pick up the current
    // value each time round the loop.
    ColorManager::Instance()->SetRoleValue(kRoleListBackground, c.background);
    row.SetStriped(false);
    const uint32_t plain = row.BackgroundColor();
    row.SetStriped(true);
    const uint32_t striped = row.BackgroundColor();
    EXPECT_EQ(Luminance(striped) < Luminance(plain), c.darker) << std::hex << c.background;
    // In the dark case "not darker" would also be true of an unchanged colour. This check rules
    // that out.
    EXPECT_NE(striped, plain);
  }
}

// Dragging over a folder row tints it at once; with a wait of 0 nothing is
// scheduled and leaving clears the tint.
TEST(EditorPanel, DragOverTintsTheRow) {
  FileEntry entry = MakeEntry("dir", kEntryFolder, 1);
  ControlKit kit(400, 300);
  HeaderList columns;
  columns.AddHeader(kHeaderName, nullptr, 0, false);
  auto* row = kit.Add(new UIEditorPanel(nullptr, &entry, &columns, nullptr), PRect(0, 0, 300, 20));
  int32_t calls = 0;
  row->SetDragOverFunction([&](UIEditorPanel*) { calls++; }, 0);
  // Read before the drag starts, because the expected tint is blended over the untinted colour.
  const uint32_t before = row->BackgroundColor();
  PMessage drag(0x64726167);
  // Code 2 enters the row and code 3 leaves it. The message marks the movement as a drag.
  row->MouseMoved(PPoint(5, 5), 2, &drag);
  EXPECT_TRUE(row->IsDraggedOver());
  EXPECT_EQ(row->BackgroundColor(), BlendColors(before, kDragOverTint));
  row->MouseMoved(PPoint(5, 5), 3, nullptr);
  EXPECT_FALSE(row->IsDraggedOver());
  EXPECT_EQ(calls, 0);
  // No drag: entering does not tint.
  row->MouseMoved(PPoint(5, 5), 2, nullptr);
  EXPECT_FALSE(row->IsDraggedOver());
}



// Follows one number through entry.size, which holds both the value and a stale bit. Switching
// folder sizes off blanks the cell and sets the bit but keeps 4096. Switching them on again shows
// 4096 dimmed, and storing a fresh 8192 drops the bit, so the cell is plain again.
TEST(EditorPanel, SizeCellsDimStaleValuesWhenFolderSizesReturn) {
  FileEntry entry = MakeEntry("dir", kEntryFolder, 4096);
  ControlKit kit(400, 300);
  ZoomSettings settings;
  SetModelSettings(&settings);
  HeaderList columns;
  FileHeader* size = columns.AddHeader(kHeaderSize, nullptr, 0, false);
  size->width = 120;
  // Makes the column follow ReadFoldersSizes(), which the test switches below.
  size->read_folder_sizes = kUseGlobalSetting;
  // With these formats the text is the bare number, "4096", with no separator or suffix, as the
  // string checks expect.
  size->size_format = 4;
  size->use_commas = 0;
  size->bytes_suffix = 0;
  size->sub_format = kBarLinear;
  auto* row = kit.Add(new UIEditorPanel(nullptr, &entry, &columns, nullptr), PRect(0, 0, 300, 20));
  auto* cell = new UISizeCell(kCellSize, true, kRoleFolderSizeBar);
  row->AddEditor(-1, cell, size);
  kit.Render();
  EXPECT_STREQ(cell->Value().text.Text(), "4096");
  EXPECT_FALSE(cell->Value().dimmed);

  settings.folder_sizes = false;
  // The cell takes up the changed setting while it renders, so each change needs a Render() before
  // its value is read. This pass also writes the stale bit into the entry.
  kit.Render();
  EXPECT_STREQ(cell->Value().text.Text(), "");
  EXPECT_EQ(entry.size, kStaleValueBit | 4096);

  settings.folder_sizes = true;
  kit.Render();
  EXPECT_STREQ(cell->Value().text.Text(), "4096");
  EXPECT_TRUE(cell->Value().dimmed);

  // A recount replaces the value: drawn plain again.
  entry.size = 8192;
  kit.Render();
  EXPECT_STREQ(cell->Value().text.Text(), "8192");
  EXPECT_FALSE(cell->Value().dimmed);

  // Nothing changed: the redraw formats and fits nothing.
  const int64_t before = UIListCell::AllocationCount().load();
  kit.Render();
  kit.Render();
  EXPECT_EQ(UIListCell::AllocationCount().load(), before);
  SetModelSettings(nullptr);
}

// A re-extraction replaces the "Content" block; the row's previews take the
// new blob when told the extraction finished, and the row keeps its height
// when it is fitted to the tab's width.
TEST(EditorPanel, ContentPreviewsReloadAndRowsFitTheWidth) {
  FileEntry entry = MakeEntry("a.txt", 0, 1);
  ControlKit kit(400, 300);
  FakeRecords records;
  HeaderList columns;
  FileHeader* content = columns.AddHeader(kHeaderContent, nullptr, 0, false);
  content->width = 200;
  // The record has to be in place before MakeContentPreview, which builds the preview from what
  // the entry holds.
  entry.record = records.Record("a.txt", "first");
  auto* row = kit.Add(new UIEditorPanel(nullptr, &entry, &columns, nullptr), PRect(0, 0, 300, 30));
  UIView* preview = MakeContentPreview(&entry);
  ASSERT_NE(preview, nullptr);
  row->AddEditor(-1, preview, content);
  records.SetText(entry.record, "second");
  EXPECT_EQ(row->ReloadContent(), 1);
  // The cast is unchecked. It relies on SetText having stored a kBlobUtf8 blob, for which a text
  // preview is made.
  EXPECT_STREQ(static_cast<UITextPreview*>(preview)->Text()->Text(), "second");
  row->FitWidth(250);
  // Only the right edge moves, from 300 to 250. The height stays 30 although the text has changed.
  EXPECT_EQ(row->Frame(), PRect(0, 0, 250, 30));
}

// A folder row dragged over for the whole wait opens once; leaving earlier
// cancels it.
TEST(EditorPanel, DragOverWaitCallsBackOnce) {
  FileEntry entry = MakeEntry("dir", kEntryFolder, 1);
  ControlKit kit(400, 300);
  HeaderList columns;
  auto* row = kit.Add(new UIEditorPanel(nullptr, &entry, &columns, nullptr), PRect(0, 0, 300, 20));
  int32_t calls = 0;
  row->SetDragOverFunction([&](UIEditorPanel*) { calls++; }, kDefaultDragOverWait);
  PTimerService* timers = kit.window.TimerService();
  auto& clock = kit.window.clock;
  // Steps the virtual clock; a step that reaches the timer's next pass
  // waits for that pass, then the looper runs what it posted.
  auto rest = [&](int64_t total) {
    for (int64_t rested = 0; rested < total; rested += 100000) {
      // Read before the clock moves. A pass that ended between the advance and a later read would
      // go uncounted, and the wait below would run out.
      const uint64_t passes = timers->Passes();
      // True when this step lands on or beyond the next pass. Otherwise no pass will come, and
      // waiting for one would fail.
      const bool due = clock.SystemTime() + 100000 >= int64_t(timers->NextPassTime());
      clock.Advance(100000);
      if (due) {
        // A failed ASSERT leaves only this lambda, which must therefore return void. The test body
        // carries on.
        ASSERT_TRUE(Eventually([&] { return timers->Passes() > passes; }));
      }
      kit.Posted();
    }
  };
  PMessage drag(0x64726167);
  row->MouseMoved(PPoint(5, 5), 2, &drag);
  // Leaves at 600000, before the wait is over. The 1500000 that follow would bring a timer that
  // had not been cancelled to 2100000, late enough to fire.
  rest(600000);
  row->MouseMoved(PPoint(5, 5), 3, nullptr);
  rest(1500000);
  EXPECT_EQ(calls, 0);

  // Entering again starts a full new wait: no call after 800000, one call by 2400000. A changed
  // kDefaultDragOverWait has to stay between those two for the test to hold.
  row->MouseMoved(PPoint(5, 5), 2, &drag);
  rest(800000);
  EXPECT_EQ(calls, 0);
  rest(1600000);
  EXPECT_EQ(calls, 1);
  // A repeating timer would call again within this time. The tint stays because the drag has not
  // left the row.
  rest(2000000);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(row->IsDraggedOver());
}

TEST(EditorPanel, CellsByColumnKind) {
  StartControlFonts();
  FileEntry file = MakeEntry("a", 0, 1);
  FileEntry folder = MakeEntry("d", kEntryFolder, 1);
  struct Case {
    uint8_t kind;
    uint16_t tag_kind;
    const char* cell;  // null: a plain text
  };
  // For tag columns the kind alone does not decide: 0x302 leads to a date cell and 0x002 to a tag
  // cell.
  const Case cases[] = {
      {kHeaderName, 0, "name"},          {kHeaderType, 0, nullptr},
      {kHeaderSize, 0, "size"},          {kHeaderSizeOnDisk, 0, "size"},
      {kHeaderFiles, 0, "count"},        {kHeaderFolders, 0, "count"},
      {kHeaderCreated, 0, "date"},       {kHeaderAccessed, 0, "date"},
      {kHeaderTag, 0x302, "date"},       {kHeaderTag, 0x002, "tag"},
      {kHeaderContent, 0, nullptr},      // no record, no blob
  };
  for (const Case& c : cases) {
    FileHeader header(c.kind, 0, 100, c.kind == kHeaderTag ? "When" : nullptr, 0, 0, c.tag_kind);
    // The same cell class is expected for a file and for a folder, so the choice must not depend
    // on the folder flag.
    for (const FileEntry* e : {&file, &folder}) {
      std::unique_ptr<UIView> cell(MakeFileListCell(header, *e));
      // A null cell leaves kind null, and EXPECT_STREQ accepts two nulls as equal. The "other" at
      // the end makes a cell of an unexpected class fail instead of passing for plain text.
      const char* kind = !cell                                       ? nullptr
                         : dynamic_cast<UISizeCell*>(cell.get())    ? "size"
                         : dynamic_cast<UICountCell*>(cell.get())   ? "count"
                         : dynamic_cast<UIDateCell*>(cell.get())    ? "date"
                         : dynamic_cast<UINameCell*>(cell.get())    ? "name"
                         : dynamic_cast<UITagCell*>(cell.get())     ? "tag"
                                                                     : "other";
      EXPECT_STREQ(kind, c.cell) << int(c.kind) << " " << c.tag_kind;
    }
    // An entry whose status is still to be read shows its name alone.
    FileEntry pending = MakeEntry("p", kEntryStatusPending, 1);
    std::unique_ptr<UIView> cell(MakeFileListCell(header, pending));
    EXPECT_EQ(cell != nullptr, c.kind == kHeaderName) << int(c.kind);
  }
}
