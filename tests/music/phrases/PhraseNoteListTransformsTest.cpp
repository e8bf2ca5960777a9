/*
 * Checks the edits a phrase note list makes to its own notes: mirroring in time and pitch, folding
 * octaves, scaling lengths, resetting fields and deleting. The tests build a small list, apply an
 * edit in place and compare starts, lengths and note numbers with values worked out by hand.
 * Selection and lock flags, set directly on events, decide which notes an edit touches. Deletion
 * takes two stages: marking leaves a slot in the list, and purging then closes the gaps.
 */
#include <gtest/gtest.h>

#include <string>

#include "PhraseTesting.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::Deleted;
using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Spans;
using phrase_testing::Starts;

using phrase_testing::kLock;
using phrase_testing::kSel;

// "start+length:midi" per event.
std::string Notes(const PhraseNoteList& list) {
  std::string out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    if (i) out += " ";
    out += std::to_string(e.start) + "+" + std::to_string(e.length) + ":" +
           std::to_string(e.note_index);
  }
  return out;
}

// Retrograde puts a note at the list's length minus its old end, so 512+256 in 1024 lands at 1024
// - 768 = 256. With starts kept, the onsets stay and the lengths and pitches swap places from the
// ends inward, so the note of length 64 moves to 0. The even count covers a list with no middle
// note.
TEST(PhraseNoteListTransforms, Reverse) {
  struct Case {
    const char* name;
    PhraseNoteList list;
    bool keep_starts;
    const char* notes;
  };
  Case cases[] = {
      {"retrograde", List(1024, {Note(0, 256, 1), Note(256, 256, 2), Note(512, 256, 3)}), false,
       "256+256:3 512+256:2 768+256:1"},
      {"keep starts", List(1024, {Note(0, 256, 1), Note(256, 128, 2), Note(512, 64, 3)}), true,
       "0+64:3 256+128:2 512+256:1"},
      {"single, retrograde", List(1024, {Note(100, 256, 1)}), false, "668+256:1"},
      {"single, keep starts", List(1024, {Note(100, 256, 1)}), true, "100+256:1"},
      {"even count", List(1024, {Note(0, 24, 1), Note(1000, 24, 2)}), false, "0+24:2 1000+24:1"},
  };
  for (Case& c : cases) {
    c.list.Transforms().Reverse(c.keep_starts, false);
    EXPECT_EQ(Notes(c.list), c.notes) << c.name;
  }

  // Around the selection every note moves; the keep-starts switch is not read.
  PhraseNoteList around = List(4096, {Note(0, 100, 1), Note(200, 100, 2), Note(400, 200, 3)});
  // The selected notes span 200 to 600, so a new start is 800 minus the old end: 0+100 goes to 700
  // and 400+200 to 200.
  around.EventAt(1).flags |= kSel;
  around.EventAt(2).flags |= kSel;
  around.Transforms().Reverse(true, true);
  EXPECT_EQ(Notes(around), "200+200:3 500+100:2 700+100:1");
  PhraseNoteList none = List(4096, {Note(0, 100, 1), Note(200, 100, 2)});
  none.Transforms().MirrorAroundSelection();
  EXPECT_EQ(Notes(none), "0+100:1 200+100:2");

  // Lanes travel with their notes.
  PhraseNoteList lanes = List(1024, {Note(0, 10, 1), Note(500, 10, 2)});
  lanes.EventAt(0).lanes = std::make_unique<AutomationLaneList>();
  lanes.EventAt(0).lanes->AddLane(7)->SetPoint(0, 1.0f);
  lanes.Transforms().Reverse(false, false);
  // The lanes have a single owner, so they must leave the first slot when note 1 moves to the
  // second.
  EXPECT_FALSE(lanes.EventAt(0).lanes);
  EXPECT_TRUE(lanes.EventAt(1).lanes);
  EXPECT_EQ(lanes.EventAt(1).note_index, 1);
}

