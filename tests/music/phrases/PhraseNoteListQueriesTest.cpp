/*
 * Checks what a PhraseNoteList reports about its events: extents, pitch ranges, searches by time,
 * onsets, gaps, flags and selection. The tests build lists from literal notes and compare the
 * answers with tables worked out by hand. Two clocks run through the expectations: the played
 * start, and the nominal start, which is the played start minus start_offset. Unresolved events
 * stay in the list but drop out of pitch and onset results. Results are often indexes in list
 * order, so a call that sorts the list renumbers them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PhraseTesting.h"
#include "framework/support/PList.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Values;
using V = std::vector<int32_t>;

// The nominal start is start - offset: Displaced(246, -10, 256) is heard from 246 to 502 but
// counts as an onset at 256.
PhraseNoteEvent Displaced(int32_t start, int32_t offset, int32_t length, int32_t midi = 60) {
  PhraseNoteEvent e = Note(start, length, midi);
  e.start_offset = offset;
  return e;
}

PhraseNoteEvent Unresolved(int32_t start, int32_t length) {
  PhraseNoteEvent e = Note(start, length);
  e.note_rendered = PhraseNoteEvent::kUnresolved;
  return e;
}

TEST(PhraseNoteListQueries, ExtentAndPitchRange) {
  int32_t first = 9;
  int32_t last = 9;
  PhraseNoteList list = List(2048, {Note(0, 512, 60), Note(0, 256, 72), Note(100, 412, 48)});
  // Last means the latest end, not the last place in the list: the ends are 512, 256 and 512, and
  // index 0 wins the tie with index 2.
  list.Queries().FindFirstAndLast(&first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);  // equal ends: the earlier
  list.Queries().FindFirstAndLastSelected(&first, &last);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  list.EventAt(2).flags |= PhraseNoteEvent::kSelected;
  list.EventAt(1).flags |= PhraseNoteEvent::kSelected | PhraseNoteEvent::kLocked;
  list.Queries().FindFirstAndLastSelected(&first, &last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  // Editable asks for selected and not locked: event 1 is locked and event 0 is not selected,
  // which leaves event 2 at both ends.
  list.Queries().FindFirstAndLastEditable(&first, &last);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(list.Queries().FirstSelectedStart(), 0);
  EXPECT_EQ(list.Queries().HighestNote(), 72);
  EXPECT_EQ(list.Queries().LowestNote(), 48);
  EXPECT_EQ(list.Queries().LastEnd(), 512);
  EXPECT_EQ(list.Queries().HighestNoteIndexValue(), 72);
  EXPECT_EQ(list.Queries().LowestNoteIndexValue(), 48);

  PhraseNoteList empty;
  empty.Queries().FindFirstAndLast(&first, &last);
  EXPECT_EQ(first + last, -2);
  EXPECT_EQ(empty.Queries().LowestNote(), 127);
  EXPECT_EQ(empty.Queries().HighestNote(), 0);
  EXPECT_EQ(empty.Queries().LastEnd(), 0);
  EXPECT_EQ(empty.Queries().EarliestStart(), 0);
  // An empty list answers 0, but a filled list without a selection answers -1, so a caller has to
  // tell the two apart.
  EXPECT_EQ(empty.Queries().FirstSelectedStart(), 0);
  EXPECT_EQ(List(0, {Note(0, 1)}).Queries().FirstSelectedStart(), -1);
  EXPECT_EQ(List(0, {Unresolved(0, 10)}).Queries().LastEnd(), PhraseNoteList::kNoValidEnd);
  EXPECT_EQ(List(0, {Note(5, 1), Note(-3, 1)}).Queries().EarliestStart(), -3);
}

TEST(PhraseNoteListQueries, PitchWindows) {
  PhraseNoteList list = List(4096, {Note(0, 1, 62), Note(100, 1, 70), Note(200, 1, 70),
                                    Unresolved(250, 1), Note(300, 1, 50), Note(400, 1, 90)});
  struct Case {
    int32_t from;
    int32_t span;
    int16_t highest;
    int32_t highest_index;
    int32_t lowest_index;
  };
  // A window runs from its start up to, but not including, from + span: {0, 400} leaves out the 90
  // at tick 400, so the highest is 70. Of the equal notes at 100 and 200 the first index is
  // reported. {250, 10} holds just the unresolved event and answers like the empty window at 500.
  const Case cases[] = {{0, 400, 70, 1, 4}, {100, 100, 70, 1, 1}, {250, 10, 0, -1, -1},
                        {0, 1, 62, 0, 0},   {300, 200, 90, 5, 4}, {500, 100, 0, -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(list.Queries().HighestNoteIn(c.from, c.span), c.highest) << c.from;
    EXPECT_EQ(list.Queries().HighestNoteIndexIn(c.from, c.span), c.highest_index) << c.from;
    EXPECT_EQ(list.Queries().LowestNoteIndexIn(c.from, c.span), c.lowest_index) << c.from;
  }
}

TEST(PhraseNoteListQueries, SearchByTime) {
  // Starts 0, 246 (nominally 256), 256, 600; ends 256, 502, 768, 700.
  PhraseNoteList list =
      List(1024, {Note(0, 256), Displaced(246, -10, 256), Note(256, 512), Note(600, 100)});
  struct Case {
    const char* name;
    V got;
    V want;
  };
  TArray<int32_t> a, b, c, d, e, f, g;
  // The return value is the latest end among the events collected: 768 from event 2, against 502
  // from event 1.
  const int32_t onset_end = list.Queries().FindOnsetsIn(e, 256, 512);
  const int32_t sounding_end = list.Queries().FindSoundingIn(f, 300, 700);
  list.Queries().FindEventsNear(a, 250, 4);
  list.Queries().FindEndsNear(b, 500, 2);
  list.Queries().FindEndsIn(c, 256, 700);
  list.Queries().FindEventsWithin(d, 250, 710);
  // The near and ends searches use played ticks and include their bounds: 246 is exactly 4 from
  // 250, and the ends 256 and 700 both count. The within search takes event 1 by its nominal 256,
  // although it is played at 246, before the window opens; event 2 is out because it ends at 768.
  Case cases[] = {
      {"near 250", Values(a), {1}},
      {"ends near 500", Values(b), {1}},
      {"ends in 256..700", Values(c), {0, 1, 3}},
      {"within 250..710", Values(d), {1, 3}},
      {"onsets in 256..512", Values(e), {1, 2}},
      {"sounding in 300..700", Values(f), {1, 2, 3}},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.want) << k.name;
  EXPECT_EQ(onset_end, 768);
  EXPECT_EQ(sounding_end, 700);  // only the one starting in the window counts
  EXPECT_EQ(list.Queries().FindOnsetsIn(g, 900, 1000), 0);
  // Here the played start decides: event 1 at 246 lies before 250 in spite of its nominal 256. The
  // HasOnset calls below go by nominal starts and exclude the end tick.
  EXPECT_EQ(list.Queries().FirstIndexFrom(250), 2);
  EXPECT_EQ(list.Queries().FirstIndexFrom(601), -1);
  EXPECT_TRUE(list.Queries().HasOnsetAt(256));
  EXPECT_FALSE(list.Queries().HasOnsetAt(246));
  EXPECT_TRUE(list.Queries().HasOnsetIn(500, 601));
  EXPECT_FALSE(list.Queries().HasOnsetIn(257, 600));
}

// "No onset" is a state of its own: a note at nominal start -1 opens an
// onset, and a missing onset collects nothing even where a note sits at -100.
TEST(PhraseNoteListQueries, OnsetsWithoutSentinels) {
  PhraseNoteList list = List(2048, {Note(-100, 10), Note(-1, 10), Note(-1, 20), Note(256, 10),
                                    Displaced(250, -6, 10), Note(512, 5)});
  // Events with the same nominal start share an onset, so six events make four: -100, -1, 256 and
  // 512.
  EXPECT_EQ(list.Queries().CountOnsets(), 4);
  struct Case {
    int32_t n;
    V indexes;
  };
  // Negative numbers count back from the last onset: of four, -1 is onset 3 and -4 is onset 0.
  // Beyond either end, as with 4 or -5, the output stays empty.
  const Case cases[] = {{0, {0}},     {1, {1, 2}}, {2, {3, 4}}, {3, {5}}, {-1, {5}},
                        {-3, {1, 2}}, {-4, {0}},   {4, {}},     {-5, {}}, {99, {}}};
  for (const Case& c : cases) {
    TArray<int32_t> out;
    list.Queries().CollectOnsetAt(out, c.n);
    EXPECT_EQ(Values(out), c.indexes) << c.n;
  }
  PhraseNoteList unresolved = List(1024, {Note(0, 1), Unresolved(0, 1)});
  PList notes;
  // The unresolved event at the same tick is left out, and the item handed back is the address of
  // the list's own record, not of a copy.
  unresolved.CollectOnsetNotes(notes, -1);
  ASSERT_EQ(notes.CountItems(), 1);
  EXPECT_EQ(notes.ItemAt(0), &unresolved.EventAt(0));
  TArray<PhraseNoteEvent*> at;
  list.CollectAtOnset(at, 256);
  EXPECT_EQ(at.CountItems(), 2);
}

TEST(PhraseNoteListQueries, LongOnsets) {
  PhraseNoteList list = List(1024, {Note(0, 10), Unresolved(128, 10), Note(256, 10), Note(256, 20),
                                    Note(320, 10), Note(768, 10)});
  // n counts just the onsets long enough for minimum: with 100, the 64 ticks at 256 are passed
  // over and number 1 is the onset at 320. An onset lasts until the next event, even an unresolved
  // one, and the last runs to the list's length, 1024 - 768 = 256.
  struct Case {
    int32_t n;
    int32_t minimum;
    int32_t onset;
    int32_t duration;
    int32_t events;
  };
  // Onsets: 0 (128 long), 128 unresolved (passed over), 256 (64), 320 (448), 768 (256).
  const Case cases[] = {{0, 100, 0, 128, 1}, {1, 100, 320, 448, 1}, {2, 100, 768, 256, 1},
                        {3, 100, 0, 0, -1},  {1, 0, 256, 64, 2},    {0, 500, 0, 0, -1}};
  for (const Case& c : cases) {
    TArray<PhraseNoteEvent*> out;
    // The null entry shows whether the array was touched: a hit replaces it with the onset's
    // notes, a miss leaves it and the count stays 1. A miss does set onset, from -5 to 0.
    out.Append(nullptr);
    int32_t onset = -5;
    EXPECT_EQ(list.FindLongOnset(c.n, c.minimum, &out, &onset), c.duration) << c.n;
    EXPECT_EQ(onset, c.onset) << c.n;
    EXPECT_EQ(out.CountItems(), c.events < 0 ? 1 : c.events) << c.n;
    EXPECT_EQ(list.FindLongOnsetStart(c.n, c.minimum), c.onset);
    EXPECT_EQ(list.FindLongOnsetLength(c.n, c.minimum), c.duration);
  }
  TArray<PhraseNoteEvent*> notes;
  EXPECT_EQ(list.FindLongOnsetNotes(1, 0, notes).CountItems(), 2);

  // Sorted first: 0, 128 (unresolved), 256 x2, 320, 768.
  PhraseNoteList shuffled = List(1024, {Note(768, 10), Note(0, 10), Unresolved(128, 10),
                                        Note(256, 10), Note(256, 20), Note(320, 10)});
  // Counting sorts the list in place, so indexes taken before the call may no longer fit. Lengths
  // of 128, 448 and 256 pass a minimum of 100; 448 alone passes 300.
  EXPECT_EQ(shuffled.CountLongOnsets(100), 3);
  EXPECT_EQ(shuffled.EventAt(0).start, 0);
  EXPECT_EQ(shuffled.CountLongOnsets(300), 1);
}

TEST(PhraseNoteListQueries, CountingAndGaps) {
  PhraseNoteList bars = List(8192, {Note(0, 1), Note(256, 1), Note(1024, 1), Note(2048, 1)});
  TimeSignature four_four;
  four_four.beats = 4;
  four_four.beat_unit = 4;
  // A 4/4 bar is four beats of 256 ticks, so 0, 1024 and 2048 lie on bar lines and 256 does not.
  EXPECT_EQ(bars.Queries().CountBarStartsIn(0, 4096, four_four), 3);
  EXPECT_EQ(bars.Queries().CountStartsIn(256, 2048), 2);
  EXPECT_EQ(PhraseNoteList().Queries().CountStartsIn(0, 10), 0);

  PhraseNoteList lengths =
      List(4096, {Note(0, 50), Note(1, 10), Note(2, 90), Note(3, 10), Note(4, 90)});
  EXPECT_EQ(lengths.Queries().ShortestEventIndex(), 1);
  EXPECT_EQ(lengths.Queries().LongestEventIndex(), 2);
  TArray<int32_t> shortest, longest;
  lengths.Queries().CollectShortest(shortest);
  lengths.Queries().CollectLongest(longest);
  EXPECT_EQ(Values(shortest), (V{1, 3}));
  EXPECT_EQ(Values(longest), (V{2, 4}));
  EXPECT_EQ(List(0, {Note(0, -5)}).Queries().LongestEventIndex(), 0);

  struct Case {
    PhraseNoteList list;
    bool edges;
    int32_t smallest;
    V smallest_at;
    int32_t largest;
    V largest_at;
  };
  // A gap carries the index of the event that opens it: 128 to 512 is 384 at index 1. With edges
  // on, the stretch from the last onset to the 1024 passed in counts too, 512 at index 2, and a
  // stretch before the first onset has index -1. With no gap at all the smallest is kNoGap and the
  // largest 0.
  Case cases[] = {
      {List(0, {Note(0, 1), Note(128, 1), Note(512, 1)}), false, 128, {0}, 384, {1}},
      {List(0, {Note(0, 1), Note(128, 1), Note(512, 1)}), true, 128, {0}, 512, {2}},
      {List(0, {Note(64, 1), Note(128, 1), Note(512, 1)}), false, 384, {1}, 384, {1}},
      {List(0, {Note(64, 1), Note(128, 1), Note(512, 1)}), true, 64, {-1}, 512, {2}},
      {List(0, {Note(0, 1)}), false, PhraseNoteList::kNoGap, {}, 0, {}},
      {PhraseNoteList(), true, PhraseNoteList::kNoGap, {}, 0, {}},
  };
  for (Case& c : cases) {
    TArray<int32_t> small, large;
    EXPECT_EQ(c.list.Queries().SmallestOnsetGap(1024, c.edges, &small), c.smallest) << (&c - cases);
    EXPECT_EQ(Values(small), c.smallest_at) << (&c - cases);
    EXPECT_EQ(c.list.Queries().LargestOnsetGap(1024, c.edges, &large), c.largest) << (&c - cases);
    EXPECT_EQ(Values(large), c.largest_at) << (&c - cases);
  }
  // The true distance is 2^32 - 1, more than int32_t holds, so the result is capped. A null index
  // array asks for the size alone.
  EXPECT_EQ(List(0, {Note(INT32_MIN, 1), Note(INT32_MAX, 1)})
                .Queries()
                .LargestOnsetGap(0, false, nullptr),
            INT32_MAX);
}

TEST(PhraseNoteListQueries, ByPitchFlagsAndSelection) {
  PhraseNoteList list = List(
      1024, {Note(0, 1, 64), Note(1, 1, 60), Unresolved(2, 1), Note(3, 1, 64), Note(4, 1, 200)});
  TArray<int32_t> found, used;
  list.Queries().FindByRenderedNote(found, 64);
  EXPECT_EQ(Values(found), (V{0, 3}));
  list.Queries().UsedRenderedNotes(used);
  EXPECT_EQ(Values(used), (V{60, 64}));
  TArray<int16_t> distinct;
  // The leftover 5 proves that the call replaces the contents; kept, it would make four values.
  distinct.Append(5);
  list.Queries().DistinctRenderedNotes(distinct);
  ASSERT_EQ(distinct.CountItems(), 3);
  EXPECT_EQ(distinct[0], 60);
  EXPECT_EQ(distinct[2], 200);

  list.EventAt(1).flags |= PhraseNoteEvent::kSelected;
  list.EventAt(3).flags |= PhraseNoteEvent::kSelected;
  EXPECT_EQ(list.Queries().FindFlags(0x4010u | PhraseNoteEvent::kSelected), 1);
  EXPECT_EQ(list.Queries().FindFlags(0x1u), -1);
  int a = 0, b = 0;
  TArray<PhraseNoteList::SelectedRef> refs;
  EXPECT_EQ(list.CollectSelectedRefs(nullptr, &a, &b), 2);
  EXPECT_EQ(list.CollectSelectedRefs(&refs, &a, &b), 2);
  static_assert(sizeof(PhraseNoteList::SelectedRef) == 32);
  ASSERT_EQ(refs.CountItems(), 2);
  EXPECT_EQ(refs[1].b, &b);
  EXPECT_EQ(refs[1].a, &a);
  EXPECT_EQ(refs[1].index, 3);
  PhraseNoteList other = List(0, {Note(99, 1)});
  // Copies go to the end as they are: 1 and 3 follow the existing 99, neither sorted nor held back
  // by the target's length of 0.
  list.CopySelectedTo(other);
  EXPECT_EQ(phrase_testing::Starts(other), "99 1 3");
}

TEST(PhraseNoteListQueries, ScaleStepDistance) {
  const int16_t major[] = {0, 2, 4, 5, 7, 9, 11};
  struct Case {
    int16_t note;
    int16_t reference;
    bool from_bass;
    bool with_scale;
    bool result;
    int32_t flags;
    int32_t offset;
  };
  // Offsets are scale steps when a scale is given, semitones otherwise: 64 from 60 is 2 steps, 72
  // from 60 a full 7, and 67 from 60 without a scale 7 semitones. In the flags, 0x40 goes with a
  // scale and 0x10 without, 0x80 with from_bass and 0x01 without. 61 is not in the scale, so the
  // result is false with offset 0, yet the flags are still written.
  const Case cases[] = {
      {64, 60, false, true, true, 0x41, 2},  {61, 60, false, true, false, 0x41, 0},
      {60, 64, false, true, true, 0x41, -2}, {60, 60, true, true, true, 0xC0, 0},
      {72, 60, true, true, true, 0xC0, 7},   {59, 60, false, true, true, 0x41, -1},
      {67, 60, false, false, true, 0x11, 7}, {55, 60, true, false, true, 0x90, -5},
  };
  for (const Case& c : cases) {
    int32_t flags = -1, zero = -1, offset = -1;
    EXPECT_EQ(ScaleStepDistance(c.note, c.from_bass, c.reference, &flags, &zero, &offset,
                                c.with_scale ? 7 : 0, c.with_scale ? major : nullptr),
              c.result)
        << c.note << " from " << c.reference;
    EXPECT_EQ(flags, c.flags) << c.note;
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(offset, c.offset) << c.note << " from " << c.reference;
  }
}

}  // namespace
