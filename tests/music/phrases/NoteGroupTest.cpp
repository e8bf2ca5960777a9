/*
 * Checks two ways of gathering notes that start close together. GroupNotes fills an array of index
 * groups, each lasting until the next group starts, and GroupByOnset builds owned groups that also
 * carry rests, gaps, levels and lock state. Both are called with a distance of 16 ticks, and the
 * results are compared as strings or plain vectors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhraseTesting.h"
#include "music/phrases/notes/NoteGroup.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Values;

// "start+length[indexes]" per group.
std::string Groups(const NoteGroupArray& groups) {
  std::string out;
  for (int32_t k = 0; k < groups.CountItems(); k++) {
    const NoteGroup& g = groups[k];
    if (k) out += " ";
    out += std::to_string(g.start) + "+" + std::to_string(g.length) + "[";
    for (int32_t i = 0; i < g.indexes.CountItems(); i++)
      out += (i ? "," : "") + std::to_string(g.indexes[i]);
    out += "]";
  }
  return out;
}

PhraseNoteList AtStarts(const std::vector<int32_t>& starts) {
  PhraseNoteList list(1024);
  for (int32_t s : starts) list.AppendEvent(Note(s, 10));
  return list;
}

TEST(NoteGroups, GroupNotes) {
  struct Case {
    std::vector<int32_t> starts;
    bool snap;
    const char* groups;
  };
  // The distance is measured from the group's first note: 10 joins 0, but 20 opens a new group
  // although it is 10 from its neighbour. Snapping moves 250 and 268 to 256, so they become one
  // group, while 100 is too far from 128 to move. Groups form in list order and are then sorted by
  // start, which is why the two notes at 0 stay apart and the first gets length 0.
  const Case cases[] = {
      {{}, false, ""},
      {{0, 10, 20, 40}, false, "0+20[0,1] 20+20[2] 40+984[3]"},
      {{250}, true, "256+768[0]"},
      {{120}, true, "128+896[0]"},
      {{100}, true, "100+924[0]"},
      {{250, 268}, true, "256+768[0,1]"},
      {{250, 268}, false, "250+18[0] 268+756[1]"},
      // Equal starts keep their order of making.
      {{0, 100, 0, 100}, false, "0+0[0] 0+100[2] 100+0[1] 100+924[3]"},
  };
  for (const Case& c : cases) {
    NoteGroupArray groups;
    // A group left over from before must not show up in the result.
    groups.AppendGroup().start = 99;
    AtStarts(c.starts).GroupNotes(groups, 16, c.snap);
    EXPECT_EQ(Groups(groups), c.groups);
    EXPECT_GE(groups.Capacity(), 1);
  }
}

TEST(NoteGroups, ArrayOperations) {
  NoteGroupArray groups;
  AtStarts({0, 300, 600}).GroupNotes(groups, 16, false);
  NoteGroupArray copy(groups);
  EXPECT_EQ(Groups(copy), Groups(groups));
  EXPECT_EQ(copy.Capacity(), 3);
  EXPECT_EQ(copy.GrowStep(), 128);
  // Reserve does not shrink, and the later request for 10 gives exactly 10 in spite of the grow
  // step of 128.
  copy.Reserve(2, false);
  EXPECT_EQ(copy.Capacity(), 3);
  copy.Reserve(10, true);
  EXPECT_EQ(copy.Capacity(), 10);
  EXPECT_EQ(Groups(copy), Groups(groups));

  TArray<int32_t> none;
  auto longer = [](const NoteGroup& a, const NoteGroup& b) { return a.length > b.length; };
  // The first argument lists indexes to pass over; once it holds them all, the answer is -1.
  EXPECT_EQ(groups.FindBest(none, longer), 2);  // 300, 300 and 424
  groups.Items()[2].length = 300;
  EXPECT_EQ(groups.FindBest(none, longer), 0);  // the first of equals stays
  TArray<int32_t> some = {0};
  EXPECT_EQ(groups.FindBest(some, longer), 1);
  TArray<int32_t> all = {0, 1, 2};
  EXPECT_EQ(groups.FindBest(all, longer), -1);

  groups.Reallocate(5);
  EXPECT_EQ(groups.Capacity(), 5);
  groups.Reallocate(5);
  EXPECT_EQ(groups.Capacity(), 5);
  groups.Clear();
  EXPECT_EQ(groups.CountItems(), 0);
  EXPECT_EQ(groups.Capacity(), 1);

  TOwnedList<OnsetGroup> source, out;
  OnsetGroup* g = new OnsetGroup;
  g->pos = 5;
  g->indexes.Append(7);
  source.AddItem(g);
  out.AddItem(new OnsetGroup);
  // The copy replaces what out held and makes new groups, since a pointer shared by two owning
  // lists would have two owners.
  CopyOnsetGroupList(out, source);
  ASSERT_EQ(out.CountItems(), 1);
  EXPECT_NE(out.ItemAt(0), g);
  EXPECT_EQ(out.ItemAt(0)->pos, 5);
  EXPECT_EQ(Values(out.ItemAt(0)->indexes), std::vector<int32_t>{7});
}

TEST(NoteGroups, GroupByOnset) {
  struct Case {
    const char* name;
    PhraseNoteList list;
    bool legato;
    std::vector<int32_t> rests;
    std::vector<int32_t> gaps;
    std::vector<int32_t> max_ends;
  };
  // Without legato the gap is the sounding length and the remainder becomes a rest, 256 - 200 =
  // 56. Remainders under 16 are absorbed: 256 - 245 = 11 and 1024 - 1010 = 14 give no rest and
  // lengthen the gap and max_end. Legato stretches the gap to the next onset but leaves max_end,
  // and a leading rest is still reported.
  const Case cases[] = {
      {"rests without legato",
       List(1024, {Note(0, 200), Note(256, 256)}),
       false,
       {56, 512},
       {200, 256},
       {200, 512}},
      {"a short distance is absorbed",
       List(1024, {Note(0, 245), Note(256, 256)}),
       false,
       {512},
       {256, 256},
       {256, 512}},
      {"legato", List(1024, {Note(0, 200), Note(256, 256)}), true, {}, {256, 768}, {200, 512}},
      {"a leading rest", List(1024, {Note(100, 200)}), true, {100}, {924}, {300}},
      {"ending near the list's end", List(1024, {Note(0, 1010)}), false, {}, {1024}, {1024}},
  };
  for (const Case& c : cases) {
    PhraseNoteList list = c.list;
    TOwnedList<PhraseOnsetGroup> groups;
    TArray<int32_t> rests;
    list.GroupByOnset(groups, rests, c.legato, 16);
    EXPECT_EQ(Values(rests), c.rests) << c.name;
    std::vector<int32_t> gaps, ends;
    for (int32_t k = 0; k < groups.CountItems(); k++) {
      gaps.push_back(groups.ItemAt(k)->gap);
      ends.push_back(groups.ItemAt(k)->max_end);
    }
    EXPECT_EQ(gaps, c.gaps) << c.name;
    EXPECT_EQ(ends, c.max_ends) << c.name;
  }
  PhraseNoteList chord = List(1024, {Note(0, 100), Note(10, 300), Note(512, 10)});
  chord.EventAt(1).level = 255;
  chord.EventAt(1).flags |= phrase_testing::kLock;
  TOwnedList<PhraseOnsetGroup> groups;
  TArray<int32_t> rests;
  chord.GroupByOnset(groups, rests, false, 16);
  ASSERT_EQ(groups.CountItems(), 2);
  const PhraseOnsetGroup* first = groups.ItemAt(0);
  const PhraseOnsetGroup* second = groups.ItemAt(1);
  EXPECT_EQ(first->max_start, 10);
  EXPECT_EQ(first->locked, 1);
  EXPECT_EQ(first->is_first, 1);
  // Level 255 counts as -1, so it pulls the mean below that of the other note's 100.
  EXPECT_FLOAT_EQ(first->mean_level, (100.0f / 127 - 1.0f / 127) / 2);
  // Measured from onset to onset, 512 - 0, although the chord's last note ends at 310.
  EXPECT_EQ(second->prev_gap, 512);
  EXPECT_EQ(second->prev_locked, 1);
  EXPECT_EQ(second->is_last, 1);
  EXPECT_EQ(Values(second->indexes), std::vector<int32_t>{2});
}

}  // namespace
