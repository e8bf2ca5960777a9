/*
 * Checks the chord suggestion routines against fixed lists of chord names and labels. A test calls
 * one Suggest routine with a chord and a scale, reads what was added to the list, and empties the
 * list before the next call because the routines append. Names come from the chord library, so the
 * fixture points the global database at its own copy before each test body runs. Inversions go
 * through a separate typed list with a release function of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/library/LibraryFixture.h"
#include "music/library/database/BuiltinLibraries.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/rules/ChordSubstitution.h"

namespace {

// The scales of the small fixture with the full built-in chord library.
class Substitutions : public testing::Test {
 protected:
  void SetUp() override {
    // library_ is constructed before SetUp runs, so the assignment to the global below is the one
    // in force when the test body starts.
    builtin_.LoadText(BuiltinChordLibrary(), nullptr, Database2::kGroupsFromTagsOnly);
    GlobalChordDatabase = &builtin_;
    c_major_ = MakeScale("Major", 0);
    a_minor_ = MakeScale("Minor", 9);
  }
  // Releases whatever the last call of a test left in the list. The body runs before list_ itself
  // is destroyed, so the items can still be reached here.
  ~Substitutions() override { FreeSubstitutions(list_); }

  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list_.CountItems(); i++) out.push_back(At(i)->chord_name.Text());
    return out;
  }
  // The cast holds only while list_ is filled with ChordSubstitution objects and nothing else.
  ChordSubstitution* At(int32_t i) { return static_cast<ChordSubstitution*>(list_.ItemAt(i)); }
  static Chord Named(const char* text) {
    Chord c;
    c.ParseName(text);
    return c;
  }

  LibraryFixture library_;
  ChordDatabase builtin_;
  Scale c_major_, a_minor_;
  PList list_;
};

using V = std::vector<std::string>;

TEST_F(Substitutions, BorrowedChords) {
  // An item already in the list must stay at index 0, which proves that the routine appends. It
  // also shifts the borrowed chords, so Im is at index 1 and Iminmaj7 at index 6.
  list_.AddItem(new ChordSubstitution("kept", 1, "", ""));
  SuggestModalInterchange(Named("C"), &c_major_, list_);
  EXPECT_EQ(Names(), (V{"kept", "Im", "I7", "Im7", "Im6", "Im7b5", "Iminmaj7"}));
  EXPECT_FLOAT_EQ(At(1)->weight, 1.0f);
  EXPECT_STREQ(At(1)->label.Text(), "(Aeolian +2)");
  EXPECT_FLOAT_EQ(At(2)->weight, 0.5f);
  EXPECT_FLOAT_EQ(At(6)->weight, 0.1f);
  FreeSubstitutions(list_);

  SuggestModalInterchange(Named("Am"), &a_minor_, list_);
  EXPECT_EQ(Names(), (V{"I", "Imaj7", "I7", "Im6", "Im7b5", "Iminmaj7"}));
  FreeSubstitutions(list_);

  // Without a scale every routine appends nothing.
  SuggestModalInterchange(Named("C"), nullptr, list_);
  SuggestFunctionalSubstitutes(Named("C"), nullptr, list_);
  SuggestMediants(Named("C"), nullptr, list_);
  SuggestPassingChords(Named("Dm"), nullptr, list_);
  // One count covers the four calls. The list was emptied before them, so an item from any one of
  // them would show here.
  EXPECT_EQ(list_.CountItems(), 0);
}

TEST_F(Substitutions, FunctionalSubstitutes) {
  SuggestFunctionalSubstitutes(Named("C"), &c_major_, list_);
  ASSERT_GE(list_.CountItems(), 1);
  EXPECT_STREQ(At(0)->label.Text(), "(Negative)");
  // Im is the negative chord. The two family chords each share two notes with C major (C E G):
  // IIIm has E and G, VIm has C and E.
  EXPECT_EQ(Names(), (V{"Im", "IIIm", "VIm"}));
  EXPECT_STREQ(At(1)->label.Text(), "(Family)");
  FreeSubstitutions(list_);

  SuggestFunctionalSubstitutes(Named("G7"), &c_major_, list_);
  V names = Names();
  // At least three names keep the second entry and the last one apart, so the index and back()
  // below test different chords.
  ASSERT_GE(names.size(), 3u);
  EXPECT_STREQ(At(0)->label.Text(), "(Negative)");
  EXPECT_EQ(names[1], "VIIm7b5");
  EXPECT_STREQ(At(list_.CountItems() - 1)->label.Text(), "(Tritone)");
  // C#7: the root a tritone above G, named on the step below it.
  EXPECT_EQ(names.back(), "#I7");
  FreeSubstitutions(list_);

  SuggestFunctionalSubstitutes(Named("Cdim7"), &c_major_, list_);
  int inversions = 0;
  for (int32_t i = 0; i < list_.CountItems(); i++)
    inversions += std::string(At(i)->label.Text()) == "(Inversion)";
  // The notes of a diminished seventh chord lie three semitones apart all the way round, so each
  // of the three notes other than C can be the root of the same four pitch classes.
  EXPECT_EQ(inversions, 3);
}

// Compares notes rather than text: two spellings of one chord must give the same pitch classes.
// Iminmaj7 begins with the same letters as Imin7 and must still come out as a four-note chord.
TEST_F(Substitutions, MinSevenReadsAsMinorSeventh) {
  Chord a, b;
  a.ConstructFromName("Imin7");
  b.ConstructFromName("Im7");
  EXPECT_EQ(a.note_count, b.note_count);
  EXPECT_EQ(a.PitchClassMask(), b.PitchClassMask());
  Chord mm;
  mm.ConstructFromName("Iminmaj7");
  EXPECT_EQ(mm.note_count, 4);
}

TEST_F(Substitutions, InstalledForBorrowing) {
  InstallChordProgressionRules();
  ChordProgression p;
  Chord c = Named("C");
  p.InsertChord(&c, -1);
  EXPECT_EQ(p.BorrowChords(1, 1u << 0, &c_major_), 1);
  // The function is set globally and would outlive p, so it is cleared to keep later tests from
  // borrowing through it.
  SetModalInterchangeFunction(nullptr);
}

TEST_F(Substitutions, PassingChordsByDegree) {
  // In these cases a minor chord gets its dominant and two diminished chords rooted a semitone
  // below it, F and G get the dominant alone, Bdim gets the diminished pair alone, and C and the
  // out-of-scale Eb get nothing.
  struct Case {
    const char* chord;
    V names;
  } cases[] = {
      {"C", {}},
      {"Dm", {"VI7", "#Idim", "#Idim7"}},  // A7 a fifth above, then C#dim, C#dim7
      {"Em", {"VII7", "#IIdim", "#IIdim7"}},
      {"F", {"I7"}},
      {"G", {"II7"}},
      {"Am", {"III7", "#Vdim", "#Vdim7"}},
      {"Bdim", {"#VIdim", "#VIdim7"}},  // A#dim: the library names it on the step below
      {"Eb", {}},
  };
  for (const Case& c : cases) {
    SuggestPassingChords(Named(c.chord), &c_major_, list_);
    EXPECT_EQ(Names(), c.names) << c.chord;
    // A list of two is the Bdim case, which has no dominant, so its first entry carries another
    // label.
    if (!c.names.empty() && c.names.size() != 2) {
      EXPECT_STREQ(At(0)->label.Text(), "(Sec. Dominant)");
    }
    FreeSubstitutions(list_);
  }
  SuggestPassingChords(Named("Dm"), nullptr, list_);
  EXPECT_EQ(list_.CountItems(), 0);
}

TEST_F(Substitutions, ThirdRelatedChords) {
  SuggestMediants(Named("C"), &c_major_, list_);
  std::vector<std::string> labels;
  for (int32_t i = 0; i < list_.CountItems(); i++) labels.push_back(At(i)->label.Text());
  // Labels and names line up by index. From C, +M3 lands on E and -m3 on A, first with the quality
  // they have in the scale (Em, Am), then as major chords on Eb, E, Ab and A, and last as minor
  // chords on Eb and Ab.
  EXPECT_EQ(labels, (V{"Diatonic +M3", "Diatonic -m3", "Chromatic +m3", "Chromatic +M3",
                       "Chromatic -M3", "Chromatic -m3", "Dbl.Chr. +m3", "Dbl.Chr. -M3"}));
  // Eb, Ab and their minor forms are named as raised steps by the library.
  EXPECT_EQ(Names(), (V{"IIIm", "VIm", "#II", "III", "#V", "VI", "#IIm", "#Vm"}));
  FreeSubstitutions(list_);
  // Chords that are neither plain major nor plain minor have no mediants.
  for (const char* none : {"Cdim", "Caug", "Csus4"}) {
    SuggestMediants(Named(none), &c_major_, list_);
    EXPECT_EQ(list_.CountItems(), 0) << none;
  }
}

TEST_F(Substitutions, InversionsOverTheLowestNote) {
  TList<InversionSubstitution> inversions;
  Chord c = Named("C");
  c.Render(&c_major_);
  SuggestInversions(c, &c_major_, inversions);
  ASSERT_GT(inversions.CountItems(), 0);
  // Starts below zero so that a first chord of complexity 0 passes. After that no chord may be
  // simpler than the one before it, so the list runs from simple to complex.
  int32_t previous = -1;
  bool am_first = false;
  inversions.ForEach([&](InversionSubstitution* s) {
    EXPECT_FALSE(s->chord.Equals(&c));
    EXPECT_GE(s->chord.note_count, 3);
    // The remainder of a negative note is negative in C++, so 12 is added before the second
    // modulo: -5 becomes 7. The lowest note must be a C.
    EXPECT_EQ(((s->chord.rendered[0] % 12) + 12) % 12, 0);
    EXPECT_GE(s->chord.Complexity(), previous);
    previous = s->chord.Complexity();
    am_first = am_first || (s->chord.base == 9 && s->chord.note_count == 3 &&
                            std::string(s->label.Text()) == "1st inversion");
  });
  EXPECT_TRUE(am_first);  // A minor over C
  FreeInversionSubstitutions(inversions);

  // Over the bass C, excluding root position: no chord on C is left.
  SuggestInversionsOverBass(48, true, &c_major_, inversions);
  inversions.ForEach([&](InversionSubstitution* s) {
    // Note 48 is a C because 48 % 12 is 0, so a root in pitch class 0 would be a chord in root
    // position.
    EXPECT_NE(((s->chord.base % 12) + 12) % 12, 0) << s->chord.name;
  });
  int32_t without_root = inversions.CountItems();
  FreeInversionSubstitutions(inversions);
  SuggestInversionsOverBass(48, false, &c_major_, inversions);
  // The same bass with root position allowed must give strictly more chords, and the loop below
  // looks for one labelled as uninverted.
  EXPECT_GT(inversions.CountItems(), without_root);
  bool c_root = false;
  inversions.ForEach([&](InversionSubstitution* s) {
    c_root = c_root || std::string(s->label.Text()) == "No inversion";
  });
  EXPECT_TRUE(c_root);
  FreeInversionSubstitutions(inversions);
  SuggestInversionsOverBass(48, false, nullptr, inversions);
  EXPECT_EQ(inversions.CountItems(), 0);
}

}  // namespace
