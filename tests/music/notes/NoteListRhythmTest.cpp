/*
 * Checks how NoteList gathers events into onset groups and how it moves a rhythm from one list
 * onto another. The tests build small lists with Make, run an operation and compare the outcome as
 * text: Brief gives pos/len/note, while Lines is held against DumpLines where velocity and the
 * other fields matter too. The rhythm calls build on the same idea as the grouping calls, treating
 * events that start close together as one cluster. Positions and lengths are in ticks, and the gap
 * of a last group runs to the list's length. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NoteListTesting.h"
#include "music/notes/NoteList.h"

namespace {

using notes_testing::Brief;
using notes_testing::Ev;
using notes_testing::Lines;
using notes_testing::Make;

// The dump lines a list of these events should print (id, semi, octave and
// flags 0).
std::string DumpLines(std::initializer_list<Ev> events) {
  std::string out;
  char line[200];
  for (const Ev& e : events) {
    // The casts matter because %X takes an unsigned int: a position of -64 would print as
    // 0xFFFFFFC0 while the bracketed value stays -0.250.
    snprintf(line, sizeof line,
             "  pos=0x%X (%.3f)  len=0x%X (%.3f)  note=%d  velo=%.3f  octave=0  semi=0  id=0  "
             "flags=0\n",
             unsigned(e.pos), e.pos / 256.0, unsigned(e.len), e.len / 256.0, e.note,
             double(e.velo));
    out += line;
  }
  return out;
}

// With a window of 8 the onsets 0 and 5 fall together, while 20 is too far from both and forms its
// own cluster. The output list starts with length 7 to show that the call replaces it with the
// source length.
TEST(OnsetGroups, Clusters) {
  NoteList list = Make(1024, {{20, 50, 64, 0.3f}, {5, 300, 62}, {0, 100, 60, 0.5f}});
  // Index 2 is the event at 0 only until ClusterOnsets sorts the list, so the id has to be set
  // before the call.
  list.events[2].id = 4;
  NoteList out(7);
  list.ClusterOnsets(out, 8);
  EXPECT_EQ(Brief(list), "0/100/60 5/300/62 20/50/64");  // left sorted
  EXPECT_EQ(out.length, 1024);
  // The length is the longest in the cluster, not the latest end: 0/100 and 5/300 give 300, not
  // 305. The note is 60 even for the cluster at 20, whose event has note 64; velocity and id come
  // from the first event.
  EXPECT_EQ(Brief(out), "0/300/60 20/50/60");
  EXPECT_EQ(out.events[0].velo, 0.5f);
  EXPECT_EQ(out.events[0].id, 4);
}

// Sorted, the onsets are 0, 10 and 512. A window of 32 puts 0 and 10 together, so the first group
// ends at 10 + 300 = 310 and its mean velocity is (0.75 + 0.25) / 2. A gap runs to the next
// group's position, or for the last group to the list's length: 1024 - 512 = 512.
TEST(OnsetGroups, GroupByOnset) {
  NoteList list = Make(1024, {{512, 100, 60, 0.5f}, {10, 300, 64, 0.25f}, {0, 100, 60, 0.75f}});
  TOwnedList<OnsetGroup> groups;
  list.GroupByOnset(groups, 32, 0, true);
  ASSERT_EQ(groups.CountItems(), 2);
  const OnsetGroup& a = *groups.ItemAt(0);
  EXPECT_EQ(a.pos, 0);
  EXPECT_EQ(a.gap, 512);
  EXPECT_EQ(a.min_pos, 0);
  EXPECT_EQ(a.max_pos, 10);
  EXPECT_EQ(a.max_end, 310);
  EXPECT_EQ(a.is_first, 1);
  EXPECT_EQ(a.is_last, 0);
  EXPECT_EQ(a.prev_gap, 0);
  EXPECT_FLOAT_EQ(a.mean_velo, 0.5f);
  ASSERT_EQ(a.indexes.CountItems(), 2);
  EXPECT_EQ(a.indexes[1], 1);
  const OnsetGroup& b = *groups.ItemAt(1);
  EXPECT_EQ(b.pos, 512);
  EXPECT_EQ(b.gap, 512);
  EXPECT_EQ(b.prev_gap, 512);
  EXPECT_EQ(b.is_last, 1);
  EXPECT_EQ(b.is_first, 0);

  // Each group becomes one event from its position to its latest end, so the second is 612 - 512 =
  // 100 long. The group's mean velocity is not carried over, and the length of the target list
  // stays 0 because the groups don't hold one.
  NoteList rhythm;
  OnsetGroupsToRhythm(rhythm, groups);
  EXPECT_EQ(rhythm.length, 0);
  EXPECT_EQ(Lines(rhythm), DumpLines({{0, 310}, {512, 100}}));

  // A group stores event indexes, not events, and these count in the sorted order GroupByOnset
  // leaves behind. Sorting or editing the list before GroupEvents would make them name other
  // events.
  TArray<NoteEvent> copies;
  NoteList::GroupEvents(list, copies, a);
  ASSERT_EQ(copies.CountItems(), 2);
  EXPECT_EQ(copies[1].note, 64);

  // Both groups have a gap of 512, and neither is returned once the third argument is 600.
  TOwnedList<OnsetGroup> none;
  list.GroupByOnset(none, 32, 600, true);
  EXPECT_EQ(none.CountItems(), 0);
}

// The last argument decides whether a locked group is returned. Leaving it out must not hide it
// from its neighbour: the group at 256 still reports prev_locked and a prev_gap of 256, measured
// from the group that was dropped.
TEST(OnsetGroups, LockedGroups) {
  NoteList list = Make(1024, {{0, 100, 60, 1, NoteEvent::kLocked}, {256, 100}, {512, 100}});
  for (bool keep : {true, false}) {
    TOwnedList<OnsetGroup> groups;
    list.GroupByOnset(groups, 32, 0, keep);
    ASSERT_EQ(groups.CountItems(), keep ? 3 : 2);
    const OnsetGroup& next = *groups.ItemAt(keep ? 1 : 0);
    EXPECT_EQ(next.pos, 256);
    EXPECT_EQ(next.prev_locked, 1);  // either way
    EXPECT_EQ(next.prev_gap, 256);
  }
}

// The two events at 0 make group 0 and the one at 256 makes group 1, whose duration runs to the
// end: 1024 - 256 = 768. An index past the last group gives 0 for position and duration alike, so
// a position of 0 alone doesn't tell group 0 from a missing one; the duration does.
TEST(OnsetGroups, Navigation) {
  NoteList list = Make(1024, {{256, 10}, {0, 10, 61}, {0, 10, 62}});
  EXPECT_EQ(list.OnsetDuration(0), 256);
  EXPECT_EQ(list.OnsetDuration(1), 768);
  EXPECT_EQ(list.OnsetPosition(1), 256);
  EXPECT_EQ(list.OnsetPosition(2), 0);
  EXPECT_EQ(list.OnsetDuration(2), 0);

  TArray<NoteEvent*> pointers;
  int32_t pos = -1;
  EXPECT_EQ(list.OnsetGroupAt(0, pointers, &pos), 256);
  EXPECT_EQ(pos, 0);
  ASSERT_EQ(pointers.CountItems(), 2);
  EXPECT_EQ(pointers[1]->note, 62);
  // The two lookups differ on a bad index. OnsetGroupAt leaves the position and the array as they
  // were, so stale results stay in them, while CopyOnsetGroup further down sets the position to 0.
  pos = -1;
  EXPECT_EQ(list.OnsetGroupAt(5, pointers, &pos), 0);
  EXPECT_EQ(pos, -1);  // nothing written
  EXPECT_EQ(pointers.CountItems(), 2);

  TArray<NoteEvent> copies;
  pos = -1;
  EXPECT_EQ(list.CopyOnsetGroup(1, copies, &pos), 768);
  EXPECT_EQ(pos, 256);
  EXPECT_EQ(copies.CountItems(), 1);
  EXPECT_EQ(list.CopyOnsetGroup(9, copies, &pos), 0);
  EXPECT_EQ(pos, 0);
  TArray<NoteEvent*> fresh;
  EXPECT_EQ(list.OnsetGroupEvents(fresh, 1).CountItems(), 1);
}

// Playable groups are numbered after filtering, so an index depends on the smallest gap passed in.
// The event at 0 has note -1000 and is skipped; the one at 256 lasts 300 - 256 = 44 ticks. With a
// minimum of 128, index 0 is therefore the group at 300, but with a minimum of 0 that group is
// index 1.
TEST(OnsetGroups, PlayableGroups) {
  NoteList list = Make(1024, {{0, 10, -1000}, {256, 10}, {300, 10, 64}});
  TArray<NoteEvent*> pointers;
  int32_t pos = -1;
  EXPECT_EQ(list.PlayableGroupAt(0, 128, &pointers, &pos), 724);
  EXPECT_EQ(pos, 300);
  ASSERT_EQ(pointers.CountItems(), 1);
  EXPECT_EQ(pointers[0]->note, 64);
  // Unlike OnsetGroupAt, a missing playable group sets the position to 0.
  EXPECT_EQ(list.PlayableGroupAt(1, 128, &pointers, &pos), 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(list.PlayableGroupAt(0, 0, pointers), 44);
  EXPECT_EQ(list.PlayableGroupEvents(1, 0).CountItems(), 1);
  EXPECT_EQ(list.PlayableGroupPosition(1, 0), 300);
  EXPECT_EQ(list.PlayableGroupDuration(1, 0), 724);
}

// Clusters and rhythm events are paired by order, not by nearness, and both notes of the first
// chord move together. The third cluster has no partner: it keeps position and length, but its
// note becomes -1000. The last argument keeps a note from growing, so the 100-tick note stays at
// 100 instead of taking 128.
TEST(RhythmTransfer, ApplyRhythm) {
  const NoteList list = Make(1024, {{0, 200, 60}, {0, 100, 64}, {256, 200, 62}, {512, 50, 65}});
  const NoteList rhythm = Make(1024, {{32, 128}, {300, 64}});
  NoteList out;
  list.ApplyRhythm(out, rhythm, false);
  EXPECT_EQ(Brief(out), "32/128/60 32/128/64 300/64/62 512/50/-1000");
  list.ApplyRhythm(out, rhythm, true);
  EXPECT_EQ(Brief(out), "32/128/60 32/100/64 300/64/62 512/50/-1000");
}

TEST(RhythmTransfer, ApplyRhythmPattern) {
  // The pattern repeats every 256 ticks, its own length. Its events supply timing and velocity,
  // while the pitch comes from the list's note, so the pattern's note 0 never shows up in the
  // results.
  NoteList pattern = Make(256, {{0, 64, 0, 0.5f}, {128, 64, 0, 0.75f}});
  struct Case {
    const char* name;
    NoteList list;
    bool skip_sounding;
    std::string result;
  };
  // Repeats are counted from the start of the list, not from the start of the note: a note at 32
  // still gets its copies at 128, 256 and so on. A copy is also cut at the note's own end. The
  // note 32/512 ends at 544, which leaves 32 ticks for the copy at 512; the note 64/512 ends at
  // 576, so there the copy keeps its full 64.
  Case cases[] = {
      {"whole periods", Make(512, {{0, 512}}), false,
       DumpLines(
           {{0, 64, 60, 0.5f}, {128, 64, 60, 0.75f}, {256, 64, 60, 0.5f}, {384, 64, 60, 0.75f}})},
      // The pattern event at 0 still sounds at 32: an unchanged copy, cut by
      // the overlap pass where the next copy starts.
      {"sounding copy", Make(1024, {{32, 512}}), false,
       DumpLines({{32, 96, 60, 1.0f},
                  {128, 64, 60, 0.75f},
                  {256, 64, 60, 0.5f},
                  {384, 64, 60, 0.75f},
                  {512, 32, 60, 0.5f}})},
      {"sounding copy skipped", Make(1024, {{32, 512}}), true,
       DumpLines(
           {{128, 64, 60, 0.75f}, {256, 64, 60, 0.5f}, {384, 64, 60, 0.75f}, {512, 32, 60, 0.5f}})},
      {"pattern event already over", Make(1024, {{64, 512}}), false,
       DumpLines(
           {{128, 64, 60, 0.75f}, {256, 64, 60, 0.5f}, {384, 64, 60, 0.75f}, {512, 64, 60, 0.5f}})},
  };
  for (Case& c : cases) {
    NoteList out;
    c.list.ApplyRhythmPattern(out, pattern, false, c.skip_sounding);
    EXPECT_EQ(Lines(out), c.result) << c.name;
    EXPECT_EQ(out.length, c.list.length) << c.name;
  }

  // Tied notes join first when asked.
  const NoteList tied = Make(512, {{0, 256}, {256, 256}});
  NoteList joined;
  // Joined, the two notes are one from 0 to 512 and take the single 384-tick pattern event.
  // Unjoined, the first is cut at 256, and the second begins while that event still sounds, so it
  // is copied unchanged.
  tied.ApplyRhythmPattern(joined, Make(512, {{0, 384}}), true, false);
  EXPECT_EQ(Brief(joined), "0/384/60");
  tied.ApplyRhythmPattern(joined, Make(512, {{0, 384}}), false, false);
  EXPECT_EQ(Brief(joined), "0/256/60 256/256/60");

  // A pattern without a period leaves the notes as they are.
  for (int32_t length : {0, -256}) {
    // Such a period could not step forward through a note. The output starts with an event and
    // length of its own to show that both are replaced even on this path.
    NoteList out = Make(5, {{1, 1}});
    Make(512, {{0, 512}, {64, 32}}).ApplyRhythmPattern(out, Make(length, {{0, 64}}), false, false);
    EXPECT_EQ(Brief(out), "0/512/60 64/32/60") << length;
    EXPECT_EQ(out.length, 512);
  }
}

// The notes at 0 and 10 form one group, so both land on the reference position 64 in each mode.
// The mode only settles the lengths: 1 keeps them, 3 takes the reference event's, 0 scales them.
// Modes 1 and 2 agree on this data, where the matched notes are shorter than their reference
// events.
TEST(RhythmTransfer, ApplyGroupRhythm) {
  const NoteList list = Make(1024, {{0, 100, 60}, {10, 100, 64}, {512, 200, 67}, {700, 10, 69}});
  NoteList reference = Make(1024, {{64, 128}, {600, 300}});
  struct Case {
    int32_t mode;
    std::string result;
  };
  const Case cases[] = {
      // The third group (at 700) has no reference event and stays.
      {1, DumpLines({{64, 100, 60}, {64, 100, 64}, {600, 200, 67}, {700, 10, 69}})},
      {3, DumpLines({{64, 128, 60}, {64, 128, 64}, {600, 300, 67}, {700, 10, 69}})},
      // Mode 0 maps each end through the groups: 100 of [0, 512) lands at
      // 89 of [64, 192), 110 at 91; the second group has no reference group
      // after it and keeps its length.
      {0, DumpLines({{64, 25, 60}, {64, 27, 64}, {600, 200, 67}, {700, 10, 69}})},
      {2, DumpLines({{64, 100, 60}, {64, 100, 64}, {600, 200, 67}, {700, 10, 69}})},
  };
  for (const Case& c : cases) {
    NoteList out;
    list.ApplyGroupRhythm(out, reference, c.mode);
    EXPECT_EQ(Lines(out), c.result) << c.mode;
  }
  // Lengths never fall below 16 ticks.
  NoteList out;
  // The floor applies to scaled lengths. Here 10 of 512 ticks scaled to 128 comes to 2 and is
  // raised to 16, while the second group, with no reference group after it, isn't scaled and keeps
  // 10.
  Make(1024, {{0, 10}, {512, 10}}).ApplyGroupRhythm(out, reference, 0);
  EXPECT_EQ(Brief(out), "64/16/60 600/10/60");
}

// The output holds one index into y for each entry of x, and an empty x gives an empty output. It
// isn't a plain nearest search: a lone 400 gets index 0 although 500 is closer.
TEST(RhythmTransfer, MatchClusters) {
  struct Case {
    std::vector<int32_t> x, y, out;
  };
  const Case cases[] = {
      {{0, 1000}, {0, 100, 500, 990}, {0, 3}},         {{400}, {0, 100, 500, 990}, {0}},
      {{0, 100, 500}, {0, 100, 500}, {0, 1, 2}},       {{}, {0, 1}, {}},
      {{0, 480, 1000}, {0, 100, 500, 990}, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    TArray<int32_t> out;
    MatchClusters(CopyIntArray(c.x), CopyIntArray(c.y), out);
    ASSERT_EQ(out.CountItems(), int32_t(c.out.size()));
    for (size_t i = 0; i < c.out.size(); i++) EXPECT_EQ(out[int32_t(i)], c.out[i]) << i;
  }
  // The arguments are the matches, then y, then x. The cost sums the distances of the matched
  // pairs: |0 - 0| + |990 - 1000| = 10.
  EXPECT_EQ(
      MatchCost(CopyIntArray({0, 3}), CopyIntArray({0, 100, 500, 990}), CopyIntArray({0, 1000})),
      10);
  // A match of -1 adds nothing. The 7 is left out, and only |100 - 90| = 10 counts.
  EXPECT_EQ(MatchCost(CopyIntArray({-1, 1}), CopyIntArray({0, 100}), CopyIntArray({7, 90})), 10);
}

// Places the run a[ia..ib] within b[start..end] and returns the indexes in b for its two ends. In
// the first case the values can't decide, being equal throughout, but four entries fit four places
// exactly. In the last, (0, 2) costs |5 - 0| + |6 - 6| = 5 and (1, 3) costs 14, so (0, 2) wins.
TEST(RhythmTransfer, MatchSpanEnds) {
  struct Case {
    const char* name;
    std::vector<int32_t> a, b;
    int32_t ia, ib, start, end;
    int32_t s1, s2;
  };
  const Case cases[] = {
      {"range fits the run exactly",
       {0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 9, 9, 9, 9},
       2,
       5,
       4,
       7,
       4,
       7},
      {"one target", {5, 6}, {0, 5, 6, 20}, 0, 1, 2, 2, 2, 2},
      {"nearest ends", {0, 1000}, {0, 100, 500, 990}, 0, 1, 0, 3, 0, 3},
      // The nearest pair (1, 2) is too close for a run of three: the pair
      // with the least distance that keeps them two apart.
      {"kept apart", {5, 0, 6}, {0, 5, 6, 20}, 0, 2, 0, 3, 0, 2},
  };
  for (const Case& c : cases) {
    // -9 is no index in b, so an output the call failed to set would show up.
    int32_t s1 = -9, s2 = -9;
    MatchSpanEnds(CopyIntArray(c.a), CopyIntArray(c.b), c.ia, c.ib, c.start, c.end, &s1, &s2);
    EXPECT_EQ(s1, c.s1) << c.name;
    EXPECT_EQ(s2, c.s2) << c.name;
  }
}

// A note keeps its share of its cluster's time, measured on the shape event's length. In the first
// case the notes fill 128 of 256 ticks, or half, so they get half of the 64-tick shape event: 32.
// With fewer shape events some clusters drop out; with more, a note is repeated on the extra ones.
TEST(RhythmTransfer, MergeShape) {
  struct Case {
    const char* name;
    NoteList list;
    NoteList shape;
    std::string result;
  };
  Case cases[] = {
      {"as many clusters", Make(512, {{0, 128, 60}, {0, 128, 64}, {256, 256, 62}}),
       Make(512, {{0, 64}, {128, 384}}), DumpLines({{0, 32, 60}, {0, 32, 64}, {128, 384, 62}})},
      {"fewer in the shape",
       Make(512, {{0, 128, 60}, {128, 128, 62}, {256, 128, 64}, {384, 128, 65}}),
       Make(512, {{0, 256}, {256, 256}}), DumpLines({{0, 256, 60}, {256, 256, 64}})},
      {"more in the shape", Make(512, {{0, 256, 60}, {256, 256, 62}}),
       Make(512, {{0, 128}, {128, 64}, {256, 128}, {384, 128}}),
       DumpLines({{0, 128, 60}, {128, 64, 60}, {256, 128, 62}, {384, 128, 62}})},
      {"shape rests are kept", Make(512, {{0, 256, 60}, {256, 256, 62}}),
       Make(512, {{64, 64}, {256, 64}, {384, 64}}),
       DumpLines({{64, 64, 60}, {256, 64, 62}, {384, 64, 62}})},
  };
  for (Case& c : cases) {
    NoteList out;
    c.list.MergeShape(out, c.shape, 0);
    EXPECT_EQ(Lines(out), c.result) << c.name;
    EXPECT_EQ(out.length, 512) << c.name;
  }
}

// Shape events that still sound where the next one begins leave no gap to
// silence: the notes split there, and nothing is copied over and over (16
// overlapping shape events once made tens of thousands of notes).
TEST(RhythmTransfer, MergeShapeWithOverlappingShapeEvents) {
  NoteList list = Make(1024, {{0, 256, 60}, {256, 256, 62}, {512, 256, 64}, {768, 256, 65}});
  NoteList shape(1024);
  // This makes 16 events, one each 64 ticks, and each lasts far beyond the end of the list. Four
  // notes split at 16 starts can give at most 4 * 16 pieces, which is the bound checked below.
  for (int32_t at = 0; at < 1024; at += 64) shape.events.Append(NoteEvent{at, 4112, 60, 0, 0, 0, 0, 0});
  NoteList out;
  list.MergeShape(out, shape, 0);
  EXPECT_GT(out.CountEvents(), 0);
  EXPECT_LE(out.CountEvents(), 4 * 16);
  // A span that ends before it starts erases nothing.
  NoteList kept = Make(512, {{0, 512, 60}});
  kept.EraseRange(300, -200, true);
  EXPECT_EQ(Brief(kept), "0/512/60");
}

TEST(RhythmTransfer, RandomRhythmEditSingleGroupHasNothingToChange) {
  for (int32_t step : {0, 64}) {
    // Bit 0 stands for the later argument and bit 1 for move_start, so four values cover the
    // combinations. Both events start at 0 and form one group, and an edit needs a second one to
    // shift: the call returns false and leaves the list alone.
    for (int mode = 0; mode < 4; mode++) {
      NoteList list = Make(1024, {{0, 256}, {0, 128, 64}});
      RandomState state{1, 2};
      EXPECT_FALSE(list.RandomRhythmEdit(mode & 1, mode & 2, step, &state)) << mode;
      EXPECT_EQ(Brief(list), "0/256/60 0/128/64");
    }
  }
  NoteList empty(1024);
  EXPECT_FALSE(empty.RandomRhythmEdit(false, false, 0, nullptr));
}

// Step 0 moves the boundary at 512 by half the 512-tick gap, to 256 or 768; otherwise it moves by
// the step. Without move_start the second note keeps its length and shifts, so 512/512 becomes
// 256/512. With it the end stays at 1024, giving 256/768. A note shifted later is cut at the
// list's end, which is why both ways give 768/256.
TEST(RhythmTransfer, RandomRhythmEdit) {
  // Two groups: each case leaves exactly one candidate, so any seed gives
  // the same edit.
  struct Case {
    const char* name;
    bool later, move_start;
    int32_t step;
    std::string result;
  };
  const Case cases[] = {
      {"shorten by the gap", false, false, 0, DumpLines({{0, 256, 60}, {256, 512, 62}})},
      {"shorten by a step", false, false, 64, DumpLines({{0, 448, 60}, {448, 512, 62}})},
      {"lengthen by the gap", true, false, 0, DumpLines({{0, 768, 60}, {768, 256, 62}})},
      {"lengthen by a step", true, false, 64, DumpLines({{0, 576, 60}, {576, 448, 62}})},
      {"start earlier", false, true, 0, DumpLines({{0, 256, 60}, {256, 768, 62}})},
      {"start earlier by a step", false, true, 64, DumpLines({{0, 448, 60}, {448, 576, 62}})},
      {"start later", true, true, 0, DumpLines({{0, 768, 60}, {768, 256, 62}})},
      {"start later by a step", true, true, 64, DumpLines({{0, 576, 60}, {576, 448, 62}})},
  };
  for (const Case& c : cases) {
    for (uint64_t seed : {1u, 99u, 12345u}) {
      NoteList list = Make(1024, {{0, 512, 60}, {512, 512, 62}});
      RandomState state{seed, seed * 7 + 1};
      EXPECT_TRUE(list.RandomRhythmEdit(c.later, c.move_start, c.step, &state)) << c.name;
      EXPECT_EQ(Lines(list), c.result) << c.name << " seed " << seed;
    }
  }
}

TEST(RhythmTransfer, RandomRhythmEditIsRepeatableFromItsSeed) {
  const NoteList start =
      Make(2048, {{0, 512, 60}, {512, 256, 62}, {768, 768, 64}, {1536, 512, 65}});
  std::vector<std::string> seen;
  for (uint64_t seed = 1; seed <= 16; seed++) {
    NoteList a = start;
    NoteList b = start;
    // The multipliers spread the small seeds over all 64 bits, so that neighbouring seeds don't
    // start from nearly equal states.
    const RandomState mixed{seed * 0x9E3779B97F4A7C15u, ~seed * 0xBF58476D1CE4E5B9u};
    // Each run needs its own copy, because the edit works on the state through a pointer; sharing
    // one would let the first run influence the second.
    RandomState sa = mixed, sb = mixed;
    EXPECT_TRUE(a.RandomRhythmEdit(false, false, 0, &sa));
    EXPECT_TRUE(b.RandomRhythmEdit(false, false, 0, &sb));
    EXPECT_EQ(Lines(a), Lines(b));
    if (std::find(seen.begin(), seen.end(), Brief(a)) == seen.end()) seen.push_back(Brief(a));
  }
  // The three groups before the last are all picked by some seed.
  EXPECT_EQ(seen.size(), 3u);
}

// Groups match when they hold the same pairs of note and octave, in whatever order. The callback
// turns an event index into such a pair: a gives 0, 2, 4 and b gives 2, 0, 4 with equal octaves.
// Group d fails on its count, though both its notes are in a.
TEST(OnsetGroups, HasSameNotes) {
  // Note index and octave per event index.
  const int32_t notes[] = {0, 2, 4, 2, 0, 4, 0};
  const int32_t octaves[] = {0, 0, 1, 0, 0, 1, 1};
  const OnsetGroup::NoteKey key = [&](int32_t i, int32_t* note, int32_t* octave) {
    *note = notes[i];
    *octave = octaves[i];
  };
  OnsetGroup a, b, c, d;
  a.indexes = CopyIntArray({0, 1, 2});
  b.indexes = CopyIntArray({3, 4, 5});  // the same notes in another order
  c.indexes = CopyIntArray({3, 5, 6});  // 0 in another octave
  d.indexes = CopyIntArray({0, 1});
  EXPECT_TRUE(a.HasSameNotes(b, key));
  EXPECT_FALSE(a.HasSameNotes(c, key));
  EXPECT_FALSE(a.HasSameNotes(d, key));
}

}  // namespace
