/*
 * Checks the edits that move, cut, stretch, merge or remove the notes of a phrase list along the
 * time axis. Table rows pair an input and an edit with the list it should give, and RunCases
 * applies the edit to a copy and compares notes and list length. Random edits run on fixed seeds
 * and are compared with a second run or with a draw repeated in the test. Three cleanups for notes
 * of the same pitch are also compared, on generated lists, with slow functions that spell out
 * their rules. A quarter is 256 ticks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "PhraseTesting.h"
#include "framework/support/Random.h"
#include "music/notes/Meter.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using phrase_testing::DumpBody;
using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Spans;

using Edit = std::function<void(PhraseNoteList&)>;

struct Case {
  const char* name;
  PhraseNoteList input;
  Edit edit;
  PhraseNoteList expected;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    PhraseNoteList list = c.input;
    c.edit(list);
    EXPECT_EQ(DumpBody(list), DumpBody(c.expected)) << c.name;
    // The rows leave the list length as given, even where time is inserted or the notes are
    // stretched.
    EXPECT_EQ(list.Length(), c.expected.Length()) << c.name;
  }
}

// The offset is already contained in the start, so the nominal place is start - offset: Early(20,
// 30, 100) starts at 20 but belongs to tick -10.
PhraseNoteEvent Early(int32_t start, int32_t offset, int32_t length) {
  PhraseNoteEvent e = Note(start, length);
  e.start_offset = offset;
  return e;
}

// Erasing 256 ticks at 256 leaves 0+256 of a note 0+1024 and, if tails are kept, 512+512.
// DeleteTime also closes the gap: the same note becomes 0+768, 300+400 survives as its last 188
// ticks placed at 256, and 300+100, lying wholly inside, vanishes.
TEST(PhraseNoteListTime, RangeEdits) {
  // Inserting 128 ticks at 256 lengthens a note spanning that place and shifts later ones: 1900
  // lands on 2028 and keeps the 20 ticks left before 2048, while 2000 lands on 2128 and is
  // dropped. The first flag decides whether a note starting exactly at 256 moves or grows.
  // CutAt(300) also drops the note at 256 that has no rendered pitch, although it ends at 266.
  RunCases({
      {"erase keeping the tail", List(2048, {Note(0, 1024)}),
       [](PhraseNoteList& l) { l.TimeEdits().EraseRange(256, 256, true, false); },
       List(2048, {Note(0, 256), Note(512, 512)})},
      {"erase without the tail", List(2048, {Note(0, 1024)}),
       [](PhraseNoteList& l) { l.TimeEdits().EraseRange(256, 256, false, false); },
       List(2048, {Note(0, 256)})},
      {"erase removing all it touches", List(2048, {Note(0, 1024), Note(300, 100), Note(600, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().EraseRange(256, 256, true, true); },
       List(2048, {Note(600, 10)})},
      {"erase inside keeps the tail of a later note", List(2048, {Note(300, 400)}),
       [](PhraseNoteList& l) { l.TimeEdits().EraseRange(256, 256, true, false); },
       List(2048, {Note(512, 188)})},
      {"insert at the position moves it",
       List(2048, {Note(0, 512), Note(256, 256), Note(1900, 100)}),
       [](PhraseNoteList& l) { l.TimeEdits().InsertTime(256, 128, true, false); },
       List(2048, {Note(0, 640), Note(384, 256), Note(2028, 20)})},
      {"insert after the position grows what starts at it",
       List(2048, {Note(256, 256), Note(300, 10), Note(2000, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().InsertTime(256, 128, false, false); },
       List(2048, {Note(256, 384), Note(428, 10)})},
      {"insert keeping lengths", List(2048, {Note(0, 512)}),
       [](PhraseNoteList& l) { l.TimeEdits().InsertTime(256, 128, true, true); },
       List(2048, {Note(0, 512)})},
      {"delete time",
       List(2048, {Note(0, 1024), Note(0, 384), Note(300, 400), Note(300, 100), Note(600, 100)}),
       [](PhraseNoteList& l) { l.TimeEdits().DeleteTime(256, 256, false, false); },
       List(2048, {Note(0, 768), Note(0, 256), Note(256, 188), Note(344, 100)})},
      {"delete time dropping tails", List(2048, {Note(300, 400)}),
       [](PhraseNoteList& l) { l.TimeEdits().DeleteTime(256, 256, false, true); }, List(2048, {})},
      {"cut at a tick", List(2048, {Note(0, 512), Note(256, 10, -1000), Note(400, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().CutAt(300); }, List(2048, {Note(0, 300)})},
      {"clip before zero", List(2048, {Note(-100, 50), Note(-100, 300), Note(10, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().ClipBeforeZero(); },
       List(2048, {Note(0, 200), Note(10, 10)})},
  });
}

TEST(PhraseNoteListTime, ClipToLength) {
  struct ClipCase {
    const char* name;
    PhraseNoteList input;
    bool drop_early;
    bool changed;
    PhraseNoteList expected;
  };
  // The limit is the argument 1024, not the list length 2048. A note ending exactly there is no
  // change, and one starting there is removed. A nominal place of -10 is brought to 0 by moving
  // the start from 20 to 30, and the length falls to 90 so that the end stays at 120.
  const ClipCase cases[] = {
      {"cut to 24", List(2048, {Note(1000, 100)}), false, true, List(2048, {Note(1000, 24)})},
      {"an exact end", List(2048, {Note(924, 100)}), false, false, List(2048, {Note(924, 100)})},
      {"nominal -10 moves", List(2048, {Early(20, 30, 100)}), false, true,
       List(2048, {Early(30, 30, 90)})},
      {"nominal -10 dropped", List(2048, {Early(20, 30, 100)}), true, true, List(2048, {})},
      {"starting after the end", List(2048, {Note(1024, 10)}), false, true, List(2048, {})},
  };
  for (const ClipCase& c : cases) {
    PhraseNoteList list = c.input;
    EXPECT_EQ(list.TimeEdits().ClipToLength(1024, c.drop_early), c.changed) << c.name;
    EXPECT_EQ(DumpBody(list), DumpBody(c.expected)) << c.name;
  }
}

// Resize(512) repeats the first 512 ticks up to the unchanged length of 2048, so the note at 600
// is lost. RepeatPattern copies by its period and trims the last copy, 800+300, at the target
// 1000. Legato runs each note to the next start and the last one to the list end.
TEST(PhraseNoteListTime, LengthsAndPatterns) {
  // StretchTime has separate factors for starts and lengths, and -2 means halving: (2, 3) turns
  // 100+100 into 200+300. Half of length 20 is raised to 16. Merging 0+300 with 10+500 keeps the
  // earlier start and the later end, giving 0+510.
  RunCases({
      {"resize 512", List(2048, {Note(0, 256), Note(600, 256)}),
       [](PhraseNoteList& l) { l.TimeEdits().Resize(512); },
       List(2048, {Note(0, 256), Note(512, 256), Note(1024, 256), Note(1536, 256)})},
      {"repeat cut at the target", List(1000, {Note(0, 300)}),
       [](PhraseNoteList& l) { l.TimeEdits().RepeatPattern(400, 1000); },
       List(1000, {Note(0, 300), Note(400, 300), Note(800, 200)})},
      {"target below the period cuts", List(1000, {Note(0, 300), Note(250, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().RepeatPattern(400, 200); },
       List(1000, {Note(0, 200)})},
      {"legato", List(1000, {Note(0, 10), Note(100, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().MakeLegato(); },
       List(1000, {Note(0, 100), Note(100, 900)})},
      {"all lengths without overlap", List(1000, {Note(0, 10), Note(100, 10), Note(900, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().SetAllLengths(256, true); },
       List(1000, {Note(0, 100), Note(100, 256), Note(900, 100)})},
      {"add to lengths with a minimum", List(1000, {Note(0, 100), Note(500, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().AddToLengths(-50, false, 32, false); },
       List(1000, {Note(0, 50), Note(500, 32)})},
      {"stretch halves a short note to 16", List(1000, {Note(0, 20)}),
       [](PhraseNoteList& l) { l.TimeEdits().StretchTime(-2, -2, false); },
       List(1000, {Note(0, 16)})},
      {"stretch doubles starts", List(1000, {Note(100, 100), Note(300, 100)}),
       [](PhraseNoteList& l) { l.TimeEdits().StretchTime(2, 3, false); },
       List(1000, {Note(200, 300), Note(600, 300)})},
      {"stretch 20 to 16 over the list", List(1000, {Note(0, 20), Note(40, 20)}),
       [](PhraseNoteList& l) { l.TimeEdits().StretchTime(-2, -2, false); },
       List(1000, {Note(0, 16), Note(20, 16)})},
      {"remove duplicate notes keeps the shorter", List(1000, {Note(0, 256), Note(0, 512)}),
       [](PhraseNoteList& l) { l.TimeEdits().RemoveDuplicateNotes(); }, List(1000, {Note(0, 256)})},
      {"duplicates of equal length keep the later",
       List(1000, {Note(0, 256, 60), Note(0, 256, 60)}),
       [](PhraseNoteList& l) { l.TimeEdits().RemoveDuplicateNotes(); }, List(1000, {Note(0, 256)})},
      {"a same note cuts the one before", List(1000, {Note(0, 512), Note(256, 256)}),
       [](PhraseNoteList& l) { l.TimeEdits().RemoveDuplicateNotes(); },
       List(1000, {Note(0, 256), Note(256, 256)})},
      {"fix overlaps", List(1000, {Note(0, 512), Note(0, 100), Note(256, 900, 62)}),
       [](PhraseNoteList& l) { l.TimeEdits().FixOverlaps(); },
       List(1000, {Note(0, 100), Note(256, 744, 62)})},
      {"merge same notes", List(1000, {Note(0, 300), Note(10, 500), Note(600, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().MergeOverlappingSameNotes(16, true, false); },
       List(1000, {Note(0, 510), Note(600, 10)})},
  });
}

TEST(PhraseNoteListTime, GridAndSwing) {
  // Strength 0.5 covers half the way to the grid point, so 100 moves by 35. Swing(1) delays the
  // notes at 256 and 768 by 128 and gives that time to the note before. RotateEvents rounds 250 to
  // the unit 256 and wraps in the period 1024, so 768 becomes 0 and 0 becomes 256, and the result
  // is in start order again.
  RunCases({
      {"quantize code 6 at half strength", List(1000, {Note(100, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().Quantize(6, 0.5f, 0, false); },
       List(1000, {Note(135, 10)})},
      {"quantize to quarters", List(1000, {Note(100, 10), Note(200, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().Quantize(0, 1.0f, 0, false); },
       List(1000, {Note(0, 10), Note(256, 10)})},
      {"swing 1", List(1024, {Note(0, 256), Note(256, 256), Note(512, 256), Note(768, 256)}),
       [](PhraseNoteList& l) { l.TimeEdits().Swing(1); },
       List(1024, {Note(0, 384), Note(384, 128), Note(512, 384), Note(896, 128)})},
      {"rotate by a beat", List(1024, {Note(0, 10), Note(768, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().RotateEvents(250, 1024, 256); },
       List(1024, {Note(0, 10), Note(256, 10)})},
      {"rotate backwards", List(1024, {Note(0, 10)}),
       [](PhraseNoteList& l) { l.TimeEdits().RotateEvents(-256, 1024, 256); },
       List(1024, {Note(768, 10)})},
      {"random timing of range 0", List(1024, {Note(5, 10), Note(5, 20)}),
       [](PhraseNoteList& l) { l.TimeEdits().RandomTiming(false, 0, 0.0f, nullptr); },
       List(1024, {Note(5, 10), Note(5, 20)})},
  });
}

// Bad divisors, periods and grid codes leave the list as it was.
TEST(PhraseNoteListTime, RefusedArgumentsChangeNothing) {
  // A period of 0 would give a repeat no step forward and a rotation nothing to wrap by, so such
  // calls have to end before a note is touched.
  const PhraseNoteList input = List(1024, {Note(0, 100), Note(300, 200), Note(700, 100)});
  const std::pair<const char*, Edit> edits[] = {
      {"quantize code 14", [](PhraseNoteList& l) { l.TimeEdits().Quantize(14, 1.0f, 0, false); }},
      {"quantize code 99", [](PhraseNoteList& l) { l.TimeEdits().Quantize(99, 1.0f, 0, false); }},
      {"quantize code -1", [](PhraseNoteList& l) { l.TimeEdits().Quantize(-1, 1.0f, 0, false); }},
      {"repeat period 0", [](PhraseNoteList& l) { l.TimeEdits().RepeatPattern(0, 4096); }},
      {"repeat period -256", [](PhraseNoteList& l) { l.TimeEdits().RepeatPattern(-256, 4096); }},
      {"rotate period 0", [](PhraseNoteList& l) { l.TimeEdits().RotateEvents(256, 0, 256); }},
      {"rotate period -1", [](PhraseNoteList& l) { l.TimeEdits().RotateEvents(256, -1, 256); }},
      {"random lengths unit 0", [](PhraseNoteList& l) { l.TimeEdits().RandomLengths(0, nullptr); }},
      {"random lengths unit -64",
       [](PhraseNoteList& l) { l.TimeEdits().RandomLengths(-64, nullptr); }},
  };
  for (const auto& [name, edit] : edits) {
    PhraseNoteList list = input;
    edit(list);
    EXPECT_EQ(DumpBody(list), DumpBody(input)) << name;
  }
}

TEST(PhraseNoteListTime, ReduceToMonophonic) {
  const PhraseNoteList chords = List(1024, {Note(0, 512, 64), Note(0, 512, 60), Note(0, 512, 67),
                                            Note(256, 256, 62), Note(512, 100, 65)});
  RandomState seed = {0x1234, 0x5678};
  RandomState copy = seed;
  // Repeats on a copy of the seed the draw that the edit makes for the three-note chord. The
  // result is an index into the chord in list order, which is why picked_midi is not sorted by
  // pitch.
  const int32_t picked = PickIndex(3, RandomFloat(&copy));
  const int32_t picked_midi[] = {64, 60, 67};
  struct MonoCase {
    const char* name;
    int32_t choice;
    int32_t end;
    PhraseNoteList expected;
  };
  // The kept chord note is cut to 256, where the next note starts. An end of -1 sets no limit,
  // while 300 trims 256+256 to 44 ticks and drops the note at 512.
  const MonoCase cases[] = {
      {"lowest", PhraseNoteList::kLowest, -1,
       List(1024, {Note(0, 256, 60), Note(256, 256, 62), Note(512, 100, 65)})},
      {"highest", PhraseNoteList::kHighest, -1,
       List(1024, {Note(0, 256, 67), Note(256, 256, 62), Note(512, 100, 65)})},
      {"seeded", 2, -1,
       List(1024, {Note(0, 256, picked_midi[picked]), Note(256, 256, 62), Note(512, 100, 65)})},
      {"with an end tick", PhraseNoteList::kHighest, 300,
       List(1024, {Note(0, 256, 67), Note(256, 44, 62)})},
  };
  for (const MonoCase& c : cases) {
    PhraseNoteList list = chords;
    // The edit advances the state it is given, so each row needs a fresh copy.
    RandomState state = seed;
    list.TimeEdits().ReduceToMonophonic(c.choice, c.end, &state);
    EXPECT_EQ(DumpBody(list), DumpBody(c.expected)) << c.name;
  }
}

// A random choice in a chord without any rendered member still keeps one
// of its members.
TEST(PhraseNoteListTime, ReduceUnrenderedChordPicksAmongAll) {
  std::set<int32_t> kept;
  for (uint64_t s = 1; s <= 20; s++) {
    PhraseNoteList list =
        List(1024, {Note(0, 100, -1000), Note(0, 100, -1000), Note(0, 100, -1000)});
    // The three share start, length and rendered pitch, so the note index tells which one was
    // kept.
    for (int32_t i = 0; i < 3; i++) list.EventAt(i).note_index = int8_t(40 + i);
    RandomState state = {s * 0x9E3779B97F4A7C15ULL, ~s * 0xD1B54A32D192ED03ULL};
    list.TimeEdits().ReduceToMonophonic(2, -1, &state);
    ASSERT_EQ(list.CountEvents(), 1);
    EXPECT_GE(list.EventAt(0).note_index, 40);
    EXPECT_LE(list.EventAt(0).note_index, 42);
    kept.insert(list.EventAt(0).note_index);
  }
  // All three members must turn up over the twenty seeds, so a choice stuck on one of them fails.
  EXPECT_EQ(kept.size(), 3u);
}

TEST(PhraseNoteListTime, RemovalsAndInsertion) {
  // The indexes are out of order and 99 is limited to the last event, so events 0, 2 and 3 go.
  TArray<int32_t> indexes = {2, 0, 99};
  // InsertTrimmingSame cuts 0+512 at the new start 256, and the new note, which would end at 768,
  // at 600. Its last argument is the shortest head allowed: a cut at 10 leaves less than 64, so
  // the call returns -1 and the list stays as it was.
  RunCases({
      {"remove at indexes, clamped", List(1024, {Note(0, 1), Note(1, 1), Note(2, 1), Note(3, 1)}),
       [&](PhraseNoteList& l) { l.TimeEdits().RemoveEventsAt(indexes); }, List(1024, {Note(1, 1)})},
      {"short notes", List(1024, {Note(0, 10), Note(10, 40)}),
       [](PhraseNoteList& l) { l.TimeEdits().RemoveShortNotes(false, 32); },
       List(1024, {Note(10, 40)})},
      {"trimming same: the note sounding is cut", List(1024, {Note(0, 512), Note(600, 100)}),
       [](PhraseNoteList& l) { l.TimeEdits().InsertTrimmingSame(Note(256, 512), 64); },
       List(1024, {Note(0, 256), Note(256, 344), Note(600, 100)})},
      {"trimming same: too short a head is refused", List(1024, {Note(0, 512)}),
       [](PhraseNoteList& l) {
         EXPECT_EQ(l.TimeEdits().InsertTrimmingSame(Note(10, 100), 64), -1);
       },
       List(1024, {Note(0, 512)})},
  });
}

TEST(PhraseNoteListTime, WarpAndUnwarpRoundTrip) {
  Meter meter;
  meter.beat_positions[1] = 300;
  PhraseNoteList list = List(1024, {Early(256, 20, 256)});
  // Start and end are warped separately and the length is their distance. The offset of 20 is
  // cleared and does not come back, so after unwarping only start and length are compared.
  list.TimeEdits().WarpToMeter(meter);
  EXPECT_EQ(list.EventAt(0).start, meter.WarpTick(256));
  EXPECT_EQ(list.EventAt(0).start_offset, 0);
  EXPECT_EQ(list.EventAt(0).length, meter.WarpTick(512) - meter.WarpTick(256));
  list.TimeEdits().UnwarpFromMeter(meter);
  EXPECT_EQ(Spans(list), "256+256");
}

// A stored seed gives the same result on every run, and the draws change
// something.
TEST(PhraseNoteListTime, SeededRandomEditsRepeat) {
  const PhraseNoteList input =
      List(2048, {Note(0, 256), Note(256, 256, 62), Note(260, 256, 64), Note(1024, 512)});
  const std::pair<const char*, std::function<void(PhraseNoteList&, RandomState*)>> edits[] = {
      {"timing",
       [](PhraseNoteList& l, RandomState* s) { l.TimeEdits().RandomTiming(false, 2, 40.0f, s); }},
      {"timing by onsets",
       [](PhraseNoteList& l, RandomState* s) {
         l.TimeEdits().RandomTimingByOnsets(false, 2, 40.0f, 16, s);
       }},
      {"lengths", [](PhraseNoteList& l, RandomState* s) { l.TimeEdits().RandomLengths(64, s); }},
  };
  for (const auto& [name, edit] : edits) {
    PhraseNoteList a = input, b = input;
    // Each run has its own state, as a shared one would let the second run continue where the
    // first stopped.
    RandomState sa = {11, 12}, sb = {11, 12};
    edit(a, &sa);
    edit(b, &sb);
    EXPECT_EQ(DumpBody(a), DumpBody(b)) << name;
    // An edit that did nothing would pass the comparison above, so the result must also differ
    // from the input.
    EXPECT_NE(DumpBody(a), DumpBody(input)) << name;
  }
}

// ---- the literal rules, against which the faster walks are checked ----

bool LiteralOverlap(const PhraseNoteEvent& x, const PhraseNoteEvent& y) {
  const int64_t a = x.start, c = x.End(), b = y.start, d = y.End();
  // A note without length is a point, which overlaps y from y's start up to, but not including,
  // its end.
  if (x.length == 0) return b <= a && a < d;
  // Touching notes such as 0+256 and 256+100 do not overlap. The order of arguments matters: a
  // zero-length y at the end of x passes through c >= d, but with the two swapped the line above
  // says no.
  return (b >= a && b < c) || (a < d && (c >= d || b < c));
}

// Compares the designation and not the rendered pitch. Only the low ten flag bits take part, so a
// bit such as 0x2000 makes no difference.
bool SameDesignation(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  return a.note_index == b.note_index && a.steps == b.steps && a.semitones == b.semitones &&
         a.octave == b.octave && (a.flags & 0x3FF) == (b.flags & 0x3FF);
}

// Of two notes with the same start and designation the shorter stays, or the later in the list
// when lengths tie. For cutting an earlier note, an equal rendered pitch from 1 to 127 is enough.
void LiteralRemoveDuplicates(PhraseNoteList& l) {
  for (int32_t i = 0; i < l.CountEvents(); i++) {
    for (int32_t j = i + 1; j < l.CountEvents();) {
      PhraseNoteEvent& a = l.EventAt(i);
      PhraseNoteEvent& b = l.EventAt(j);
      if (a.start == b.start && SameDesignation(a, b)) {
        if (a.length < b.length) {
          l.RemoveEvent(j);
        } else {
          // The next event moves into slot i, so its comparisons begin afresh.
          l.RemoveEvent(i);
          j = i + 1;
        }
        continue;
      }
      const bool same = SameDesignation(a, b) || (a.note_rendered >= 1 && a.note_rendered <= 127 &&
                                                  a.note_rendered == b.note_rendered);
      if (a.start < b.start && same && b.start < a.End()) a.length = b.start - a.start;
      j++;
    }
  }
}

// Goes by rendered pitch and list order: in an unsorted list the first match starting at or past
// the end stops the search, even if an overlapping note follows.
void LiteralFixOverlaps(PhraseNoteList& l) {
  for (int32_t p = 0; p < l.CountEvents(); p++) {
    PhraseNoteEvent& a = l.EventAt(p);
    if (a.End() > l.Length()) a.length = l.Length() - a.start;
    for (int32_t q = p + 1; q < l.CountEvents(); q++) {
      PhraseNoteEvent& b = l.EventAt(q);
      if (b.note_rendered != a.note_rendered) continue;
      if (b.start >= a.End()) break;
      // The longer note, or a on a tie, is only marked here, because removing it would shift the
      // indexes that p and q walk. The last loop removes it.
      if (b.start == a.start) {
        (a.length >= b.length ? a : b).note_rendered = -1000;
      } else if (b.start > a.start) {
        a.length = b.start - a.start;
        break;
      }
    }
  }
  for (int32_t i = l.CountEvents() - 1; i >= 0; i--) {
    const PhraseNoteEvent& e = l.EventAt(i);
    // The cast turns negative pitches into large numbers, -1000 into 64536, so one comparison
    // rejects both sides of 0..127. Walking backwards keeps the indexes still to come valid.
    if ((e.flags & 0x2000) || uint16_t(e.note_rendered) > 127) l.RemoveEvent(i);
  }
}

// Merges one pair and starts over, since the result may overlap a note passed before. Each merge
// deletes one note, so the loop ends. s keeps the earlier start instead of the later, and x the
// earlier end instead of the later.
void LiteralMerge(PhraseNoteList& l, int32_t w, bool s, bool x) {
  for (;;) {
    bool found = false;
    for (int32_t p = 0; p < l.CountEvents() && !found; p++) {
      for (int32_t q = p + 1; q < l.CountEvents() && !found; q++) {
        PhraseNoteEvent& a = l.EventAt(p);
        PhraseNoteEvent& b = l.EventAt(q);
        if (a.IsDeleted() || b.IsDeleted() || a.note_rendered != b.note_rendered) continue;
        if (!LiteralOverlap(a, b)) continue;
        // The window is half open: with w = 16 and a at 32, b may start from 16 to 47. For w = 0
        // it would be empty, so equal starts are asked for instead.
        if (w != 0 ? !(b.start >= a.start - w && b.start < a.start + w) : a.start != b.start)
          continue;
        // The old end must be saved before the start changes, because it is computed from the
        // start.
        const int32_t old_end = a.start + a.length;
        a.start = s ? std::min(a.start, b.start) : std::max(a.start, b.start);
        int32_t end = old_end;
        if (x ? b.End() < old_end : b.End() > old_end) end = b.start + b.length;
        a.length = end - a.start;
        b.flags = PhraseNoteEvent::kDeleted;
        found = true;
      }
    }
    if (!found) break;
  }
  l.PurgeDeleted();
}

PhraseNoteList RandomList(RandomState* state) {
  // Starts and lengths on multiples of 16 and a few pitches around 60 make equal starts, touching
  // ends and repeated pitches likely. Notes may also run past the length of 640.
  PhraseNoteList list(640);
  const int32_t n = RandomIntRange(2, 14, state);
  for (int32_t i = 0; i < n; i++) {
    PhraseNoteEvent e = Note(RandomIntRange(0, 40, state) * 16, RandomIntRange(0, 30, state) * 16,
                             60 + RandomIntRange(0, 3, state));
    // Now and then the designation and the rendered note disagree.
    if (RandomIntRange(0, 4, state) == 0) e.note_index = int8_t(60 + RandomIntRange(0, 3, state));
    if (RandomIntRange(0, 8, state) == 0) e.note_rendered = -1000;
    if (RandomIntRange(0, 10, state) == 0) e.flags |= PhraseNoteEvent::kExtendedBeyondChord;
    list.AppendEvent(e);
  }
  // Some lists stay in random order, so the edits are compared on unsorted input too.
  if (RandomIntRange(0, 3, state) != 0) list.SortByStart();
  return list;
}

TEST(PhraseNoteListTime, CleanupsFollowTheLiteralRules) {
  RandomState state = {0xC0FFEE, 0xBADF00D};
  for (int32_t round = 0; round < 400; round++) {
    const PhraseNoteList input = RandomList(&state);
    PhraseNoteList fast = input, literal = input;
    fast.TimeEdits().RemoveDuplicateNotes();
    LiteralRemoveDuplicates(literal);
    ASSERT_EQ(DumpBody(fast), DumpBody(literal)) << "duplicates\n" << DumpBody(input);
    fast = input;
    literal = input;
    fast.TimeEdits().FixOverlaps();
    LiteralFixOverlaps(literal);
    ASSERT_EQ(DumpBody(fast), DumpBody(literal)) << "overlaps\n" << DumpBody(input);
    // The window cycles through 0, 16 and 32 and the flags through four combinations, so all
    // twelve mixes occur within 12 rounds. As starts are multiples of 16, notes can fall exactly
    // on the window's edges.
    const int32_t w = (round % 3) * 16;
    const bool s = round % 2, x = (round / 2) % 2;
    fast = input;
    literal = input;
    fast.TimeEdits().MergeOverlappingSameNotes(w, s, x);
    LiteralMerge(literal, w, s, x);
    ASSERT_EQ(DumpBody(fast), DumpBody(literal)) << "merge " << w << "\n" << DumpBody(input);
  }
}

}  // namespace
