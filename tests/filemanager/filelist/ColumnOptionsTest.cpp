/*
 * Checks the dialogs for a single column: its display, sorting and overlay options, and its
 * filter. The controls write straight into the FileHeader that the list uses, and the list
 * header's callbacks report changes that need more than a redraw. Many tests choose a menu label,
 * click the control, then read the header's fields and count the callbacks. The filter tests also
 * call IsFilteredOut on hand-made entries, so they cover what the stored values mean and not just
 * that they are stored.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "filemanager/filelist/detail/ColumnFilter.h"
#include "filemanager/filelist/ColumnOptions.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListCells.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"
#include "tests/ui/controls/ValueChoiceSupport.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/values/UIColorRefControl.h"

namespace {

struct Base : ModelSettings {
  int32_t si = 0;
  int32_t UseSIForSizes() const override { return si; }
};

// A list header over folder settings with one column, and its dialog.
struct Options {
  FolderSettings settings;
  UIListHeader* list_header = nullptr;
  FileHeader* header = nullptr;
  // One counter per callback, so a test can tell a re-sort, a filter change and a column change
  // apart, or show that none was reported.
  int32_t filters = 0, sorts = 0, columns = 0;
  Options(ControlKit& kit, uint8_t kind, uint16_t tag_kind = 0, const char* tag = nullptr) {
    header = settings.headers.AddHeader(kind, tag, tag_kind, false);
    header->tag_kind = tag_kind;
    list_header = kit.Add(new UIListHeader(&settings), PRect(0, 0, 600, 24));
    list_header->AddColumn(header->GetTitle(), header, -1);
    // The callbacks capture `this`, so an Options must stay where it was built. They are connected
    // after AddColumn, which keeps the setup out of the counts.
    list_header->filter_changed = [this](UIListHeader*) { filters++; };
    list_header->sort_changed = [this](UIListHeader*, int32_t) { sorts++; };
    list_header->columns_changed = [this](UIListHeader*) { columns++; };
  }
  ColumnOptionsDialog* Dialog(ControlKit& kit) {
    auto* dialog = new ColumnOptionsDialog(list_header, header);
    kit.Add(dialog, PRect(0, 30, 600, 700));
    // Tests click at the controls' frames, so the dialog is laid out before it is handed out.
    Relayout(kit, dialog, 600);
    return dialog;
  }
};

// Gives null both when no row has the caption and when the row holds another type of control.
UIValueChoiceInt32* Menu(ColumnOptionsDialog* dialog, const char* caption) {
  return dynamic_cast<UIValueChoiceInt32*>(dialog->RowControl(caption));
}

void Choose(ControlKit& kit, UIValueChoiceInt32* control, const char* label) {
  // A failed ASSERT leaves this helper only; the calling test goes on and fails again at its own
  // checks.
  ASSERT_NE(control, nullptr);
  // The label comes before the click, because the click opens the menu that it answers.
  kit.ChooseLabel(label);
  kit.Click(MenuPoint(control->MenuField()));
}

}  // namespace

TEST(ColumnOptions, RowsByColumnKind) {
  StartControlFonts();
  struct Case {
    uint8_t kind;
    uint16_t tag_kind;
    // Captions must match exactly, capitals included: the Files column has "Use commas for 1000s:"
    // where Size has "Use Commas For 1000s:".
    std::vector<const char*> rows;
    // A row that must be missing, usually one that a related column has; null when there is
    // nothing to check.
    const char* absent;
  };
  const Case cases[] = {
      {kHeaderName, 0,
       {"Insert Folders:", "Display Icons:", "Case Sensitive Sort:", "Hidden Files:",
        "System Files:"},
       "Format:"},
      {kHeaderSize, 0,
       {"Format:", "Use Commas For 1000s:", "Display 'B' For Bytes:", "Justification:",
        "Visualization:", "Display Folders Sizes:"},
       nullptr},
      {kHeaderSizeOnDisk, 0,
       {"Format:", "Use Commas For 1000s:", "Display 'B' For Bytes:", "Justification:",
        "Visualization:"},
       "Display Folders Sizes:"},
      {kHeaderType, 0, {}, "Justification:"},
      {kHeaderModified, 0, {"Format:", "Justification:", "Visualization:"}, nullptr},
      {kHeaderFiles, 0, {"Justification:", "Visualization:", "Use commas for 1000s:"}, nullptr},
      {kHeaderPath, 0, {"Justification:"}, nullptr},
      {kHeaderTag, kUnitBitrate | kTagInt,
       {"Bitrate Unit:", "Display Unit (bps/kbps/Mbps):", "Justification:", "Visualization:"},
       nullptr},
      {kHeaderTag, kUnitDuration | kTagDouble,
       {"Display Time As:", "Justification:", "Visualization:"},
       nullptr},
      {kHeaderTag, kTagText, {"Justification:"}, "Visualization:"},
  };
  for (const Case& c : cases) {
    ControlKit kit(600, 700);
    Options o(kit, c.kind, c.tag_kind, c.kind == kHeaderTag ? "T" : nullptr);
    ColumnOptionsDialog* dialog = o.Dialog(kit);
    // With the count equal and every named row found, the dialog cannot have an extra row.
    EXPECT_EQ(dialog->CountRows(), int32_t(c.rows.size())) << int(c.kind);
    for (const char* row : c.rows) EXPECT_NE(dialog->RowControl(row), nullptr) << row;
    if (c.absent) {
      EXPECT_EQ(dialog->RowControl(c.absent), nullptr) << c.absent;
    }
  }
  // The size formats list code 3 before 2.
  ControlKit kit(600, 700);
  Options o(kit, kHeaderSize);
  UIValueChoiceInt32* format = Menu(o.Dialog(kit), "Format:");
  ASSERT_NE(format, nullptr);
  const int32_t expected[] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(format->CountChoices(), 13);
  for (int32_t i = 0; i < 13; i++) EXPECT_EQ(format->ChoiceAt(i)->value, expected[i]) << i;
}

// Choosing "MiB (1024 KiB)" shows the sizes of the list in MiB at once.
TEST(ColumnOptions, SizeFormatRedrawsAtOnce) {
  StartControlFonts();
  // With SI units the global format shows decimal units, MiB its own.
  Base si;
  si.si = 1;
  // Installed by pointer, so it is taken out at the end of the test, before `si` goes away.
  SetModelSettings(&si);
  FileEntry entry;
  ControlKit kit(600, 700);
  Options o(kit, kHeaderSize);
  o.header->width = 150;
  o.header->size_format = 0;
  entry = FileEntry{};
  entry.SetName("big.bin");
  // Exactly 3 MiB, while in decimal units it would be about 3.146 MB.
  entry.size = 3 * 1048576;
  entry.file_count = entry.folder_count = uint64_t(-1);
  auto* list = kit.Add(new UIListView(kListFlat), PRect(0, 600, 600, 700));
  auto* row = new UIEditorPanel(nullptr, &entry, &o.settings.headers, nullptr);
  auto* cell = static_cast<UIListCell*>(MakeFileListCell(*o.header, entry));
  row->AddEditor(-1, cell, o.header);
  list->InsertItem(row, -1, nullptr, false);
  ColumnOptionsDialog* dialog = o.Dialog(kit);
  kit.Render();
  EXPECT_EQ(Menu(dialog, "Format:")->Value(), 0) << "global shows as 'Use global setting'";
  // Drops what the first drawing logged, so the invalidations checked below come from the choice.
  kit.window.ClearLogs();
  Choose(kit, Menu(dialog, "Format:"), "MiB (1024 KiB)");
  EXPECT_EQ(o.header->size_format, 8);
  EXPECT_FALSE(kit.window.invalidations.empty()) << "the window redraws";
  // The cell was made while the format was still 0. Finding MiB in its text after this drawing
  // shows that it follows the header and keeps no text from when it was made.
  kit.Render();
  EXPECT_NE(std::string(cell->Shown().Text()).find("MiB"), std::string::npos) << cell->Shown().Text();
  kit.SavePng("size-options");
  SetModelSettings(nullptr);
}

// Choices that own bits change only those bits.
TEST(ColumnOptions, BitChoicesKeepTheOtherBits) {
  StartControlFonts();
  ControlKit kit(600, 700);
  Options o(kit, kHeaderTag, kUnitFrequency | kTagInt, "Rate");
  // Starts at 0x42. "kHz" sets 0x80 and gives 0xC2; "Linear Bar" then turns the low 2 into 1 and
  // gives 0xC1. The 0x40 belongs to neither choice and must survive both.
  o.header->sub_format = 0x40 | 0x02;
  ColumnOptionsDialog* dialog = o.Dialog(kit);
  Choose(kit, Menu(dialog, "Frequency Unit:"), "kHz");
  EXPECT_EQ(o.header->sub_format, 0x80 | 0x40 | 0x02);
  Choose(kit, Menu(dialog, "Visualization:"), "Linear Bar");
  EXPECT_EQ(o.header->sub_format, 0x80 | 0x40 | 0x01);
}

// The listing options re-sort the tab.
TEST(ColumnOptions, ListingOptionsResort) {
  StartControlFonts();
  ControlKit kit(600, 700);
  Options o(kit, kHeaderName);
  ColumnOptionsDialog* dialog = o.Dialog(kit);
  Choose(kit, Menu(dialog, "Hidden Files:"), "Show with 'Hidden' color");
  EXPECT_EQ(o.header->hidden_files, 2);
  // The choice affects which files are listed, so it has to go through the sort callback, once.
  EXPECT_EQ(o.sorts, 1);
  Choose(kit, Menu(dialog, "Display Icons:"), "No");
  EXPECT_EQ(o.header->display_icons, 0);
  EXPECT_EQ(o.sorts, 1) << "icons only redraw";
}

// "Save As Default" makes later columns of the kind and name start alike;
// "Remove" takes the column out of the header and the settings.
TEST(ColumnOptions, SaveAsDefaultAndRemove) {
  StartControlFonts();
  ControlKit kit(600, 700);
  Options o(kit, kHeaderTag, kUnitRating | kTagInt, "Rating");
  o.header->justification = 2;
  o.header->low = 0b1000;
  o.header->filter_flags = 3;
  ColumnOptionsDialog* dialog = o.Dialog(kit);
  const int32_t before = PredefinedHeaders().CountItems();
  dialog->SaveAsDefault();
  // A list with no link to the dialog, so the values its new header starts with can come only from
  // the predefined table.
  HeaderList later;
  FileHeader* made = later.AddHeader(kHeaderTag, "Rating", kUnitRating | kTagInt, false);
  EXPECT_EQ(made->justification, 2);
  EXPECT_EQ(made->low, 0b1000u);
  EXPECT_EQ(made->filter_flags, 3);
  // Takes the header out of the settings, so `o.header` must not be used from here on.
  dialog->Remove();
  EXPECT_EQ(o.list_header->CountColumns(), 0);
  EXPECT_EQ(o.settings.headers.CountItems(), 0);
  EXPECT_EQ(o.columns, 1);
  // The predefined table is the program's: take back what this test added.
  HeaderList& defaults = PredefinedHeaders();
  while (defaults.CountItems() > before) defaults.RemoveItemAt(defaults.CountItems() - 1);
}

// A Content column's overlay: opening writes the defaults into an empty
// header and nothing else; the check box, the colours and the position each
// write their member and redraw. An Info column gets the colour defaults too.
TEST(ColumnOptions, ContentOverlayControls) {
  StartControlFonts();
  ControlKit kit(600, 700);
  Options o(kit, kHeaderContent);
  // An empty format makes the dialog fill in its default. The 0x80 in `sub_format` is a bit the
  // overlay does not own, there to show that it is kept.
  o.header->format = "";
  o.header->sub_format = 0x80;
  ColumnOptionsDialog* dialog = o.Dialog(kit);
  EXPECT_STREQ(o.header->format.Text(), "{Name}");
  // In this kind of column `low` and `high` hold the background and label colours, not the bounds
  // of a filter.
  EXPECT_EQ(o.header->low, kOverlayBackgroundDefault);
  EXPECT_EQ(o.header->high, kOverlayLabelDefault);
  // Filling in defaults is not an edit by the user, so no callback may run when the dialog opens.
  EXPECT_EQ(o.sorts + o.columns + o.filters, 0);
  kit.Render();
  kit.SavePng("content-options");

  auto* overlay = dynamic_cast<UIButton*>(dialog->RowControl("Overlay info:"));
  ASSERT_NE(overlay, nullptr);
  kit.Click(overlay->Frame().Center());
  EXPECT_EQ(o.header->sub_format, 0x80 | kContentOverlayOn);
  kit.Click(overlay->Frame().Center());
  EXPECT_EQ(o.header->sub_format, 0x80);

  auto* background = dynamic_cast<UIColorRefControl*>(dialog->RowControl("Background Color:"));
  auto* label = dynamic_cast<UIColorRefControl*>(dialog->RowControl("Label Color:"));
  ASSERT_NE(background, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(background->Color(), kOverlayBackgroundDefault);
  EXPECT_EQ(label->Color(), kOverlayLabelDefault);
  kit.window.ClearLogs();
  label->SetColor(0xff10e020, false);
  // The test calls the change function itself, as SetColor here only gives the control its new
  // colour; the header is checked after this call.
  label->change_function(label);
  EXPECT_EQ(o.header->high, 0xff10e020u);
  EXPECT_EQ(o.header->low, kOverlayBackgroundDefault);
  EXPECT_FALSE(kit.window.invalidations.empty());

  Choose(kit, Menu(dialog, "Overlay Position:"), "Right Bottom");
  // The stored numbers fit a 3 by 3 grid counted column by column from the top left: Right Bottom
  // is 2 * 3 + 2 = 8, and Center Top is 1 * 3 + 0 = 3.
  EXPECT_EQ(o.header->low_real, 8);
  Choose(kit, Menu(dialog, "Overlay Position:"), "Center Top");
  EXPECT_EQ(o.header->low_real, 3);
  EXPECT_EQ(o.sorts, 0) << "the overlay only redraws";

  ControlKit info_kit(600, 700);
  Options info(info_kit, kHeaderInfo);
  // With both colours at 0, opening the dialog is enough to write the defaults; nothing is
  // clicked.
  info.header->low = 0;
  info.header->high = 0;
  info.Dialog(info_kit);
  EXPECT_EQ(info.header->low, kOverlayBackgroundDefault);
  EXPECT_EQ(info.header->high, kOverlayLabelDefault);
}

TEST(ColumnFilters, SizeBoundsShowInTheLargestUnit) {
  struct Case {
    uint64_t bytes, base;
    const char* text;
    uint64_t unit;
  };
  // The unit is the largest power of the base that is not above the value. In base 1024, 1500000 /
  // 1048576 is about 1.4305 and shows as "1.431". Plain bytes have no decimals, and 0 stays in
  // bytes.
  const Case cases[] = {
      {1500000, 1000, "1.500", 1000000},
      {1500000, 1024, "1.431", 1048576},
      {999, 1000, "999", 1},
      {2000000000000ull, 1000, "2.000", 1000000000000ull},
      {0, 1024, "0", 1},
  };
  for (const Case& c : cases) {
    const SizeBoundText shown = FormatSizeBound(c.bytes, c.base);
    EXPECT_STREQ(shown.text.Text(), c.text) << c.bytes;
    EXPECT_EQ(shown.unit, c.unit) << c.bytes;
  }
  // The typed number is multiplied by the unit in 64 bits: 3 times 1099511627776 is far beyond 32
  // bits.
  EXPECT_EQ(ParseSizeBound("3", 1000000000000ull), 3000000000000ull);
  EXPECT_EQ(ParseSizeBound("3", 1099511627776ull), 3298534883328ull);
  // A negative number and a text that is no number both give 0, so a minus sign cannot wrap round
  // to a huge bound.
  EXPECT_EQ(ParseSizeBound("-4", 1024), 0u);
  EXPECT_EQ(ParseSizeBound("abc", 1024), 0u);
}

// The section's check box switches the filter; one-value operators hide
// the second value; typed text is stored.
TEST(ColumnFilters, SectionWritesTheHeader) {
  StartControlFonts();
  ControlKit kit(600, 400);
  Options o(kit, kHeaderSize);
  // Bit 0 of the flags switches the filter on and the rest is the operator. With no operator
  // stored, opening the section writes 2, which takes two values, and leaves the filter off.
  o.header->filter_flags = 0;
  auto* section = kit.Add(new ColumnFilterDialog(o.list_header, o.header), PRect(0, 30, 600, 200));
  Relayout(kit, section, 600);
  EXPECT_EQ(o.header->filter_flags, 2) << "operator 2 when none";
  EXPECT_TRUE(section->SecondValueShown());
  kit.Click(Centre(section->CheckBox()));
  EXPECT_EQ(o.header->filter_flags & 1, 1);
  EXPECT_EQ(o.filters, 1);
  kit.ChooseLabel("Is At Most");
  kit.Click(MenuPoint(static_cast<UIValueChoiceInt32*>(section->OperatorMenu())->MenuField()));
  // "Is At Most" is operator 8, and the switch set by the click before adds 1.
  EXPECT_EQ(o.header->filter_flags, 9);
  EXPECT_FALSE(section->SecondValueShown());

  Options text(kit, kHeaderName);
  auto* names = new ColumnFilterDialog(text.list_header, text.header);
  kit.Add(names, PRect(0, 200, 600, 300));
  // The casts rely on a name column having a text filter, whose first field is a text field; other
  // filters put other controls there.
  static_cast<UITextField*>(names->FirstField())->SetText("*.wav;*.aif");
  static_cast<UITextField*>(names->FirstField())->SetString(PString("*.wav;*.aif"));
  EXPECT_EQ(FilterClassOf(*text.header), FilterClass::kText);
}

// The filter test over the value classes, with the section's defaults.
TEST(ColumnFilters, ValueClasses) {
  FakeFolder folder;
  // The entries made below all share this one record, so a tag set on it later shows up in each of
  // them.
  FileRecord record(&folder, "f");
  auto entry_named = [&](const char* name) {
    FileEntry e;
    e = FileEntry{};
    e.SetName(name);
    e.record = &record;
    return e;
  };
  // Text: lists and wildcards.
  FileHeader names(kHeaderName, 0, 80, nullptr, 0, 0, 0);
  // Operator 2 matches any of the patterns between the semicolons and ignores case, so "*.wav"
  // lets "Song.WAV" through.
  names.filter_flags = 2 | 1;
  names.filter_text = "*.wav;*.aif";
  EXPECT_FALSE(names.IsFilteredOut(entry_named("Song.WAV")));
  EXPECT_FALSE(names.IsFilteredOut(entry_named("a.aif")));
  EXPECT_TRUE(names.IsFilteredOut(entry_named("a.mp3")));
  names.filter_flags = 6 | 1;
  names.filter_text = "readme;notes";
  EXPECT_FALSE(names.IsFilteredOut(entry_named("NOTES")));
  // For text, operator 8 is "Is Not", while in a size filter the same number means "Is At Most".
  names.filter_flags = 8 | 1;
  names.filter_text = "abc";
  // "Is Not" compares whole texts.
  EXPECT_FALSE(names.IsFilteredOut(entry_named("xabcx")));
  EXPECT_TRUE(names.IsFilteredOut(entry_named("ABC")));

  // A whole day: the section's default bounds are today 00:00:00 to 23:59:59.
  StartControlFonts();
  ControlKit kit(600, 300);
  Options dates(kit, kHeaderModified);
  // Cleared so that the section fills in its default operator and bounds when it is created; the
  // filter is switched on by hand after that.
  dates.header->filter_flags = 0;
  kit.Add(new ColumnFilterDialog(dates.list_header, dates.header), PRect(0, 30, 600, 100));
  dates.header->filter_flags |= 1;
  const uint32_t now = GetPackedLocalTime();
  FileEntry e = entry_named("d");
  // Both ends of the day must pass, which shows that the bounds are inclusive.
  for (auto [hour, minute, second, hidden] :
       {std::tuple{0, 0, 0, false}, {12, 30, 0, false}, {23, 59, 59, false}}) {
    e.modified = PackDateTime(PackedYear(now), PackedMonth(now), PackedDay(now), hour, minute,
                              second);
    EXPECT_EQ(dates.header->IsFilteredOut(e), hidden) << hour << ":" << minute;
  }
  e.modified = now + (1u << 17);  // tomorrow
  // Adding to the packed day does not carry into the next month as a calendar would, so the check
  // runs only when the result is a day that every month has.
  if (PackedDay(e.modified) <= 28) {
    EXPECT_TRUE(dates.header->IsFilteredOut(e));
  }

  // Ratings: the 0-stars box keeps untagged files.
  FileHeader rating(kHeaderTag, 0, 80, "Rating", 0, 0, kUnitRating | kTagInt);
  rating.filter_flags = 1;
  // `low` is a set of boxes here, and bit 0 is the one for 0 stars. A file without the tag counts
  // as 0 stars.
  rating.low = 0b1;
  EXPECT_FALSE(rating.IsFilteredOut(entry_named("untagged")));
  // Two stars have no ticked box, so the next entry, which reads the tag through the shared
  // record, is filtered out.
  record.SetIntTag("Rating", kUnitRating | kTagInt, 2);
  EXPECT_TRUE(rating.IsFilteredOut(entry_named("two")));
}

// The attribute filter's menu: hidden files that are not read-only.
TEST(ColumnFilters, AttributeMenu) {
  StartControlFonts();
  FileEntry e;
  ControlKit kit(600, 300);
  Options o(kit, kHeaderAttributes);
  auto* section = kit.Add(new ColumnFilterDialog(o.list_header, o.header), PRect(0, 30, 600, 100));
  Relayout(kit, section, 600);
  auto* field = static_cast<UIMenuField*>(section->FirstField());
  EXPECT_STREQ(field->Label(), "Select");
  kit.ChooseLabel("When 'Hidden' is set");
  kit.Click(MenuPoint(field));
  kit.ChooseLabel("When 'Read-Only' is cleared");
  kit.Click(MenuPoint(field));
  // `low` marks the attributes to test and `high` the state each must have. Hidden is in both and
  // so must be set; Read-Only is in `low` alone and must be cleared. The second choice adds to the
  // first instead of replacing it.
  EXPECT_EQ(o.header->low, uint64_t(kEntryHidden | kEntryReadOnly));
  EXPECT_EQ(o.header->high, uint64_t(kEntryHidden));
  EXPECT_STREQ(field->Label(), "not Read-Only & Hidden");
  ASSERT_GE(kit.menus_shown.size(), 2u);
  // Six attributes with three items each and five separators between the groups make 23.
  EXPECT_EQ(kit.menus_shown.back().labels.size(), 6u * 3u + 5u) << "items and separators";
  o.header->filter_flags |= 1;
  e = FileEntry{};
  e.flags = kEntryHidden;
  EXPECT_FALSE(o.header->IsFilteredOut(e));
  // Read-Only is tested and must be cleared, so setting it as well filters the entry out although
  // Hidden still matches.
  e.flags = kEntryHidden | kEntryReadOnly;
  EXPECT_TRUE(o.header->IsFilteredOut(e));
}
