/*
 * Runs the random melody generator over an even rhythm and checks the scale steps it writes. Notes
 * are compared as steps counted across octaves, so a walk over an octave border still shows its
 * true step size. Each test sets the parameters by index, gives a harmony context and runs the
 * rhythm through RunOnRhythm; wide-open range settings keep range correction out of the tests that
 * measure steps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "music/generators/melody/RandomMelody.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

constexpr int32_t kQuarter = 256;
constexpr uint32_t kStepFlags = PhraseNoteEvent::kGenerated | PhraseNoteEvent::kScaleNote;

// Steps counted across octaves in a seven-step scale.
std::vector<int32_t> AbsoluteSteps(const PhraseNoteList& notes) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    EXPECT_EQ(notes.EventAt(i).flags, kStepFlags) << i;
    // Octave 0 with index 6 gives 6 and octave 1 with index 0 gives 7, one step apart; octave -1
    // with index 6 gives -1, just below the tonic.
    out.push_back(notes.EventAt(i).octave * 7 + notes.EventAt(i).note_index);
  }
  return out;
}

GeneratorRun WideOpen(uint64_t seed, float options, float harmony, float repetition) {
  GeneratorRun run(DescribeRandomMelodyGenerator, seed);
  run.Set(0, options).Set(1, harmony).Set(3, repetition);
  // Parameter 2 holds a low and a high pitch. The full 0 to 127 keeps the walk from being pulled
  // back, which could change the step sizes under test.
  run.processor.SetParamValue(2, 0);
  run.processor.SetParamValue2(2, 127);
  return run;
}

TEST(RandomMelody, WithoutChordNotesAPlainScaleWalk) {
  HarmonyContext context;
  context.SetDefault();
  for (uint64_t seed = 1; seed <= 10; seed++) {
    GeneratorRun run = WideOpen(seed * 7919, 0, 0, 0);
    const std::vector<int32_t> steps =
        AbsoluteSteps(RunOnRhythm(run, 32, kQuarter, 32 * kQuarter, &context));
    ASSERT_EQ(steps.size(), 32u);
    EXPECT_EQ(steps[0], 0);
    for (size_t i = 1; i < steps.size(); i++) {
      // With repetition at 0 no note may repeat, so a distance of 0 fails as well as one above 2.
      const int32_t d = std::abs(steps[i] - steps[i - 1]);
      EXPECT_TRUE(d == 1 || d == 2) << seed << " " << i << " " << d;
    }
  }
  // Wide: steps of up to three.
  GeneratorRun wide = WideOpen(5, kRandomMelodyWide, 0, 0);
  const std::vector<int32_t> steps =
      AbsoluteSteps(RunOnRhythm(wide, 64, kQuarter, 64 * kQuarter, &context));
  bool three = false;
  for (size_t i = 1; i < steps.size(); i++) {
    const int32_t d = std::abs(steps[i] - steps[i - 1]);
    EXPECT_TRUE(d >= 1 && d <= 3) << i;
    three = three || d == 3;
  }
  // A narrow walk would also pass the limit of three, so at least one step of exactly three must
  // turn up to show that the option widens the walk.
  EXPECT_TRUE(three);
}

TEST(RandomMelody, RepetitionOneStaysOnTheTonic) {
  HarmonyContext context;
  context.SetDefault();
  // The walk starts on step 0, and a repetition of 1 repeats the previous note each time, so it
  // stays there in octave 0.
  GeneratorRun run = WideOpen(3, 0, 0, 1);
  const PhraseNoteList& notes = RunOnRhythm(run, 16, kQuarter, 16 * kQuarter, &context);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    EXPECT_EQ(notes.EventAt(i).note_index, 0) << i;
    EXPECT_EQ(notes.EventAt(i).octave, 0) << i;
  }
}

TEST(RandomMelody, TonicLastAndChordNotesForLongNotes) {
  HarmonyContext context;
  context.SetDefault();
  for (uint64_t seed = 1; seed <= 20; seed++) {
    GeneratorRun run(DescribeRandomMelodyGenerator, seed * 31);
    // Parameter 1 is 0, so the chord notes must come from the long-note option and not from the
    // harmony setting.
    run.Set(0, kRandomMelodyTonicLast | kRandomMelodyLongChordNotes).Set(1, 0);
    // Half notes: every one is long enough to be a chord note (C, E, G
    // are steps 0, 2 and 4).
    const PhraseNoteList& notes = RunOnRhythm(run, 8, 2 * kQuarter, 16 * kQuarter, &context);
    ASSERT_EQ(notes.CountEvents(), 8);
    EXPECT_EQ(notes.EventAt(7).note_index, 0) << seed;
    // The last note is left out here because the tonic option decides it, as checked above.
    for (int32_t i = 0; i < 7; i++) {
      const int32_t step = notes.EventAt(i).note_index;
      EXPECT_TRUE(step == 0 || step == 2 || step == 4) << seed << " " << i;
    }
  }
}

TEST(RandomMelody, AScaleWithoutStepsGivesStepZero) {
  HarmonyContext context;
  context.SetDefault();
  Scale* empty = new Scale;
  empty->ConstructWithNotes("Empty", 0, nullptr);
  ASSERT_EQ(empty->note_count, 0);
  // Drops the scales that SetDefault put in, so the empty one is the only scale the generator can
  // find.
  context.scales.MakeEmpty();
  context.AddScale(empty);
  GeneratorRun run(DescribeRandomMelodyGenerator);
  const PhraseNoteList& notes = RunOnRhythm(run, 12, kQuarter, 12 * kQuarter, &context);
  ASSERT_EQ(notes.CountEvents(), 12);
  for (int32_t i = 0; i < notes.CountEvents(); i++) EXPECT_EQ(notes.EventAt(i).note_index, 0);
  // The list must let go of the scale before the delete, or the context would keep a pointer to
  // freed memory.
  context.scales.MakeEmpty();
  delete empty;
}

TEST(RandomMelody, NarrowRangeIsPulledBack) {
  HarmonyContext context;
  context.SetDefault();
  Scale major;
  major.SetToMajor();
  GeneratorRun run(DescribeRandomMelodyGenerator, 77);
  run.Set(0, 0).Set(1, 0).Set(3, 0);
  run.processor.SetParamValue(2, 60);
  run.processor.SetParamValue2(2, 67);
  const PhraseNoteList& notes = RunOnRhythm(run, 64, kQuarter, 64 * kQuarter, &context);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    // Notes carry steps, while the range is given in pitches, so each step is converted through
    // the major scale first. The limits are an octave outside 60 to 67: 60 - 12 = 48 and 67 + 12 =
    // 79.
    const int32_t p = major.PitchOfStep(e.note_index, e.octave, 0, 0);
    // Corrections of up to five steps keep the walk within about an
    // octave of the range.
    EXPECT_GE(p, 48) << i;
    EXPECT_LE(p, 79) << i;
  }
}

}  // namespace
