/*
 * Checks how a note list is fitted to a grid of 256 ticks per beat: moving it onto a beat,
 * stretching it until its commonest interval is one beat, and finding the phase at which its notes
 * lie closest to beats. The edits are reached through Beats() and change the list in place, so the
 * tests compare the starts, spans or full dump afterwards. Returned shifts are positive when the
 * notes moved earlier.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhraseTesting.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::DumpBody;
using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Spans;
using phrase_testing::Starts;

PhraseNoteList AtStarts(const std::vector<int32_t>& starts, int32_t length = 100) {
  PhraseNoteList list(4096);
  for (int32_t s : starts) list.AppendEvent(Note(s, length));
  return list;
}

TEST(PhraseNoteListBeats, AlignToBeats) {
  struct Case {
    const char* name;
    PhraseNoteList input;
    int32_t shift;
    int32_t length;
    const char* spans;
  };
  // The first start is rounded down to a beat and the greatest end up to one. For 300+700 the
  // shift is 256, the note lands at 44 and its end at 744, so the length is 768. Rounding down
  // also holds below 0: -10 goes to -256, which moves the note later to 246.
  const Case cases[] = {
      {"300..1000", List(4096, {Note(300, 700)}), 256, 768, "44+700"},
      {"from 0 to 1000", List(4096, {Note(0, 1000)}), 0, 1024, "0+1000"},
      {"an exact end", List(4096, {Note(0, 1024)}), 0, 1024, "0+1024"},
      {"the greatest end counts", List(4096, {Note(0, 1500), Note(600, 10)}), 0, 1536,
       "0+1500 600+10"},
      {"a negative first note moves later", List(4096, {Note(-10, 100)}), -256, 512, "246+100"},
      {"empty", List(4096, {}), 0, 4096, ""},
  };
  for (const Case& c : cases) {
    PhraseNoteList list = c.input;
    EXPECT_EQ(list.Beats().AlignToBeats(), c.shift) << c.name;
    EXPECT_EQ(list.Length(), c.length) << c.name;
    EXPECT_EQ(Spans(list), c.spans) << c.name;
  }
  PhraseNoteList first = List(4096, {Note(300, 700)});
  // Here nothing is rounded: the first note goes to 0 and the length becomes the end, 700.
  EXPECT_EQ(first.Beats().AlignToFirstNote(), 300);
  EXPECT_EQ(first.Length(), 700);
  EXPECT_EQ(Spans(first), "0+700");
}

TEST(PhraseNoteListBeats, NormalizeTempo) {
  struct Case {
    const char* name;
    std::vector<int32_t> starts;
    const char* result;
  };
  // The first onset stays and distances from it are scaled by 256 over the repeated interval.
  // Intervals 128 and 140 count as one cluster with mean 134, so 128 becomes 128 * 256 / 134 = 244
  // after truncation and 268 becomes 512. Without two similar intervals the list keeps its timing.
  const Case cases[] = {
      {"quarters 300 apart", {300, 600, 900, 1200}, "300 556 812 1068"},
      {"already on the beat", {0, 256, 512, 768}, "0 256 512 768"},
      {"clusters 128/140 over 500", {0, 128, 268, 768}, "0 244 512 1467"},
      {"a chord is one onset", {0, 10, 20, 300, 310, 600}, "0 8 17 256 264 512"},
      {"no interval repeats", {0, 100, 300, 700}, "0 100 300 700"},
      {"a single onset", {0, 10}, "0 10"},
  };
  for (const Case& c : cases) {
    PhraseNoteList list = AtStarts(c.starts);
    list.Beats().NormalizeTempo(false);
    EXPECT_EQ(Starts(list), c.result) << c.name;
  }
  PhraseNoteList scaled = AtStarts({300, 600, 900, 1200}, 150);
  scaled.EventAt(0).start_offset = 30;
  scaled.Beats().NormalizeTempo(false);
  // Lengths and start offsets take the same factor 256 / 300: 150 becomes 128, and 30 becomes
  // 25.6, cut to 25.
  EXPECT_EQ(scaled.EventAt(0).length, 128);
  EXPECT_EQ(scaled.EventAt(0).start_offset, 25);
  EXPECT_EQ(scaled.EventAt(3).length, 128);
}

TEST(PhraseNoteListBeats, NormalizeSelectedOnly) {
  PhraseNoteList list = AtStarts({0, 300, 600, 900, 1200});
  for (int32_t i = 1; i < 5; i++) list.Selection().SelectEvent(i);
  list.EventAt(0).flags &= ~phrase_testing::kSel;
  list.Beats().NormalizeTempo(true);
  // The first selected note, at 300, is the fixed point, and the unselected one at 0 is left
  // alone. Two selected onsets, as in the next list, give one interval and hence no repetition.
  EXPECT_EQ(Starts(list), "0 300 556 812 1068");
  PhraseNoteList two = AtStarts({0, 300, 600});
  two.Selection().SelectEvent(1);
  two.Selection().SelectEvent(2);
  two.Beats().NormalizeTempo(true);
  EXPECT_EQ(Starts(two), "0 300 600");
}

// Starts out of order whose intervals agree on a negative beat: the list
// stays as it was instead of doubling the beat forever.
TEST(PhraseNoteListBeats, NormalizeOutOfOrderReturns) {
  // The intervals alternate between -900 and 100, so the negative one is found three times.
  PhraseNoteList list = AtStarts({1000, 100, 200, -700, -600, -1500, -1400});
  const std::string before = DumpBody(list);
  list.Beats().NormalizeTempo(false);
  EXPECT_EQ(DumpBody(list), before);
}

TEST(PhraseNoteListBeats, BeatPhaseCost) {
  struct Case {
    int32_t start;
    float cost;
  };
  // Up to 64 ticks from a beat the cost is the squared distance, as 56 * 56 = 3136 for 200. Nearer
  // to the half beat it is 1024 plus three quarters of the squared distance from there: 120 is 8
  // away, giving 1024 + 48 = 1072. Both rules meet at 4096 for 64.
  const Case cases[] = {{0, 0},      {120, 1072}, {130, 1027}, {200, 3136},
                        {128, 1024}, {64, 4096},  {192, 4096}, {-56, 3136}};
  for (const Case& c : cases)
    EXPECT_EQ(PhraseNoteBeats::BeatPhaseCost(AtStarts({c.start}).Events(), 0, false), c.cost)
        << c.start;
  // Costs are averaged over the notes: (0 + 1072) / 2 = 536.
  EXPECT_EQ(PhraseNoteBeats::BeatPhaseCost(AtStarts({0, 120}).Events(), 0, false), 536.0f);
  EXPECT_EQ(PhraseNoteBeats::BeatPhaseCost(AtStarts({}).Events(), 0, false),
            PhraseNoteList::kNoBeatCost);
  EXPECT_EQ(PhraseNoteBeats::BeatPhaseCost(AtStarts({5}).Events(), 0, true),
            PhraseNoteList::kNoBeatCost);
}

TEST(PhraseNoteListBeats, FindBeatPhase) {
  struct Case {
    std::vector<int32_t> starts;
    int32_t result;
    const char* after;
  };
  const Case cases[] = {
      {{0, 256, 512}, 0, "0 256 512"},
      {{10, 266, 522}, 0, "0 256 512"},
      {{250, 506}, 256, "0 256"},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    PhraseNoteList list = AtStarts(c.starts);
    EXPECT_EQ(list.Beats().FindBeatPhase(false), c.result) << c.after;
    EXPECT_EQ(Starts(list), c.after);
  }
  PhraseNoteList wrapped = AtStarts({5, 300});
  // The return value covers just the whole beats added or removed to bring the first start back
  // into range: 5 - 10 = -5 becomes 251, one beat later, hence -256. The shift by -10 itself is
  // not included.
  EXPECT_EQ(wrapped.Beats().ShiftStartsWrapped(-10, false), -256);
  EXPECT_EQ(Starts(wrapped), "251 546");
}

}  // namespace