// Unselected mode mirrors within the list: 0+100 goes to 1024 - 100 = 924, behind the locked note,
// so the list is put back in start order. Selected mode mirrors within the span of the selected
// notes, here 100 to 400: 100+50 goes to 500 - 150 = 350 and 300+100 to 100.
TEST(PhraseNoteListTransforms, MirrorTimeLeavesLockedNotes) {
  PhraseNoteList whole = List(1024, {Note(0, 100, 1), Note(100, 100, 2)});
  whole.EventAt(1).flags |= kLock;
  whole.Transforms().MirrorTime(false);
  EXPECT_EQ(Notes(whole), "100+100:2 924+100:1");

  PhraseNoteList selected =
      List(1024, {Note(0, 100, 1), Note(100, 50, 2), Note(300, 100, 3), Note(350, 10, 4)});
  selected.EventAt(1).flags |= kSel;
  selected.EventAt(2).flags |= kSel;
  selected.EventAt(3).flags |= kSel | kLock;
  selected.Transforms().MirrorTime(true);
  EXPECT_EQ(Notes(selected), "0+100:1 100+100:3 350+50:2 350+10:4");
  PhraseNoteList locked = List(1024, {Note(0, 100, 1)});
  locked.EventAt(0).flags |= kSel | kLock;
  locked.Transforms().MirrorTime(true);
  EXPECT_EQ(Notes(locked), "0+100:1");
}

// Absolute, chord and scale notes mirror within separate index ranges: absolute 60 and 67 map to
// 127 - index, chord notes 0 and 2 swap, and so do scale notes 1 and 5. Octaves share one range,
// giving -2 - octave for chord and scale notes. Steps and semitones change sign.
TEST(PhraseNoteListTransforms, InvertPitches) {
  using E = PhraseNoteEvent;
  PhraseNoteList list(1024);
  list.AppendEvent(E::MakeAbsolute(0, 1, 60, 100));
  list.AppendEvent(E::MakeAbsolute(1, 1, 67, 100));
  list.AppendEvent(E::MakeChordNote(2, 1, 0, 1, 2, -2));
  list.AppendEvent(E::MakeChordNote(3, 1, 2, 0, 0, -1));
  E top = E::MakeChordNote(4, 1, -1, 0, 0, -1);
  top.flags |= E::kCountedFromTop;
  list.AppendEvent(top);
  list.AppendEvent(E::MakeScaleNote(5, 1, 1, 0, -1));
  list.AppendEvent(E::MakeScaleNote(6, 1, 5, 0, -2));
  E locked = E::MakeAbsolute(7, 1, 100, 100);
  // Were this pitch of 100 counted, the absolute range would reach 100 and 60 would no longer map
  // to 67.
  locked.flags |= kLock;
  list.AppendEvent(locked);
  list.Transforms().InvertPitches(false);
  struct Want {
    int32_t index;
    int32_t octave;
    int32_t steps;
    int32_t semitones;
  };
  // The octave range of the counted notes is -2..0 (the absolute notes
  // bring the 0); the locked note counts for nothing and stays.
  const Want want[] = {{67, 0, 0, 0}, {60, 0, 0, 0}, {2, 0, -1, -2}, {0, -1, 0, 0},
                       {0, -1, 0, 0}, {5, -1, 0, 0}, {1, 0, 0, 0},   {100, 0, 0, 0}};
  for (int32_t i = 0; i < 8; i++) {
    const E& e = list.EventAt(i);
    EXPECT_EQ(e.note_index, want[i].index) << i;
    EXPECT_EQ(e.octave, want[i].octave) << i;
    EXPECT_EQ(e.steps, want[i].steps) << i;
    EXPECT_EQ(e.semitones, want[i].semitones) << i;
  }
  EXPECT_EQ(list.EventAt(4).flags, top.flags);

  // Only negative octaves: -2 and -1 trade places.
  PhraseNoteList negative(1024);
  // With no absolute note to bring a 0 into the range, the mirror is -3 - octave.
  negative.AppendEvent(E::MakeScaleNote(0, 1, 0, 0, -2));
  negative.AppendEvent(E::MakeScaleNote(1, 1, 0, 0, -1));
  negative.Transforms().InvertPitches(false);
  EXPECT_EQ(negative.EventAt(0).octave, -1);
  EXPECT_EQ(negative.EventAt(1).octave, -2);

  // A single selected note is its own range, so it maps to itself; with both selected, 60 and 70
  // swap.
  PhraseNoteList one = List(1024, {Note(0, 1, 60), Note(1, 1, 70)});
  one.EventAt(0).flags |= kSel;
  one.Transforms().InvertPitches(true);
  EXPECT_EQ(one.EventAt(0).note_index, 60);
  one.EventAt(1).flags |= kSel;
  one.Transforms().InvertPitches(true);
  EXPECT_EQ(one.EventAt(0).note_index, 70);
}

