/*
 * Checks random rhythm variation, which gathers notes into groups and shifts those groups onto
 * grid points over a number of steps. The source list is read, the result goes into a destination
 * list, and the caller's random state drives the choices. Fixed seeds make the runs repeatable, so
 * the tests can check both rules that hold for the seeds tried and one exact result.
 */
#include <gtest/gtest.h>

#include <string>

#include "PhraseTesting.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::DumpBody;
using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::RecordDigest;
using phrase_testing::Spans;

// Counts grid points strictly between start and end. From 0 to 16 with grid 16 gives none, as both
// points are on the edges; -100 to 100 with grid 64 gives -64, 0 and 64.
TEST(PhraseVariation, GridPointsInside) {
  struct Case {
    int32_t start, end, grid, points;
  };
  const Case cases[] = {
      {0, 256, 128, 1}, {0, 512, 128, 3},  {10, 20, 16, 1},    {0, 16, 16, 0},
      {5, 40, 16, 2},   {0, 1024, 256, 3}, {-100, 100, 64, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GridPointsInside(c.start, c.end, c.grid), c.points) << c.start << ".." << c.end;
}

// With zero steps no random state is needed, but lengths are still cut: 400 to 256 at the next
// group and 700 to 512 at the list's end. The note at 5 keeps its offset within the first group.
TEST(PhraseVariation, NoStepsPlacesNotesInTheirGroups) {
  const PhraseNoteList source =
      List(1024, {Note(0, 400, 60), Note(5, 100, 64), Note(256, 256, 62), Note(512, 700, 65)});
  PhraseNoteList out = List(77, {Note(1, 1)});
  source.VaryGroupRhythm(out, 0, nullptr);
  EXPECT_EQ(out.Length(), 1024);
  EXPECT_EQ(Spans(out), "0+256 5+100 256+256 512+512");
}

TEST(PhraseVariation, QuarterNotesMoveByHalfBeats) {
  const PhraseNoteList source =
      List(1024, {Note(0, 256, 60), Note(256, 256, 62), Note(512, 256, 64), Note(768, 256, 65)});
  for (uint64_t seed = 1; seed <= 12; seed++) {
    RandomState state = {seed * 0x9E3779B97F4A7C15ULL, ~seed * 0xD1B54A32D192ED03ULL};
    PhraseNoteList out;
    source.VaryGroupRhythm(out, 1, &state);
    // Stops the test here on a wrong count, since the loop below reads four events.
    ASSERT_EQ(out.CountEvents(), 4) << seed;
    int32_t moved = 0;
    for (int32_t i = 0; i < 4; i++) {
      const int32_t d = out.EventAt(i).start - source.EventAt(i).start;
      EXPECT_TRUE(d == 0 || d == 128 || d == -128) << seed << " " << d;
      moved += d != 0;
      EXPECT_EQ(out.EventAt(i).note_rendered, source.EventAt(i).note_rendered);
    }
    EXPECT_GE(moved, 1) << seed;
    // The first note has no room to move earlier, so -128 is ruled out for it.
    EXPECT_EQ(out.EventAt(0).start == 0 || out.EventAt(0).start == 128, true);
  }
}

// Two half notes, grid 128: the first group can only pull the second onto
// its grid point (0 128); the last can only push itself, perhaps with the
// first, onto its own (0 384 or 128 384).
TEST(PhraseVariation, FirstGroupPullsLastGroupPushes) {
  const PhraseNoteList source = List(512, {Note(0, 256, 60), Note(256, 256, 62)});
  // Both outcomes must turn up among the 40 seeds, or one direction of movement has been lost.
  int32_t pulls = 0, pushes = 0;
  for (uint64_t seed = 1; seed <= 40; seed++) {
    RandomState state = {seed * 0x9E3779B97F4A7C15ULL, ~seed * 0xD1B54A32D192ED03ULL};
    PhraseNoteList out;
    source.VaryGroupRhythm(out, 1, &state);
    const std::string starts = phrase_testing::Starts(out);
    if (starts == "0 128")
      pulls++;
    else if (starts == "0 384" || starts == "128 384")
      pushes++;
    else
      ADD_FAILURE() << seed << ": " << starts;
  }
  EXPECT_GT(pulls, 0);
  EXPECT_GT(pushes, 0);
}

TEST(PhraseVariation, NothingToMoveLeavesTheDestination) {
  struct Case {
    const char* name;
    PhraseNoteList source;
    int32_t steps;
  };
  const Case cases[] = {
      {"no group straddles a grid point",
       List(64, {Note(0, 16), Note(16, 16), Note(32, 16), Note(48, 16)}), 1},
      {"an empty source", List(512, {}), 2},
  };
  for (const Case& c : cases) {
    const PhraseNoteList before = List(99, {Note(3, 4, 70)});
    PhraseNoteList out = before;
    // The random state is null although steps are asked for, so the call has to return before
    // drawing a number.
    c.source.VaryGroupRhythm(out, c.steps, nullptr);
    EXPECT_EQ(DumpBody(out), DumpBody(before)) << c.name;
    EXPECT_EQ(out.Length(), 99) << c.name;
  }
  PhraseNoteList out = List(99, {Note(3, 4, 70)});
  // Zero steps differ from the cases above: the destination is rewritten even from an empty
  // source.
  List(512, {}).VaryGroupRhythm(out, 0, nullptr);
  EXPECT_EQ(out.Length(), 512);
  EXPECT_EQ(out.CountEvents(), 0);
}

// A group starting at the list's end has no length to scale within: its
// notes go to its start at once.
TEST(PhraseVariation, GroupWithoutLength) {
  const PhraseNoteList source = List(1024, {Note(0, 100, 60), Note(1024, 50, 62)});
  PhraseNoteList out;
  source.VaryGroupRhythm(out, 0, nullptr);
  EXPECT_EQ(Spans(out), "0+100 1024+0");
}

TEST(PhraseVariation, IntoItselfAndRepeatable) {
  PhraseNoteList source(2048);
  for (int32_t i = 0; i < 8; i++) source.AppendEvent(Note(i * 256 + (i % 3) * 64, 180, 50 + i));
  auto vary = [&](PhraseNoteList& out) {
    // Built afresh for each call, because drawing numbers may advance the state and the two runs
    // must start alike.
    RandomState state = {0xABCD, 0x1234};
    source.VaryGroupRhythm(out, 4, &state);
  };
  PhraseNoteList a, b;
  vary(a);
  vary(b);
  EXPECT_EQ(RecordDigest(a), RecordDigest(b));
  // Guards against a variation that does nothing, which would also be repeatable.
  EXPECT_NE(DumpBody(a), DumpBody(source));
  // Pins the exact result, so a change in the order of random draws can break it even when the
  // rhythm still follows the rules.
  EXPECT_EQ(RecordDigest(a), "ab8793f6390d4735");

  PhraseNoteList self = source;
  RandomState state = {0xABCD, 0x1234};
  self.VaryGroupRhythm(self, 4, &state);
  EXPECT_EQ(DumpBody(self), DumpBody(a));
}

}  // namespace
