#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/TagCells.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/model/Extractor.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/MetadataItem.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/TempFolder.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIEvents.h"

namespace {

constexpr uint16_t kRatingKind = kUnitRating | kTagInt;
constexpr uint16_t kOnOffKind = kUnitOnOff | kTagInt;
constexpr uint16_t kSizeKind = kUnitByteSize | kTagInt;

// The writer of "MP3" files: a file whose name begins with "bad" has no tag
// to write into; other files leave the value to the record.
// The window's layers at each write, when a test asks.
UIWindowBase* gWatchedWindow = nullptr;
std::vector<int32_t> gLayersAtWrite;

int32_t Mp3Writer(const char* path, MetadataItem*) {
  if (gWatchedWindow) gLayersAtWrite.push_back(gWatchedWindow->CountLayers());
  const char* leaf = strrchr(path, '/');
  leaf = leaf ? leaf + 1 : path;
  return strncmp(leaf, "bad", 3) == 0 ? -1 : -4;
}

struct SISettings : ModelSettings {
  int32_t si = 1;
  int32_t UseSIForSizes() const override { return si; }
};

// A list of rows with one tag column over a fake folder of records.
class TagRows : public ::testing::Test {
 protected:
  void Make(uint16_t kind, const std::vector<std::string>& names, uint8_t justification = 0) {
    StartControlFonts();
    kit = std::make_unique<ControlKit>(600, 300);
    folder.writer = &Mp3Writer;
    header = columns.AddHeader(kHeaderTag, "Rating", kind, false);
    header->tag_kind = kind;
    header->width = 300;
    header->justification = justification;
    list = kit->Add(new UIListView(kListFlat), PRect(0, 0, 600, 300));
    for (const std::string& name : names) {
      auto entry = std::make_unique<FileEntry>();
      *entry = FileEntry{};
      entry->SetName(name.c_str());
      records.push_back(std::make_unique<FileRecord>(&folder, name.c_str()));
      entry->record = records.back().get();
      auto* row = new UIEditorPanel(nullptr, entry.get(), &columns, nullptr);
      row->AddEditor(-1, MakeFileListCell(*header, *entry), header);
      list->InsertItem(row, -1, nullptr, false);
      row->FitHeight(0);
      entries.push_back(std::move(entry));
    }
    kit->Render();
  }
  UIEditorPanel* Row(int32_t i) { return static_cast<UIEditorPanel*>(list->ItemAt(i)); }
  UITagCell* Cell(int32_t i) { return static_cast<UITagCell*>(Row(i)->EntryAt(0).view); }
  int64_t Stored(int32_t i) {
    FileTag* tag = records[size_t(i)]->FindTag("Rating");
    if (!tag) return -1;
    FileTagLocker lock;
    return tag->value.integer;
  }
  // The middle of star n (from 1) of row i.
  PPoint Star(int32_t i, int32_t n) {
    const PRect f = Cell(i)->Frame();
    return PPoint(Cell(i)->FirstStarX() + (float(n) - 0.5f) * f.Height(), f.top + 2);
  }