// Folding moves the octave into the note index. Absolute notes need no help: 60 - 12 = 48. Scale
// and chord notes need the scale or chord for its notes per octave, and stay unchanged without it.
// The scale note becomes 2 + 7 + 3 = 12, its steps folded in too, and the chord note 1 + 3 * 2 =
// 7.
TEST(PhraseNoteListTransforms, FoldOctaves) {
  using E = PhraseNoteEvent;
  PhraseNoteList list(1024);
  list.AppendEvent(E::MakeAbsolute(0, 1, 60, 1));
  list.EventAt(0).octave = -1;
  list.AppendEvent(E::MakeScaleNote(1, 1, 2, 0, 1));
  list.EventAt(1).steps = 3;
  list.AppendEvent(E::MakeChordNote(2, 1, 1, 0, 0, 2));
  Scale major;
  major.ConstructWithNotes("Major", 0, nullptr);
  Chord triad;
  const int16_t notes[] = {0, 4, 7};
  triad.ConstructWithNotes("Major", 3, notes, 0, -1, false);
  PhraseNoteList without(list);
  without.Transforms().FoldOctaves(nullptr, nullptr);
  EXPECT_EQ(without.EventAt(0).note_index, 48);
  EXPECT_EQ(without.EventAt(1).note_index, 2);
  EXPECT_EQ(without.EventAt(1).octave, 1);
  list.Transforms().FoldOctaves(&major, &triad);
  EXPECT_EQ(list.EventAt(1).note_index, 2 + 7 + 3);
  EXPECT_EQ(list.EventAt(1).octave + list.EventAt(1).steps, 0);
  EXPECT_EQ(list.EventAt(2).note_index, 1 + 3 * 2);
  EXPECT_EQ(list.EventAt(2).octave, 0);
}

// Up to 100 percent a note grows toward the next onset past its end: 100 + 0.5 * (256 - 100) =
// 178. The onset at 50 lies inside the note and is passed over. Negative values shrink toward 64
// ticks: 192 - 0.5 * (192 - 64) = 128. The huge percentage must stop at INT32_MAX, since
// converting an out-of-range float to an integer is undefined.
TEST(PhraseNoteListTransforms, ScaleLengths) {
  struct Case {
    float percent;
    PhraseNoteList list;
    int32_t length;
  };
  Case cases[] = {
      {50, List(1024, {Note(0, 100), Note(256, 10)}), 178},
      {100, List(1024, {Note(0, 100), Note(50, 10), Note(256, 10)}), 256},
      {100, List(1024, {Note(0, 100)}), 1024},  // no later onset: the list's end
      {-50, List(1024, {Note(0, 192)}), 128},
      {-100, List(1024, {Note(0, 1000)}), 64},
      {150, List(1024, {Note(0, 100)}), 420},
      {0, List(1024, {Note(0, 100)}), 100},
      {1e30f, List(1024, {Note(0, 100)}), INT32_MAX},
  };
  for (Case& c : cases) {
    c.list.Transforms().ScaleLengths(c.percent, false);
    EXPECT_EQ(c.list.EventAt(0).length, c.length) << c.percent;
  }
  PhraseNoteList selected = List(1024, {Note(0, 100), Note(300, 100)});
  selected.EventAt(1).flags |= kSel | kLock;  // locked notes are not exempt
  selected.Transforms().ScaleLengths(150, true);
  EXPECT_EQ(Spans(selected), "0+100 300+420");
}

