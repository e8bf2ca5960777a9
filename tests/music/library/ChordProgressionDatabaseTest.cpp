/*
 * Runs the chord progression database against real files in a temporary folder. One test loads a
 * hand-written file, reads attributes computed from its records and writes records back as text
 * lines. Another adds a progression, reloads the folder with a second database and removes the
 * progression again. The last one counts browser refreshes to show that only the stored object
 * itself triggers one, not another progression with the same name.
 */
#include <gtest/gtest.h>

#include <string>

#include "LibraryFixture.h"
#include "TempFolder.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/progressions/ChordProgressionDatabase.h"

namespace {

// Returns the attribute as text. It uses EXPECT_TRUE because the fatal ASSERT macros cannot be
// used in a function that returns a value; on failure the test goes on with whatever the buffer
// holds.
std::string Attribute(ChordProgressionDatabase& db, const char* name, const char* attribute) {
  char text[256] = "";
  EXPECT_TRUE(db.GetAttribute(db.FindRecord(name), attribute, text, sizeof text))
      << name << " " << attribute;
  return text;
}

}  // namespace

TEST(ChordProgressionDatabase, Fixture) {
  LibraryFixture library;
  TempFolder folder;
  // The records cover one quoted string holding several chords, fewer lengths than chords, an
  // unknown tag (mood), a name of *, and a record without chords. The last line has no name and is
  // not counted, so nine lines give eight progressions.
  folder.Write("Songs/Pop.mvCHPR",
               "#Chord Progression Database\r\n"
               "name=\"I-IV-V\"; chords=\"I - IV - V\";\r\n"
               "name=\"Timed\"; chords=\"C\",\"F\",\"G\"; lengths=1024,1024; mood=happy;\r\n"
               "name=\"*\"; chords=\"C\",\"Am\";\r\n"
               "name=\"Absolute\"; chords=\"C\",\"F\",\"G\";\r\n"
               "name=\"Empty\";\r\n"
               "name=\"Minor\"; chords=\"i\",\"iv\",\"v\";\r\n"
               "name=\"pop\"; chords=\"C\",\"C7\";\r\n"
               "name=\"Voiced\"; chords=\"C[1ST INV@1;0;0]\",\"G7/B\";\r\n"
               "chords=\"C\";\r\n");
  ChordProgressionDatabase db(folder.path.c_str());
  EXPECT_EQ(db.CountProgressions(), 8);

  ChordProgression p;
  // The lookup ignores case: the stored name is I-IV-V.
  ASSERT_EQ(db.FindProgression("i-iv-v", nullptr, &p), 0);
  ASSERT_EQ(p.CountChords(), 3);
  EXPECT_TRUE(p.ChordAt(0)->relative);
  EXPECT_EQ(p.ChordAt(2)->base, 4);
  EXPECT_EQ(p.ChordAt(0)->length, 0);
  // The group comes from the folder the file lies in.
  EXPECT_STREQ(db.RecordGroupName(db.FindRecord("Timed")), "Songs");

  struct Case {
    const char* name;
    const char* attribute;
    const char* value;
  };
  // Timed has two lengths for three chords; the last one is repeated, so 3 * 1024 = 3072 ticks,
  // shown as 12 beats of 256 ticks. The record named * is found as C Am, a name made from its
  // chords.
  const Case cases[] = {
      {"I-IV-V", "progkind", "1"},
      {"Absolute", "progkind", "4"},
      {"Empty", "progkind", "0"},
      {"Minor", "progkind", "2"},
      {"Timed", "length", "3072"},
      {"Timed", "namewithlength", "Timed (12 beats)"},
      {"Timed", "chordcount", "3"},
      {"pop", "complexity", "1207803"},
      {"C Am", "chordlist", "C - Am"},
      {"Voiced", "chordlist", "C [1STINV] - G7/B"},  // symbols lose their blanks
  };
  for (const Case& c : cases)
    EXPECT_EQ(Attribute(db, c.name, c.attribute), c.value) << c.name << " " << c.attribute;
  ChordProgression timed;
  db.FindProgression("Timed", nullptr, &timed);
  EXPECT_EQ(timed.ChordAt(2)->length, 1024);
  // A failed lookup returns -1 and leaves the target alone, so timed still holds its earlier
  // contents.
  EXPECT_EQ(db.FindProgression("missing", nullptr, &timed), -1);
  EXPECT_STREQ(timed.Name(), "Timed");

  // Written back: no stale lengths, the spec in brackets, unknown tags kept.
  LibraryTextFile writer;
  writer.InitLineWriter();
  Record2* record = db.FindRecord("Timed");
  // record->object is the progression the database keeps, so changes made through it show up in
  // the next WriteRecord.
  static_cast<ChordProgression*>(record->object)->ClearTimes();
  db.WriteRecord(record, writer);
  EXPECT_STREQ(writer.Text(), "name=\"Timed\"; chords=\"C\",\"F\",\"G\"; mood=happy; ");
  LibraryTextFile timed_writer;
  timed_writer.InitLineWriter();
  // With one chord timed again the lengths tag returns, with a number for each chord and 0 for the
  // untimed ones.
  static_cast<ChordProgression*>(record->object)->ChordAt(0)->length = 512;
  db.WriteRecord(record, timed_writer);
  EXPECT_STREQ(timed_writer.Text(),
               "name=\"Timed\"; chords=\"C\",\"F\",\"G\"; lengths=512,0,0; mood=happy; ");
  LibraryTextFile voiced;
  voiced.InitLineWriter();
  db.WriteRecord(db.FindRecord("Voiced"), voiced);
  EXPECT_STREQ(voiced.Text(), "name=\"Voiced\"; chords=\"C[1STINV@1;0;0]\",\"G7/B\"; ");
}

