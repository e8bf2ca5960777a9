/*
 * Checks the edits on note lists, most of them as rows of a table: a list, an edit and the
 * expected text afterwards. In that text a note reads position/length/pitch, with pitch 60 where
 * the row gives none. The first argument of Make is the length of the list, which several edits
 * use as a limit. Some edits mark a note with length -1 and leave it in the list, while others
 * remove it, so the expected texts show which happens. The last test maps events from one time
 * window to another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "NoteListTesting.h"
#include "music/notes/NoteList.h"

namespace {

using notes_testing::Brief;
using notes_testing::Ev;
using notes_testing::Make;

struct Edit {
  const char* name;
  NoteList list;
  std::function<void(NoteList&)> edit;
  const char* result;  // Brief of the list afterwards
};

void RunEdits(std::initializer_list<Edit> edits) {
  // Copied, because the elements of an initializer list are const and the edit changes its list.
  for (Edit e : edits) {
    e.edit(e.list);
    EXPECT_EQ(Brief(e.list), e.result) << e.name;
  }
}

// A note transposed out of range keeps its new pitch, 132, and gets length -1. Inverting takes the
// sum of both pitches minus the note, so with 60 and 67 the note 64 becomes 63. Scaling multiplies
// the distance from the centre and rounds halves upwards: at 0.5 around 60, 61 gives 60.5 and then
// 61, while 59 gives 59.5 and then 60. A centre of -1000 selects the first note, so 53 becomes 50
// + 3 x 2 = 56.
TEST(NoteListEditing, Pitch) {
  RunEdits({
      {"transpose marks out of range", Make(1024, {{0, 10, 120}, {0, 10, 100}}),
       [](NoteList& l) { l.Transpose(12, 0, 127); }, "0/-1/132 0/10/112"},
      {"invert pitches", Make(1024, {{0, 1, 60}, {1, 1, 64}, {2, 1, 67}}),
       [](NoteList& l) {
         int32_t lo = 0, hi = 0;
         l.InvertPitches(&lo, &hi);
         EXPECT_EQ(lo, 60);
         EXPECT_EQ(hi, 67);
       },
       "0/1/67 1/1/63 2/1/60"},
      {"invert around", Make(1024, {{0, 1, 60}, {1, 1, 62}}),
       [](NoteList& l) { l.InvertAround(60, 64); }, "0/1/64 1/1/62"},
      // Notes far out (a damaged record, a huge interval scale) are held at
      // the ends of the range instead of wrapping to the other end.
      {"invert around notes far out",
       Make(1024, {{0, 1, 1768730234}, {1, 1, -2147483647 - 1}, {2, 1, 0}}),
       [](NoteList& l) { l.InvertAround(1768730234, 1768730234); },
       "0/1/1768730234 1/1/2147483647 2/1/2147483647"},
      {"transpose far out", Make(1024, {{0, 1, 2147483000}, {1, 1, -2147483000}}),
       [](NoteList& l) { l.Transpose(1000, -2147483647 - 1, 2147483647); },
       "0/1/2147483647 1/1/-2147482000"},
      {"transpose far down", Make(1024, {{0, 1, -2147483000}}),
       [](NoteList& l) { l.Transpose(-1000, -2147483647 - 1, 2147483647); }, "0/1/-2147483648"},
      {"scale by two", Make(1024, {{0, 1, 60}, {1, 1, 62}, {2, 1, 63}}),
       [](NoteList& l) { l.ScaleIntervals(2.0f, 60); }, "0/1/60 1/1/64 2/1/66"},
      {"scale by half", Make(1024, {{0, 1, 61}, {1, 1, 59}}),
       [](NoteList& l) { l.ScaleIntervals(0.5f, 60); }, "0/1/61 1/1/60"},
      {"scale around the first note", Make(1024, {{0, 1, 50}, {1, 1, 53}}),
       [](NoteList& l) { l.ScaleIntervals(2.0f, -1000); }, "0/1/50 1/1/56"},
  });
  // Inverting also flips the signs of semi and octave. The lowest int has no positive counterpart,
  // so it is held at 2147483647.
  NoteList signs = Make(1024, {{0, 1, 60}});
  signs.events[0].semi = 2;
  signs.events[0].octave = -1;
  signs.InvertAround(60, 60);
  EXPECT_EQ(signs.events[0].semi, -2);
  EXPECT_EQ(signs.events[0].octave, 1);
  signs.events[0].semi = -2147483647 - 1;
  signs.events[0].octave = 2147483647;
  signs.InvertAround(60, 60);
  EXPECT_EQ(signs.events[0].semi, 2147483647);
  EXPECT_EQ(signs.events[0].octave, -2147483647);
  NoteList empty(1024);
  int32_t lo = 5, hi = 5;
  // An empty list has no lowest or highest note, and both results become -1.
  empty.InvertPitches(&lo, &hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, -1);
}

// Shifting by -100 moves a note from 50-250 to 0-150, but one that ends before 0 is marked. A
// start exactly at the length, 1024, is still accepted and 1025 is not. Reversing uses length -
// position - note length, so 512/128 lands at 1024 - 512 - 128 = 384.
TEST(NoteListEditing, WholeListTime) {
  // Legato stretches a note to the next later onset, so two notes at 0 both reach 256, and the
  // last note runs to the end of the list. Repeating counts notes and not cycles: five notes from
  // a pair stop halfway through the third cycle. A period of 0 is worked out from the notes, here
  // 512 for notes that end at 328.
  RunEdits({
      {"shift cuts at zero", Make(1024, {{50, 200}, {50, 40}}), [](NoteList& l) { l.Shift(-100); },
       "0/150/60 -50/-1/60"},
      {"shift marks past the length", Make(1024, {{924, 10}, {925, 10}}),
       [](NoteList& l) { l.Shift(100); }, "1024/10/60 1025/-1/60"},
      {"reverse", Make(1024, {{0, 256}, {512, 128}}), [](NoteList& l) { l.Reverse(); },
       "384/128/60 768/256/60"},
      {"legato", Make(1024, {{256, 1}, {0, 1}, {0, 5}}), [](NoteList& l) { l.MakeLegato(); },
       "0/256/60 0/256/60 256/768/60"},
      {"repeat to count", Make(1024, {{0, 64}, {128, 64}, {256, 64}}),
       [](NoteList& l) { l.RepeatToCount(6, 512); },
       "0/64/60 128/64/60 256/64/60 512/64/60 640/64/60 768/64/60"},
      {"repeat cycles", Make(1024, {{0, 64}, {128, 64}}),
       [](NoteList& l) { l.RepeatToCount(5, 256); },
       "0/64/60 128/64/60 256/64/60 384/64/60 512/64/60"},
      {"repeat derives a period", Make(1024, {{0, 64}, {128, 200}}),
       [](NoteList& l) { l.RepeatToCount(3, 0); }, "0/64/60 128/200/60 512/64/60"},
      {"repeat of nothing", Make(1024, {}), [](NoteList& l) { l.RepeatToCount(4, 0); }, ""},
  });
}

// InsertTime, DeleteTime and EraseRange take a start and a length, but ClearRange and
// HoldOverRange take a start and an end. Mixing them up still compiles.
TEST(NoteListEditing, TimeRanges) {
  // Deleting 256-512 closes the gap: the note 300-700 keeps its tail of 188 ticks, now at 256, or
  // is dropped when tails are not wanted. Erasing leaves time in place, so a note across the range
  // splits into 0/256 and 512/512. Clearing with tails moves the note at 300 to 512 with its full
  // length of 400. In InsertTime the first flag decides whether a note starting exactly at 256
  // moves or is lengthened.
  RunEdits({
      {"insert time", Make(1024, {{0, 300}, {256, 100}, {1000, 10}}),
       [](NoteList& l) { l.InsertTime(256, 128, true, false); }, "0/428/60 384/100/60"},
      {"insert time keeping lengths", Make(1024, {{0, 300}, {256, 100}}),
       [](NoteList& l) { l.InsertTime(256, 128, true, true); }, "0/300/60 384/100/60"},
      {"insert time after, cut at the length", Make(1024, {{256, 100}, {100, 800}}),
       [](NoteList& l) { l.InsertTime(256, 128, false, false); }, "256/228/60 100/924/60"},
      {"delete time", Make(2048, {{0, 1024}, {300, 400}, {600, 100}, {300, 100}}),
       [](NoteList& l) { l.DeleteTime(256, 256, true); }, "0/768/60 256/188/60 344/100/60"},
      {"delete time without tails", Make(2048, {{0, 1024}, {300, 400}, {100, 200}}),
       [](NoteList& l) { l.DeleteTime(256, 256, false); }, "0/768/60 100/156/60"},
      {"erase keeping outside", Make(2048, {{0, 1024}, {300, 400}, {300, 100}, {600, 10}}),
       [](NoteList& l) { l.EraseRange(256, 256, true); },
       "0/256/60 512/188/60 600/10/60 512/512/60"},
      {"erase", Make(2048, {{0, 1024}, {100, 200}}),
       [](NoteList& l) { l.EraseRange(256, 256, false); }, "0/256/60 100/156/60"},
      {"erase nothing", Make(2048, {{300, 10}}), [](NoteList& l) { l.EraseRange(256, 0, false); },
       "300/10/60"},
      {"clear moving tails", Make(2048, {{300, 400}, {0, 300}, {400, 10}, {600, 5}}),
       [](NoteList& l) { l.ClearRange(256, 512, true); }, "512/400/60 0/256/60 600/5/60"},
      {"clear", Make(2048, {{300, 400}}), [](NoteList& l) { l.ClearRange(256, 512, false); }, ""},
      {"hold over", Make(2048, {{0, 256}, {0, 100}, {300, 10}, {512, 10}}),
       [](NoteList& l) { l.HoldOverRange(256, 512); }, "0/512/60 0/100/60 512/10/60"},
  });

  NoteList list = Make(512, {{0, 512, 60}, {256, 256, 62}});
  // The list grows by the length of the inserted one, 256, and the note at 256 moves to 512. The
  // note held across the insert point keeps its length of 512.
  list.InsertList(Make(256, {{0, 128, 70}, {128, 128, 71}}), 256);
  EXPECT_EQ(list.length, 768);
  EXPECT_EQ(Brief(list), "0/512/60 256/128/70 384/128/71 512/256/62");

  NoteList one = Make(512, {{0, 256, 60}, {256, 256, 62}});
  NoteEvent e{};
  e.len = 128;
  e.note = 80;
  // The caller's event also receives the position. The list grows by the event's length: 512 + 128
  // = 640.
  one.InsertEvent(e, 256);
  EXPECT_EQ(e.pos, 256);
  EXPECT_EQ(one.length, 640);
  EXPECT_EQ(Brief(one), "0/256/60 256/128/80 384/256/62");
}

// Moving a boundary shifts the starts and ends that lie on it and keeps the far side of each note
// fixed: by -64, 512/256 becomes 448/320 and 256/256 becomes 256/192. A length below 0 removes the
// note, while 0 stays.
TEST(NoteListEditing, Boundaries) {
  // In the row for moving near 512, the start at 540 and the end at 448 move by 32, while the
  // start at 545 and the end at 447 are already too far away.
  RunEdits({
      {"move boundary", Make(1024, {{512, 256}, {256, 256}, {0, 10}}),
       [](NoteList& l) { l.MoveBoundary(512, -64); }, "448/320/60 256/192/60 0/10/60"},
      {"move boundary removes negatives", Make(1024, {{512, 32}, {448, 64}}),
       [](NoteList& l) { l.MoveBoundary(512, 64); }, "448/128/60"},
      {"move boundary keeps zero", Make(1024, {{512, 64}}),
       [](NoteList& l) { l.MoveBoundary(512, 64); }, "576/0/60"},
      {"move near", Make(1024, {{540, 100}, {545, 100}, {348, 100}, {347, 100}}),
       [](NoteList& l) { l.MoveBoundaryNear(512, 32); },
       "572/68/60 545/100/60 348/132/60 347/100/60"},
      {"split", Make(1024, {{0, 512}, {256, 100}, {100, 100}}), [](NoteList& l) { l.SplitAt(256); },
       "0/256/60 100/100/60 256/100/60 256/256/60"},
  });
  NoteList list = Make(1024, {{0, 256}, {256, 256}, {256, 128, 64}, {600, 10}});
  TArray<int32_t> indexes{1, 2};
  // The chosen events start 32 later and keep their ends, and the note that ended at 256 is
  // stretched to meet them. The index list is emptied by the call.
  list.ShiftGroupStart(256, 32, indexes);
  EXPECT_EQ(Brief(list), "0/288/60 288/224/60 288/96/64 600/10/60");
  EXPECT_EQ(indexes.CountItems(), 0);
}

TEST(NoteListEditing, CleanUp) {
  const NoteList tied = Make(1024, {{0, 128, 60}, {128, 128, 60}, {256, 128, 60}, {128, 64, 62}});
  // Notes of one pitch that meet end to start become one, 3 x 128 = 384. The result is a new list.
  EXPECT_EQ(Brief(tied.JoinTiedNotes()), "0/384/60 128/64/62");
  EXPECT_EQ(Brief(tied), "0/128/60 128/128/60 256/128/60 128/64/62");  // unchanged

  // Of notes with the same start and pitch one survives, the shortest, or the later one if the
  // lengths are equal. A note that runs into a later one of its pitch is cut at that onset.
  RunEdits({
      {"duplicates keep the shortest", Make(1024, {{0, 256, 60}, {0, 128, 60}}),
       [](NoteList& l) { l.RemoveOverlaps(); }, "0/128/60"},
      {"three duplicates", Make(1024, {{0, 128, 60}, {0, 64, 60}, {0, 200, 60}}),
       [](NoteList& l) { l.RemoveOverlaps(); }, "0/64/60"},
      {"equal duplicates keep the later", Make(1024, {{0, 128, 60, 0.5f}, {0, 128, 60, 0.9f}}),
       [](NoteList& l) {
         l.RemoveOverlaps();
         EXPECT_EQ(l.events[0].velo, 0.9f);
       },
       "0/128/60"},
      {"overlap cut", Make(1024, {{0, 256, 60}, {128, 256, 60}}),
       [](NoteList& l) { l.RemoveOverlaps(); }, "0/128/60 128/256/60"},
      {"other notes overlap freely", Make(1024, {{0, 256, 60}, {128, 256, 62}}),
       [](NoteList& l) { l.RemoveOverlaps(); }, "0/256/60 128/256/62"},
  });

  NoteList legato = Make(1024, {{0, 1}, {0, 1}, {512, 1}});
  legato.ExtendToNextOnset(0, 0);
  // No onset follows 512, so this note runs to the end of the list, 1024 - 512 = 512.
  legato.ExtendToNextOnset(512, 2);
  EXPECT_EQ(Brief(legato), "0/512/60 0/512/60 512/512/60");
}

// Mode 0 scales position and length: from 0-256 to 512-1024, 64/64 becomes 640/128. Mode 2 scales
// the position only. Mode 1 also keeps the length but cuts it at the end of the target: 225 x 100
// / 256 is 87 with the fraction dropped, giving 599, and 612 - 599 leaves 13. An empty source span
// changes nothing, which avoids dividing by zero.
TEST(NoteListEditing, MapTimeWindow) {
  struct Case {
    const char* name;
    int32_t s, sl, t, tl, mode;
    int32_t pos, len;
    int32_t new_pos, new_len;
  };
  const Case cases[] = {
      {"scaled", 0, 256, 512, 512, 0, 64, 64, 640, 128},
      {"kept", 0, 256, 512, 512, 2, 64, 64, 640, 64},
      {"cut at the target end", 0, 256, 512, 100, 1, 225, 64, 599, 13},
      {"cut", 0, 100, 512, 100, 1, 88, 64, 600, 12},
      {"not cut", 0, 256, 512, 512, 1, 64, 64, 640, 64},
      {"no source span: unchanged", 128, 0, 512, 512, 0, 64, 64, 64, 64},
  };
  for (const Case& c : cases) {
    TArray<NoteEvent> events;
    NoteEvent e{};
    e.pos = c.pos;
    e.len = c.len;
    events.Append(e);
    MapTimeWindow(events, c.s, c.sl, c.t, c.tl, c.mode);
    EXPECT_EQ(events[0].pos, c.new_pos) << c.name;
    EXPECT_EQ(events[0].len, c.new_len) << c.name;
  }
  // Stored values at the ends of the range (a melody record's window): no
  // sum wraps (the sanitizer sees a wrap), and no scaled length turns
  // negative.
  const Case extremes[] = {
      {"a window ending past the range", INT32_MAX - 10, 100, INT32_MAX - 10, 100, 0,
       INT32_MAX - 10, INT32_MAX, 0, 0},
      {"a target past the range, cut", 0, 256, INT32_MAX - 10, INT32_MAX, 1, 0, INT32_MAX, 0, 0},
      {"an event past the range", 0, 256, 0, 512, 0, INT32_MAX, INT32_MAX, 0, 0},
      {"a negative window", INT32_MIN, 10, INT32_MIN, 10, 1, INT32_MIN, INT32_MAX, 0, 0},
  };
  for (const Case& c : extremes) {
    TArray<NoteEvent> events;
    NoteEvent e{};
    e.pos = c.pos;
    e.len = c.len;
    events.Append(e);
    MapTimeWindow(events, c.s, c.sl, c.t, c.tl, c.mode);
    // Mode 1 rows are run just for their arithmetic, and the last two numbers of each extreme row
    // are not compared.
    if (c.mode == 0) {
      EXPECT_GE(events[0].len, 0) << c.name;
    }
  }
}

}  // namespace
