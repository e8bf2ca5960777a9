/*
 * Checks the operations that change a PhraseNoteList: selecting and locking, sorting, splitting,
 * joining and tying notes, pasting copies, moving events between lists, and pulling starts onto
 * beats. The tests build a short list, apply an operation and compare a text form of the result:
 * Starts for the order, Spans for start+length, Marks for the flags. Order matters throughout,
 * because some calls insert by start while others append, and later indexes depend on which was
 * used.
 */
#include <gtest/gtest.h>

#include <string>

#include "PhraseTesting.h"
#include "framework/support/PList.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Spans;
using phrase_testing::Starts;

using phrase_testing::kLock;
using phrase_testing::kSel;

// "s" selected, "l" locked, "sl" both, "-" neither, one letter group a note.
std::string Marks(const PhraseNoteList& list) {
  std::string out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    if (i) out += " ";
    std::string m = std::string(e.IsSelected() ? "s" : "") + (e.IsLocked() ? "l" : "");
    out += m.empty() ? "-" : m;
  }
  return out;
}

// Notes follow each other at 0, 100, 200 and so on, so a start also tells which note it was after
// events have moved. The flags are added to those Note sets, not put in their place.
PhraseNoteList Marked(std::initializer_list<uint32_t> flags) {
  PhraseNoteList list(4096);
  int32_t t = 0;
  for (uint32_t f : flags) {
    PhraseNoteEvent e = Note(t, 100);
    e.flags |= f;
    list.AppendEvent(e);
    t += 100;
  }
  return list;
}

TEST(PhraseNoteListSelection, SelectionAndLocks) {
  PhraseNoteList list = Marked({0, kSel, 0, kSel | PhraseNoteEvent::kGenerated});
  EXPECT_EQ(list.Queries().CountSelected(), 2);
  // FirstSelected gives an index just when exactly one event is selected; with two it answers -1,
  // the same as for none.
  EXPECT_EQ(list.Queries().FirstSelected(), -1);  // two are selected
  // True limits Lock and Unlock to the selected events; false, further down, locks all four. The
  // Unselected variants act on the rest, so the two kinds together reach the whole list.
  list.Selection().Lock(true);
  EXPECT_EQ(Marks(list), "- sl - sl");
  list.Selection().LockUnselected();
  EXPECT_EQ(Marks(list), "l sl l sl");
  list.Selection().Unlock(true);
  EXPECT_EQ(Marks(list), "l s l s");
  list.Selection().UnlockUnselected();
  list.Selection().ClearGeneratedMarks();
  EXPECT_EQ(list.EventAt(3).flags, 0x4010u | kSel);
  // The result tells whether anything was deselected, hence false for the second call in a row.
  EXPECT_TRUE(list.Selection().DeselectAll());
  EXPECT_FALSE(list.Selection().DeselectAll());
  EXPECT_FALSE(list.Queries().AnySelected());
  list.Selection().SelectEvent(2);
  // Indexes outside the list, -1 and 4 for four events, are ignored and not clamped, so event 2
  // stays the single selection.
  list.Selection().SelectEvent(-1);
  list.Selection().SelectEvent(4);
  EXPECT_EQ(list.Queries().FirstSelected(), 2);
  list.Selection().Lock(false);
  list.Selection().SelectAll();
  EXPECT_EQ(Marks(list), "sl sl sl sl");
}

