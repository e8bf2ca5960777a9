/*
 * Tests two generators that place notes on the onsets of a rhythm. The ostinato tests set
 * parameters on a GeneratorRun, feed it equal notes through RunOnRhythm and split the result by
 * octave into the figure and the roots below it. The generic tests call the stages by hand in
 * their working order, MarkSlotRepeats, AssignSlotContent, FillSlotNotes, where a later stage
 * reads what an earlier one left in the slots; one test then goes through the whole processor.
 * That test also installs the note selection parser, which is shared state, and removes it at the
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "music/generators/pattern/GenericGenerator.h"
#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/pattern/OstinatoGenerator.h"
#include "music/phrases/notes/DesignationList.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

constexpr int32_t kBar = 1024;
// Counted from one, while parameters are indexed from zero: the tests set index kOptions - 1,
// which is 5.
constexpr int32_t kOptions = 6;  // "allowedmotion"

struct Placed {
  std::vector<const PhraseNoteEvent*> figure;  // octave 0
  std::vector<const PhraseNoteEvent*> roots;   // octave -1
};

// The result points at the events inside notes, so it holds only while that list lives and is not
// regenerated. Whatever is not at octave -1 counts as figure.
Placed Split(const PhraseNoteList& notes) {
  Placed out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    (e.octave == -1 ? out.roots : out.figure).push_back(&e);
  }
  return out;
}

std::vector<int32_t> Indexes(const std::vector<const PhraseNoteEvent*>& notes) {
  std::vector<int32_t> out;
  for (const PhraseNoteEvent* e : notes) out.push_back(e->note_index);
  return out;
}

std::vector<int32_t> StepsOf(const std::vector<const PhraseNoteEvent*>& notes) {
  std::vector<int32_t> out;
  for (const PhraseNoteEvent* e : notes) out.push_back(e->steps);
  return out;
}

TEST(OstinatoGenerator, DefaultsOnQuartersOverEightBars) {
  GeneratorRun run(DescribeOstinatoGenerator);
  const Placed placed = Split(RunOnRhythm(run, 32, 256, 8 * kBar));
  ASSERT_EQ(placed.figure.size(), 32u);
  // One root for each window of eight notes: 32 / 8 = 4, at ticks 0, 2048, 4096 and 6144.
  ASSERT_EQ(placed.roots.size(), 4u);
  for (int32_t i = 0; i < 32; i++) {
    const PhraseNoteEvent& e = *placed.figure[size_t(i)];
    EXPECT_EQ(e.start, i * 256);
    EXPECT_EQ(e.length, 256);
    EXPECT_EQ(e.flags, kOstinatoNoteFlags);
    EXPECT_EQ(e.level, PhraseNoteEvent::kStrongAccent);
    // The default figure is four notes long and runs on without a break: note 7 has 7 % 4 = 3,
    // index 1.
    EXPECT_EQ(e.note_index, (std::vector<int32_t>{0, 1, 2, 1})[size_t(i % 4)]) << i;
    // Eight notes a window, two bar lines, four to change: every note but
    // the first three and the one on the second bar line moves.
    const int32_t place = i % 8;
    // Leaves places 3, 5, 6 and 7, the four that move. Note 11 is at place 3 and moves; note 12 is
    // at place 4, on a bar line, and stays.
    const bool varied = place == 3 || place >= 5;
    EXPECT_EQ(e.steps != 0, varied) << i;
    EXPECT_GE(e.steps, -4);
    EXPECT_LE(e.steps, 3);
  }
  for (int32_t r = 0; r < 4; r++) {
    const PhraseNoteEvent& root = *placed.roots[size_t(r)];
    EXPECT_EQ(root.start, r * 8 * 256);
    EXPECT_EQ(root.note_index, 0);
    EXPECT_EQ(root.steps, 0);
    EXPECT_EQ(root.flags, kOstinatoNoteFlags);
  }
}

TEST(OstinatoGenerator, FiguresRestartsAndRepeats) {
  struct Case {
    const char* what;
    // Parameters 0 to 3, in this order. With retrigger 8 the three-note figure starts over at note
    // 8, which has index 0 where an unbroken run would give 8 % 3 = 2. With repeat 3 the index
    // moves on after three notes, so notes 6 and 7 are back at the figure's first note.
    int32_t pattern, repeat, retrigger, root_every;
    // The rhythm: count notes of each ticks, in a phrase of length ticks. In "past end" the notes
    // start at 0, 400 and 800; the last would end at 1200, beyond 1000, and is still placed.
    int32_t count, each, length;
    // A figure can move by chord index or by scale steps on index 0. Options 13 and 14 use steps,
    // so their indexes stay 0.
    std::vector<int32_t> indexes, steps;
    int32_t roots;
  } cases[] = {
      // "1-3-5" restarts with every 8-quarter window.
      {"restart",
       0,
       1,
       8,
       0,
       32,
       256,
       4 * kBar,
       {0, 1, 2, 0, 1, 2, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0},
      // "3-1" with each note three times; the window is never reached.
      {"3-1 x3",
       10,
       3,
       32,
       0,
       8,
       256,
       2 * kBar,
       {1, 1, 1, 0, 0, 0, 1, 1},
       {0, 0, 0, 0, 0, 0, 0, 0},
       0},
      // Option 13 plays the descending figure, option 14 the ascending one.
      {"13", 13, 1, 32, 0, 8, 256, 2 * kBar, {0, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 3, 0, 2, 0, 1, 0}, 0},
      {"14", 14, 1, 32, 0, 8, 256, 2 * kBar, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 2, 0, 3, 0, 4}, 0},
      // 19 has no figure of its own: the last one.
      {"19", 19, 1, 32, 0, 4, 256, kBar, {2, 0, 2, 0}, {0, 0, 0, 0}, 0},
      {"18", 18, 1, 32, 0, 4, 256, kBar, {2, 0, 2, 0}, {0, 0, 0, 0}, 0},
      // A root under every note.
      {"root 1", 0, 1, 32, 1, 3, 256, kBar, {0, 1, 2}, {0, 0, 0}, 3},
      // The last rhythm note runs past the end: placed, then the walk ends.
      {"past end", 0, 1, 32, 0, 3, 400, 1000, {0, 1, 2}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new run for each row, so no parameter carries over from the row before.
    GeneratorRun run(DescribeOstinatoGenerator);
    run.Set(0, float(c.pattern)).Set(1, float(c.repeat)).Set(2, float(c.retrigger));
    // Parameter 4, the number of changed notes, is 0, so the steps found are the figure's own
    // offsets and can be compared exactly.
    run.Set(3, float(c.root_every)).Set(4, 0);
    const Placed placed = Split(RunOnRhythm(run, c.count, c.each, c.length));
    EXPECT_EQ(Indexes(placed.figure), c.indexes);
    EXPECT_EQ(StepsOf(placed.figure), c.steps);
    EXPECT_EQ(int32_t(placed.roots.size()), c.roots);
  }
  // The captions name the figures the options play.
  PhraseProcessor described;
  DescribeOstinatoGenerator(&described);
  const PString label = described.ParamAt(0)->label;
  // The captions stand in option order. "5-1-4-1-3-1-2-1" counts degrees from one, so it matches
  // the steps 4, 0, 3, 0, 2, 0, 1, 0 expected of option 13.
  EXPECT_NE(strstr(label.Text(), "|1-3-5-6|5-1-4-1-3-1-2-1|1-2-1-3-1-4-1-5|"), nullptr);
}

TEST(OstinatoGenerator, ChangedNotes) {
  struct Case {
    const char* what;
    // changes asks for a number of moved notes in a window and is held to the places free to move.
    // motion is a bit mask of allowed intervals: bit 0 gives 1 and bit 13 gives -7. An empty mask
    // falls back to an interval of 1, as "none allowed" expects.
    int32_t count, each, changes, motion;
    // Counted over the whole phrase. 32 quarters make four windows with four free places each, so
    // asking for 32 changes gives 16, and asking for 2 gives 8.
    int32_t varied;  // placed notes moved, -1: not counted
    int32_t only;    // the one interval allowed, 0: any
  } cases[] = {
      // Half notes: four in the window, two on bar lines: k = 0.
      {"k <= 1", 16, 512, 32, 1927, 0, 0},       {"none allowed", 32, 256, 32, 0, 16, 1},
      {"-7 only", 32, 256, 32, 1 << 13, 16, -7}, {"no changes", 32, 256, 0, 1927, 0, 0},
      {"two per window", 32, 256, 2, 1, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GeneratorRun run(DescribeOstinatoGenerator);
    // "5-1-5-1 V" has no offsets on its first notes: a step is a change.
    run.Set(0, 10).Set(4, float(c.changes)).Set(kOptions - 1, float(c.motion)).Set(3, 0);
    const Placed placed = Split(RunOnRhythm(run, c.count, c.each, 8 * kBar));
    int32_t varied = 0;
    for (const PhraseNoteEvent* e : placed.figure) {
      if (e->steps == 0) continue;
      varied++;
      if (c.only != 0) {
        EXPECT_EQ(e->steps, c.only);
      }
    }
    EXPECT_EQ(varied, c.varied);
  }
}

TEST(OstinatoGenerator, SeedsAndThreeFourBars) {
  GeneratorRun a(DescribeOstinatoGenerator), b(DescribeOstinatoGenerator),
      other(DescribeOstinatoGenerator, 99);
  // The same seed must give the same list and seed 99 another one; 64 notes leave room for the two
  // to differ.
  const uint64_t first = ListDigest(RunOnRhythm(a, 64, 256, 16 * kBar));
  EXPECT_EQ(first, ListDigest(RunOnRhythm(b, 64, 256, 16 * kBar)));
  EXPECT_NE(first, ListDigest(RunOnRhythm(other, 64, 256, 16 * kBar)));
  // 3/4: the window's bar lines fall on quarters 0, 3 and 6.
  HarmonyContext context;
  context.SetDefault();
  context.time_signature = TimeSignature{3, 4};
  GeneratorRun three(DescribeOstinatoGenerator);
  three.Set(0, 10).Set(4, 32).Set(3, 0);
  // A 3/4 bar is 768 ticks, so bar lines fall at 0, 768 and 1536 within the 2048 ticks of eight
  // quarters.
  const Placed placed = Split(RunOnRhythm(three, 8, 256, 2048, &context));
  EXPECT_EQ(StepsOf(placed.figure)[0], 0);
  EXPECT_EQ(StepsOf(placed.figure)[1], 0);
  EXPECT_EQ(StepsOf(placed.figure)[2], 0);
  EXPECT_EQ(StepsOf(placed.figure)[3], 0);
  // The first free place here. Quarter 3 moves in 4/4 but is a bar line in 3/4, so the first
  // change comes one quarter later.
  EXPECT_NE(StepsOf(placed.figure)[4], 0);
  EXPECT_EQ(StepsOf(placed.figure)[6], 0);
  // Empty rhythm: nothing, the rhythm's length kept.
  GeneratorRun empty(DescribeOstinatoGenerator);
  EXPECT_EQ(RunOnRhythm(empty, 0, 256, 3000).CountEvents(), 0);
  EXPECT_EQ(empty.Notes().Length(), 3000);
}

// Generic Generator.

std::vector<GenericSlot> Slots(int32_t n) {
  std::vector<GenericSlot> slots(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) slots[size_t(i)].start = i * 128;
  return slots;
}

// The member pointer chooses which field is compared, so one helper counts both links and
// contents.
int32_t CountWith(const std::vector<GenericSlot>& slots, int32_t GenericSlot::*field, int32_t v) {
  int32_t n = 0;
  for (const GenericSlot& s : slots) n += s.*field == v;
  return n;
}

PhraseNoteArray Selection(const char* text) {
  PhraseNoteArray out;
  ParseDesignationList(out, text);
  return out;
}

TEST(GenericGenerator, TwentyOnsetsWithDefaults) {
  RandomState state{5, 6};
  std::vector<GenericSlot> slots = Slots(20);
  MarkSlotRepeats(&state, slots, 0.0f, 0.2f);
  // 0.2 of 20 slots is 4. The share of slots repeating the last one is 0, hence none below.
  EXPECT_EQ(CountWith(slots, &GenericSlot::link, kRepeatSecondLast), 4);
  EXPECT_EQ(CountWith(slots, &GenericSlot::link, kRepeatLast), 0);
  EXPECT_EQ(slots[0].link, 0);
  // Repeating the second last slot needs two slots before it, so neither slot 0 nor slot 1 may be
  // linked.
  EXPECT_EQ(slots[1].link, 0);
  // The shares apply to the 16 slots without a link: 0.616 * 16 = 9.86 gives 10 full chords, 0.12
  // * 16 = 1.92 gives 2 other notes, and the 4 left become partial chords. The mask 2 allows just
  // two notes for those.
  AssignSlotContent(&state, slots, 0.7f * 0.88f, 0.12f, 2, 3);
  int32_t full = 0, other = 0, pairs = 0;
  for (const GenericSlot& s : slots) {
    if (s.link != 0) {
      // A linked slot takes its notes from an earlier one, so it gets no content here and no notes
      // of its own from FillSlotNotes.
      EXPECT_EQ(s.content, kSlotUndecided);
      continue;
    }
    full += s.content == kSlotFullChord;
    other += s.content == kSlotOther;
    pairs += s.content == 2;
  }
  EXPECT_EQ(full, 10);
  EXPECT_EQ(other, 2);
  EXPECT_EQ(pairs, 4);
  FillSlotNotes(&state, slots, Selection("#1,#2,#3,(#4),(#5),(#6),(#7)"),
                Selection("I,II,III,IV,V,VI,VII"), 3);
  for (const GenericSlot& s : slots) {
    if (s.link != 0) {
      EXPECT_EQ(s.count, 0);
    } else if (s.content == kSlotFullChord) {
      ASSERT_EQ(s.count, 7);  // optional notes listed in full chords
      for (int32_t n = 0; n < 7; n++) {
        EXPECT_EQ(s.note_index[n], n);
        EXPECT_TRUE(s.flags[n] & PhraseNoteEvent::kGenerated);
      }
    } else if (s.content == kSlotOther) {
      ASSERT_EQ(s.count, 1);
      // An exact match: kGenerated is not set on this note yet, while the placed events in
      // RunPlacesSlotsAndRepeats carry it.
      EXPECT_EQ(s.flags[0], PhraseNoteEvent::kScaleNote);
    } else {
      ASSERT_EQ(s.count, 2);
      for (int32_t n = 0; n < 2; n++) EXPECT_LT(s.note_index[n], 3);  // never an optional one
    }
  }
}

TEST(GenericGenerator, SharesAndPartialCounts) {
  struct Case {
    float usage, partial;
    // allowed is a bit mask in which bit n - 1 permits n notes: 5 is bits 0 and 2, so counts 1 and
    // 3; 11 is bits 0, 1 and 3, so 1, 2 and 4. A mask of 0 falls back to one note.
    int32_t allowed, chord_size;
    int32_t full, other;
    std::vector<int32_t> partial_counts;  // the counts partial chords may take
  } cases[] = {
      {1.0f, 0.0f, 2, 3, 10, 0, {}},
      {0.0f, 0.3f, 2, 3, 0, 10, {}},
      {1.0f, 1.0f, 5, 4, 0, 0, {1, 3}},
      {1.0f, 1.0f, 13, 4, 0, 0, {1, 3, 4}},
      {1.0f, 1.0f, 11, 4, 0, 0, {1, 2, 4}},
      {1.0f, 1.0f, 8, 2, 0, 0, {2}},  // four notes held to the chord's two
      {1.0f, 1.0f, 0, 3, 0, 0, {1}},
  };
  for (const Case& c : cases) {
    RandomState state{7, 8};
    std::vector<GenericSlot> slots = Slots(10);
    // Turns the two settings into shares of the slots: usage splits chords from other notes, and
    // partial takes its part of the chords. With usage 1 and partial 1 both shares are 0, so all
    // ten slots become partial chords.
    AssignSlotContent(&state, slots, (1.0f - c.partial) * c.usage, 1.0f - c.usage, c.allowed,
                      c.chord_size);
    EXPECT_EQ(CountWith(slots, &GenericSlot::content, kSlotFullChord), c.full);
    EXPECT_EQ(CountWith(slots, &GenericSlot::content, kSlotOther), c.other);
    for (const GenericSlot& s : slots) {
      if (s.content == kSlotFullChord || s.content == kSlotOther) continue;
      // A content that is neither named value is a number of notes. For rows with an empty list
      // the search always ends at end(), so a single partial chord fails the test.
      EXPECT_NE(std::find(c.partial_counts.begin(), c.partial_counts.end(), s.content),
                c.partial_counts.end())
          << c.allowed << " " << s.content;
    }
  }
  // An accented slot is chosen first for the one full chord.
  RandomState state{1, 2};
  std::vector<GenericSlot> slots = Slots(4);
  slots[2].level = -1;
  AssignSlotContent(&state, slots, 0.25f, 0.75f, 1, 3);
  // Weights below 1 plus 0.3 do not always win; the full chord is where
  // the largest weight is, the accent included.
  EXPECT_EQ(CountWith(slots, &GenericSlot::content, kSlotFullChord), 1);
}

TEST(GenericGenerator, RunPlacesSlotsAndRepeats) {
  // Must be in place before Run, which gets its note selections as parameter text; the tests above
  // parse theirs directly.
  SetNoteSelectionParser(ParseDesignationList);
  GeneratorRun run(DescribeGenericGenerator);
  // Every other onset repeats the one before.
  run.processor.SetParamValue(3, 100);
  run.processor.SetParamValue2(3, 0);
  // Parameters 0 and 1 are the usage and partial shares in percent: 100 and 0 leave nothing but
  // full chords.
  run.processor.SetParamValue(0, 100);
  run.processor.SetParamValue(1, 0);
  run.instance = std::make_unique<PhraseInstance>();
  run.instance->SetLength(2048);
  PhraseNoteList& rhythm = run.instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(2048);
  for (int32_t i = 0; i < 8; i++) {
    PhraseNoteEvent beat = PhraseNoteEvent::MakePlain(i * 256, 200);
    beat.level = uint8_t(100 + i);
    rhythm.AddEvent(beat);
    beat.length = 50;  // the same onset: adds nothing
    beat.level = 1;
    rhythm.AddEvent(beat);
  }
  run.processor.Run(run.instance.get(), nullptr);
  const PhraseNoteList& notes = run.Notes();
  EXPECT_EQ(notes.Length(), 2048);
  // Slot 0 owns its notes, slots 1..7 repeat the one before: 8 full chords.
  ASSERT_EQ(notes.CountEvents(), 8 * 7);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    // Seven events for each onset: event 20 belongs to onset 20 / 7 = 2, so it starts at 512 with
    // level 102 and has index 20 % 7 = 6. Repeats take the level of their own onset, not that of
    // the slot they copy.
    EXPECT_EQ(e.start, (i / 7) * 256);
    EXPECT_EQ(e.length, 200);
    EXPECT_EQ(e.level, 100 + i / 7);
    EXPECT_EQ(e.note_index, i % 7);
    EXPECT_TRUE(e.flags & PhraseNoteEvent::kGenerated);
  }
  // Only 'other' notes: one per slot.
  GeneratorRun others(DescribeGenericGenerator);
  others.Set(0, 0).Set(3, 0);
  others.processor.SetParamValue2(3, 0);
  // Moves the phrase over with its rhythm and its 56 old notes. The count of 8 below shows that a
  // run replaces the notes and does not add to them.
  others.instance = std::move(run.instance);
  others.processor.Run(others.instance.get(), nullptr);
  ASSERT_EQ(others.Notes().CountEvents(), 8);
  for (int32_t i = 0; i < 8; i++)
    EXPECT_EQ(others.Notes().EventAt(i).flags,
              PhraseNoteEvent::kScaleNote | PhraseNoteEvent::kGenerated);
  SetNoteSelectionParser(nullptr);
}

TEST(GenericGenerator, LongSelectionsAreCut) {
  std::string text;
  for (int32_t i = 0; i < 200; i++) text += "#1,";
  RandomState state{3, 4};
  std::vector<GenericSlot> slots = Slots(2);
  // Contents are set by hand, so FillSlotNotes is tested without the two stages before it. The 200
  // entries exceed what a slot can hold: the full chord stops at kMaxSlotNotes, the partial one at
  // its own count of 5.
  slots[0].content = kSlotFullChord;
  slots[1].content = 5;
  FillSlotNotes(&state, slots, Selection(text.c_str()), Selection(text.c_str()), 3);
  EXPECT_EQ(slots[0].count, kMaxSlotNotes);
  EXPECT_EQ(slots[1].count, 5);
  // Empty rhythm: an empty list of the phrase's length.
  GeneratorRun run(DescribeGenericGenerator);
  EXPECT_EQ(run.Rhythm(1536).CountEvents(), 0);
  EXPECT_EQ(run.Notes().Length(), 1536);
  EXPECT_EQ(run.Notes().CountEvents(), 0);
}

}  // namespace
