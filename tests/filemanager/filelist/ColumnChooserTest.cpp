/*
 * Checks the panels that change which columns a file list shows: the chooser with its rows, the
 * dialog for custom tag columns and the menu of saved presets. They all work through a
 * UIListHeader, whose columns point at the FileHeader objects in the tab's FolderSettings. An edit
 * therefore has to keep two lists in step, and several tests look at both. The preset tests also
 * fill the process-wide FileListServices, which their fixture resets at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/app/ColumnsPresets.h"
#include "filemanager/filelist/ColumnChooser.h"
#include "filemanager/filelist/ColumnPresets.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/operations/TempFolder.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UITextField.h"
#include "graphics/text/PStyledText.h"
#include <algorithm>

namespace {

namespace fs = std::filesystem;

// A list header over folder settings with the given columns.
struct Tab {
  FolderSettings settings;
  UIListHeader* header = nullptr;
  int32_t changes = 0;
  Tab(ControlKit& kit, std::initializer_list<uint8_t> kinds, int32_t list_kind = 0) {
    settings.list_kind = list_kind;
    for (uint8_t kind : kinds) settings.headers.AddHeader(kind, nullptr, 0, false);
    header = kit.Add(new UIListHeader(&settings), PRect(0, 0, 600, 24));
    // The columns are added in the order of the settings and share their FileHeader objects, so a
    // test that edits `settings.headers` edits the shown column as well.
    for (int32_t i = 0; i < settings.headers.CountItems(); i++)
      header->AddColumn(settings.headers.ItemAt(i)->GetTitle(), settings.headers.ItemAt(i), -1);
    // Connected after the first columns are in, so `changes` counts later edits only. The callback
    // captures `this`, so a Tab must not be copied or moved once it is built.
    header->columns_changed = [this](UIListHeader*) { changes++; };
  }
  // Reads the settings' side only; a test that cares about the header's side asks ColumnAt or
  // CountColumns as well.
  std::vector<uint8_t> Kinds() const {
    std::vector<uint8_t> kinds;
    for (int32_t i = 0; i < settings.headers.CountItems(); i++)
      kinds.push_back(settings.headers.ItemAt(i)->info_kind);
    return kinds;
  }
};

}  // namespace

TEST(ColumnsChooser, RowsByListKind) {
  StartControlFonts();
  struct Case {
    int32_t list_kind;
    int32_t rows;
    bool other;
  };
  // List kind 3 has a single row and no menu of other columns; the other three kinds have both the
  // menu and more rows.
  const Case cases[] = {{0, 13, true}, {1, 2, true}, {2, 8, true}, {3, 1, false}};
  for (const Case& c : cases) {
    ControlKit kit(600, 600);
    Tab tab(kit, {kHeaderName}, c.list_kind);
    auto* chooser = kit.Add(new ColumnsChooser(tab.header), PRect(0, 30, 300, 590));
    EXPECT_EQ(chooser->CountRows(), c.rows) << c.list_kind;
    EXPECT_EQ(chooser->OtherMenu() != nullptr, c.other) << c.list_kind;
  }
  ControlKit kit(600, 600);
  Tab tab(kit, {kHeaderName}, 2);
  auto* chooser = kit.Add(new ColumnsChooser(tab.header), PRect(0, 30, 300, 590));
  EXPECT_EQ(chooser->Row(kHeaderInfo), nullptr) << "the trash has no Info column";
  EXPECT_NE(chooser->Row(kHeaderAttributes), nullptr);
  // The Tab was built with a Name column, so its row starts ticked.
  EXPECT_EQ(chooser->Row(kHeaderName)->Value(), 1);
}

TEST(ColumnsChooser, TickingAddsAndClearingRemoves) {
  StartControlFonts();
  ControlKit kit(600, 600);
  Tab tab(kit, {kHeaderSize, kHeaderModified});
  auto* chooser = kit.Add(new ColumnsChooser(tab.header), PRect(0, 30, 300, 590));
  chooser->Toggle(kHeaderName, PString(), true);
  chooser->Toggle(kHeaderType, PString(), true);
  // Name goes in front of the columns already there, although it was added after them, and Type
  // goes behind them.
  EXPECT_EQ(tab.Kinds(), (std::vector<uint8_t>{kHeaderName, kHeaderSize, kHeaderModified, kHeaderType}));
  EXPECT_EQ(tab.header->ColumnAt(0).header->info_kind, kHeaderName);
  EXPECT_EQ(tab.header->ColumnAt(3).header->info_kind, kHeaderType);
  chooser->Toggle(kHeaderSize, PString(), false);
  chooser->Toggle(kHeaderFiles, PString(), false);  // not shown: nothing
  EXPECT_EQ(tab.Kinds(), (std::vector<uint8_t>{kHeaderName, kHeaderModified, kHeaderType}));
  EXPECT_EQ(tab.header->CountColumns(), 3);
  // Four calls but three changes: clearing a column that is not shown must not be reported.
  EXPECT_EQ(tab.changes, 3);
}

// "Select other..." leaves out folder tags already shown and always offers
// the default tag columns.
TEST(ColumnsChooser, SelectOtherOffersFolderAndDefaultTags) {
  StartControlFonts();
  ControlKit kit(600, 600);
  Tab tab(kit, {kHeaderName});
  // The tag column is put into the settings and the header by hand, since Tab's constructor passes
  // no tag names.
  FileHeader* artist = tab.settings.headers.AddHeader(kHeaderTag, "Artist", kTagText, false);
  tab.header->AddColumn(PString("Artist"), artist, -1);
  HeaderList& defaults = DefaultTagColumns();
  // The default table outlives the test, so its size is noted to remove later what is added here.
  // If it already has entries, the test relies on one of them being "Rating".
  const int32_t had = defaults.CountItems();
  if (had == 0) defaults.AddItem(new FileHeader(kHeaderTag, 0, 80, "Rating", 0, 0, 0x322));
  // Stands in for a look through the folder's files: it reports one tag that is already shown and
  // one that is not.
  tab.header->collect_folder_tags = [](UIListHeader*, std::vector<std::pair<PString, uint16_t>>* tags) {
    tags->push_back({PString("Artist"), kTagText});
    tags->push_back({PString("Bitrate"), uint16_t(kUnitBitrate | kTagInt)});
  };
  auto* chooser = kit.Add(new ColumnsChooser(tab.header), PRect(0, 30, 300, 590));
  EXPECT_NE(chooser->Row(kHeaderTag, "Artist"), nullptr) << "a row per tag column shown";
  const std::vector<PString> items = chooser->OtherItems();
  std::vector<std::string> labels;
  for (const PString& p : items) labels.push_back(p.Text());
  // Tags found in the folder come first. "Artist" has a column already and is left out, which puts
  // "Bitrate" at the front.
  EXPECT_EQ(labels.front(), "Bitrate");
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Artist"), 0);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "Rating"), 1);
  EXPECT_EQ(labels.back(), "Display custom tag...");
  chooser->AddTagColumn(PString("Bitrate"), kUnitBitrate | kTagInt);
  // Index 2, because the new column goes behind Name and Artist.
  EXPECT_EQ(tab.settings.headers.ItemAt(2)->tag_kind, kUnitBitrate | kTagInt);
  while (defaults.CountItems() > had) defaults.RemoveItemAt(defaults.CountItems() - 1);
}

TEST(ColumnsChooser, CustomTagColumns) {
  StartControlFonts();
  ControlKit kit(600, 600);
  Tab tab(kit, {kHeaderName});
  struct Case {
    const char* name;
    uint16_t type, subtype, kind;
    int16_t width;
  };
  // `kind` is the one number that Add makes of data type and subtype: an integer with the date
  // unit gives 50, a text with the path unit 81. A path column starts wider, at 120 instead of 80.
  const Case cases[] = {{"Shot", kTagInt, kUnitDate, 50, 80},
                        {"Where", kTagText, kUnitPath, 81, 120},
                        {"Length", kTagDouble, kUnitDuration, 67, 80}};
  for (const Case& c : cases) {
    auto* dialog = kit.Add(new CustomTagColumnDialog(tab.header), PRect(0, 30, 400, 200));
    // The data type has to be set before the subtype, because a new data type resets the subtype
    // to 0.
    dialog->SetDataType(c.type);
    dialog->SetSubtype(c.subtype);
    dialog->NameField()->SetText(c.name);
    FileHeader* made = dialog->Add();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->tag_kind, c.kind) << c.name;
    EXPECT_EQ(made->width, c.width) << c.name;
    EXPECT_STREQ(made->tag_name, c.name);
    EXPECT_EQ(made->filter_flags, 2) << "a new header's filter";
  }
  // The remembered choice is static and outlives a dialog. Starting from an integer date, the
  // switch to a double must drop the date unit.
  CustomTagColumnDialog::Remember(kTagInt, kUnitDate);
  auto* dialog = kit.Add(new CustomTagColumnDialog(tab.header), PRect(0, 30, 400, 200));
  dialog->SetDataType(kTagDouble);
  EXPECT_EQ(CustomTagColumnDialog::Subtype(), 0) << "a new data type resets the subtype";
  // Name and the three columns from the loop; the last dialog adds none.
  EXPECT_EQ(tab.header->CountColumns(), 4);
}

namespace {

// Members are destroyed in reverse order, so the presets go before the folder they were given.
struct PresetFixture {
  TempFolder dir;
  std::unique_ptr<ColumnsPresets> presets;
  PresetFixture() {
    presets = std::make_unique<ColumnsPresets>(PString(dir.path().c_str()));
    GetFileListServices().presets = presets.get();
  }
  // Runs before `presets` is destroyed, so the services are not left with a pointer to a dead
  // object. Replacing the whole struct also drops an `ask_yes` set by a test, whose references to
  // that test's locals would dangle.
  ~PresetFixture() { GetFileListServices() = FileListServices(); }
};

}  // namespace

// A preset saved from one tab is a file that a later run reads, and applied
// to a tab of other columns gives it the same columns, widths and filters.
TEST(ColumnPresets, SaveRestartAndApply) {
  StartControlFonts();
  PresetFixture fixture;
  ControlKit kit(600, 600);
  Tab photos(kit, {kHeaderName, kHeaderSize});
  FileHeader* shot = photos.settings.headers.AddHeader(kHeaderTag, "Shot", 50, false);
  shot->tag_kind = 50;
  photos.header->AddColumn(PString("Shot"), shot, -1);
  // Width, filter, bound and zoom get distinctive values, so that one lost on the way through the
  // file shows up in the comparison.
  photos.settings.headers.ItemAt(1)->width = 77;
  photos.settings.headers.ItemAt(1)->filter_flags = 1 | 6;
  photos.settings.headers.ItemAt(1)->low = 4096;
  photos.settings.zoom = 12;
  auto* menu = kit.Add(new ColumnPresetsMenu(photos.header, fixture.presets.get()),
                       PRect(0, 30, 300, 590));
  menu->SaveAs(PString("Photos"));
  EXPECT_TRUE(fs::exists(fixture.dir.path() / "ColumnsPresets" / "Photos.columns"));

  // A second object over the same folder shares no memory with the fixture's, so what it finds
  // must have come from disk.
  ColumnsPresets later(PString(fixture.dir.path().c_str()));
  later.Load();
  FolderSettings* stored = later.Find("Photos", false);
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->headers.CountItems(), 3);

  // This tab has the wanted kinds in another order, two that the preset lacks and no "Shot".
  // Applying therefore has to reorder, remove and add.
  Tab other(kit, {kHeaderModified, kHeaderSize, kHeaderType, kHeaderName});
  FileHeader* kept_size = other.settings.headers.ItemAt(1);
  ApplyPreset(other.header, *stored);
  ASSERT_EQ(other.settings.headers.CountItems(), 3);
  for (int32_t i = 0; i < 3; i++) {
    const FileHeader* a = other.settings.headers.ItemAt(i);
    const FileHeader* b = photos.settings.headers.ItemAt(i);
    EXPECT_EQ(a->info_kind, b->info_kind) << i;
    EXPECT_STREQ(a->tag_name, b->tag_name) << i;
    EXPECT_EQ(a->width, b->width) << i;
    EXPECT_EQ(a->filter_flags, b->filter_flags) << i;
    EXPECT_EQ(a->low, b->low) << i;
    // Compares pointers: a column left pointing at a removed or copied header would fail here.
    EXPECT_EQ(other.header->ColumnAt(i).header, a) << i;
  }
  EXPECT_EQ(other.settings.headers.ItemAt(1), kept_size) << "a matching header keeps its identity";
  EXPECT_EQ(other.settings.headers.ItemAt(2)->tag_kind, 50);
  EXPECT_FLOAT_EQ(other.settings.zoom, 12);
}

// Deleting asks first; list-kind presets have no remove button, and the
// last-closed and favourite presets are only offered for saving.
TEST(ColumnPresets, RowsDeletingAndSaving) {
  StartControlFonts();
  PresetFixture fixture;
  ControlKit kit(600, 600);
  Tab tab(kit, {kHeaderName});
  for (const char* kind : kListKindNames) fixture.presets->Store(kind, tab.settings);
  fixture.presets->Store("Mine", tab.settings);
  // The answers are used up in order, No and then Yes. There is no third one, so the last Delete
  // below has to refuse a list-kind preset without asking.
  std::vector<bool> answers = {false, true};
  int32_t asked = 0;
  GetFileListServices().ask_yes = [&](UIWindowBase*, const char* title, const char* text) {
    EXPECT_STREQ(title, "Delete preset?");
    EXPECT_STREQ(text, "Really delete columns preset \"Mine\"? ");
    return bool(answers[size_t(asked++)]);
  };
  auto* menu = kit.Add(new ColumnPresetsMenu(tab.header, fixture.presets.get()),
                       PRect(0, 30, 300, 590));
  const std::vector<PString>& names = menu->RowNames();
  ASSERT_EQ(names.size(), 6u);
  // The user's own preset is listed before those of the list kinds.
  EXPECT_STREQ(names[0].Text(), "Mine");
  EXPECT_TRUE(menu->HasRemoveButton(0));
  for (size_t i = 1; i < names.size(); i++) {
    EXPECT_FALSE(menu->HasRemoveButton(int32_t(i))) << names[i].Text();
    EXPECT_STRNE(names[i].Text(), "Last closed folders");
    EXPECT_STRNE(names[i].Text(), "Favourite folders");
  }
  const std::vector<PString> items = menu->SaveItems();
  int32_t offered = 0;
  for (const PString& item : items)
    if (item == "Last closed folders" || item == "Favourite folders") offered++;
  EXPECT_EQ(offered, 2);
  // Asks the store itself, not the menu's rows, so it shows whether the preset is really gone.
  auto has_mine = [&] {
    for (int32_t i = 0; i < fixture.presets->Count(); i++)
      if (fixture.presets->NameAt(i) == "Mine") return true;
    return false;
  };
  EXPECT_FALSE(menu->Delete(PString("Mine"))) << "No";
  EXPECT_TRUE(has_mine());
  EXPECT_TRUE(menu->Delete(PString("Mine")));
  EXPECT_FALSE(has_mine());
  kit.Posted();
  EXPECT_FALSE(menu->Delete(PString("General items"))) << "list kinds stay";
  EXPECT_FALSE(menu->Scrolls());
}

TEST(ColumnPresets, TwelvePresetsScrollAndNamesAreEscaped) {
  StartControlFonts();
  PresetFixture fixture;
  ControlKit kit(600, 600);
  Tab tab(kit, {kHeaderName});
  // Twelve rows need a scroller; the few rows of the test before do not.
  for (int32_t i = 0; i < 12; i++)
    fixture.presets->Store(FormatString("Preset %02d", i).Text(), tab.settings);
  auto* menu = kit.Add(new ColumnPresetsMenu(tab.header, fixture.presets.get()),
                       PRect(0, 30, 300, 590));
  EXPECT_TRUE(menu->Scrolls());
  float w = 0, h = 0, min_w, max_w, min_h, max_h;
  menu->Scroller()->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  EXPECT_FLOAT_EQ(max_w, 240);
  (void)w;
  (void)h;
  // The help text adds its own bold markup around the name. Name and column titles are escaped
  // first, so a preset called "[b]x" shows its brackets as text instead of opening a second bold
  // run.
  EXPECT_STREQ(PresetHelpText(PString("[b]x"), tab.settings).Text(),
               (PString("[b]") + EscapeRichText("[b]x") + "[/b]\n    " +
                EscapeRichText(tab.settings.HeaderTitles().Text()))
                   .Text());
  EXPECT_EQ(std::string(PresetHelpText(PString("[b]x"), tab.settings).Text()).find("[b][b]x"),
            std::string::npos);
}