TEST(PhraseNoteListSelection, SortByStart) {
  PhraseNoteList rising = List(0, {Note(0, 1, 64), Note(0, 1, 60), Note(10, 1)});
  // False means the starts were already in order and nothing was moved. The pitch order among
  // equal starts plays no part then: 64 stays before 60.
  EXPECT_FALSE(rising.SortByStart());
  EXPECT_EQ(rising.EventAt(0).note_index, 64);  // equal starts stay as they were

  PhraseNoteEvent a = Note(50, 1, 62);
  PhraseNoteEvent b = Note(50, 1, 60);
  PhraseNoteEvent c = Note(50, 2, 62);  // equal to a in the sort's terms
  PhraseNoteList list = List(0, {Note(0, 1), Note(100, 1), a, b, c});
  // Once a start is out of order, the sort also places equal starts by pitch: b with 60 comes
  // before a and c with 62. Those two compare equal and keep their order, which the lengths 1 and
  // 2 make visible.
  EXPECT_TRUE(list.SortByStart());
  EXPECT_EQ(Starts(list), "0 50 50 50 100");
  EXPECT_EQ(list.EventAt(1).note_index, 60);
  EXPECT_EQ(list.EventAt(2).length, 1);  // a before c: the former order
  EXPECT_EQ(list.EventAt(3).length, 2);

  struct Case {
    PhraseNoteEvent x;
    PhraseNoteEvent y;
    int32_t sign;
  };
  auto designation = [](int32_t steps, int32_t semitones, int32_t octave) {
    return PhraseNoteEvent::MakeChordNote(0, 1, 1, steps, semitones, octave);
  };
  // Steps are compared before semitones: 2 steps outrank 1 step with 9 semitones, and with equal
  // steps of 1 the semitones 5 and 2 are not looked at. They count when both steps are 0. Sign 0
  // asks just that x does not sort before y.
  const Case cases[] = {
      {designation(0, 1, 0), designation(0, 2, 0), -1},
      {designation(1, 5, 0), designation(1, 2, 0), 0 /* steps decide, equal */},
      {designation(0, 0, 1), designation(0, 0, -1), 1},
      {designation(2, 0, 0), designation(1, 9, 0), 1},
  };
  for (const Case& k : cases) {
    const int32_t r = ComparePhraseNotes(k.x, k.y);
    if (k.sign == 0) {
      EXPECT_EQ(ComparePhraseNotes(k.x, k.y) < 0, false);
    } else {
      EXPECT_EQ(r > 0 ? 1 : -1, k.sign) << (&k - cases);
    }
  }
}

TEST(PhraseNoteListSelection, DuplicateSelected) {
  PhraseNoteList list = Marked({kSel, 0, kSel});
  // Each copy goes in beside its original, and the selection moves from the first to the second of
  // the pair, so the copies can be handled next.
  list.DuplicateSelected();
  EXPECT_EQ(Starts(list), "0 0 100 200 200");
  EXPECT_EQ(Marks(list), "- s - - s");
}

TEST(PhraseNoteListSelection, SplitEventAt) {
  struct Case {
    int32_t index;
    int32_t tick;
    const char* spans;
  };
  // A split needs a tick strictly inside the note: 100 and 300 are the bounds of the first note
  // and change nothing, while 150 cuts 200 ticks into 50 and 150. Unlike SelectEvent, an index out
  // of range is clamped: 5 becomes 1 and -3 becomes 0.
  const Case cases[] = {
      {0, 100, "100+200 400+100"},          // at the start: nothing
      {0, 300, "100+200 400+100"},          // at the end: nothing
      {0, 150, "100+50 150+150 400+100"},   // inside
      {5, 450, "100+200 400+50 450+50"},    // index clamped to the last
      {-3, 250, "100+150 250+50 400+100"},  // clamped to the first
  };
  for (const Case& c : cases) {
    PhraseNoteList list = List(1024, {Note(100, 200), Note(400, 100)});
    list.EventAt(0).flags |= kSel;
    list.EventAt(0).start_offset = 7;
    list.EventAt(1).flags |= kSel;
    list.SplitEventAt(c.index, c.tick, true);
    EXPECT_EQ(Spans(list), c.spans) << c.tick;
    if (list.CountEvents() == 3) {
      // The pieces lie side by side from the index that was split, so a clamped 5 puts them at 1
      // and 2. The later piece keeps the selection, and both carry the same start offset.
      const int32_t first = c.index <= 0 ? 0 : 1;
      EXPECT_FALSE(list.EventAt(first).IsSelected()) << c.tick;
      EXPECT_TRUE(list.EventAt(first + 1).IsSelected()) << c.tick;
      EXPECT_EQ(list.EventAt(first).start_offset, list.EventAt(first + 1).start_offset);
    }
  }
  // An end computed past the int32 range is no reason to split.
  PhraseNoteList wrapped = List(0, {Note(INT32_MIN, -10), Note(INT32_MAX - 5, 100)});
  // In 32 bits INT32_MIN - 10 would wrap to a large positive end and make tick 50 look inside. The
  // second note really reaches beyond the range, so it is split: 2147483646 - 2147483642 = 4
  // ticks, and 96 remain.
  wrapped.SplitEventAt(0, 50, false);
  wrapped.SplitEventAt(1, INT32_MAX - 1, false);
  EXPECT_EQ(Spans(wrapped), "-2147483648+-10 2147483642+4 2147483646+96");

  PhraseNoteList empty;
  empty.SplitEventAt(0, 5, false);
  EXPECT_EQ(empty.CountEvents(), 0);

  PhraseNoteList chords = List(2048, {Note(0, 512, 60), Note(0, 512, 64), Note(256, 512, 67)});
  TArray<int32_t> ticks{128, 384};
  // Pieces made by one tick are cut again by the next: 0+512 becomes 0+128 and 128+384 at 128,
  // then 128+256 and 384+128 at 384.
  EXPECT_TRUE(chords.SplitAtTicks(ticks, false));
  EXPECT_EQ(Spans(chords), "0+128 0+128 128+256 128+256 256+128 384+128 384+128 384+384");
}

