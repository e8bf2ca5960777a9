/*
 * Checks rhythms built by cutting a span into pieces, by grouping sixteenths and by laying out
 * text figures. Most tests go through the generator run and read the resulting phrase list; the
 * builder tests fill a plain note list directly, where ids and velocities matter too. Generators
 * that draw at random are run over many seeds, and the tests then check what must hold for each
 * draw, such as the total length or the number of notes. Lengths are in ticks, with 64 to a
 * sixteenth and 256 to a beat.
 */
#include <gtest/gtest.h>

#include "music/generators/rhythm/ModernRhythms.h"
#include "music/generators/rhythm/PatternRhythms.h"
#include "music/generators/rhythm/SubdivisionRhythm.h"
#include "music/notes/NoteList.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

TEST(Subdivision, SuccessiveOnce) {
  GeneratorRun run(DescribeSubdivision);
  // Parameter 0 selects the way of cutting and parameter 1 the number of cuts, so one cut turns
  // the single 1024-tick event into two halves.
  run.Set(0, 2).Set(1, 1);
  const std::vector<Ev> got = Events(run.Rhythm(1024));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].start, 0);
  EXPECT_EQ(got[0].length, 512);
  EXPECT_EQ(got[1].start, 512);
  EXPECT_EQ(got[1].level, 255);
}

TEST(Subdivision, OddBeatsAreCutOnABeat) {
  for (uint64_t seed = 1; seed < 30; seed++) {
    GeneratorRun run(DescribeSubdivision, seed * 7);
    run.Set(0, 1).Set(1, 1);
    // Three beats have no middle on a beat: half of 768 is 384. The cut must move to 256 or 512,
    // and many seeds are tried because either is allowed.
    const std::vector<Ev> got = Events(run.Rhythm(768));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[1].start == 256 || got[1].start == 512) << got[1].start;
    EXPECT_EQ(got[1].start + got[1].length, 768);
  }
}

TEST(Subdivision, StopsAtTheSmallestInterval) {
  for (int32_t mode = 0; mode < 3; mode++) {
    GeneratorRun run(DescribeSubdivision);
    // Twenty cuts are far more than one beat can take. With 32 ticks as the smallest piece there
    // is room for 256 / 32 = 8 events at most.
    run.Set(0, float(mode)).Set(1, 20);
    const PhraseNoteList& r = run.Rhythm(256);
    EXPECT_LE(r.CountEvents(), 8) << mode;
    int32_t total = 0;
    for (const Ev& e : Events(r)) {
      EXPECT_GE(e.length, 32);
      EXPECT_EQ(e.level, e.start % 256 == 0 ? 255 : 254);
      total += e.length;
    }
    // Pieces may differ in size, but together they must still fill the beat exactly.
    EXPECT_EQ(total, 256);
  }
  GeneratorRun other(DescribeSubdivision);
  other.Set(0, 3).Set(1, 10);
  // Mode 3 makes no cut at all, so ten requested cuts still leave one event.
  EXPECT_EQ(other.Rhythm(1024).CountEvents(), 1);
}

TEST(Subdivision, Builder) {
  GeneratorRun run(DescribeSubdivision);
  run.Set(1, 1e9f);  // capped
  NoteList list(4096);
  BuildSubdivisionRhythm(&run.processor, &list);
  ASSERT_GT(list.CountEvents(), 1);
  // The running sum is compared with each position, which proves that the pieces follow each other
  // without gap or overlap and end exactly at 4096.
  int32_t position = 0;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    EXPECT_EQ(list.EventAt(i).id, i + 1);
    EXPECT_EQ(list.EventAt(i).pos, position);
    EXPECT_EQ(list.EventAt(i).velo, 1.0f);
    position += list.EventAt(i).len;
  }
  EXPECT_EQ(position, 4096);
}

std::vector<int32_t> Lengths(const PhraseNoteList& r) {
  std::vector<int32_t> out;
  for (const Ev& e : Events(r)) out.push_back(e.length);
  return out;
}

