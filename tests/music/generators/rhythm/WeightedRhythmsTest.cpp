/*
 * Checks rhythms whose onsets are drawn by weight or density, along with two pattern-based styles.
 * Since draws depend on the seed, most tests loop over seeds and check what must hold for each:
 * the number of notes, the grid, the first onset and legato ends. The weight and stress functions
 * are also called directly, because their exact values can be checked without drawing.
 */
#include <gtest/gtest.h>

#include <set>

#include "music/generators/rhythm/WeightedRhythms.h"
#include "music/notes/NoteList.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

TEST(GenericRhythm, DensityOneOnEighths) {
  GeneratorRun run(DescribeGenericRhythm);
  run.Set(2, 1);  // Strong+Medium
  for (uint64_t seed = 1; seed < 40; seed++) {
    GeneratorRun seeded(DescribeGenericRhythm, seed * 977);
    seeded.Set(2, 1);
    const PhraseNoteList& r = seeded.Rhythm(1024);
    // The count is fixed even though the positions are drawn: four notes for the four beats of
    // 1024 ticks, with the one at 0 present for each seed.
    ASSERT_EQ(r.CountEvents(), 4);
    EXPECT_EQ(r.EventAt(0).start, 0);
    for (const Ev& e : Events(r)) {
      EXPECT_EQ(e.start % 128, 0);
      EXPECT_EQ(e.level, e.start % 256 == 0 ? 255 : 254) << e.start;
    }
    EXPECT_EQ(r.EventAt(3).End(), 1024);  // legato to the end
  }
  // Setting parameter 0 to zero still leaves one event, not an empty list.
  run.Set(0, 0);
  EXPECT_EQ(run.Rhythm(1024).CountEvents(), 1);
  // Shorter than a beat: no cell, an empty list of that length.
  const PhraseNoteList& short_list = run.Rhythm(200);
  EXPECT_EQ(short_list.CountEvents(), 0);
  EXPECT_EQ(short_list.Length(), 200);
}

TEST(GenericRhythm, Stress) {
  EXPECT_EQ(GenericRhythmStress(128, 1), 255);
  // With 3 as the second argument the result falls as the position gets finer: 512 is on a beat,
  // 384 halfway between beats and 64 a quarter of the way. With 1, even the off-beat 128 gets 255.
  EXPECT_EQ(GenericRhythmStress(512, 3), 255);
  EXPECT_EQ(GenericRhythmStress(384, 3), 254);
  EXPECT_EQ(GenericRhythmStress(64, 3), 253);
}

TEST(ProbabilisticRhythm, DefaultsOnOneBar) {
  for (uint64_t seed = 1; seed < 40; seed++) {
    GeneratorRun run(DescribeProbabilisticRhythm, seed * 31337);
    const PhraseNoteList& r = run.Rhythm(1024);
    ASSERT_EQ(r.CountEvents(), 5);  // floor(0.67 x 8)
    EXPECT_EQ(r.EventAt(0).start, 0);
    EXPECT_EQ(r.EventAt(0).level, 255);
    // A set drops duplicates, so its size of 5 proves that no eighth was drawn twice.
    std::set<int32_t> starts;
    for (const Ev& e : Events(r)) {
      EXPECT_EQ(e.start % 128, 0);
      starts.insert(e.start);
    }
    EXPECT_EQ(starts.size(), 5u);
  }
}

TEST(ProbabilisticRhythm, FullyExpectedIsCappedAndOddMetersWeighEvenly) {
  GeneratorRun a(DescribeProbabilisticRhythm), b(DescribeProbabilisticRhythm);
  a.Set(2, 1.0f);
  // Equal digests mean that 1.0 behaves no differently from 0.96: a fully expected rhythm goes
  // through the same limit.
  b.Set(2, 0.96f);
  EXPECT_EQ(ListDigest(a.Rhythm(4096)), ListDigest(b.Rhythm(4096)));
  // With 5 as the first argument all twenty cells weigh the same, so none is favoured. With 4 some
  // cells drop to zero.
  for (int32_t i = 0; i < 20; i++) EXPECT_EQ(BeatWeight(5, 1, i), 0.8f);
  EXPECT_EQ(BeatWeight(4, 1, 7), 0.0f);
  EXPECT_EQ(BeatWeight(4, 2, 14), 0.0f);
  EXPECT_EQ(BeatWeight(3, 0, 4), 0.5f);
}

