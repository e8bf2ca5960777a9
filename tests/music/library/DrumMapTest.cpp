/*
 * Checks how drum maps are written, read back, searched by note, copied, loaded from kit files and
 * offered in menus. A record passes through a PBuffer as a four-byte tag, a name and an entry
 * count, then note, show flag and name for each entry; some tests build such bytes by hand to try
 * broken input. Note lookups see shown entries only, so a test that writes a show flag directly
 * rebuilds the shown table first. The menu tests fill a UIMenu and fire the item callbacks
 * themselves, without a window.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "framework/storage/PBuffer.h"
#include "music/library/drums/DrumMap.h"
#include "music/library/drums/DrumMapDatabase.h"
#include "music/ui/LibraryMenus.h"
#include "ui/menu/UIMenu.h"

namespace {

// Takes the buffer's position as the length, so it fits a buffer that was just written. The
// explicit length keeps zero bytes, such as name terminators, in the string.
std::string Bytes(const PBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.Position()));
}

std::vector<std::string> Labels(const UIMenu& menu) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < menu.CountItems(); i++) out.push_back(menu.ItemAt(i)->Label());
  return out;
}

// Runs the item's callback directly, as a user's choice would. A failed ASSERT here returns from
// this helper only; the calling test goes on.
void Choose(UIMenu& menu, const char* label) {
  UIMenuItem* item = menu.FindItem(label);
  ASSERT_NE(item, nullptr) << label;
  ASSERT_TRUE(bool(item->callback)) << label;
  item->callback(item);
}

}  // namespace

TEST(DrumMap, RecordRoundTripsByteExact) {
  DrumMap map;
  map.SetName("Kit");
  map.AddEntry("Bass Drum 1", 36, 1);
  map.AddEntry("Snare", 38, 0);
  // An empty name, a negative note and a show value other than 0 or 1 must all survive the round
  // trip. The 7 counts as shown, so shown_count below is 2: this entry and the first.
  map.AddEntry("", -3, 7);
  PBuffer out;
  ASSERT_EQ(map.WriteRecord(out), 0);
  std::string bytes = Bytes(out);
  EXPECT_EQ(bytes.substr(0, 4), "0mrd");
  // The explicit length 4 puts the terminator into the comparison; a plain literal would stop
  // after "Kit".
  EXPECT_EQ(bytes.substr(4, 4), std::string("Kit\0", 4));

  PBuffer in(out.Data(), out.Position());
  DrumMap back;
  ASSERT_EQ(back.ReadRecord(in), 0);
  EXPECT_EQ(in.Position(), out.Position());
  EXPECT_STREQ(back.name, "Kit");
  ASSERT_EQ(back.entries.CountItems(), 3);
  EXPECT_EQ(back.entries.ItemAt(2)->note, -3);
  // Holds without a call to RebuildShownNotes, so reading a record must also fill the shown table.
  EXPECT_EQ(back.shown_count, 2);
  PBuffer again;
  back.WriteRecord(again);
  EXPECT_EQ(Bytes(again), bytes);
}

TEST(DrumMap, ReadRefusesAndCutsShort) {
  DrumMap map;
  map.SetName("Old");
  map.AddEntry("A", 40, 1);
  // Another tag and an exhausted buffer leave the map as it was.
  PBuffer other;
  other.WriteUInt32(0x12345678);
  PBuffer wrong(other.Data(), other.Position());
  EXPECT_EQ(map.ReadRecord(wrong), -1);
  // A refused tag leaves the read position where it was, so the caller can try the same bytes as
  // something else.
  EXPECT_EQ(wrong.Position(), 0);
  PBuffer empty;
  EXPECT_EQ(map.ReadRecord(empty), -1);
  EXPECT_STREQ(map.name, "Old");
  EXPECT_EQ(map.entries.CountItems(), 1);

  // A record that ends after its name has no entries.
  PBuffer named;
  named.WriteBytes("0mrd", 4).WriteText("Only");
  PBuffer only(named.Data(), named.Position());
  ASSERT_EQ(map.ReadRecord(only), 0);
  EXPECT_STREQ(map.name, "Only");
  EXPECT_EQ(map.entries.CountItems(), 0);

  // A 70-character name is cut to 63 and the read goes on after it.
  std::string long_name(70, 'x');
  PBuffer longer;
  // The note 42 that follows is read correctly only if all 70 characters and the terminator are
  // consumed, although just 63 are kept.
  longer.WriteBytes("0mrd", 4).WriteText(long_name.c_str()).WriteInt32(1);
  longer.WriteInt32(42).WriteInt32(1).WriteText(long_name.c_str());
  PBuffer long_in(longer.Data(), longer.Position());
  ASSERT_EQ(map.ReadRecord(long_in), 0);
  EXPECT_EQ(std::string(map.name), long_name.substr(0, 63));
  ASSERT_EQ(map.entries.CountItems(), 1);
  EXPECT_EQ(map.entries.ItemAt(0)->note, 42);
  EXPECT_EQ(std::string(map.entries.ItemAt(0)->name), long_name.substr(0, 63));
}

// The stored count may be far larger than the data. With an empty name an entry takes 4 + 4 + 1 =
// 9 bytes, so a tail of 20 holds two whole entries and the start of a third, hence at most 3; a
// tail of 9 gives 1 and a tail of 0 none. 0x80000000 is negative when taken as int32_t.
TEST(DrumMap, CraftedCountIsBoundByTheBytesLeft) {
  struct Case {
    uint32_t count;
    int32_t tail;  // bytes after the count
    int32_t most;
  };
  const Case cases[] = {{0x80000000u, 20, 3}, {0x7fffffffu, 20, 3}, {1000000, 9, 1}, {5, 0, 0}};
  for (const Case& c : cases) {
    PBuffer crafted;
    crafted.WriteBytes("0mrd", 4).WriteText("K").WriteUInt32(c.count);
    for (int32_t i = 0; i < c.tail; i++) crafted.WriteUInt8(uint8_t(i == 0 ? 36 : 0));
    PBuffer in(crafted.Data(), crafted.Position());
    DrumMap map;
    ASSERT_EQ(map.ReadRecord(in), 0);
    EXPECT_LE(map.entries.CountItems(), c.most) << c.count;
  }
  // A last entry cut short still reads zeros.
  PBuffer cut;
  cut.WriteBytes("0mrd", 4).WriteText("K").WriteInt32(2);
  // The second entry stops after its note, 38, so its show flag and name have no bytes left to
  // come from.
  cut.WriteInt32(36).WriteInt32(1).WriteText("Kick").WriteInt32(38);
  PBuffer in(cut.Data(), cut.Position());
  DrumMap map;
  ASSERT_EQ(map.ReadRecord(in), 0);
  ASSERT_EQ(map.entries.CountItems(), 2);
  EXPECT_EQ(map.entries.ItemAt(1)->note, 38);
  EXPECT_EQ(map.entries.ItemAt(1)->show, 0);
  EXPECT_STREQ(map.entries.ItemAt(1)->name, "");
}

TEST(DrumMap, ShownTablesHoldAtMost128WithWideIndexes) {
  DrumMap map;
  // Entries 0 to 19 are hidden and 180 are shown, more than the table's 128 places. Place 0
  // belongs to entry 20, so the last place, 127, holds entry 20 + 127 = 147.
  for (int32_t i = 0; i < 200; i++) map.AddEntry("n", i % 128, i >= 20 ? 1 : 0);
  map.RebuildShownNotes();
  EXPECT_EQ(map.shown_count, DrumMap::kMaxShown);
  EXPECT_EQ(map.shown_entries[127], 147);
  // Entry 300 keeps its index past a byte.
  DrumMap wide;
  // An index kept in one byte would turn 300 into 44, so the lookup has to give back the full
  // number.
  for (int32_t i = 0; i < 301; i++) wide.AddEntry("n", i == 300 ? 99 : 1, i == 300 ? 1 : 0);
  EXPECT_EQ(wide.RowOfNote(99), 300);
}

TEST(DrumMap, RowOfNote) {
  DrumMap map;
  map.AddEntry("Hidden kick", 36, 0);
  map.AddEntry("Snare", 38, 1);
  map.AddEntry("Snare again", 38, 1);
  map.AddEntry("Kick", 36 + 256, 1);
  struct Case {
    int32_t note;
    int32_t row;
  };
  // A hidden entry is passed over, so 36 finds row 3 and not row 0; of two shown entries with the
  // same note the first wins, row 1 for 38. Notes 256 apart match: the entry stored as 292 answers
  // to both 36 and 548.
  const Case cases[] = {{38, 1}, {36, 3}, {36 + 512, 3}, {40, -1}};
  for (const Case& c : cases) EXPECT_EQ(map.RowOfNote(c.note), c.row) << c.note;
  // The flag is written straight into the entry, so the shown table is rebuilt before the next
  // lookup.
  map.entries.ItemAt(3)->show = 0;
  map.RebuildShownNotes();
  EXPECT_EQ(map.RowOfNote(36), -1);

  // The show menu's toggle takes effect at once.
  UIMenu menu;
  int32_t changes = 0;
  // The callback runs once for each choice, also for Show All and Hide All, which change several
  // entries: four choices below make changes equal 4.
  BuildDrumShowMenu(&menu, &map, true, [&](UIMenuItem*) { changes++; });
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"Show All", "Hide All", "-", "Hidden kick",
                                                    "Snare", "Snare again", "Kick"}));
  EXPECT_TRUE(menu.FindItem("Snare")->IsMarked());
  EXPECT_FALSE(menu.FindItem("Kick")->IsMarked());
  Choose(menu, "Hidden kick");
  EXPECT_EQ(map.RowOfNote(36), 0);
  // Snare was marked, so choosing it hides row 1, and note 38 falls through to "Snare again" in
  // row 2.
  Choose(menu, "Snare");
  EXPECT_EQ(map.RowOfNote(38), 2);
  Choose(menu, "Hide All");
  EXPECT_EQ(map.RowOfNote(38), -1);
  Choose(menu, "Show All");
  EXPECT_EQ(map.RowOfNote(38), 1);
  EXPECT_EQ(changes, 4);
}

TEST(DrumMap, CopyFromOwnsItsEntries) {
  DrumMap map;
  map.SetName("A");
  map.AddEntry("Kick", 36, 1);
  map.RebuildShownNotes();
  DrumMap copy;
  copy.CopyFrom(map);
  // Changing the source after the copy shows that the entries are not shared. The copy also
  // answers RowOfNote without a rebuild of its own.
  map.entries.ItemAt(0)->note = 50;
  EXPECT_STREQ(copy.name, "A");
  EXPECT_EQ(copy.entries.ItemAt(0)->note, 36);
  EXPECT_EQ(copy.RowOfNote(36), 0);
}

TEST(DrumMap, NoteMenu) {
  // The menu's callbacks write the chosen note back into this variable, so it has to outlive the
  // choices made below.
  int16_t note = 36;
  UIMenu menu;
  BuildDrumNoteMenu(&menu, nullptr, note, true, false);
  std::vector<std::string> labels = Labels(menu);
  // One notice, 128 notes, two items before the chord codes (the second is the heading at 130) and
  // eleven codes. The notice shifts the notes by one, so note n sits at index 1 + n.
  ASSERT_EQ(labels.size(), size_t(1 + 128 + 2 + 11));
  EXPECT_EQ(labels[0], "Please set a drum map in the track!");
  EXPECT_FALSE(menu.ItemAt(0)->IsEnabled());
  EXPECT_EQ(labels[1 + 36], "Note 36/C2 (Bass Drum 1)");
  EXPECT_EQ(labels[1 + 34], "Note 34/A#1");
  EXPECT_EQ(labels[1 + 81], "Note 81/A5 (Open Triangle)");
  EXPECT_EQ(labels[1 + 82], "Note 82/A#5");
  EXPECT_TRUE(menu.ItemAt(1 + 36)->IsMarked());
  EXPECT_EQ(labels[130], "Chord Notes (Advanced Use):");
  struct Code {
    const char* label;
    int16_t code;
  };
  // Chord and bass notes are stored in the same int16_t as negative numbers, which keeps them
  // apart from the real notes 0 to 127.
  const Code codes[] = {{"Chord Root", -1},
                        {"Chord 7th", -4},
                        {"Chord 13th", -7},
                        {"Bass Note -1 Octave", -10},
                        {"Bass Note -4 Octaves", -13}};
  for (const Code& c : codes) {
    Choose(menu, c.label);
    EXPECT_EQ(note, c.code) << c.label;
  }
  Choose(menu, "Note 40/E2 (Snare Drum 2)");
  EXPECT_EQ(note, 40);

  DrumMap map;
  map.AddEntry("Kick", 36, 1);
  map.AddEntry("Snare", 38, 0);
  // Building into a used menu replaces its items. With a map, its entries are listed, hidden ones
  // too; the last flag chooses between labels with the note number and the bare entry name.
  BuildDrumNoteMenu(&menu, &map, note, false, true);
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"Note 36/C2 (Kick)", "Note 38/D2 (Snare)"}));
  BuildDrumNoteMenu(&menu, &map, note, false, false);
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"Kick", "Snare"}));
  Choose(menu, "Snare");
  EXPECT_EQ(note, 38);
}

TEST(DrumMapDatabase, LoadsFolderOfKits) {
  TempFolder folder;
  // The record is called "Kit": the "MIDI_" in front and the extension are dropped. The comment,
  // the line without a name and the blank line yield no entries, so two remain.
  folder.Write("MIDI_Kit.mvDRUM",
               "# drums\r\n"
               "name=\"Kick\"; note=36; show=1;\r\n"
               "comment=no name here;\r\n"
               "\r\n"
               "name=\"Snare\"; note=38; show=0;\r\n");
  // A file without a single named entry makes no record, so only Kit and Big are counted. Big
  // comes from a subfolder, whose name goes into its group; the .txt file is passed over.
  folder.Write("Empty.mvDRUM", "# nothing\r\nnote=36; show=1;\r\n");
  folder.Write("Rock/Big.mvDRUM", "name=\"Tom\"; note=45; show=1;\r\n");
  folder.Write("Other.txt", "name=\"Tom\"; note=45; show=1;\r\n");
  DrumMapDatabase db(folder.path.c_str());
  ASSERT_EQ(db.CountRecords(), 2);
  DrumMap* kit = db.FindDrumMap("kit");
  ASSERT_NE(kit, nullptr);
  EXPECT_STREQ(kit->name, "Kit");
  ASSERT_EQ(kit->entries.CountItems(), 2);
  EXPECT_EQ(kit->entries.ItemAt(1)->note, 38);
  EXPECT_EQ(kit->entries.ItemAt(1)->show, 0);
  EXPECT_EQ(kit->RowOfNote(36), 0);
  EXPECT_EQ(db.FindDrumMap("Empty"), nullptr);
  Record2* big = db.FindRecord("Big");
  ASSERT_NE(big, nullptr);
  EXPECT_NE(std::string(db.RecordGroupName(big)).find("Rock"), std::string::npos);

  // With two records, index 2 is just past the end: the result is null and the caller's name is
  // left alone.
  PString name("untouched");
  EXPECT_EQ(db.DrumMapAt(2, name), nullptr);
  EXPECT_STREQ(name.Text(), "untouched");
  ASSERT_NE(db.DrumMapAt(0, name), nullptr);
  EXPECT_FALSE(name == "untouched");

  UIMenu menu;
  BuildDrumMapMenu(db, &menu, "Kit");
  ASSERT_EQ(menu.CountItems(), 2);
  EXPECT_TRUE(menu.FindItem("Kit")->IsMarked());
  EXPECT_FALSE(menu.FindItem("Big")->IsMarked());
  DrumMapDatabase none;
  BuildDrumMapMenu(none, &menu, "Kit");
  EXPECT_EQ(Labels(menu), std::vector<std::string>{"None found"});
  EXPECT_TRUE(menu.ItemAt(0)->IsMarked());
  EXPECT_FALSE(menu.ItemAt(0)->IsEnabled());
}
