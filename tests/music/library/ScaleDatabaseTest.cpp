/*
 * Tests the scale database: reading record lines, finding scales by name or group, saving user
 * scales, and choosing the scales that fit given pitches, chords or progressions. Scales come from
 * files in a temporary folder, which the constructor reads, or from the built-in text passed to
 * LoadText. Result lists are turned into strings of name and base, so that one comparison checks
 * names, roots and order together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "TempFolder.h"
#include "music/library/database/BuiltinLibraries.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/progressions/ChordProgression.h"

namespace {

std::vector<int> Notes(const Scale& s) {
  return std::vector<int>(s.notes, s.notes + s.note_count);
}

// A scale named Minor with base 9 becomes "Minor@9".
std::vector<std::string> Names(const ScaleList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.CountItems(); i++)
    out.push_back(std::string(list.ItemAt(i)->name) + "@" + std::to_string(list.ItemAt(i)->base));
  return out;
}

}  // namespace

TEST(ScaleDatabase, RecordLines) {
  TempFolder folder;
  // The file has to exist before the database is made, as nothing loads it later.
  folder.Write("Lib.mvSCAL",
               "#Scale Database\r\n"
               "name=\"Penta\"; intervals=2,2,3,2,3; mood=bright;\r\n"
               "name=\"Both\"; notes=0,2,4; intervals=1,1,1;\r\n"
               "notes=0,1;\r\n"
               "name=\"Open\"; intervals=2,2,1,2,2,2;\r\n"
               "name=\"Long\"; notes=0,1,2,3,4,5,6,7,8,9,10,11,12,13;\r\n"
               "name=\"Harmonic Minor\"; notes=0,2,3,5,7,8,11;\r\n"
               "name=\"Whole Tone\"; intervals=2,2,2,2,2,2;\r\n");
  ScaleDatabase db(folder.path.c_str());
  struct Case {
    const char* name;
    std::vector<int> notes;
  };
  // Intervals are summed from 0 and the last sum is not made a note: 2,2,3,2,3 gives 0,2,4,7,9 and
  // drops 12. Where a line has both keys, notes wins over intervals. "Long" lists 14 notes and is
  // cut to 12.
  const Case cases[] = {
      {"Penta", {0, 2, 4, 7, 9}},          {"Both", {0, 2, 4}},
      {"Open", {0, 2, 4, 5, 7, 9}},        {"Long", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"Whole Tone", {0, 2, 4, 6, 8, 10}},
  };
  for (const Case& c : cases) {
    Scale s;
    ASSERT_EQ(db.GetScaleByName(c.name, s), 0) << c.name;
    EXPECT_EQ(Notes(s), c.notes) << c.name;
    EXPECT_EQ(s.base, 0);
  }
  // Seven record lines, but the one without a name is not kept.
  EXPECT_EQ(db.CountScales(), 6);
  EXPECT_EQ(db.FindScale("missing", false), nullptr);
  // With true, a miss gives a scale with an empty name instead of null, so the result can be used
  // directly.
  EXPECT_STREQ(db.FindScale("missing", true)->name, "");
  EXPECT_STREQ(db.FindScale("PENTA", false)->name, "Penta");

  char text[16];
  // The file holds neither scalekind nor notecount; both are worked out from the scale and handed
  // back as text.
  ASSERT_TRUE(db.GetAttribute(db.FindRecord("Harmonic Minor"), "scalekind", text, sizeof text));
  EXPECT_STREQ(text, "16");
  ASSERT_TRUE(db.GetAttribute(db.FindRecord("Whole Tone"), "scalekind", text, sizeof text));
  EXPECT_STREQ(text, "64");
  ASSERT_TRUE(db.GetAttribute(db.FindRecord("Penta"), "notecount", text, sizeof text));
  EXPECT_STREQ(text, "5");

  // An intervals scale is written back with notes; unknown keys stay.
  LibraryTextFile writer;
  writer.InitLineWriter();
  db.WriteRecord(db.FindRecord("Penta"), writer);
  EXPECT_STREQ(writer.Text(), "name=\"Penta\"; notes=0,2,4,7,9; group2=\"\"; mood=bright; ");
}

TEST(ScaleDatabase, AddingAndBuiltins) {
  TempFolder folder;
  ScaleDatabase db(folder.path.c_str());
  ASSERT_EQ(db.LoadText(BuiltinScaleLibrary(), nullptr, Database2::kGroupsFromTagsOnly), 0);
  // A lower bound, so the built-in library may grow without breaking the test.
  EXPECT_GE(db.CountScales(), 18);
  Scale major, minor;
  ASSERT_EQ(db.GetScaleByName("major", major), 0);
  ASSERT_EQ(db.GetScaleByName("Minor", minor), 0);
  EXPECT_EQ(Notes(major), (std::vector<int>{0, 2, 4, 5, 7, 9, 11}));
  EXPECT_EQ(Notes(minor), (std::vector<int>{0, 2, 3, 5, 7, 8, 10}));
  Scale penta;
  ASSERT_EQ(db.GetScaleByName("Major Pentatonic", penta), 0);
  EXPECT_EQ(Notes(penta), (std::vector<int>{0, 2, 4, 7, 9}));
  ASSERT_EQ(db.GetScaleInGroup("Dorian", "Modes", penta), 0);
  // The name exists, but only in the group "Modes"; a group that does not match is a miss.
  EXPECT_EQ(db.GetScaleInGroup("Dorian", "Other", penta), -1);

  // Built-in records are never written, not even when marked dirty.
  for (int32_t i = 0; i < db.CountRecords(); i++) db.SetRecordDirty(db.RecordAt(i));
  db.SaveChanges();
  EXPECT_FALSE(folder.Exists("UserScales.mvSCAL"));
  Scale* mine = new Scale();
  const int16_t notes[] = {0, 3, 5, 6, 7, 10};
  mine->ConstructWithNotes("My Blues", 6, notes);
  ASSERT_NE(db.AddScale(mine, "Mine", false), nullptr);
  // Read without a SaveChanges call: AddScale has already written the file.
  std::string user = folder.Read("UserScales.mvSCAL");
  // Searching backwards from position 0 can match only at the start, so this tests how the file
  // begins.
  EXPECT_EQ(user.rfind("#Scale Database\r\n#format: ", 0), 0u) << user;
  EXPECT_NE(user.find("name=\"My Blues\"; notes=0,3,5,6,7,10; group2=\"Mine\";"), std::string::npos)
      << user;
  ScaleDatabase again(folder.path.c_str());
  // Just the user's scale: the built-in text is not loaded into this second database, and none of
  // it went into the file.
  EXPECT_EQ(again.CountScales(), 1);
  EXPECT_STREQ(again.RecordGroupName(again.RecordAt(0)), "Mine");
}

TEST(ScaleDatabase, Analysis) {
  ScaleDatabase db;
  ASSERT_EQ(db.LoadText(BuiltinScaleLibrary(), nullptr, Database2::kGroupsFromTagsOnly), 0);
  // Indexed by pitch class from C; the entries that are not zero are C, D, E, F, G, A and B.
  const int64_t white[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
  ScaleList list;
  list.AddItem(new Scale());  // emptied first
  db.FindCandidateScales(white, list, nullptr, 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Major@0", "Minor@9"}));
  // With 0 as last argument only Major and Minor came back, with 3 the seven modes. They share the
  // same seven notes and differ only in their root.
  db.FindCandidateScales(white, list, nullptr, 3);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Ionian@0", "Dorian@2", "Phrygian@4", "Lydian@5",
                                                   "Mixolydian@7", "Aeolian@9", "Locrian@11"}));

  Scale best;
  db.FindBestScale(white, &best, nullptr);
  EXPECT_EQ(best.base, 11);  // every white-key mode fits; the last candidate wins the tie
  // Adds weight to the root C, which breaks the tie between scales that fit equally well.
  const int32_t prefer_c[12] = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  db.FindBestScale(white, &best, prefer_c);
  EXPECT_STREQ(best.name, "Major");
  EXPECT_EQ(best.base, 0);

  const int64_t g_heavy[12] = {1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1};  // F sharp instead of F
  Scale key;
  db.FindBestMajorKey(g_heavy, key, false, false);
  EXPECT_EQ(key.base, 7);
  db.FindBestMajorKey(g_heavy, key, true, false);
  // The notes are those of G major. With the third argument true a neighbour comes back instead: C
  // major lacks the F sharp and D major lacks the C, so each shares six of the seven notes and
  // either will do.
  EXPECT_TRUE(key.base == 0 || key.base == 2) << key.base;

  Chord c = MakeChord({0, 4, 7});
  ScaleList fits;
  // The scales that contain C, E and G. With the third argument true only Major and Minor turn up;
  // false, further down, lets in more.
  db.FindScalesForChord(c, fits, true, false);
  EXPECT_EQ(Names(fits), (std::vector<std::string>{"Major@0", "Major@5", "Major@7", "Minor@2",
                                                   "Minor@4", "Minor@9"}));
  ScaleList none;
  Chord cluster = MakeChord({0, 1, 2});
  // No major or minor scale holds three neighbouring semitones. The last argument asks for a
  // "None" entry in place of an empty list.
  db.FindScalesForChord(cluster, none, true, true);
  EXPECT_EQ(Names(none), (std::vector<std::string>{"None@0"}));
  ScaleList all;
  db.FindScalesForChord(c, all, false, false);
  EXPECT_GT(all.CountItems(), fits.CountItems());
}

TEST(ScaleDatabase, ScalesForProgressions) {
  ScaleDatabase db;
  ASSERT_EQ(db.LoadText(BuiltinScaleLibrary(), nullptr, Database2::kGroupsFromTagsOnly), 0);
  ChordProgression progression;
  // The chords are C, F and G7. Together they use all seven white keys, which leaves C major and A
  // minor.
  Chord c = MakeChord({0, 4, 7}), f = MakeChord({0, 4, 7}, 5), g = MakeChord({0, 4, 7, 10}, 7);
  progression.InsertChord(&c, -1);
  progression.InsertChord(&f, -1);
  progression.InsertChord(&g, -1);
  ScaleList list;
  db.FindScalesForProgression(&progression, list, true, false);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Major@0", "Minor@9"}));
  // Adds pitch classes 6, 10 and 1 to the seven already in use, more than a seven-note scale can
  // hold.
  Chord f_sharp = MakeChord({0, 4, 7}, 6);
  progression.InsertChord(&f_sharp, -1);
  ScaleList none;
  db.FindScalesForProgression(&progression, none, true, false);
  EXPECT_EQ(none.CountItems(), 0);
  db.FindScalesForProgression(&progression, none, true, true);
  EXPECT_EQ(Names(none), (std::vector<std::string>{"None@0"}));
  ScaleList nothing;
  // Without a progression the list stays empty, even though a "None" entry is asked for.
  db.FindScalesForProgression(nullptr, nothing, true, true);
  EXPECT_EQ(nothing.CountItems(), 0);
}