TEST(ProbabilisticRhythm, Builder) {
  GeneratorRun run(DescribeProbabilisticRhythm);
  NoteList list(1024);
  // This event lies off the eighth grid. The builder must clear it, or the count of five and the
  // grid check below would fail.
  list.AddEvent(5, 5, 60);
  BuildProbabilisticRhythm(&run.processor, &list, 4, 5, 1, 0.65f, 3);
  ASSERT_EQ(list.CountEvents(), 5);
  std::set<int32_t> ids;
  for (int32_t i = 0; i < 5; i++) {
    const NoteEvent& e = list.EventAt(i);
    // The builder writes a stress class as a negative velocity, -1 for the strongest, instead of a
    // playable level.
    EXPECT_TRUE(e.velo == -1.0f || e.velo == -2.0f || e.velo == -3.0f) << e.velo;
    EXPECT_EQ(e.pos % 128, 0);
    if (i > 0) {
      EXPECT_GT(e.pos, list.EventAt(i - 1).pos);
    }
    EXPECT_EQ(e.End(), i + 1 < 5 ? list.EventAt(i + 1).pos : 1024);
    // Ids record the order in which cells won the draw, while the list is sorted by position. They
    // need not rise along the list, so they are checked as a set.
    ids.insert(e.id);
  }
  EXPECT_EQ(list.EventAt(0).pos, 0);
  EXPECT_EQ(list.EventAt(0).id, 1);  // the first cell always wins first
  EXPECT_EQ(list.EventAt(0).velo, -1.0f);
  EXPECT_EQ(ids, (std::set<int32_t>{1, 2, 3, 4, 5}));
  // A list of zero length has no cells to draw from and must come back empty.
  NoteList empty(0);
  BuildProbabilisticRhythm(&run.processor, &empty, 4, 5, 1, 0.65f, 3);
  EXPECT_EQ(empty.CountEvents(), 0);
}

TEST(RetroRhythm, SixteenthsAroundTheBeat) {
  GeneratorRun run(DescribeRetroRhythm);
  run.Set(0, 2);  // pattern 1 only
  const std::vector<Ev> got = Events(run.Rhythm(512));
  ASSERT_EQ(got.size(), 4u);
  const int32_t starts[] = {64, 192, 320, 448};  // 64 and L - 64, 320 and 192
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(got[i].start, starts[i]);
    EXPECT_EQ(got[i].length, 48);  // Medium: 384 / 8
  }
  // Pattern 2 never doubles an onset.
  run.Set(0, 4).Set(1, 2);
  const std::vector<int32_t> eighths = Starts(run.Rhythm(1024));
  // The list holds each off-beat eighth once, at 128 past the beat, in rising order.
  EXPECT_EQ(eighths, (std::vector<int32_t>{128, 384, 640, 896}));
}

TEST(SmoothRhythm, LengthsStayInTheirRange) {
  GeneratorRun quarters(DescribeSmoothRhythm);
  quarters.Set(0, 3).Set(1, 2);  // both 1/4
  for (const Ev& e : Events(quarters.Rhythm(4096))) EXPECT_EQ(e.length, 256);
  // Shortest above longest: the bounds swap, a run still ends.
  for (uint64_t seed = 1; seed < 30; seed++) {
    GeneratorRun run(DescribeSmoothRhythm, seed * 101);
    // Parameter 0 now names a longer value than parameter 1. Lengths must still fall between 64
    // and 1024 ticks, as if the two had been given the other way round.
    run.Set(0, 5).Set(1, 0);
    const PhraseNoteList& r = run.Rhythm(8192);
    int64_t position = 0;
    for (const Ev& e : Events(r)) {
      EXPECT_EQ(e.start, position);
      EXPECT_GE(e.length, 64);
      EXPECT_LE(e.length, 1024);
      position += e.length;
    }
    // The last note is not cut at the end of the phrase, so the sum may pass 8192 but must not
    // stop before it.
    EXPECT_GE(position, 8192);
  }
}

}  // namespace
