/*
 * Checks how a set of pitch classes is turned into a chord type and a base. MatchChordType tries
 * the database first; a single note is instead decided by the weights of the intervals above it,
 * and larger sets by ranking the types that hold all the given classes. The types come from the
 * fixture's library, so tests add those they need before matching. A failed match leaves the
 * output chord alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "LibraryFixture.h"
#include "music/library/chords/detail/ChordMatching.h"

namespace {

// Values may be full pitches such as 64 as well as pitch classes, and all get the same weight of
// 1.
TArray<PitchClassWeight> Entries(std::initializer_list<int32_t> values) {
  TArray<PitchClassWeight> entries;
  for (int32_t v : values) entries.Append({v, 1.0f});
  return entries;
}

// The single-note cases expect these names, so the types must be in the library before the first
// match.
void AddSingleNoteTypes(LibraryFixture& library) {
  library.AddChord("Flat 5th", "b5", {0, 4, 6});
  library.AddChord("Minor Add 4th", "madd4", {0, 3, 5});
  library.AddChord("Sus 2", "sus2", {0, 2, 7});
  library.AddChord("Sus 2 b5", "sus2b5", {0, 2, 6});
  library.AddChord("Sus 4", "sus4", {0, 5, 7});
  library.AddChord("Sus 4 b5", "sus4b5", {0, 5, 6});
}

}  // namespace

TEST(ChordMatching, SingleNoteRules) {
  LibraryFixture library;
  AddSingleNoteTypes(library);
  struct Case {
    std::initializer_list<int> above;  // weighted intervals above the note
    const char* name;
  };
  // A major third beats a minor third or a second, and the fifth then picks the variant: {4, 3, 6}
  // gives "Flat 5th". Combinations that fit no rule, such as {10}, fall back to "Major".
  const Case cases[] = {
      {{4, 7}, "Major"},      {{3, 4, 7}, "Major"},      {{4, 8}, "Augmented"},
      {{4, 6}, "Flat 5th"},   {{3, 7}, "Minor"},         {{4, 3, 7}, "Major"},
      {{3, 6}, "Diminished"}, {{3, 5}, "Minor Add 4th"}, {{4, 3, 6}, "Flat 5th"},
      {{4, 2, 7}, "Major"},   {{2, 7}, "Sus 2"},         {{2, 6}, "Sus 2 b5"},
      {{5, 7}, "Sus 4"},      {{5, 6}, "Sus 4 b5"},      {{10}, "Major"},
      {{4, 10}, "Major"},
  };
  for (const Case& c : cases) {
    int64_t weights[12] = {};
    const int root = 2;
    weights[root] = 100;
    // Intervals wrap round the octave: 10 above root 2 is class 0.
    for (int k : c.above) weights[(root + k) % 12] = 50;
    Chord out;
    ASSERT_TRUE(MatchChordType(Entries({root}), 1, -1, weights, out));
    // The message reads the first interval, so each case needs at least one.
    EXPECT_STREQ(out.name, c.name) << *c.above.begin();
    EXPECT_EQ(out.base, root) << c.name;
  }

  // Without weights, or with no rule, the value itself goes to the base.
  int64_t only_seventh[12] = {};
  only_seventh[(4 + 10) % 12] = 5;
  // The casts give both list items one type, which the range loop needs to deduce its list. 64 is
  // 5 * 12 + 4, hence base 4 and octave 5.
  for (const int64_t* weights :
       {static_cast<const int64_t*>(nullptr), static_cast<const int64_t*>(only_seventh)}) {
    Chord out;
    ASSERT_TRUE(MatchChordType(Entries({64}), 1, -1, weights, out));
    EXPECT_STREQ(out.name, "Major");
    EXPECT_EQ(out.base, 4);
    EXPECT_EQ(out.octave, 5);
  }
}

TEST(ChordMatching, RankedCandidates) {
  LibraryFixture library;
  int64_t weights[12] = {};
  weights[0] = weights[4] = weights[7] = 10;

  Chord c_major, a_minor;
  c_major.SetToMajor();
  c_major.Render(nullptr);
  library.chords.GetChordByName("Minor", &a_minor);
  a_minor.base = 9;
  a_minor.Render(nullptr);
  // Bit 11 - class stands for each class, so this mask asks for C and E. Both triads hold them,
  // and the score has to decide.
  const int32_t c_and_e = (1 << 11) | (1 << 7);
  CompareChordCandidates compare(weights, c_and_e, 48);
  // The lower score wins: C major, at 3, is the type that MatchChordType picks below.
  EXPECT_EQ(compare.Score(c_major), 3);
  EXPECT_EQ(compare.Score(a_minor), 7);

  Chord out;
  ASSERT_TRUE(MatchChordType(Entries({0, 4}), 2, 48, weights, out));
  EXPECT_STREQ(out.name, "Major");
  EXPECT_EQ(out.base, 0);

  // Four pitch classes that no triad holds leave the types that hold them.
  library.AddChord("Dominant 9th", "9", {0, 4, 7, 10, 14});
  // The offset 14 folds to class 2, so the ninth chord holds all four classes. Its 10 is not among
  // them, which shows that a type may have notes the input lacks.
  ASSERT_TRUE(MatchChordType(Entries({0, 2, 4, 7}), 4, 48, weights, out));
  EXPECT_STREQ(out.name, "Dominant 9th");
  EXPECT_EQ(out.base, 0);
}

TEST(ChordMatching, NoCandidateAndDatabaseFirst) {
  LibraryFixture library;
  int64_t weights[12] = {};
  Chord out;
  // Marks the output so that the three failed matches can be seen to leave both name and base
  // untouched.
  snprintf(out.name, sizeof out.name, "kept");
  out.base = 7;
  EXPECT_FALSE(MatchChordType(Entries({0, 4, 8, 11}), 4, 48, weights, out));
  EXPECT_FALSE(MatchChordType(Entries({}), 0, 48, weights, out));
  EXPECT_FALSE(MatchChordInDatabase(Entries({0, 1, 2}), 3, 48, out));
  EXPECT_STREQ(out.name, "kept");
  EXPECT_EQ(out.base, 7);

  // A C E G on the bass A is the database's minor seventh, before any
  // triad rule could pick A minor or C major.
  ASSERT_TRUE(MatchChordType(Entries({9, 0, 4, 7}), 4, 57, weights, out));
  EXPECT_STREQ(out.name, "Minor 7th");
  EXPECT_EQ(out.base, 9);
  // Both searches find a type: the one with fewer notes wins, else the bass's.
  ASSERT_TRUE(MatchChordInDatabase(Entries({0, 4, 7}), 3, 64, out));
  EXPECT_STREQ(out.name, "Major");
  EXPECT_EQ(out.base, 0);
}
