/*
 * Exercises the chord database from its text files to its searches. The first tests write small
 * library files to a temporary folder, load them, look chords up by name or group and check what
 * is written back. The later ones use the chords of a LibraryFixture to name played notes, to find
 * chords by pitch class and to collect transposed copies. Pitch-class sets travel as 12-bit masks
 * built by MaskOf. Several tests compare a text snapshot from before and after, because a search
 * must hand out copies and leave the stored chords alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LibraryFixture.h"
#include "TempFolder.h"
#include "music/library/chords/VoicingSpec.h"
#include "music/library/database/BuiltinLibraries.h"
#include "music/library/database/LibraryTextFile.h"

namespace {

// Gives an empty list for a null chord, and otherwise just the first note_count entries of the
// fixed array.
std::vector<int> Notes(const Chord* c) {
  return c == nullptr ? std::vector<int>{} : std::vector<int>(c->notes, c->notes + c->note_count);
}

}  // namespace

TEST(ChordDatabase, RecordLines) {
  TempFolder folder;
  // Each record covers one rule of the line format. `notes` counts semitones from 0 and `notes1`
  // from 1, so 1,5,8 becomes 0,4,7; where a line has both, the `notes1` values are the ones kept.
  // A 0 in `notes1` ends the list, so 2,0,5 leaves just {1}. The cluster lists 36 notes, more than
  // a chord can hold.
  folder.Write("Lib.mvCHRD",
               "#Chord Database\r\n"
               "name=\"Sus 2\"; shortname=\",sus2\"; notes=0,2,7; creationdate=\"2024-03-05\";\r\n"
               "name=\"Ones\"; shortname=\"o\"; notes1=1,5,8;\r\n"
               "name=\"Mixed\"; shortname=\"x\"; notes=0,4; notes1=1,5,8;\r\n"
               "name=\"Stops\"; shortname=\"s\"; notes1=2,0,5;\r\n"
               "name=\"Degrees\"; shortname=\"d\"; notes=0,2,4; relative=1;\r\n"
               "name=\"NoShort\"; notes=0,4,7;\r\n"
               "name=\"Guitar\"; shortname=\"g\"; kind=1; notes=40,47,52;\r\n"
               "name=\"Cluster\"; shortname=\"c\"; "
               "notes=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,"
               "22,23,24,25,26,27,28,29,30,31,32,33,34,35;\r\n");
  ChordDatabase db(folder.path.c_str());
  struct Case {
    const char* name;
    std::vector<int> notes;
  };
  const Case cases[] = {
      {"Sus 2", {0, 2, 7}}, {"Ones", {0, 4, 7}},      {"Mixed", {0, 4, 7}},
      {"Stops", {1}},       {"Guitar", {40, 47, 52}},
  };
  for (const Case& c : cases) {
    Chord chord;
    ASSERT_EQ(db.GetChordByName(c.name, &chord), 0) << c.name;
    EXPECT_EQ(Notes(&chord), c.notes) << c.name;
  }
  // Neither a record with relative=1 nor one without a shortname can be found by name. The chord
  // argument may be null when only the status matters.
  EXPECT_EQ(db.GetChordByName("Degrees", nullptr), -1);
  EXPECT_EQ(db.GetChordByName("NoShort", nullptr), -1);
  Chord cluster;
  // The lookup ignores case, and the chord is cut to its first 32 notes instead of being rejected.
  ASSERT_EQ(db.GetChordByName("cluster", &cluster), 0);
  EXPECT_EQ(cluster.note_count, 32);
  Chord guitar;
  db.GetChordByName("Guitar", &guitar);
  EXPECT_EQ(guitar.kind, 1);
  Record2* sus = db.FindRecord("Sus 2");
  ASSERT_NE(sus, nullptr);
  // Loading stores the computed harmony as text with three decimals in a tag of the record. The
  // line written further down does not contain that tag.
  EXPECT_EQ(sus->taglist->GetValue("_harmony"),
            FormatString("%.3f", double(db.ChordAt(0)->harmony)));
  EXPECT_STREQ(db.DefaultPath(), folder.Path("UserChords.mvCHRD").c_str());

  // Written back: name, shortname, notes, group2, then the other tags.
  LibraryTextFile writer;
  // Sets the writer up to collect its lines in memory, where Text() reads them.
  writer.InitLineWriter();
  db.WriteRecord(sus, writer);
  EXPECT_STREQ(
      writer.Text(),
      "name=\"Sus 2\"; shortname=\",sus2\"; notes=0,2,7; group2=\"\"; creationdate=2024-03-05; ");
  LibraryTextFile header;
  header.InitLineWriter();
  db.WriteHeader(header);
  // The 16 characters are the 15 of the title plus the carriage return, so this also checks the
  // start of the line ending.
  EXPECT_EQ(std::string(header.Text()).substr(0, 16), "#Chord Database\r");
}

TEST(ChordDatabase, LookupsAttributesAndAdding) {
  TempFolder folder;
  // Two records share a name and differ in group and note count, which shows which one a lookup
  // took: by name alone the first wins, and the group selects the other.
  folder.Write("A.mvCHRD",
               "name=\"Major\"; shortname=\",M\"; notes=0,4,7; group2=\"First\";\r\n"
               "name=\"Major\"; shortname=\",M\"; notes=0,4,7,11; group2=\"Second\";\r\n"
               "name=\"Nine Thirteen\"; shortname=\"913\"; notes=0,4,7,10,14,21;\r\n");
  ChordDatabase db(folder.path.c_str());
  Chord found;
  ASSERT_EQ(db.GetChordByName("major", &found), 0);
  EXPECT_EQ(found.note_count, 3);
  ASSERT_EQ(db.GetChordInGroup("MAJOR", "Second", &found), 0);
  EXPECT_EQ(found.note_count, 4);
  EXPECT_EQ(db.GetChordByName(nullptr, &found), -1);
  EXPECT_EQ(db.GetChordByName("Missing", &found), -1);

  char text[32];
  struct Attribute {
    int record;
    const char* name;
    const char* value;
  };
  // Values come back as text in the caller's buffer, whatever their type; harmony has three
  // decimals. An unknown attribute name returns false.
  const Attribute attributes[] = {{0, "chordkind", "1"},  {1, "chordkind", "4"},
                                  {2, "chordkind", "32"}, {2, "notecount", "6"},
                                  {0, "aliases", ",M"},   {0, "harmony", "0.650"}};
  for (const Attribute& a : attributes) {
    ASSERT_TRUE(db.GetAttribute(db.RecordAt(a.record), a.name, text, sizeof text)) << a.name;
    EXPECT_STREQ(text, a.value) << a.name;
  }
  EXPECT_FALSE(db.GetAttribute(db.RecordAt(0), "colour", text, sizeof text));

  // Built-in chords are attached and never written; user chords go to UserChords.mvCHRD at once.
  Chord* builtin = new Chord();
  // Takes the first three notes that the group lookup left in `found`, which are 0, 4 and 7. The
  // two failed lookups after it must not have changed them.
  builtin->ConstructWithNotes("Built In", 3, found.notes, 0, -1, false);
  db.AddChord(builtin, nullptr, true);
  // Even when the record is marked as changed and a save is forced, a built-in chord must not
  // create the user file.
  db.SetRecordDirty(db.FindRecord("Built In"));
  db.SaveChanges();
  EXPECT_FALSE(folder.Exists("UserChords.mvCHRD"));
  Chord* mine = new Chord();
  mine->ConstructWithNotes("Mine", 3, found.notes, 0, -1, false);
  snprintf(mine->shortname, sizeof mine->shortname, "mine");
  // The false marks a user chord. There is no SaveChanges call before the file is read, so adding
  // the chord has to write it.
  ASSERT_NE(db.AddChord(mine, nullptr, false), nullptr);
  std::string user = folder.Read("UserChords.mvCHRD");
  EXPECT_NE(user.find("name=\"Mine\"; shortname=\"mine\"; notes=0,4,7; group2=\"\";"),
            std::string::npos)
      << user;
  EXPECT_EQ(user.find("Built In"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // file begins with the header.
  EXPECT_EQ(user.rfind("#Chord Database\r\n", 0), 0u);

  // A second database on the same folder proves that the written file can be loaded again.
  ChordDatabase again(folder.path.c_str());
  EXPECT_EQ(again.GetChordByName("mine", nullptr), 0);
}

TEST(ChordDatabase, BuiltinLibrary) {
  // Stored scrambled: the text is not readable in the program.
  EXPECT_EQ(std::string(BuiltinChordLibrary()).find("Major"), std::string::npos);
  ChordDatabase db;
  ASSERT_EQ(db.LoadText(BuiltinChordLibrary(), nullptr, Database2::kGroupsFromTagsOnly), 0);
  EXPECT_GE(db.CountChords(), 30);
  for (const char* name :
       {"Major", "Minor", "Diminished Major 7th", "Dominant 7th", "Major 13th", "5th"})
    EXPECT_EQ(db.GetChordByName(name, nullptr), 0) << name;
  // Stored chords have at least two notes and are spelled from a root of 0. The searches rely on
  // this when they move a chord to another base.
  for (int32_t i = 0; i < db.CountChords(); i++) {
    const Chord* chord = db.ChordAt(i);
    ASSERT_NE(chord, nullptr);
    EXPECT_GT(chord->note_count, 1) << chord->name;
    EXPECT_EQ(chord->notes[0], 0) << chord->name;
  }
  EXPECT_STREQ(db.RecordGroupName(db.FindRecord("Major 9th")), "Extended");
  // Identification against the library.
  const uint8_t g7[] = {55, 59, 62, 65};
  Chord out;
  // 55 is 4 * 12 + 7, hence octave 4 and base 7. The notes lie 0, 4, 7 and 10 semitones above it.
  db.IdentifyChord(g7, 4, out, false, true);
  EXPECT_STREQ(out.name, "Dominant 7th");
  EXPECT_EQ(out.base, 7);
  EXPECT_EQ(out.octave, 4);
  // Searches leave the stored chords as they were.
  ChordList list;
  // Without a scale nothing is filtered out, so the list gets one transposed copy of each stored
  // chord.
  db.CollectOnBase(nullptr, 5, list);
  EXPECT_EQ(list.CountItems(), db.CountChords());
  for (int32_t i = 0; i < db.CountChords(); i++) EXPECT_EQ(db.ChordAt(i)->base, 0);
}

TEST(ChordDatabase, Identification) {
  LibraryFixture library;
  ChordDatabase& db = library.chords;
  struct Case {
    std::vector<uint8_t> notes;
    bool transposed;
    const char* name;
    int base, octave;
    const char* spec;
  };
  // The octave is that of the lowest note: 40 / 12 = 3. The spec gives an octave shift for each
  // chord tone: in 64, 67, 72 the root C sits one octave above 60, hence 1;0;0, and in 60, 64, 79
  // the fifth is 67 + 12, hence 0;0;1. Notes that fit no stored chord still return 0 and get a
  // name made from their intervals; no notes at all give "-" and octave -1.
  const Case cases[] = {
      {{60, 64, 67}, false, "Major", 0, 5, ""},
      {{48, 52, 55}, false, "Major", 0, 4, ""},
      {{64, 67, 72}, true, "Major", 0, 5, "Custom@1;0;0"},
      {{60, 64, 79}, true, "Major", 0, 5, "Custom@0;0;1"},
      {{40, 43, 48}, true, "Major", 0, 3, "Custom@1;0;0"},
      {{60, 63, 66, 81}, true, "Diminished 7th", 0, 5, "Custom@0;0;0;1"},
      {{60, 61, 62}, true, "(R-b2-2)", 0, 5, ""},
      {{60, 64, 86}, false, "(+4+26)", 0, 5, ""},
      {{}, false, "-", 0, -1, ""},
  };
  for (const Case& c : cases) {
    Chord out;
    EXPECT_EQ(db.IdentifyChord(c.notes.data(), int32_t(c.notes.size()), out, c.transposed, true),
              0);
    EXPECT_STREQ(out.name, c.name);
    EXPECT_EQ(out.base, c.base) << c.name;
    EXPECT_EQ(out.octave, c.octave) << c.name;
    EXPECT_EQ(out.voicing_spec, c.spec) << c.name;
  }
}

namespace {

// Pitch class 0 is the highest of the 12 bits: {0, 4, 7} gives 2048 + 128 + 16 = 2192. Values must
// lie in 0..11, since a larger one would shift by a negative count. Duplicates do no harm.
int32_t MaskOf(std::initializer_list<int> pitch_classes) {
  int32_t mask = 0;
  for (int pc : pitch_classes) mask |= 1 << (11 - pc);
  return mask;
}

// Dumps each chord to text, so that two snapshots can be compared to show whether a search changed
// a stored chord.
std::vector<std::string> Snapshot(const ChordDatabase& db) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < db.CountChords(); i++) {
    PString dump;
    db.ChordAt(i)->Dump(dump);
    out.push_back(dump.Text());
  }
  return out;
}

}  // namespace

TEST(ChordDatabase, IdentificationFromWiderInput) {
  LibraryFixture library;
  ChordDatabase& db = library.chords;
  // Only the low byte of a 16-bit value is the note.
  const uint16_t wide[] = {0x103C, 0xFF40, 0x0043};
  Chord out;
  // The low bytes are 0x3C, 0x40 and 0x43, that is 60, 64 and 67: a C major triad in octave 5.
  db.IdentifyChordFromNotes16(wide, 3, out, false, true);
  EXPECT_STREQ(out.name, "Major");
  EXPECT_EQ(out.base, 0);
  EXPECT_EQ(out.octave, 5);

  // 40 keys held: the lowest 32 are taken, and nothing is written past them.
  uint8_t keys[128] = {};
  // Keys 20 to 59 are held and 20 to 51 are kept. Notes count from the lowest key, so the last one
  // is 51 - 20 = 31, and the base is 20 % 12 = 8.
  for (int k = 20; k < 60; k++) keys[k] = 1;
  db.IdentifyChordFromKeys(keys, out, false, true, true);
  EXPECT_EQ(out.note_count, 32);
  EXPECT_EQ(out.base, 20 % 12);
  EXPECT_EQ(out.notes[31], 31);
  EXPECT_EQ(out.octave, 20 / 12);
  // Without the octave flag the octave is unset.
  uint8_t keys_e[128] = {};
  keys_e[64] = keys_e[67] = keys_e[72] = 1;
  db.IdentifyChordFromKeys(keys_e, out, false, false, true);
  EXPECT_STREQ(out.name, "Major");
  EXPECT_EQ(out.octave, -1);

  // Octave groups of many notes do not fit one code block: they are dropped,
  // never written past it.
  std::vector<uint8_t> many;
  // Ten octaves of a C major triad make 30 notes, up to 115. That stays under the limit of 32
  // notes, so it is the voicing codes that run out of room, not the chord.
  for (int o = 0; o < 10; o++)
    for (int pc : {0, 4, 7}) many.push_back(uint8_t(o * 12 + pc));
  db.IdentifyChord(many.data(), int32_t(many.size()), out, true, true);
  EXPECT_STREQ(out.name, "Major");
  EXPECT_LT(VoicingCodesLength(out.voicing_codes), Chord::kCodeBytes + 1);
}

TEST(ChordDatabase, FindByPitchClasses) {
  LibraryFixture library;
  ChordDatabase& db = library.chords;
  const std::vector<std::string> before = Snapshot(db);
  struct Case {
    int32_t mask;
    int32_t base;
    int32_t status;
    const char* name;
    int out_base;
  };
  // A base of -1 tries any root, while a given base is tried first and then gives way to the
  // others. The mask has to match a chord type exactly, so C, C sharp and D find nothing.
  const Case cases[] = {
      {MaskOf({0, 4, 7}), -1, 0, "Major", 0},
      // E G# B is E major; base 4 finds it on E at once.
      {MaskOf({4, 8, 11}), 4, 0, "Major", 4},
      // Base 4 fits no type for C E G: any base follows.
      {MaskOf({0, 4, 7}), 4, 0, "Major", 0},
      // A C E: first "Major" fails everywhere, then "Minor" on A.
      {MaskOf({9, 0, 4}), -1, 0, "Minor", 9},
      {MaskOf({0, 1, 2}), -1, -1, "untouched", 3},
  };
  for (const Case& c : cases) {
    Chord out;
    // Fills the result with marker values, because a failed search must leave the caller's chord
    // as it was.
    snprintf(out.name, sizeof out.name, "untouched");
    out.base = 3;
    EXPECT_EQ(db.FindByPitchClasses(c.mask, c.base, out), c.status) << c.mask;
    EXPECT_STREQ(out.name, c.name) << c.mask;
    EXPECT_EQ(out.base, c.out_base) << c.mask;
  }
  EXPECT_EQ(Snapshot(db), before);
}

// Here the chord only has to contain the mask and may add notes: C, E and B flat are answered with
// the dominant seventh on C, which also has a G. Base -1 and the fallback to other bases work as
// in FindByPitchClasses.
TEST(ChordDatabase, FindSimplestContaining) {
  LibraryFixture library;
  ChordDatabase& db = library.chords;
  const std::vector<std::string> before = Snapshot(db);
  struct Case {
    int32_t mask;
    int32_t base;
    int32_t status;
    const char* name;
    int out_base;
  };
  const Case cases[] = {
      // C and E: C major and A minor both hold them with the same complexity;
      // the earlier record wins.
      {MaskOf({0, 4}), -1, 0, "Major", 0},
      // On base 9 only minor-family types hold C and E.
      {MaskOf({0, 4}), 9, 0, "Minor", 9},
      // B flat, C, E: the dominant seventh on C is the simplest holder.
      {MaskOf({0, 4, 10}), -1, 0, "Dominant 7th", 0},
      // Base 2 has no holder: any base follows.
      {MaskOf({0, 4, 10}), 2, 0, "Dominant 7th", 0},
      // C alone: the major triad on C is the simplest holder.
      {MaskOf({0}), -1, 0, "Major", 0},
      {MaskOf({0, 1, 2}), -1, -1, "untouched", 3},
  };
  for (const Case& c : cases) {
    Chord out;
    snprintf(out.name, sizeof out.name, "untouched");
    out.base = 3;
    EXPECT_EQ(db.FindSimplestContaining(c.mask, c.base, out), c.status) << c.mask;
    EXPECT_STREQ(out.name, c.name) << c.mask;
    EXPECT_EQ(out.base, c.out_base) << c.mask;
  }
  EXPECT_EQ(Snapshot(db), before);
}

TEST(ChordDatabase, Collections) {
  LibraryFixture library;
  ChordDatabase& db = library.chords;
  const std::vector<std::string> before = Snapshot(db);

  ChordList containing;
  // The last argument leaves out the basic chords, which are Major, Minor and the fifth in the
  // checks below. With false they are included and C major comes first.
  db.CollectChordsContaining(MaskOf({0, 4}), containing, true);
  ASSERT_GT(containing.CountItems(), 0);
  for (int32_t i = 0; i < containing.CountItems(); i++) {
    const Chord* c = containing.ItemAt(i);
    EXPECT_STRNE(c->name, "Major");
    EXPECT_STRNE(c->name, "Minor");
    EXPECT_STRNE(c->name, "5th");
    EXPECT_EQ(c->PitchClassMask() & MaskOf({0, 4}), MaskOf({0, 4})) << c->name;
    EXPECT_GT(c->rendered_count, 0) << c->name;
  }
  ChordList with_basic;
  db.CollectChordsContaining(MaskOf({0, 4}), with_basic, false);
  EXPECT_STREQ(with_basic.ItemAt(0)->name, "Major");
  EXPECT_EQ(with_basic.ItemAt(0)->base, 0);

  ChordList all;
  // Without a scale each chord appears once on each of the 12 bases.
  db.CollectAllTranspositions(nullptr, all);
  EXPECT_EQ(all.CountItems(), 12 * db.CountChords());
  ChordList in_c;
  const Scale* c_major = library.scales.ScaleAt(0);
  ASSERT_NE(c_major, nullptr);
  db.CollectAllTranspositions(c_major, in_c);
  // C, F and G major fit C major; F# major does not.
  int majors = 0;
  for (int32_t i = 0; i < in_c.CountItems(); i++)
    if (strcmp(in_c.ItemAt(i)->name, "Major") == 0) {
      majors++;
      EXPECT_NE(in_c.ItemAt(i)->base, 6);
    }
  EXPECT_EQ(majors, 3);

  struct TopCase {
    int32_t top;
    int base, octave;
  };
  // Major (0, 4, 7) with its 7 on the top pitch.
  const TopCase tops[] = {{67, 0, 5}, {72, 5, 5}, {5, -2, -1}, {30, 23 % 12, -1}};
  // The root is the top pitch minus 7. From 67 that is 60, base 0 in octave 5; from 72 it is 65,
  // base 5. From 5 it is -2, which stays a negative base and is not wrapped to 10. From 30 it is
  // 23, base 11, with the octave left at -1.
  for (const TopCase& t : tops) {
    ChordList list;
    db.CollectWithTopNote(nullptr, t.top, list);
    ASSERT_EQ(list.CountItems(), db.CountChords());
    EXPECT_EQ(list.ItemAt(0)->base, t.base) << t.top;
    EXPECT_EQ(list.ItemAt(0)->octave, t.octave) << t.top;
  }

  ChordList degree;
  db.CollectDegreeNoteChords(degree);
  EXPECT_EQ(degree.CountItems(), 0);
  Chord* steps = new Chord();
  const int16_t values[] = {0, 2, 4};
  steps->ConstructWithNotes("Triad", 3, values, 0, -1, false);
  // Marks the values 0, 2, 4 as scale steps instead of semitones. Only chords with this mark are
  // collected, which is why the first call found none.
  steps->degree_notes = true;
  db.AddChord(steps, nullptr, true);
  db.CollectDegreeNoteChords(degree);
  ASSERT_EQ(degree.CountItems(), 1);
  EXPECT_STREQ(degree.ItemAt(0)->name, "Triad");
  EXPECT_NE(degree.ItemAt(0), steps);
  std::vector<std::string> after = Snapshot(db);
  // The added chord is the last record, so dropping it leaves just the chords that the first
  // snapshot covered.
  after.pop_back();
  EXPECT_EQ(after, before);
}

TEST(ChordDatabase, SearchesFromSeveralThreads) {
  LibraryFixture library;
  const ChordDatabase& db = library.chords;
  const std::vector<std::string> before = Snapshot(db);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++) {
    // The threads share the const database and the atomic counter, while each pass has its own
    // chord and list. `t` is captured by value because the loop goes on changing it.
    threads.emplace_back([&db, &wrong, t] {
      for (int i = 0; i < 200; i++) {
        Chord out;
        // The threads start on different bases and step through all 12, so different searches
        // overlap in time. The mask is the major triad on that base, which both searches must find
        // there.
        int base = (t + i) % 12;
        int32_t mask = MaskOf({base, (base + 4) % 12, (base + 7) % 12});
        if (db.FindByPitchClasses(mask, base, out) != 0 || out.base != base) wrong++;
        if (db.FindSimplestContaining(mask, base, out) != 0 || out.base != base) wrong++;
        ChordList list;
        db.CollectChordsContaining(mask, list, false);
        db.CollectOnBase(nullptr, base, list);
        const uint8_t notes[] = {uint8_t(64 + base), uint8_t(67 + base), uint8_t(72 + base)};
        db.IdentifyChord(notes, 3, out, true, true);
      }
    });
  }
  // Joining comes first, so that the counter is final and no search is still running when the
  // snapshot is taken.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Snapshot(db), before);
}
