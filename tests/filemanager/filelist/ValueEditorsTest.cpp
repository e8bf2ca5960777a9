/*
 * Tests the editors that write a date, a duration, stars, an on/off value or file attributes
 * straight into storage owned by the caller. Most value tests hand an editor a pointer to a local
 * slot and a counting callback, act on it as a user would, then check both the slot and how often
 * the callback ran. The attribute tests go further: rows in a list stand for real files in a
 * temporary folder, and a click passes through the file-operation manager set in the shared
 * services, so mode bits, entry flags and undo can be compared. That manager must be in place
 * before the first click and taken out again after the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/ValueEditors.h"
#include "filemanager/model/FakeFolder.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/TempFolder.h"
#include "graphics/text/PFontManager.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UITextField.h"
#include "ui/values/UINumberBox.h"
#include "ui/window/UIEvents.h"

namespace {

namespace fs = std::filesystem;

// Indexes for UIDateTimeEditor::Field, in the order year to seconds.
enum { kYear, kMonth, kDay, kHours, kMinutes, kSeconds };

// A change as the user makes it: the field's value, then its callback.
void UserSets(UINumericField* field, uint32_t value) {
  field->SetValue(value);
  field->ValueChangedByUser();
}

TEST(DateTimeEditor, MonthLengthsFollowLeapYears) {
  ControlKit kit;
  struct Case {
    int32_t year;
    uint32_t month;
    int32_t expected_day;
  };
  // 2000 is divisible by 400 and so keeps its leap day. 2100 - 70 is 2030, a common year within
  // the range that ends at 2033.
  const Case cases[] = {{2023, 2, 28}, {2024, 2, 29}, {2000, 2, 29}, {2100 - 70, 2, 28},
                        {2023, 4, 30}, {2023, 12, 31}};
  for (const Case& c : cases) {
    // Starting on the 31st makes a shorter month cut the day: 31 January 2023 moved to month 2
    // must become 28 February, while December keeps 31.
    int64_t slot = PackDateTime(c.year, 1, 31, 10, 20, 30);
    int calls = 0;
    auto* editor = kit.Add(new UIDateTimeEditor(&slot, 1, true, false, [&] { calls++; }));
    UserSets(editor->Field(kMonth), c.month);
    EXPECT_EQ(PackedDay(uint32_t(slot)), c.expected_day) << c.year << "-" << c.month;
    EXPECT_EQ(editor->Field(kDay)->Value(), uint32_t(c.expected_day));
    EXPECT_EQ(PackedMonth(uint32_t(slot)), int32_t(c.month));
    EXPECT_EQ(PackedHour(uint32_t(slot)), 10) << "the time stays";
    // Cutting the day is part of the same change, so month and day together give one callback.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(uint64_t(slot) >> 32, 0u) << "the upper half stays zero";
  }
  // Typing 30 into February's day stores the month's last day; a leap day
  // moved into a common year follows it.
  int64_t slot = PackDateTime(2024, 2, 10, 0, 0, 0);
  auto* editor = kit.Add(new UIDateTimeEditor(&slot, 1, true, false, nullptr));
  // In February 2024 the typed 30 becomes 29; changing the year to 2023 then cuts that stored 29
  // to 28.
  editor->Field(kDay)->ApplyText(PString("30"), true);
  EXPECT_EQ(PackedDay(uint32_t(slot)), 29);
  UserSets(editor->Field(kYear), 2023);
  EXPECT_EQ(PackedDay(uint32_t(slot)), 28);
  EXPECT_EQ(PackedYear(uint32_t(slot)), 2023);
}

TEST(DateTimeEditor, YearsStopAt1970And2033) {
  ControlKit kit;
  int64_t slot = PackDateTime(1970, 6, 1, 0, 0, 0);
  auto* editor = kit.Add(new UIDateTimeEditor(&slot, 1, true, false, nullptr));
  UINumericField* year = editor->Field(kYear);
  year->StepDown();
  EXPECT_EQ(year->Value(), 1970u);
  // The upper limit is checked twice, in the field after StepUp and in the stored date after the
  // callback.
  year->SetValue(2033);
  year->StepUp();
  year->ValueChangedByUser();
  EXPECT_EQ(year->Value(), 2033u);
  EXPECT_EQ(PackedYear(uint32_t(slot)), 2033);
}

// A zero date shows the current time but writes nothing until the user
// changes a field.
TEST(DateTimeEditor, AZeroDateStoresOnlyUserChanges) {
  ControlKit kit;
  int64_t slot = 0;
  auto* editor = kit.Add(new UIDateTimeEditor(&slot, 5, true, false, nullptr));
  // Only the year is compared with this later reading, because the minute may turn between
  // building the editor and this call.
  const uint32_t now = GetPackedLocalTime();
  EXPECT_EQ(editor->Field(kYear)->Value(), uint32_t(PackedYear(now)));
  EXPECT_EQ(slot, 0);
  // One changed field writes the whole date: the slot was 0, and afterwards it also holds the
  // current year that was merely shown before.
  UserSets(editor->Field(kMinutes), 7);
  EXPECT_EQ(PackedMinute(uint32_t(slot)), 7);
  EXPECT_EQ(PackedYear(uint32_t(slot)), PackedYear(now));
  // Not editable: the fields are disabled.
  int64_t other = PackDateTime(2020, 1, 1, 0, 0, 0);
  auto* locked = kit.Add(new UIDateTimeEditor(&other, 1, false, false, nullptr));
  EXPECT_FALSE(locked->Field(kDay)->IsEnabled());
}

TEST(Durations, ReadAndShowByUnit) {
  struct Case {
    const char* text;
    uint8_t unit;
    double seconds;
  };
  // Two clock parts are hours and minutes, so 1:30 is 3600 + 1800 = 5400 seconds. The last part of
  // a timecode counts frames: 12 of 24 is 0.5 s and 5 of 25 is 0.2 s. Text that is no number reads
  // as 0.
  const Case cases[] = {
      {"00:01:30", kDurationClockMilliseconds, 90},
      {"00:01:30.5", kDurationClockMilliseconds, 90.5},
      {"1:30", kDurationClockMilliseconds, 5400},
      {"00:00:01.25", kDurationClockHundredths, 1.25},
      {"01:00:00:12", kDurationTimecode24, 3600.5},
      {"00:00:02:05", kDurationTimecode25, 2.2},
      {"1500", kDurationMilliseconds, 1.5},
      {"abc", kDurationSeconds, 0},
      {"2500000", kDurationMicroseconds, 2.5},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ParseDuration(PString(c.text), c.unit), c.seconds) << c.text;
  // The last argument appends the unit's name, as in "1500 msec"; without it only the figure is
  // given.
  EXPECT_STREQ(FormatDuration(90.5, kDurationClockMilliseconds, false).Text(), "00:01:30.500");
  EXPECT_STREQ(FormatDuration(3600.5, kDurationTimecode24, false).Text(), "01:00:00:12");
  EXPECT_STREQ(FormatDuration(1.5, kDurationMilliseconds, true).Text(), "1500 msec");
  EXPECT_STREQ(FormatDuration(1.5, kDurationSeconds, false).Text(), "1.500000");
}

// Drop-frame labels read back to the same label, frame after frame, past an
// hour.
TEST(Durations, DropFrameTimecodeRoundTrips) {
  int32_t checked = 0;
  // The range ends 100 seconds after the hour. Drop-frame counting skips two labels at the start
  // of each minute except every tenth, so a long run crosses both kinds of minute. A frame lasts
  // about 33 ms, so steps of 7 ms land on each one several times.
  for (int64_t ms = 0; ms <= 3700000; ms += 7) {
    const PString shown = FormatDuration(double(ms) / 1000, kDurationTimecode30Drop, false);
    const double back = ParseDuration(shown, kDurationTimecode30Drop);
    // Labels are compared, not seconds, since a label holds whole frames and loses the
    // milliseconds between them.
    ASSERT_STREQ(FormatDuration(back, kDurationTimecode30Drop, false).Text(), shown.Text())
        << ms;
    checked++;
  }
  // The loop makes 528572 rounds; this shows that it really covered the range.
  EXPECT_GT(checked, 500000);
}

TEST(Durations, EditorWritesAtOnceAndUnitsOnlyChangeTheDisplay) {
  ControlKit kit;
  double seconds = 2;
  int calls = 0;
  // The third argument starts the editor as standing for several differing values, so it shows the
  // placeholder although the slot holds 2.
  auto* editor = kit.Add(new UIDurationEditor(&seconds, true, true, [&] { calls++; }));
  EXPECT_STREQ(editor->TextField()->Text().Text(), "<multiple values>");
  editor->SetUnit(kDurationMilliseconds);
  EXPECT_STREQ(editor->TextField()->Text().Text(), "<multiple values>");
  EXPECT_EQ(calls, 0);
  // The text is read in the unit set just above: 2500 milliseconds become 2.5 seconds. The edit
  // also ends the multiple state.
  editor->TextChanged(PString("2500"));
  EXPECT_DOUBLE_EQ(seconds, 2.5);
  EXPECT_FALSE(editor->IsMultiple());
  EXPECT_EQ(calls, 1);
  // The same 2.5 seconds are written anew in clock form; the callback count stays at 1 because the
  // value did not change.
  editor->SetUnit(kDurationClockMilliseconds);
  EXPECT_STREQ(editor->TextField()->Text().Text(), "00:00:02.500");
  EXPECT_EQ(calls, 1);
}

TEST(Stars, ClicksAndTheWheel) {
  ControlKit kit;
  int64_t stars = 1;
  int calls = 0;
  auto* rating = kit.Add(new UIRatingEditor(&stars, true, true, [&] { calls++; }),
                         PRect(0, 0, 200, 40));
  // Each star is as wide as one floored line height, so a click at 2.25 of them falls into the
  // third star and gives 3.
  const float line = std::floor(PFontManager::LineHeight());
  const PRect f = rating->Frame();
  kit.Click(PPoint(f.left + 2.25f * line, f.top + 2));
  EXPECT_EQ(stars, 3);
  EXPECT_FALSE(rating->IsMultiple());
  kit.Click(PPoint(f.left + 2.25f * line, f.top + 2), 2);
  EXPECT_EQ(stars, 0) << "another button: unrated";
  rating->SetValue(5);
  // Cleared after SetValue so that only the wheel's own changes are counted.
  calls = 0;
  kit.WheelAt(PPoint(f.left + 2, f.top + 2), 1);
  EXPECT_EQ(stars, 5);
  EXPECT_EQ(calls, 0) << "no change at 5";
  kit.WheelAt(PPoint(f.left + 2, f.top + 2), -1);
  EXPECT_EQ(stars, 4);
  EXPECT_EQ(calls, 1);

  double real = 0;
  // The same spot keeps its fraction here: where the whole-star editor gives 3, this one gives a
  // value between 2.0 and 2.5.
  auto* fractions = kit.Add(new UIRatingEditorFloat(&real, true, false, nullptr),
                            PRect(0, 50, 200, 90));
  const PRect g = fractions->Frame();
  kit.Click(PPoint(g.left + 2.25f * line, g.top + 2));
  EXPECT_GT(real, 2.0);
  EXPECT_LT(real, 2.5);

  int64_t on = 0;
  int toggles = 0;
  auto* onoff = kit.Add(new UIOnOffEditor(&on, true, true, [&] { toggles++; }),
                        PRect(0, 100, 40, 140));
  kit.Click(PPoint(onoff->Frame().left + 2, onoff->Frame().top + 2));
  EXPECT_EQ(on, 1);
  EXPECT_FALSE(onoff->IsMultiple());
  kit.WheelAt(PPoint(onoff->Frame().left + 2, onoff->Frame().top + 2), -1);
  EXPECT_EQ(on, 0);
  // One callback for the click that turned it on and one for the wheel step that turned it off.
  EXPECT_EQ(toggles, 2);
  // Built from a value instead of a pointer. 0x101 is 257, and its low byte is 1.
  UIOnOffEditor locked(int64_t(0x101), false);
  EXPECT_EQ(locked.Value(), 1) << "the low byte";
  kit.Render();
  kit.SavePng("value-editors");
}

// Rows of files with an attributes editor each, renaming and flagging
// through a file-operation manager of their own.
class AttributeRows : public ::testing::Test {
 protected:
  // Builds, for each name, a file on disk, an entry, a record and a row with one attributes
  // editor. Entry, record and row are tied by raw pointers, so the fixture keeps the first two
  // alive while the rows exist.
  void SetUp() override {
    StartControlFonts();
    kit = std::make_unique<ControlKit>(600, 300);
    folder = std::make_unique<FakeFolder>(dir.path().c_str());
    FileHeader* attributes = columns.AddHeader(kHeaderAttributes, nullptr, 0, false);
    attributes->width = 200;
    list = kit->Add(new UIListView(kListFlat), PRect(0, 0, 600, 300));
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
      WriteText(dir / name, name);
      auto entry = std::make_unique<FileEntry>();
      *entry = FileEntry{};
      entry->SetName(name);
      records.push_back(std::make_unique<FileRecord>(folder.get(), name));
      entry->record = records.back().get();
      auto* row = new UIEditorPanel(nullptr, entry.get(), &columns, nullptr);
      row->AddEditor(-1, new UIAttributesEditor(nullptr, nullptr), attributes);
      list->InsertItem(row, -1, nullptr, false);
      row->FitHeight(0);
      // Moving the unique_ptr leaves the FileEntry where it is, so the pointer already given to
      // the row stays valid even when the vector grows.
      entries.push_back(std::move(entry));
    }
    kit->Render();
    // The editors find the manager through the shared services, which is why the tests can undo a
    // click on this very object.
    GetFileListServices().operations = &operations;
  }
  // The views go first because their rows point into entries and records. The services are then
  // reset so that no later test reaches this fixture's manager after it is destroyed.
  void TearDown() override {
    kit.reset();
    GetFileListServices() = FileListServices();
  }
  // Both casts rely on SetUp, which puts only UIEditorPanel rows into the list and gives each a
  // single UIAttributesEditor.
  UIAttributesEditor* Editor(int32_t i) {
    auto* row = static_cast<UIEditorPanel*>(list->ItemAt(i));
    return static_cast<UIAttributesEditor*>(row->EntryAt(0).view);
  }
  PPoint OnR(int32_t i) {
    const PRect f = Editor(i)->Button(0)->Frame();
    return PPoint((f.left + f.right) / 2, (f.top + f.bottom) / 2);
  }
  // Looks at the mode bits of owner, group and others instead of trying to write, as a superuser
  // may write regardless of them. A missing file counts as not writable.
  bool Writable(const char* name) {
    struct stat st;
    return stat((dir / name).c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
  }

  // Declared first and therefore destroyed last, after everything that refers to files in it.
  TempFolder dir;
  std::unique_ptr<ControlKit> kit;
  std::unique_ptr<FakeFolder> folder;
  HeaderList columns;
  // Lives in the kit's view tree, so it must not be used once TearDown has reset the kit.
  UIListView* list = nullptr;
  std::vector<std::unique_ptr<FileEntry>> entries;
  std::vector<std::unique_ptr<FileRecord>> records;
  FileOperations operations;
};

// "R" takes the write bits away and undo gives them back; only "R" can be
// changed here.
TEST_F(AttributeRows, ReadOnlyChangesTheModeAndUndoes) {
  UIAttributesEditor* editor = Editor(0);
  EXPECT_EQ(editor->Entry(), entries[0].get());
  for (int32_t i = 1; i < UIAttributesEditor::kButtonCount; i++)
    EXPECT_FALSE(editor->Button(i)->IsEnabled()) << i;
  kit->Click(OnR(0));
  EXPECT_FALSE(Writable("a.txt"));
  EXPECT_TRUE(entries[0]->flags & kEntryReadOnly);
  EXPECT_EQ(editor->Button(0)->Value(), 1);
  PString message;
  EXPECT_EQ(operations.Undo(message), 0) << message.Text();
  EXPECT_TRUE(Writable("a.txt"));
  // Flags changed elsewhere show at the next drawing.
  entries[0]->flags |= kEntryHidden;
  kit->Render();
  EXPECT_EQ(editor->Button(2)->Value(), 1);
}

// Alt-click on "R" of three selected files: one undo step for the three.
TEST_F(AttributeRows, AltClickChangesTheSelectedFilesInOneStep) {
  // Row 2 is left out, which tells a change to the selection apart from a change to every row.
  for (int32_t i : {0, 1, 3}) list->ItemAt(i)->Select();
  kit->Click(OnR(1), 1, 1, kModAlt);
  EXPECT_FALSE(Writable("a.txt"));
  EXPECT_FALSE(Writable("b.txt"));
  EXPECT_TRUE(Writable("c.txt")) << "not selected";
  EXPECT_FALSE(Writable("d.txt"));
  EXPECT_EQ(operations.History().CountItems(), 1);
  PString message;
  EXPECT_EQ(operations.Undo(message), 0) << message.Text();
  for (const char* name : {"a.txt", "b.txt", "d.txt"}) EXPECT_TRUE(Writable(name)) << name;
}

// When one file went away the change fails: the rows show the files as
// they are on disk, not the change asked for.
TEST_F(AttributeRows, AFailedChangeShowsTheDisksFlags) {
  // Only the file goes; its entry, record and row stay, so the change still includes it and fails
  // there.
  fs::remove(dir / "b.txt");
  // Answers the error message with abort, so nothing waits for a user.
  operations.SetMessageBox([](const char*, const char*, int32_t) { return int32_t(kAnswerAbort); });
  kit->Click(OnR(0), 1, 1, kModAlt);  // no selection: every row
  // How many files were changed before the abort is left open; each flag only has to agree with
  // the mode found on disk.
  for (int32_t i = 0; i < 4; i++) {
    const bool read_only = (entries[size_t(i)]->flags & kEntryReadOnly) != 0;
    const std::string name = entries[size_t(i)]->name.c_str();
    // There is no file left to compare with, and Writable would return false for it.
    if (name == "b.txt") continue;
    EXPECT_EQ(read_only, !Writable(name.c_str())) << name;
  }
}

}  // namespace