TEST(PhraseNoteListSelection, JoinSameNote) {
  struct Case {
    const char* name;
    PhraseNoteList list;
    int32_t index;
    bool backwards;
    const char* spans;
  };
  // Backwards, the gap may be at most 256 ticks: from an end at 100 a start at 356 joins, and the
  // note then runs to 456; 357 does not. Forwards has no such reach, as the gap of 400 to the note
  // at 500 shows. The nearest by time wins, not by place in the list, and a note that starts
  // before the other has ended is left alone.
  Case cases[] = {
      {"backwards, nearest", List(4096, {Note(0, 100), Note(100, 50), Note(400, 100)}), 2, true,
       "0+100 100+400"},
      {"backwards, beyond reach", List(4096, {Note(0, 100), Note(357, 100)}), 1, true,
       "0+100 357+100"},
      {"backwards, at reach", List(4096, {Note(0, 100), Note(356, 100)}), 1, true, "0+456"},
      {"backwards, other pitch", List(4096, {Note(0, 100, 61), Note(200, 100)}), 1, true,
       "0+100 200+100"},
      {"forwards, nearest", List(4096, {Note(0, 100), Note(900, 100), Note(500, 10)}), 0, false,
       "0+510 900+100"},
      {"forwards, overlap is no candidate", List(4096, {Note(0, 100), Note(50, 100)}), 0, false,
       "0+100 50+100"},
      {"forwards, equal gaps: the earliest", List(4096, {Note(0, 100), Note(200, 5), Note(200, 9)}),
       0, false, "0+205 200+9"},
  };
  for (Case& c : cases) {
    c.list.JoinSameNote(c.index, c.backwards);
    EXPECT_EQ(Spans(c.list), c.spans) << c.name;
  }
}

TEST(PhraseNoteListSelection, TieNotes) {
  PhraseNoteList list =
      List(4096, {Note(0, 100), Note(105, 100), Note(210, 50), Note(400, 10), Note(205, 500, 62)});
  // Ties chain, each gap measured from the end reached so far: 100 to 105 is 5, then 205 to 210 is
  // 5, giving 0+260. The gap to 400 is 140, above the allowed 10, and the note at 205 has another
  // pitch.
  list.TieNotes(false, 10);
  EXPECT_EQ(Spans(list), "0+260 400+10 205+500");

  // Unrendered notes tie when their whole designation and flags agree.
  PhraseNoteEvent a = PhraseNoteEvent::MakeScaleNote(0, 100, 2, 0, 0);
  PhraseNoteEvent b = PhraseNoteEvent::MakeScaleNote(100, 100, 2, 0, 0);
  PhraseNoteEvent c = PhraseNoteEvent::MakeScaleNote(200, 100, 2, 0, 0);
  c.flags |= kSel;
  PhraseNoteList scale = List(4096, {a, b, c});
  scale.TieNotes(false, 0);
  EXPECT_EQ(Spans(scale), "0+200 200+100");

  PhraseNoteList selected = List(4096, {Note(0, 100), Note(100, 100), Note(200, 100)});
  selected.EventAt(0).flags |= kSel;
  selected.EventAt(2).flags |= kSel;
  // With selected notes alone taking part, the unselected middle one does not bridge the outer
  // two, whose own gap of 100 exceeds 0.
  selected.TieNotes(true, 0);
  EXPECT_EQ(Spans(selected), "0+100 100+100 200+100");

  PhraseNoteList except = List(4096, {Note(0, 100), Note(100, 100), Note(200, 100)});
  TArray<int32_t> keep{200};
  // A start listed in keep is not absorbed by the note before it, so the chain stops at 200 and a
  // new note begins there.
  except.TieNotesExcept(keep, 0);
  EXPECT_EQ(Spans(except), "0+200 200+100");
}

