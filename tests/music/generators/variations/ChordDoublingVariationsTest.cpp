/*
 * Checks the variations that double or re-voice chord notes, first through their helper functions
 * and then through whole runs. A describe function gives a PhraseProcessor its parameters, and the
 * processor edits the rendered notes of a hand-made phrase in place, either alone with Run or over
 * a range with RunTrackChain. Because the list is edited, each run gets a fresh phrase, while
 * parameter values stay on the processor and carry over to its next run. Shapes and pitches are
 * sorted before they are compared, so the place where a copy was inserted doesn't matter there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "music/generators/variations/detail/ChordDoublingVariations.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/library/chords/VoicingSpec.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// The rendered pitch is set by hand, so a run without a harmony still has a pitch to start from.
// Steps and octave begin at 0, which makes any shift in the results the processor's own.
PhraseNoteEvent ChordNote(int32_t start, int32_t index, int16_t rendered) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeChordNote(start, 256, index, 0, 0, 0);
  e.note_rendered = rendered;
  return e;
}

std::unique_ptr<PhraseInstance> PhraseOf(std::vector<PhraseNoteEvent> notes) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->len = 1024;
  instance->rendered_notes.Clear(1024);
  for (PhraseNoteEvent& e : notes) instance->rendered_notes.AddEvent(e);
  return instance;
}

// (note index, steps, octave, rendered) of every note, sorted.
using Shape = std::tuple<int, int, int, int>;
// The tuple leaves out the start tick, so a test that cares when a note sounds must check the list
// itself, as the muted case below does.
std::vector<Shape> Shapes(const PhraseInstance& instance) {
  std::vector<Shape> out;
  const PhraseNoteList& notes = instance.rendered_notes;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    out.emplace_back(e.note_index, e.steps, e.octave, e.note_rendered);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AddInterval, StepsForEachChoice) {
  const int32_t expected[14] = {1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7};
  for (int32_t i = 0; i < 14; i++) EXPECT_EQ(IntervalSteps(i, 0), expected[i]) << i;
  // The second argument is the number of notes in the scale and sets the size of the octave
  // choices 6 and 13: five notes give 5 steps, twelve give -12, and a count of 0 falls back to 7.
  // Choice 2 stays at 3 steps even with five notes.
  EXPECT_EQ(IntervalSteps(13, 7), -7);
  EXPECT_EQ(IntervalSteps(6, 5), 5);
  EXPECT_EQ(IntervalSteps(13, 12), -12);
  EXPECT_EQ(IntervalSteps(2, 5), 3);
}

TEST(AddInterval, PolyphonyAlternatesIntervalAndNoteOctavesDown) {
  PhraseProcessor p;
  DescribeAddInterval(&p);
  EXPECT_EQ(p.kind_flags & PhraseProcessor::kKindTrackChain, 0);
  p.SetParamValue(0, 1);  // third above
  p.SetParamValue(1, 4);
  auto phrase = PhraseOf({ChordNote(0, 0, 60)});
  // Without a harmony the rendered pitch moves one semitone per step, so two steps lift 60 to 62.
  // Polyphony 4 gives that pair and the same pair an octave lower, 48 and 50.
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(Shapes(*phrase),
            (std::vector<Shape>{{0, 0, -1, 48}, {0, 0, 0, 60}, {0, 2, -1, 50}, {0, 2, 0, 62}}));
  // Below: the even copies carry the interval.
  p.SetParamValue(0, 8);  // third below
  p.SetParamValue(1, 5);
  phrase = PhraseOf({ChordNote(0, 0, 60)});
  // The original counts towards the polyphony: 60, 58, 48, 46 and 36 make five. The odd fifth note
  // is a plain copy two octaves down, without an interval partner.
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(Shapes(*phrase),
            (std::vector<Shape>{
                {0, -2, -1, 46}, {0, -2, 0, 58}, {0, 0, -2, 36}, {0, 0, -1, 48}, {0, 0, 0, 60}}));
  // Polyphony 2 with the originals muted: only the interval notes.
  p.SetParamValue(0, 3);
  p.SetParamValue(1, 2);
  p.SetParamValue(2, 1);
  phrase = PhraseOf({ChordNote(0, 0, 60), ChordNote(256, 1, 64)});
  // Choice 3 is four steps, so 60 becomes 64 and 64 becomes 68. Each interval note must also keep
  // the start of the note it came from.
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(Shapes(*phrase), (std::vector<Shape>{{0, 4, 0, 64}, {1, 4, 0, 68}}));
  EXPECT_EQ(phrase->rendered_notes.EventAt(0).start, 0);
  EXPECT_EQ(phrase->rendered_notes.EventAt(1).start, 256);
}

TEST(AddInterval, OctaveCountsTheScaleNotes) {
  PhraseProcessor p;
  DescribeAddInterval(&p);
  p.SetParamValue(0, 13);  // octave below
  HarmonyContext harmony;
  auto phrase = PhraseOf({ChordNote(0, 0, 60)});
  p.Run(phrase.get(), &harmony);
  // Read from the harmony instead of written as a number, because an octave here is one step per
  // scale note. Both the steps and the rendered pitch are expected to fall by this count.
  const int32_t notes = harmony.GetScaleAt(0)->note_count;
  EXPECT_EQ(Shapes(*phrase), (std::vector<Shape>{{0, -notes, 0, 60 - notes}, {0, 0, 0, 60}}));
}

TEST(SpreadOutChordNotes, SchemesParse) {
  using Groups = std::vector<std::vector<int8_t>>;
  EXPECT_EQ(SpreadSchemeGroups("[0,-1;1;0]"), (Groups{{0, -1}, {1}, {0}}));
  EXPECT_EQ(SpreadSchemeGroups("[1,0,-1,-2;0,-1;0]"), (Groups{{1, 0, -1, -2}, {0, -1}, {0}}));
  // An empty group still takes up a position, because a group's place decides which chord note it
  // applies to. Dropping it would move the 2 from the second chord note to the first.
  EXPECT_EQ(SpreadSchemeGroups("[;2]"), (Groups{{}, {2}}));
  // Offsets are held as int8_t, so a number below that range is clamped to -128. Plain wrapping
  // would turn -999 into 25.
  EXPECT_EQ(SpreadSchemeGroups("[-999]"), (Groups{{-128}}));
  EXPECT_EQ(SpreadSchemeGroups(nullptr), Groups{});
  EXPECT_EQ(SpreadSchemeGroups("[-2;0;0,-1]"), (Groups{{-2}, {0}, {0, -1}}));
  // The eight schemes in the voicing spec's codes: a header of the count,
  // the offsets as signed bytes, 0 at the end.
  const std::vector<int> codes[8] = {
      {2, 0, 0xFF, 1, 1, 1, 0, 0},
      {2, 0, 0xFE, 1, 0xFF, 1, 0, 0},
      {1, 0xFE, 1, 0, 2, 0, 0xFF, 0},
      {2, 0xFF, 1, 1, 0, 1, 0xFF, 0},
      {2, 0xFF, 0xFE, 1, 0, 2, 0, 1, 0},
      {4, 1, 0, 0xFF, 0xFE, 2, 0, 0xFF, 1, 0, 0},
      {1, 1, 4, 0, 0xFF, 0xFE, 0xFD, 1, 0, 0},
      {1, 0, 1, 0, 3, 0xFF, 0xFE, 0xFD, 0},
  };
  for (int32_t option = 1; option <= 8; option++) {
    uint8_t block[64];
    // The + 1 skips the opening bracket. Option 1, "[0,-1;1;0]", encodes as 2, 0, 0xFF for the
    // first group, 1, 1 for the second, 1, 0 for the third and a closing 0.
    const int32_t used = EncodeVoicingPart(SpreadScheme(option) + 1, block, 64);
    EXPECT_EQ(std::vector<int>(block, block + used), codes[option - 1]) << option;
  }
  // Options outside 1 to 8, here 0 and 9, fall back to the first scheme.
  EXPECT_STREQ(SpreadScheme(0), SpreadScheme(1));
  EXPECT_STREQ(SpreadScheme(9), "[0,-1;1;0]");
  EXPECT_STREQ(SpreadScheme(8), "[0;0;-1,-2,-3]");
}

TEST(SpreadOutChordNotes, PhraseAndTrackMode) {
  PhraseProcessor p;
  DescribeSpreadOutChordNotes(&p);
  // Builds a new phrase on every call, since each run changes the one it is given. The scheme in
  // use has three groups, so index 5 lies beyond them, and the absolute note carries its pitch,
  // 72, as its index.
  auto triad = [] {
    PhraseNoteEvent absolute = PhraseNoteEvent::MakeAbsolute(0, 256, 72, 100);
    absolute.note_rendered = 72;
    return PhraseOf({ChordNote(0, 0, 60), ChordNote(0, 1, 64), ChordNote(0, 2, 67), absolute,
                     ChordNote(0, 5, 80)});
  };
  auto phrase = triad();
  p.Run(phrase.get(), nullptr);
  // Root twice, second chord note an octave up, third kept; the absolute
  // note and a chord note without a group stay.
  EXPECT_EQ(Shapes(*phrase), (std::vector<Shape>{{0, 0, -1, 60},
                                                 {0, 0, 0, 60},
                                                 {1, 0, 1, 64},
                                                 {2, 0, 0, 67},
                                                 {5, 0, 0, 80},
                                                 {72, 0, 0, 72}}));
  // Track mode moves the octave byte and the rendered pitch.
  phrase = triad();
  VariationRange range;
  range.phrases = {phrase.get()};
  // Far past the phrase's 1024 ticks, so the whole phrase is in range.
  range.end_tick = 0x7FFFFF;
  // The root's copy drops from 60 to 48 and the second chord note rises from 64 to 76, while Run
  // above changed the octave and left both pitches alone.
  RunTrackChain({&p}, &range, nullptr);
  EXPECT_EQ(Shapes(*phrase), (std::vector<Shape>{{0, 0, -1, 48},
                                                 {0, 0, 0, 60},
                                                 {1, 0, 1, 76},
                                                 {2, 0, 0, 67},
                                                 {5, 0, 0, 80},
                                                 {72, 0, 0, 72}}));
  // "None" changes nothing.
  PhraseProcessor none;
  DescribeSpreadOutChordNotes(&none);
  // SpreadScheme(0) returns the first scheme, which would add a sixth note here, so the processor
  // must treat 0 as off and not look a scheme up.
  none.SetParamValue(0, 0);
  phrase = triad();
  none.Run(phrase.get(), nullptr);
  EXPECT_EQ(phrase->rendered_notes.CountEvents(), 5);
}

TEST(AddChordNotes, NextChordNotesAboveAndBelow) {
  HarmonyContext harmony;
  harmony.SetDefault();  // C major triad in C major
  PhraseProcessor p;
  DescribeAddChordNotes(&p);
  EXPECT_EQ(ChordNoteSteps(0), 1);
  // Choices from 3 on count downwards: 3 is one chord note down and 5 is three down.
  EXPECT_EQ(ChordNoteSteps(3), -1);
  EXPECT_EQ(ChordNoteSteps(5), -3);
  auto absolute = [](int32_t start, int pitch) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, 256, pitch, 100);
    e.note_rendered = int16_t(pitch);
    return e;
  };
  auto pitches = [](const PhraseInstance& phrase) {
    std::vector<int> out;
    for (int32_t i = 0; i < phrase.rendered_notes.CountEvents(); i++)
      out.push_back(phrase.rendered_notes.EventAt(i).note_rendered);
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    float choice;
    int pitch;
    std::vector<int> out;
  };
  // Steps go through the chord notes C, E and G across octaves, so one down from C at 60 is G at
  // 55, in the octave below.
  const Case cases[] = {{0, 64, {64, 67}},  // E: the next chord note up is G
                        {1, 64, {64, 72}},  // two up: C
                        {4, 67, {60, 67}},  // G, two down: C
                        {3, 60, {55, 60}}};
  for (const Case& c : cases) {
    p.SetParamValue(0, c.choice);
    auto phrase = PhraseOf({absolute(0, c.pitch)});
    p.Run(phrase.get(), &harmony);
    EXPECT_EQ(pitches(*phrase), c.out) << c.choice << " " << c.pitch;
    const PhraseNoteList& notes = phrase->rendered_notes;
    for (int32_t i = 0; i < notes.CountEvents(); i++)
      if (notes.EventAt(i).note_rendered != c.pitch) {
        // The source notes are absolute, but an added note must be marked as a chord note. The
        // source is told apart by its pitch.
        EXPECT_NE(notes.EventAt(i).flags & PhraseNoteEvent::kChordNote, 0u);
      }
  }
  // Two equal notes starting together: merged to one note and one added.
  p.SetParamValue(0, 0);
  auto doubled = PhraseOf({absolute(0, 64), absolute(0, 64)});
  p.Run(doubled.get(), &harmony);
  EXPECT_EQ(pitches(*doubled), (std::vector<int>{64, 67}));
  // No chord note above 127: the run stops at that note, keeping what it
  // added before.
  auto high = PhraseOf({absolute(0, 64), absolute(256, 127), absolute(512, 60)});
  // 127 is itself a G, and the next chord note would be out of range. The note at tick 512 is
  // therefore never reached: 60 would have added a second 64, but the result holds just the
  // original one.
  p.Run(high.get(), &harmony);
  EXPECT_EQ(pitches(*high), (std::vector<int>{60, 64, 67, 127}));
  // Polyphony 3 above: the chord note an octave lower too; muted originals go.
  p.SetParamValue(1, 3);
  p.SetParamValue(2, 1);
  auto poly = PhraseOf({absolute(0, 64)});
  // Choice 0 is still set, so 64 leads to 67, and the third voice is that same note an octave
  // lower, 55.
  p.Run(poly.get(), &harmony);
  EXPECT_EQ(pitches(*poly), (std::vector<int>{55, 67}));
}

TEST(ChordDoublingVariations, Registered) {
  DescribeRegistry registry;
  RegisterVariations(&registry);
  std::unique_ptr<PhraseProcessor> add = registry.Create("Add Interval");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->kind_flags, kAddIntervalKindFlags);
  EXPECT_EQ(add->CountParams(), 3);
  // Polyphony includes the original, so 2 is the smallest value that adds a note.
  EXPECT_EQ(add->ParamAt(1)->min, 2.0f);
  std::unique_ptr<PhraseProcessor> spread = registry.Create("Spread Out Chord Notes");
  ASSERT_NE(spread, nullptr);
  EXPECT_EQ(spread->kind_flags, kSpreadOutKindFlags);
  // The phrase and track test relies on this default, as it runs scheme 1 without setting it.
  EXPECT_EQ(spread->ParamAt(0)->value, 1.0f);
}

}  // namespace