TEST(PhraseNoteListTransforms, ResetsAndNextOnset) {
  PhraseNoteList list = List(1024, {Note(0, 1), Note(512, 1), Note(256, 1), Note(256, 2)});
  for (int32_t i = 0; i < 4; i++) {
    PhraseNoteEvent& e = list.EventAt(i);
    e.key_switch = 5;
    e.key_switch2 = 6;
    e.aux1 = e.aux2 = e.aux3 = e.aux4 = 7;
    e.display_tone[0] = e.display_tone[1] = 8;
    e.display_state = 9;
  }
  list.Transforms().ResetKeySwitch();
  // The argument picks which display_tone entry is cleared; entry 0 and aux2 keep their values.
  list.Transforms().ClearViewState(1);
  const PhraseNoteEvent& e = list.EventAt(2);
  EXPECT_EQ(e.key_switch, -1);
  EXPECT_EQ(e.key_switch2, 6);
  EXPECT_EQ(e.aux1 + e.aux3 + e.aux4, 0);
  EXPECT_EQ(e.aux2, 7);
  EXPECT_EQ(e.display_tone[0], 8);
  EXPECT_EQ(e.display_tone[1], 0);
  EXPECT_EQ(e.display_state, 0u);

  // The list is not in start order, so the search is for the smallest start at or after the given
  // time, not the first hit. For 100 that is 256 at index 2, not 512 at index 1, and of the two
  // notes at 256 the earlier index wins.
  const int32_t cases[][2] = {{100, 2}, {600, -1}, {0, 0}, {-5, 0}, {257, 1}, {256, 2}};
  for (const auto& c : cases) EXPECT_EQ(list.Queries().NextOnsetIndex(c[0]), c[1]) << c[0];
  EXPECT_EQ(PhraseNoteList().Queries().NextOnsetIndex(0), -1);
}

TEST(PhraseNoteListTransforms, DeletionMarksAndPurging) {
  PhraseNoteList list = List(1024, {Note(0, 1), Note(1, 1), Note(2, 1), Note(3, 1), Note(4, 1)});
  // Indexes just outside the list on either side are ignored.
  list.MarkDeleted(-1);
  list.MarkDeleted(5);
  EXPECT_EQ(Starts(list), "0 1 2 3 4");
  list.PurgeDeleted();
  EXPECT_EQ(Starts(list), "0 1 2 3 4");
  list.MarkDeleted(1);
  list.MarkDeleted(2);
  EXPECT_FALSE(list.IsEmpty());
  list.PurgeDeleted();
  EXPECT_EQ(Starts(list), "0 3 4");

  PhraseNoteList range = List(1024, {Note(0, 1), Note(10, 0), Note(20, 1), Note(30, -4)});
  // The end is exclusive: the note at 10 goes and the one at 20 stays.
  range.MarkRangeDeleted(10, 20);
  EXPECT_EQ(Starts(range), "0 x 20 30");
  // Only the slot at 30 is newly marked; the count of 2 includes the slot deleted before.
  EXPECT_EQ(range.MarkEmptyDeleted(), 2);
  EXPECT_EQ(Starts(range), "0 x 20 x");
  range.EventAt(0).flags |= PhraseNoteEvent::kTransientMark;
  range.PurgeMarked();  // the deleted slots carry the mark too
  EXPECT_EQ(Starts(range), "20");
  range.Clear(-1);
  EXPECT_TRUE(range.IsEmpty());

  // Rendered pitches 0 and 127 are the inclusive limits. The note at 3 has a playable pitch and
  // goes because of its flag alone.
  PhraseNoteList notes =
      List(1024, {Note(0, 1, 0), Note(1, 1, 128), Note(2, 1, 127), phrase_testing::Note(3, 1, 60)});
  notes.EventAt(1).note_rendered = 128;
  notes.EventAt(3).flags |= PhraseNoteEvent::kExtendedBeyondChord;
  PhraseNoteEvent unresolved = Note(4, 1);
  unresolved.note_rendered = PhraseNoteEvent::kUnresolved;
  notes.AppendEvent(unresolved);
  notes.RemoveUnplayable();
  EXPECT_EQ(Starts(notes), "0 2");
}

}  // namespace