TEST(PhraseNoteListSelection, InsertSelectedCopies) {
  PhraseNoteList target = List(1024, {Note(0, 256), Note(256, 256)});
  target.EventAt(0).flags |= kSel;
  PhraseNoteList source = List(0, {Note(0, 128, 70), Note(256, 128, 71), Note(512, 128, 72)});
  // The source starts shift to 512, 768 and 1024. The last is not below the target's length of
  // 1024 and is dropped, and the selection passes from the old notes to the copies.
  target.InsertSelectedCopies(source, 512);
  EXPECT_EQ(Starts(target), "0 256 512 768");
  EXPECT_EQ(Marks(target), "- - s s");
  EXPECT_EQ(target.EventAt(3).note_index, 71);

  PhraseNoteList self = List(4096, {Note(0, 10), Note(10, 10)});
  // With the list as its own source, the copies must come from the two notes it held at the start,
  // not from notes just inserted.
  self.InsertSelectedCopies(self, 100);
  EXPECT_EQ(Starts(self), "0 10 100 110");

  PhraseNoteEvent raw[] = {Note(5, 1), Note(1, 1)};
  PhraseNoteList from(100);
  from.InsertSelectedCopiesFrom(raw, 2);
  EXPECT_EQ(Starts(from), "1 5");
  EXPECT_EQ(Marks(from), "s s");
}