  FakeFolder folder{"/music"};
  HeaderList columns;
  FileHeader* header = nullptr;
  UIListView* list = nullptr;
  std::vector<std::unique_ptr<FileEntry>> entries;
  std::vector<std::unique_ptr<FileRecord>> records;
  // Goes first: the rows point at the entries.
  std::unique_ptr<ControlKit> kit;
};

TEST_F(TagRows, StarsByClickAndWheel) {
  Make(kRatingKind, {"a.mp3"});
  EXPECT_TRUE(Cell(0)->IsIconValue());
  records[0]->SetIntTag("Rating", kRatingKind, 3);
  kit->Render();
  kit->SavePng("tag-cell-stars");
  kit->Click(Star(0, 4));
  EXPECT_EQ(Stored(0), 4);
  kit->Click(Star(0, 2), 2);
  EXPECT_EQ(Stored(0), 0) << "another button clears";
  kit->WheelAt(Star(0, 1), -1);
  EXPECT_EQ(Stored(0), 0) << "stops at 0";
  for (int i = 0; i < 7; i++) kit->WheelAt(Star(0, 1), 1);
  EXPECT_EQ(Stored(0), 5) << "stops at 5";
}

TEST_F(TagRows, RightJustifiedStarsCountFromTheFirstDrawn) {
  Make(kRatingKind, {"a.mp3"}, 1);
  kit->Click(Star(0, 1));
  EXPECT_EQ(Stored(0), 1);
}

TEST_F(TagRows, OnOffTogglesByClickAndWheel) {
  Make(kOnOffKind, {"a.mp3"});
  const PPoint at(Cell(0)->Frame().left + 3, Cell(0)->Frame().top + 3);
  kit->Click(at);
  EXPECT_EQ(Stored(0), 1);
  kit->Click(at);
  EXPECT_EQ(Stored(0), 0);
  kit->WheelAt(at, 1);
  EXPECT_EQ(Stored(0), 1);
}

// Alt applies to the selected rows, or to every row when none is selected;
// the clicked row is written once.
TEST_F(TagRows, AltClickAppliesToTheSelection) {
  Make(kRatingKind, {"a.mp3", "b.mp3", "c.mp3", "d.mp3"});
  for (int32_t i : {0, 2, 3}) Row(i)->Select();
  kit->Click(Star(2, 3), 1, 1, kModAlt);
  EXPECT_EQ(Stored(0), 3);
  EXPECT_EQ(Stored(1), -1) << "not selected";
  EXPECT_EQ(Stored(2), 3);
  EXPECT_EQ(Stored(3), 3);
  for (int32_t i = 0; i < 4; i++) Row(i)->Deselect();
  kit->Click(Star(1, 5), 1, 1, kModAlt);
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(Stored(i), 5) << i;
}

// Files whose writer refuses give one message with a line each: the
// clicked file first, then the others in list order.
TEST_F(TagRows, FailedWritesAreListedOnce) {
  Make(kRatingKind, {"bad1.mp3", "ok.mp3", "bad2.mp3", "bad3.mp3"});
  const PString errors = SetMetadataInteger(Row(2), *header, 4, true);
  EXPECT_STREQ(errors.Text(),
               "Setting metadata failed (read only file?): bad2.mp3\n"
               "Setting metadata failed (read only file?): bad1.mp3\n"
               "Setting metadata failed (read only file?): bad3.mp3");
  EXPECT_EQ(Stored(1), 4);
}

// While a writer rewrites the files the window says so; the notice goes
// when the last file is written. Records without a writer show none.
TEST_F(TagRows, WritersShowANoticeWhileTheyWrite) {
  Make(kRatingKind, {"a.mp3", "b.mp3", "c.mp3"});
  const int32_t layers = kit->window.CountLayers();
  gWatchedWindow = &kit->window;
  gLayersAtWrite.clear();
  kit->Click(Star(0, 2), 1, 1, kModAlt);
  gWatchedWindow = nullptr;
  EXPECT_EQ(gLayersAtWrite, (std::vector<int32_t>{layers, layers + 1, layers + 1}));
  EXPECT_EQ(kit->window.CountLayers(), layers);
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(Stored(i), 2) << i;
  folder.writer = nullptr;
  gWatchedWindow = &kit->window;
  gLayersAtWrite.clear();
  kit->Click(Star(1, 4), 1, 1, kModAlt);
  gWatchedWindow = nullptr;
  EXPECT_TRUE(gLayersAtWrite.empty());
  EXPECT_EQ(kit->window.CountLayers(), layers);
  EXPECT_EQ(Stored(2), 4);
}

// Alt-clicks write the folder's records: a rating set on three selected
// rows and an on/off value set on every row (none selected) are read back
// after the folder's cache was written and opened anew.
TEST(TagCellsReload, AltClicksSurviveAFolderDataReload) {
  StartControlFonts();
  TempFolder temp;
  std::filesystem::create_directories(temp / "cache");
  std::filesystem::create_directories(temp / "music");
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (const std::string& name : names) WriteText(temp / ("music/" + name), name);
  {
    FolderStore store((temp / "cache").c_str(), false);
    Folder* music = store.OpenFolder((temp / "music").c_str());
    ASSERT_NE(music, nullptr);
    {
      ControlKit kit(700, 300);
      HeaderList columns;
      FileHeader* rating = columns.AddHeader(kHeaderTag, "Rating", kRatingKind, false);
      rating->tag_kind = kRatingKind;
      rating->width = 300;
      FileHeader* enabled = columns.AddHeader(kHeaderTag, "Enabled", kOnOffKind, false);
      enabled->tag_kind = kOnOffKind;
      enabled->width = 100;
      auto* list = kit.Add(new UIListView(kListFlat), PRect(0, 0, 700, 300));
      std::vector<std::unique_ptr<FileEntry>> entries;
      for (const std::string& name : names) {
        auto entry = std::make_unique<FileEntry>();
        *entry = FileEntry{};
        entry->SetName(name.c_str());
        entry->record = music->AddRecord(name.c_str());
        auto* row = new UIEditorPanel(nullptr, entry.get(), &columns, nullptr);
        row->AddEditor(-1, MakeFileListCell(*rating, *entry), rating);
        row->AddEditor(-1, MakeFileListCell(*enabled, *entry), enabled);
        list->InsertItem(row, -1, nullptr, false);
        row->FitHeight(0);
        entries.push_back(std::move(entry));
      }
      kit.Render();
      auto row = [&](int32_t i) { return static_cast<UIEditorPanel*>(list->ItemAt(i)); };
      auto cell = [&](int32_t i, int32_t column) {
        return static_cast<UITagCell*>(row(i)->EntryAt(column).view);
      };
      for (int32_t i : {0, 2, 3}) row(i)->Select();
      const PRect stars = cell(2, 0)->Frame();
      kit.Click(PPoint(cell(2, 0)->FirstStarX() + 2.5f * stars.Height(), stars.top + 2), 1, 1,
                kModAlt);
      for (int32_t i = 0; i < 4; i++) row(i)->Deselect();
      const PRect check = cell(1, 1)->Frame();
      kit.Click(PPoint(check.left + 3, check.top + 3), 1, 1, kModAlt);
      kit.root->RemoveChild(list, false);
      delete list;
    }
    store.ReleaseFolder(music);
  }
  FolderStore store((temp / "cache").c_str(), false);
  Folder* music = store.OpenFolder((temp / "music").c_str());
  ASSERT_NE(music, nullptr);
  const int64_t expected_rating[] = {3, -1, 3, 3};
  for (int32_t i = 0; i < 4; i++) {
    FileRecord* record = music->FindRecord(names[size_t(i)].c_str());
    ASSERT_NE(record, nullptr) << names[size_t(i)];
    FileTag* stars = record->FindTag("Rating");
    EXPECT_EQ(stars ? stars->value.integer : -1, expected_rating[i]) << names[size_t(i)];
    FileTag* on = record->FindTag("Enabled");
    ASSERT_NE(on, nullptr) << names[size_t(i)];
    EXPECT_EQ(on->value.integer, 1) << names[size_t(i)];
  }
  store.ReleaseFolder(music);
}

// A typed size is read by its unit, decimals and the SI setting included;
// a refused text writes nothing, and the unchanged text writes nothing.
TEST_F(TagRows, TypedSizesFollowTheUnit) {
  Make(kSizeKind, {"a.bin"});
  SISettings si;
  SetModelSettings(&si);
  struct Case {
    int32_t si;
    const char* text;
    int64_t stored;
    const char* message;
  };
  const Case cases[] = {
      {1, "2 MB", 2000000, ""},
      {0, "2 MB", 2097152, ""},
      {1, "1.5 MB", 1500000, ""},
      {1, "2 XB", 1500000, "Invalid size suffix! Value not set."},
  };
  for (const Case& c : cases) {
    si.si = c.si;
    const PString message = SetMetadataFromText(Row(0), *header, PString(c.text), "", false);
    EXPECT_STREQ(message.Text(), c.message) << c.text;
    EXPECT_EQ(Stored(0), c.stored) << c.text;
  }
  records[0]->SetIntTag("Rating", kSizeKind, 7);
  EXPECT_STREQ(SetMetadataFromText(Row(0), *header, "same", "same", false).Text(), "");
  EXPECT_EQ(Stored(0), 7);
  SetModelSettings(nullptr);
}

TEST(TagBars, FractionsOverTheColumnRange) {
  struct Case {
    double value, smallest, largest;
    int32_t mode;
    bool integer;
    float expected;
  };
  const Case cases[] = {
      {100, -50, 100, 1, true, 1.0f},   {-50, -50, 100, 1, true, -0.5f},
      {25, 0, 100, 2, true, 0.5f},      {0, 0, 0, 1, true, kNoTagBar},
      {50, 0, 100, 0, true, kNoTagBar}, {2.25, 0, 9, 2, false, 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(TagBarFraction(c.value, c.smallest, c.largest, c.mode, c.integer),
                    c.expected)
        << c.value << " " << c.mode;
}

// Three template lines in a one-line row scroll by 10 pixels a wheel step;
// one-line mode joins them with ", ".
TEST(InfoCells, ScrollAndOneLine) {
  StartControlFonts();
  FileEntry entry;
  ControlKit kit(400, 200);
  HeaderList columns;
  FileHeader* info = columns.AddHeader(kHeaderInfo, nullptr, 0, false);
  info->width = 300;
  info->justification = 0;
  // The template without tokens: the token values are the application's.
  info->format = "first|second|third";
  info->sub_format = 0x80;
  entry = FileEntry{};
  entry.SetName("file.txt");
  auto* list = kit.Add(new UIListView(kListFlat), PRect(0, 0, 400, 200));
  auto* row = new UIEditorPanel(nullptr, &entry, &columns, nullptr);
  auto* cell = static_cast<UIInfoCell*>(MakeFileListCell(*info, entry));
  row->AddEditor(-1, cell, info);
  list->InsertItem(row, -1, nullptr, false);
  kit.Render();
  EXPECT_STREQ(cell->Text().Text(), "first\nsecond\nthird");
  ASSERT_LT(cell->Frame().Height(), cell->ContentHeight());
  const PPoint at(cell->Frame().left + 5, cell->Frame().top + 3);
  kit.WheelAt(at, -1);
  EXPECT_FLOAT_EQ(cell->ScrollOffset(), 10);
  kit.WheelAt(at, 1);
  kit.WheelAt(at, 1);
  EXPECT_FLOAT_EQ(cell->ScrollOffset(), 0) << "clamped at the top";
  info->sub_format = 0x80 | kInfoOneLine;
  kit.Render();
  EXPECT_STREQ(cell->Text().Text(), "first, second, third");
}

// "Use default info by type": a file shows the display template of the first
// metadata extractor whose masks match its name, a file no extractor takes
// shows nothing, and "Display for all files:" still wins.
// Two metadata extractors that both take "*.txt": the first one's template
// counts.
static void AddTwoExtractors(FolderStore& store) {
  static ExtractorOption options[] = {{nullptr, nullptr, 0, 0, 0, {0}}};
  auto none = +[](const char*, MetadataItem**, int32_t*) -> int32_t { return -1; };
  // Templates without tokens: the token values are the application's.
  static ExtractorDescriptor text{"Text",  nullptr,  "",   "lines|words", "*.txt;*.md",
                                  kExtractorMetadata, 0x10000, reinterpret_cast<void*>(none),
                                  options};
  static ExtractorDescriptor later{"Later", nullptr, "", "later", "*.txt",
                                   kExtractorMetadata, 0x10000, reinterpret_cast<void*>(none),
                                   options};
  TList<ExtractorDescriptor> descriptors;
  descriptors.AddItem(&text);
  descriptors.AddItem(&later);
  store.AddExtractors(descriptors);
}

TEST(InfoCells, DefaultInfoByFileType) {
  StartControlFonts();
  TempFolder temp;
  FolderStore store((temp / "cache").c_str(), false);
  AddTwoExtractors(store);
  GetFileListServices().store = &store;

  // The entries and columns outlive the rows, which the kit deletes.
  std::vector<std::unique_ptr<FileEntry>> entries;
  HeaderList columns;
  ControlKit kit(400, 200);
  FileHeader* info = columns.AddHeader(kHeaderInfo, nullptr, 0, false);
  info->width = 300;
  info->format = "for all";
  auto* list = kit.Add(new UIListView(kListFlat), PRect(0, 0, 400, 200));
  std::vector<UIInfoCell*> cells;
  for (const char* name : {"notes.txt", "read.md", "photo.png"}) {
    auto entry = std::make_unique<FileEntry>();
    *entry = FileEntry{};
    entry->SetName(name);
    auto* row = new UIEditorPanel(nullptr, entry.get(), &columns, nullptr);
    cells.push_back(static_cast<UIInfoCell*>(MakeFileListCell(*info, *entry)));
    row->AddEditor(-1, cells.back(), info);
    list->InsertItem(row, -1, nullptr, false);
    entries.push_back(std::move(entry));
  }
  kit.Render();
  EXPECT_STREQ(cells[0]->Text().Text(), "lines\nwords") << "the first matching extractor";
  EXPECT_STREQ(cells[1]->Text().Text(), "lines\nwords");
  EXPECT_STREQ(cells[2]->Text().Text(), "");
  info->sub_format = kInfoOneLine;
  kit.Render();
  EXPECT_STREQ(cells[0]->Text().Text(), "lines, words");
  info->sub_format = kInfoAllFiles;
  kit.Render();
  EXPECT_STREQ(cells[2]->Text().Text(), "for all");
  GetFileListServices().store = nullptr;
}

// An Info column's filter tests the text its cell shows, also when the cell
// shows the template of the file's type ("Use default info by type").
TEST(InfoCells, FilterAgreesWithTheShownCell) {
  StartControlFonts();
  TempFolder temp;
  FolderStore store((temp / "cache").c_str(), false);
  AddTwoExtractors(store);
  GetFileListServices().store = &store;
  struct Case {
    const char* filter;
    uint8_t mode;  // 2 Contains, 4 Does Not Contain, 6 Is, 8 Is Not
    uint8_t sub_format;
    const char* shown;
  };
  const Case cases[] = {
      {"words", 2, 0, "notes.txt read.md"},
      {"words", 4, 0, "photo.png"},
      {"lines, words", 6, kInfoOneLine, "notes.txt read.md"},
      {"lines", 6, 0, ""},  // the cell shows two lines
      {"for all", 2, kInfoAllFiles, "notes.txt read.md photo.png"},
      {"later", 2, 0, ""},  // the second extractor's template is never shown
  };
  for (const Case& c : cases) {
    TabInfo tab("/nowhere");
    for (const char* name : {"notes.txt", "read.md", "photo.png"})
      tab.entries.AppendEntry()->SetName(name);
    auto* info = new FileHeader(kHeaderInfo, 0, 300, nullptr, 0, c.sub_format, 0);
    info->format = "for all";
    info->filter_flags = uint8_t(c.mode | 1);
    info->filter_text = c.filter;
    tab.settings.headers.AddItem(info);
    TabInfo::ListDefaults defaults;
    defaults.info_template = [&store](const FileHeader& header, const FileEntry& entry) {
      return InfoColumnTemplate(&store, header, entry);
    };
    tab.SortEntries(nullptr, nullptr, defaults);
    std::string shown;
    for (int32_t i = 0; i < tab.shown.CountItems(); i++)
      shown += (shown.empty() ? "" : " ") + std::string(tab.shown.ItemAt(i)->name);
    EXPECT_EQ(shown, c.shown) << c.filter << " " << int(c.mode);

    // Row by row, the cell's text passes exactly when its row is shown.
    ControlKit kit(400, 200);
    auto* list = kit.Add(new UIListView(kListFlat), PRect(0, 0, 400, 200));
    std::vector<UIInfoCell*> cells;
    for (int32_t i = 0; i < tab.entries.CountItems(); i++) {
      FileEntry* entry = &tab.entries.Items()[i];
      auto* row = new UIEditorPanel(nullptr, entry, &tab.settings.headers, nullptr);
      cells.push_back(static_cast<UIInfoCell*>(MakeFileListCell(*info, *entry)));
      row->AddEditor(-1, cells.back(), info);
      list->InsertItem(row, -1, nullptr, false);
    }
    kit.Render();
    for (int32_t i = 0; i < tab.entries.CountItems(); i++) {
      bool listed = false;
      for (int32_t j = 0; j < tab.shown.CountItems(); j++)
        listed = listed || tab.shown.ItemAt(j) == &tab.entries.Items()[i];
      EXPECT_EQ(!info->MatchesFilterText(cells[size_t(i)]->Text()), listed)
          << c.filter << " " << tab.entries.Items()[i].name << " shows \""
          << cells[size_t(i)]->Text().Text() << "\"";
    }
  }
  GetFileListServices().store = nullptr;
}

}  // namespace