TEST(ModernRhythm, Table) {
  struct Case {
    // Undivided groups are three sixteenths, 192 ticks, and the 64 left after 5 x 192 = 960
    // becomes a short last note. Dividing splits a group into 64 + 128. A lead-in of 2 puts two
    // 128-tick notes first, so 256 + 4 x 192 fills the bar. Removing sixteenths drops the 64-tick
    // notes and leaves gaps, so the first note starts at 64.
    float divide, leadin, remove16th;
    std::vector<int32_t> starts;
    std::vector<int32_t> lengths;
  } cases[] = {
      {0, 0, 0, {0, 192, 384, 576, 768, 960}, {192, 192, 192, 192, 192, 64}},
      {1, 0, 0, {0, 64, 192, 256, 384, 448, 576, 640, 768, 832, 960},
       {64, 128, 64, 128, 64, 128, 64, 128, 64, 128, 64}},
      {0, 2, 0, {0, 128, 256, 448, 640, 832}, {128, 128, 192, 192, 192, 192}},
      {1, 0, 1, {64, 256, 448, 640, 832}, {128, 128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    GeneratorRun run(DescribeModernRhythm);
    run.Set(0, c.divide).Set(1, c.leadin).Set(2, c.remove16th).Set(3, 0);
    const PhraseNoteList& r = run.Rhythm(1024);
    EXPECT_EQ(Starts(r), c.starts) << c.divide << " " << c.leadin;
    EXPECT_EQ(Lengths(r), c.lengths) << c.divide << " " << c.leadin;
  }
}

TEST(ModernRhythm, VariationsKeepTheTotal) {
  for (uint64_t seed = 1; seed < 200; seed++) {
    RandomState state{seed * 0x9E3779B97F4A7C15ull, seed};
    for (int32_t which = 0; which < 3; which++) {
      // The parentheses mean ten groups of 3, not a row of 10 and 3. With the 2 added the row
      // covers 32 sixteenths, or two bars.
      GroupRow row(10, 3);
      row.push_back(2);
      if (which == 0) ModernPairSplit(row, &state);
      if (which == 1) ModernTripleShorten(row, &state);
      if (which == 2) ModernSingleSplit(row, &state);
      int32_t total = 0;
      for (uint8_t g : row) total += g;
      // A variation may split or shorten groups only if it gives the cells back elsewhere; a
      // different total would shift whatever follows the row.
      EXPECT_EQ(total, 32) << which;
    }
  }
}

TEST(ModernRandomRhythm, DensityExtremes) {
  GeneratorRun full(DescribeModernRandomRhythm);
  full.Set(0, 1.0f);
  const PhraseNoteList& r = full.Rhythm(1024);
  EXPECT_EQ(Starts(r), (std::vector<int32_t>{0, 128, 256, 384, 512, 640, 768, 896}));
  // Notes sit 128 ticks apart but sound for only 96, three quarters of the step.
  for (const Ev& e : Events(r)) EXPECT_EQ(e.length, 96);

  RandomState state{5, 6};
  // Zero density still asks for four notes. Each takes two cells, leaving 8 of 16 as rests, which
  // spread evenly as two after each note.
  const std::vector<uint8_t> row = ModernRandomRow(ModernRandomCount(0.0f, false), 2, 16, 0,
                                                   &state);
  EXPECT_EQ(row, (std::vector<uint8_t>{2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0}));
  GeneratorRun sparse(DescribeModernRandomRhythm);
  sparse.Set(0, 0.0f).Set(3, 0);
  // The row above puts notes on cells 0, 4, 8 and 12, and at 64 ticks per cell these are the four
  // beats.
  EXPECT_EQ(Starts(sparse.Rhythm(1024)), (std::vector<int32_t>{0, 256, 512, 768}));
}

TEST(ModernRandomRhythm, RowsKeepTheirCells) {
  for (uint64_t seed = 1; seed < 100; seed++) {
    RandomState state{seed * 0x9E3779B97F4A7C15ull, ~seed};
    for (int32_t n : {1, 3, 6, 8}) {
      for (int32_t v : {1, 2}) {
        const std::vector<uint8_t> row = ModernRandomRow(n, v, 16, 3, &state);
        int32_t notes = 0, total = 0;
        // A row mixes units: a rest entry stands for one cell, while a note entry holds its own
        // width in cells. The number of entries is therefore not the length of the row.
        for (uint8_t c : row) {
          notes += c != kRestCell;
          total += c == kRestCell ? 1 : c;
        }
        EXPECT_EQ(notes, n);
        // The largest case, eight notes of two cells, exactly fills the 16 cells, so rests must
        // pad the smaller cases up to the same total.
        EXPECT_EQ(total, std::max(16, n * v));
      }
    }
  }
}

TEST(ModernRandomRhythm, Builder) {
  GeneratorRun run(DescribeModernRandomRhythm);
  NoteList list(2048);
  BuildModernRandomRhythm(&run.processor, &list, -1, 1.0f, false, false, 0);
  // Eight bars of sixteenths: 8 notes for the one-bar density fill the
  // first 16 cells of 32, the rest is spread between them.
  ASSERT_EQ(list.CountEvents(), 8);
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const NoteEvent& e = list.EventAt(i);
    EXPECT_EQ(e.len, 96);
    EXPECT_EQ(e.velo, 1.0f);
    EXPECT_GE(e.id, 1);
  }
  NoteList exact(1024);
  // A count of 8 is used as given. Zero density would have led to four notes, so it must have no
  // effect here; the earlier call passes -1 to have the count worked out from the density.
  BuildModernRandomRhythm(&run.processor, &exact, 8, 0.0f, false, false, 0);
  ASSERT_EQ(exact.CountEvents(), 8);
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(exact.EventAt(i).id, i + 1);
}

TEST(ModernRhythmPatterns, FigureAndCycles) {
  PhraseNoteList first(2048);
  int32_t position = 0;
  // O and - each advance 128 ticks, o and . each advance 64, and the letters are the ones that
  // sound. Hence 128 + 128 + 128 + 128 + 64 + 64 + 4 x 128 = 1152. An O sounds for 96 ticks and an
  // o for its full 64.
  EXPECT_TRUE(LayRhythmFigure("OO-O.o----", &position, 2048, &first));
  EXPECT_EQ(position, 1152);
  EXPECT_EQ(Starts(first), (std::vector<int32_t>{0, 128, 384, 576}));
  EXPECT_EQ(Lengths(first), (std::vector<int32_t>{96, 96, 96, 64}));

  GeneratorRun run(DescribeModernRhythmPatterns);
  const PhraseNoteList& r = run.Rhythm(4096);
  std::vector<int32_t> cycles[4];
  // Starts below 4096 give cycle indexes 0 to 3. Taking the remainder puts the four cycles on one
  // scale, so a figure chosen anew for each cycle would show as a difference.
  for (const Ev& e : Events(r)) cycles[e.start / 1024].push_back(e.start % 1024);
  for (int32_t c = 1; c < 4; c++) EXPECT_EQ(cycles[c], cycles[0]);
  EXPECT_FALSE(cycles[0].empty());
  // A phrase shorter than the cycle still gets the whole first cycle.
  GeneratorRun shorter(DescribeModernRhythmPatterns);
  EXPECT_EQ(Starts(shorter.Rhythm(512)), cycles[0]);
}

TEST(ModernIrregularRhythm, Table) {
  GeneratorRun plain(DescribeModernIrregularRhythm);
  // With parameter 1 at zero nothing is merged or left out, and the plain grid of sixteen 64-tick
  // notes remains.
  plain.Set(1, 0);
  const PhraseNoteList& r = plain.Rhythm(1024);
  ASSERT_EQ(r.CountEvents(), 16);
  for (int32_t i = 0; i < 16; i++) {
    EXPECT_EQ(r.EventAt(i).start, i * 64);
    EXPECT_EQ(r.EventAt(i).length, 64);
  }
  for (uint64_t seed = 1; seed < 40; seed++) {
    GeneratorRun run(DescribeModernIrregularRhythm, seed * 3);
    run.Set(2, 3).Set(3, 8).Set(4, 10);  // long note at the end, "<=8"
    const PhraseNoteList& end = run.Rhythm(1024);
    ASSERT_GT(end.CountEvents(), 0);
    // The long last note takes eight sixteenths, 8 x 64 = 512 ticks, whatever the seed did before
    // it.
    EXPECT_EQ(end.EventAt(end.CountEvents() - 1).length, 512);
    int32_t total = 0;
    for (const Ev& e : Events(end)) total += e.length;
    // The sum may fall short of the bar because gaps are allowed, but notes must not add up to
    // more than its length.
    EXPECT_LE(total, 1024);
  }
}

}  // namespace