// Pasting in one merge places the copies exactly where one insertion after
// another would: ties after the list's own notes, copies among themselves
// in their order; a list out of order still goes the slow way.
TEST(PhraseNoteListSelection, InsertSelectedCopiesAsOneByOne) {
  uint32_t state = 12345;
  auto next = [&state](uint32_t bound) {
    // The fixed starting value repeats the same rounds on each run. The upper bits are used
    // because the low bits of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  };
  for (int32_t round = 0; round < 200; round++) {
    PhraseNoteList target(8192), source(8192);
    const bool sorted_target = round % 4 != 0;
    // The bound is drawn again at each pass, so the number of notes varies and stays below 20.
    // Steps of 0, 64 or 128 give many equal starts, which is where a merge could go wrong.
    for (int32_t i = 0, at = 0; i < int32_t(next(20)); i++) {
      at = sorted_target ? at + int32_t(next(3)) * 64 : int32_t(next(16)) * 64;
      target.AppendEvent(Note(at, 64, int32_t(next(128))));
    }
    for (int32_t i = 0; i < int32_t(next(20)); i++)
      source.AppendEvent(Note(int32_t(next(16)) * 64, 64, int32_t(next(128))));
    const int32_t shift = int32_t(next(4)) * 64;
    // The reference result comes from InsertSorted, one copy after another in source order, after
    // the same deselection that the tested call performs.
    PhraseNoteList expected = target;
    expected.Selection().DeselectAll();
    for (int32_t i = 0; i < source.CountEvents(); i++) {
      PhraseNoteEvent copy = source.EventAt(i);
      copy.start += shift;
      if (copy.start >= expected.Length()) break;
      copy.flags |= kSel;
      expected.InsertSorted(copy, false);
    }
    target.InsertSelectedCopies(source, shift);
    ASSERT_EQ(target.CountEvents(), expected.CountEvents()) << round;
    for (int32_t i = 0; i < target.CountEvents(); i++) {
      EXPECT_EQ(target.EventAt(i).start, expected.EventAt(i).start) << round << " " << i;
      EXPECT_EQ(target.EventAt(i).note_index, expected.EventAt(i).note_index) << round << " " << i;
      EXPECT_EQ(target.EventAt(i).flags, expected.EventAt(i).flags) << round << " " << i;
    }
  }
}

TEST(PhraseNoteListSelection, MovingEventsThroughLists) {
  PhraseNoteList list = Marked({0, kSel, 0});
  PList out;
  // The unselected events leave the list as separate records, which the caller then owns through
  // the plain list of pointers.
  list.ExtractUnselected(out);
  EXPECT_EQ(Starts(list), "100");
  ASSERT_EQ(out.CountItems(), 2);
  EXPECT_EQ(static_cast<PhraseNoteEvent*>(out.ItemAt(1))->start, 200);

  PhraseNoteList back(4096);
  PList borrowed;
  PhraseNoteEvent kept = Note(50, 1);
  borrowed.AddItem(&kept);
  // kept lives on the stack, so this has to be the call that copies without freeing.
  // InsertOwnedEvents below is for records the list gives up, and both leave the pointer list
  // empty.
  back.InsertEventsFromList(borrowed);
  EXPECT_EQ(borrowed.CountItems(), 0);
  back.InsertOwnedEvents(out);  // frees them
  EXPECT_EQ(out.CountItems(), 0);
  EXPECT_EQ(Starts(back), "0 50 200");

  TArray<int32_t> indexes{2, 99, -1};
  PhraseNoteList shifted(4096);
  // Indexes are clamped here: 2 and 99 both take the note at 200, and -1 the one at 0. Shifted by
  // 1000 they are inserted in order, and the index array is emptied.
  shifted.InsertByIndexes(indexes, back, 1000);
  EXPECT_EQ(Starts(shifted), "1000 1200 1200");
  EXPECT_EQ(indexes.CountItems(), 0);

  shifted.InsertShifted(back.Events(), 10);
  EXPECT_EQ(Starts(shifted), "10 60 210 1000 1200 1200");
  shifted.AppendShifted(back.Events(), -10);
  EXPECT_EQ(Starts(shifted), "10 60 210 1000 1200 1200 -10 40 190");

  TArray<int32_t> more{1};
  PhraseNoteList drums(4096);
  drums.AppendByIndexesWithNote(more, back, 5, 38);
  EXPECT_EQ(Starts(drums), "55");
  EXPECT_EQ(drums.EventAt(0).note_index, 38);
  EXPECT_EQ(drums.EventAt(0).note_rendered, 38);
}

TEST(PhraseNoteListSelection, Beats) {
  // A value rises to the next beat when it is less than the tolerance away: 511 stays with 1 and
  // rises with 2. -1 acts like 24, so 233, 23 away, rises and 232 does not. Negative values stay
  // as they are.
  const int32_t round_cases[][3] = {{250, -1, 256}, {200, -1, 200}, {250, 0, 250}, {233, -1, 256},
                                    {232, -1, 232}, {-10, -1, -10}, {511, 1, 511}, {511, 2, 512}};
  for (const auto& c : round_cases) EXPECT_EQ(RoundUpToBeatNear(c[0], c[1]), c[2]) << c[0];
  // The next beat would be 2^31, one more than int32_t can hold, so the value is returned
  // unchanged.
  EXPECT_EQ(RoundUpToBeatNear(INT32_MAX, 255), INT32_MAX);

  // The offset is the start minus the nearest grid line, if that is close enough: 250 - 256 = -6,
  // and 140 - 128 = 12. A grid of 0 means beats of 256, and a tolerance of 0 selects a default,
  // not an exact match: 12 passes and 100 does not, until 200 is given.
  const int32_t derive_cases[][4] = {// start, grid, tolerance, start offset
                                     {250, 0, 0, -6}, {100, 0, 0, 0},    {260, 0, 0, 4},
                                     {256, 0, 0, 0},  {140, 128, 0, 12}, {100, 0, 200, 100}};
  for (const auto& c : derive_cases) {
    PhraseNoteList list = List(4096, {Note(c[0], 10)});
    list.DeriveStartOffsets(c[1], c[2]);
    EXPECT_EQ(list.EventAt(0).start_offset, c[3]) << c[0];
  }

  PhraseNoteList early = List(4096, {Note(250, 10), Note(200, 10)});
  // 250 is 6 ticks ahead of the beat at 256 and gets that as its nominal start; 200 is 56 ahead,
  // beyond 24, and keeps offset 0.
  early.MarkAnticipations(24);
  EXPECT_EQ(early.EventAt(0).NominalStart(), 256);
  EXPECT_EQ(early.EventAt(1).start_offset, 0);
}

}  // namespace