TEST(ChordProgressionDatabase, AddSaveAndReload) {
  LibraryFixture library;
  TempFolder folder;
  {
    ChordProgressionDatabase db(folder.path.c_str());
    ChordProgression* p = new ChordProgression();
    p->SetName("Blues");
    Chord c, f, g;
    c.ParseName("C7");
    f.ParseName("F7");
    g.ParseName("G7");
    p->AppendChordAt(&c, 0, 1024);
    p->AppendChordAt(&f, 1024, 512);
    p->AppendChordAt(&g, 1536, 512);
    ASSERT_NE(db.AddProgression(p, "Jazz"), nullptr);
    // Adding writes the file at once, in a folder named after the group.
    EXPECT_TRUE(folder.Exists("Jazz/Blues.mvCHPR"));
    ChordProgression* empty_name = new ChordProgression();
    // A progression without a name is refused with null.
    EXPECT_EQ(db.AddProgression(empty_name, nullptr), nullptr);
  }
  ChordProgressionDatabase again(folder.path.c_str());
  ChordProgression back;
  ASSERT_EQ(again.FindProgression("Blues", "Jazz", &back), 0);
  ASSERT_EQ(back.CountChords(), 3);
  EXPECT_EQ(back.ChordAt(0)->length, 1024);
  EXPECT_EQ(back.ChordAt(2)->length, 512);
  EXPECT_STREQ(back.ChordAt(1)->name, "Dominant 7th");
  EXPECT_EQ(back.ChordAt(1)->base, 5);
  again.RemoveProgression(again.ProgressionAt(0));
  EXPECT_EQ(again.CountProgressions(), 0);
  // After the removal a file with a dot before its name is found in the group folder.
  EXPECT_TRUE(folder.Exists("Jazz/.Blues.mvCHPR"));
}

namespace {

class CountingBrowser : public DatabaseBrowser {
 public:
  // The count lives in the test, which can read it without keeping a pointer to the browser.
  explicit CountingBrowser(int* refreshes) : refreshes_(refreshes) {}
  void Refresh(const char* group_template, bool resort) override {
    EXPECT_EQ(group_template, nullptr);  // the browser's own template
    EXPECT_TRUE(resort);
    ++*refreshes_;
  }

 private:
  int* refreshes_;
};

}  // namespace

TEST(ChordProgressionDatabase, RefreshingAStoredProgression) {
  LibraryFixture library;
  TempFolder folder;
  ChordProgressionDatabase db(folder.path.c_str());
  auto* stored = new ChordProgression();
  stored->SetName("Pop");
  Chord c;
  c.ParseName("C");
  stored->InsertChord(&c, -1);
  ASSERT_NE(db.AddProgression(stored, nullptr), nullptr);

  // Without a browser nothing is shown, and nothing happens.
  db.RefreshProgression(stored);

  int refreshes = 0;
  db.SetBrowser(new CountingBrowser(&refreshes));
  db.RefreshProgression(stored);
  EXPECT_EQ(refreshes, 1);
  ChordProgression elsewhere;
  elsewhere.SetName("Pop");
  db.RefreshProgression(&elsewhere);  // same name, not the stored object
  db.RefreshProgression(nullptr);
  EXPECT_EQ(refreshes, 1);
}
