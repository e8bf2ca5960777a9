/*
 * Checks the arpeggiator at two levels. The shape tests build a list of key numbers and let a
 * walker read it round and round; the generator tests run whole phrases and check how keys become
 * chord notes, octaves, restarts and fills. The fixture installs a parser for the selection text
 * before each test and removes it afterwards, since the parser is set globally. A test first calls
 * Make for a new generator, then sets parameters, then runs a rhythm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "music/generators/pattern/Arpeggiator.h"
#include "music/generators/pattern/NoteSelection.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

// These are parameter indexes. Index 0 is the selection text, which Make writes through the
// parameter's format instead of Set.
constexpr int32_t kShapeParam = 1;
constexpr int32_t kKeyRangeParam = 2;
constexpr int32_t kRetriggerParam = 3;
constexpr int32_t kFillParam = 4;
constexpr int32_t kFillVelocityParam = 5;

// Builds the shape once and takes count keys from one walker, so a count longer than the shape
// also tests the wrap. Shape 2 on 4 keys is the six-key cycle 0 1 2 3 2 1; 12 keys read it twice.
std::vector<int32_t> Walk(int32_t shape_code, int32_t n, int32_t count) {
  RandomState state{1, 2};
  ArpeggioShape shape;
  BuildArpeggioShape(shape_code, n, &state, &shape);
  ArpeggioWalk walk;
  std::vector<int32_t> out;
  for (int32_t i = 0; i < count; i++) out.push_back(walk.Next(shape));
  return out;
}

TEST(ArpeggioShapes, FixedShapesForThreeAndFourKeys) {
  // keys is the expected walk, and its length says how many keys are taken. Shape 12 on 3 keys is
  // 4 * 3 - 6 = 6 long (0 1 0 2 0 1), so the 10 keys listed run into a second round.
  struct Case {
    int32_t shape, n;
    std::vector<int32_t> keys;
  } cases[] = {
      {0, 4, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}},
      {1, 4, {3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0}},
      {2, 4, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1}},
      {3, 4, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3}},
      {4, 4, {3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2}},
      {5, 4, {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}},
      {6, 4, {0, 3, 1, 2, 0, 3, 1, 2, 0, 3, 1, 2}},
      {7, 4, {2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0}},
      {8, 4, {0, 3, 1, 2, 1, 3, 0, 3, 1, 2, 1, 3}},
      {9, 4, {0, 3, 1, 3, 2, 3, 0, 3, 1, 3, 2, 3}},
      {10, 4, {0, 3, 1, 3, 2, 3, 2, 3, 1, 3, 0, 3}},
      {11, 4, {0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 3}},
      {12, 4, {0, 1, 0, 2, 0, 3, 0, 2, 0, 1, 0, 1}},
      {0, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
      {1, 3, {2, 1, 0, 2, 1, 0, 2, 1, 0, 2}},
      {2, 3, {0, 1, 2, 1, 0, 1, 2, 1, 0, 1}},
      {3, 3, {0, 1, 2, 2, 1, 0, 0, 1, 2, 2}},
      {4, 3, {2, 1, 0, 1, 2, 1, 0, 1, 2, 1}},
      {5, 3, {2, 1, 0, 0, 1, 2, 2, 1, 0, 0}},
      {6, 3, {0, 2, 1, 0, 2, 1, 0, 2, 1, 0}},
      {7, 3, {1, 2, 0, 1, 2, 0, 1, 2, 0, 1}},
      {8, 3, {0, 2, 1, 2, 0, 2, 1, 2, 0, 2}},
      {9, 3, {0, 2, 1, 2, 0, 2, 1, 2, 0, 2}},
      {10, 3, {0, 2, 1, 2, 1, 2, 0, 2, 1, 2}},
      {11, 3, {0, 1, 0, 2, 0, 1, 0, 2, 0, 1}},
      {12, 3, {0, 1, 0, 2, 0, 1, 0, 1, 0, 2}},
      // One key: every shape plays it.
      {4, 1, {0, 0, 0, 0}},
      {10, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Walk(c.shape, c.n, int32_t(c.keys.size())), c.keys) << c.shape << " n=" << c.n;
}

TEST(ArpeggioShapes, RandomShapes) {
  for (uint64_t seed = 1; seed <= 200; seed++) {
    // Starts at 2 because the neighbor shape moves by exactly one key each time, which a single
    // key cannot do.
    for (int32_t n : {2, 3, 4, 16}) {
      RandomState state{seed * 0x9E3779B97F4A7C15ull, seed};
      ArpeggioShape random;
      BuildArpeggioShape(kArpeggioRandom, n, &state, &random);
      ASSERT_EQ(random.count, n);
      // A set drops duplicates, so n different values among n keys mean that no key is played
      // twice in a round.
      EXPECT_EQ(std::set<int32_t>(random.keys, random.keys + n).size(), size_t(n));
      ArpeggioShape neighbor;
      BuildArpeggioShape(kArpeggioRandomNeighbor, n, &state, &neighbor);
      // The length of this shape is fixed and does not depend on n, so keys come up repeatedly.
      ASSERT_EQ(neighbor.count, kRandomNeighborLength);
      for (int32_t i = 0; i < neighbor.count; i++) {
        ASSERT_GE(neighbor.keys[i], 0);
        ASSERT_LT(neighbor.keys[i], n);
        if (i > 0) {
          ASSERT_EQ(std::abs(neighbor.keys[i] - neighbor.keys[i - 1]), 1);
        }
      }
    }
  }
  // Key ranges beyond 16 build 16 keys (the longest shape is 4n - 6).
  RandomState state{3, 4};
  ArpeggioShape wide;
  BuildArpeggioShape(12, 1000000, &state, &wide);
  // With the range held to 16 keys this is 4 * 16 - 6 = 58. The count must come from the held
  // range, not from the million asked for.
  EXPECT_EQ(wide.count, 4 * kMaxKeyRange - 6);
}

class Arpeggiator : public ::testing::Test {
 protected:
  // The parser is global state, so TearDown clears it and no later test runs with this one by
  // accident.
  void SetUp() override { SetNoteSelectionParser(TestSelectionParser); }
  void TearDown() override { SetNoteSelectionParser(nullptr); }

  GeneratorRun& Make(const char* selection) {
    // Replaces the previous generator, so lists from earlier runs must be read before the next
    // Make.
    run = std::make_unique<GeneratorRun>(DescribeArpeggiator);
    run->processor.ParamAt(0)->format = selection;
    return *run;
  }
  // Rhythm notes at the ticks, each `length` long, over `phrase` ticks.
  const PhraseNoteList& RunAt(const std::vector<int32_t>& ticks, int32_t length, int32_t phrase,
                              uint8_t level = 254) {
    // Each call starts with a new phrase instance, so no notes are left from an earlier run, while
    // the generator keeps its settings. The run gets no harmony context.
    run->instance = std::make_unique<PhraseInstance>();
    run->instance->SetLength(phrase);
    PhraseNoteList& rhythm = run->instance->GetPhraseDef().rhythm_notes;
    rhythm.Clear(phrase);
    for (int32_t at : ticks) {
      PhraseNoteEvent e = PhraseNoteEvent::MakePlain(at, length);
      e.level = level;
      rhythm.AddEvent(e);
    }
    run->processor.Run(run->instance.get(), nullptr);
    return run->Notes();
  }

  std::unique_ptr<GeneratorRun> run;
};

TEST_F(Arpeggiator, KeysBeyondTheSelectionGoUpAnOctave) {
  // Key k plays entry k % 3 in octave k / 3: keys 3 and 4 become entries 0 and 1 an octave up.
  // Retrigger 0 means no restarts, so the return after five keys comes from the shape's end alone.
  Make("#1,#2,#3").Set(kShapeParam, 0).Set(kKeyRangeParam, 5).Set(kRetriggerParam, 0);
  const PhraseNoteList& notes = RunOnRhythm(*run, 10, 128, 1280);
  const int32_t index[] = {0, 1, 2, 0, 1, 0, 1, 2, 0, 1};
  const int32_t octave[] = {0, 0, 0, 1, 1, 0, 0, 0, 1, 1};
  ASSERT_EQ(notes.CountEvents(), 10);
  for (int32_t i = 0; i < 10; i++) {
    EXPECT_EQ(notes.EventAt(i).note_index, index[i]) << i;
    EXPECT_EQ(notes.EventAt(i).octave, octave[i]) << i;
    EXPECT_EQ(notes.EventAt(i).flags, PhraseNoteEvent::kChordNote | PhraseNoteEvent::kGenerated);
    EXPECT_EQ(notes.EventAt(i).start, i * 128);
  }
}

TEST_F(Arpeggiator, RetriggerRestartsTheWalkForward) {
  // Down-Up over three keys, eighths, restart every 4 quarters.
  Make("#1,#2,#3").Set(kShapeParam, 4).Set(kKeyRangeParam, 3).Set(kRetriggerParam, 4);
  const PhraseNoteList& notes = RunOnRhythm(*run, 24, 128, 3072);
  // Shape 4 on three keys is the cycle 2 1 0 1, and a restart span of 1024 ticks holds eight
  // eighths, so each span reads the cycle twice.
  const int32_t bar[] = {2, 1, 0, 1, 2, 1, 0, 1};
  for (int32_t i = 0; i < 24; i++) EXPECT_EQ(notes.EventAt(i).note_index, bar[i % 8]) << i;
  // A gap over several restart points restarts once, at its first note.
  std::vector<int32_t> gap = {0, 128, 2100, 2228};
  const PhraseNoteList& after = RunAt(gap, 128, 4096);
  // Restart points 1024 and 2048 both fall in the gap. The third note would be key 0 if the walk
  // simply went on; the restart makes it 2. The fourth is 1 and not 2 again, so the second missed
  // point causes no further restart.
  EXPECT_EQ(after.EventAt(2).note_index, 2);
  EXPECT_EQ(after.EventAt(3).note_index, 1);
}

TEST_F(Arpeggiator, FillBetweenPlaysOfOneNote) {
  Make("#1").Set(kKeyRangeParam, 1).Set(kRetriggerParam, 0).Set(kFillParam, 1);
  const PhraseNoteList& filled = RunAt({0, 512}, 100, 1024);
  ASSERT_EQ(filled.CountEvents(), 4);
  // The plays end at 100 and 612. The fills run from there to the next play and to the phrase end:
  // 512 - 100 = 412 and 1024 - 612 = 412. Their level of 100 is the fill velocity's default, which
  // is not set here.
  const std::vector<Ev> expected = {
      {0, 100, 254}, {100, 412, 100}, {512, 100, 254}, {612, 412, 100}};
  const std::vector<Ev> got = Events(filled);
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(got[i].start, expected[i].start) << i;
    EXPECT_EQ(got[i].length, expected[i].length) << i;
    EXPECT_EQ(got[i].level, expected[i].level) << i;
  }
  // Fill velocity 0 keeps the copied note's level.
  run->Set(kFillVelocityParam, 0);
  const PhraseNoteList& kept = RunAt({0, 512}, 100, 1024);
  for (int32_t i = 0; i < kept.CountEvents(); i++) EXPECT_EQ(kept.EventAt(i).level, 254) << i;
  // Two notes alternating: each fills its own gaps.
  Make("#1,#2").Set(kKeyRangeParam, 2).Set(kRetriggerParam, 0).Set(kFillParam, 1);
  const PhraseNoteList& two = RunAt({0, 256, 512, 768}, 64, 1024);
  // 4 plays, 3 gaps inside, 2 ends.
  EXPECT_EQ(two.CountEvents(), 4 + 4 + 2 - 1);
  // Fills of one note overlap plays of the other: the first note's fill from 64 to 512 spans the
  // second note's play at 256. The list must still come out in order of start.
  for (int32_t i = 1; i < two.CountEvents(); i++)
    EXPECT_GE(two.EventAt(i).start, two.EventAt(i - 1).start);
}

TEST_F(Arpeggiator, OddValuesAndEmptySelections) {
  // Key range held to 1..16: a huge range walks 16 keys over 3 entries.
  Make("#1,#2,#3").Set(kKeyRangeParam, 1e9f).Set(kRetriggerParam, 0);
  const PhraseNoteList& wide = RunOnRhythm(*run, 16, 64, 1024);
  // The sixteenth key is number 15, and 15 = 5 * 3 + 0, so it plays entry 0 five octaves up.
  EXPECT_EQ(wide.EventAt(15).note_index, 0);
  EXPECT_EQ(wide.EventAt(15).octave, 5);
  // A value that is not a number, a huge negative one and zero must each end as a range of one
  // key, which leaves every shape only key 0.
  for (float v : {NAN, -1e9f, 0.0f}) {
    Make("#1,#2,#3").Set(kKeyRangeParam, v).Set(kShapeParam, 3);
    const PhraseNoteList& one = RunOnRhythm(*run, 8, 128, 1024);
    for (int32_t i = 0; i < one.CountEvents(); i++) EXPECT_EQ(one.EventAt(i).note_index, 0);
  }
  // A text that yields no entry plays the first chord note.
  Make("");
  // Make does not install the parser again, so it stays unset to the end of this test.
  SetNoteSelectionParser(nullptr);
  const PhraseNoteList& none = RunOnRhythm(*run, 8, 128, 1024);
  ASSERT_EQ(none.CountEvents(), 8);
  for (int32_t i = 0; i < none.CountEvents(); i++)
    EXPECT_EQ(none.EventAt(i).flags, kFirstChordNoteFlags | PhraseNoteEvent::kGenerated);
  // Shape and fill velocity beyond their ranges.
  Make("#1,#2").Set(kShapeParam, 1e9f).Set(kFillParam, 5).Set(kFillVelocityParam, 1e9f);
  const PhraseNoteList& held = RunOnRhythm(*run, 4, 256, 1024);
  for (int32_t i = 0; i < held.CountEvents(); i++) {
    // Oversized settings must not yield a negative length, and the level has to be one of two
    // expected values instead of a wrapped one.
    EXPECT_GE(held.EventAt(i).length, 0);
    EXPECT_TRUE(held.EventAt(i).level == 127 || held.EventAt(i).level == 255);
  }
}

}  // namespace
