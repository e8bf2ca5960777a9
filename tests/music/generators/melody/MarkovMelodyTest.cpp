/*
 * Runs the Markov melody generator on even rhythms and reads the melody back as scale steps from
 * each note's index. The tests steer it by flattening the class weights and step sets, then
 * opening just the ones under test, so that few or no random choices are left. Parameters are
 * addressed through the index helpers, and the fixture's fixed seeds make each run repeatable.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "music/generators/melody/MarkovMelody.h"
#include "music/phrases/instances/PhraseDef.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

constexpr int32_t kQuarter = 256;

std::vector<int32_t> Indexes(const PhraseNoteList& notes) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) out.push_back(notes.EventAt(i).note_index);
  return out;
}

void SetAllWeights(GeneratorRun& run, float w) {
  for (int32_t k = 0; k < kMarkovClassCount; k++) run.Set(MarkovWeightParam(k), w);
}
void SetAllSets(GeneratorRun& run, float v) {
  for (int32_t k = 0; k < kMarkovSetCount; k++) run.Set(MarkovSetParam(k), v);
}

TEST(MarkovMelody, DescribesItsClassesAndTools) {
  PhraseProcessor p;
  DescribeMarkovMelodyGenerator(&p);
  EXPECT_EQ(p.name, "Markov Melody Generator");
  EXPECT_EQ(p.kind_flags, 0x40);
  ASSERT_EQ(p.CountParams(), kMarkovParamCount);
  EXPECT_EQ(p.ParamAt(0)->key, "135grf");
  EXPECT_EQ(p.ParamAt(2)->key, "opt135");
  EXPECT_EQ(p.ParamAt(33)->key, "111");
  EXPECT_EQ(p.ParamAt(36)->key, "learn");
  for (int32_t k = 0; k < kMarkovClassCount; k++)
    EXPECT_EQ(p.ParamAt(MarkovWeightParam(k))->value, 20.0f) << k;
  for (int32_t k = 0; k < kMarkovSetCount; k++)
    EXPECT_EQ(p.ParamAt(MarkovSetParam(k))->value, float(kMarkovDefaultSets[k])) << k;
  ASSERT_NE(p.phrase_def, nullptr);
  EXPECT_EQ(p.phrase_def->name, "Learn (drop monophonic MIDI here)");
  // The minus sets' labels carry U+2212.
  EXPECT_EQ(p.ParamAt(5)->label,
            "Next Note|\xE2\x88\x92"
            "1|\xE2\x88\x92"
            "2|\xE2\x88\x92"
            "3|\xE2\x88\x92"
            "4|\xE2\x88\x92"
            "5|\xE2\x88\x92"
            "6|\xE2\x88\x92"
            "7");
  // Bit k of a set stands for a step of k + 1, and false makes the steps negative: 0x405 has bits
  // 0, 2 and 10, hence -1, -3 and -11.
  EXPECT_EQ(MarkovOffsets(0x405, false), (std::vector<int32_t>{-1, -3, -11}));
}

TEST(MarkovMelody, ZeroWeightsPickEachContextsFirstClass) {
  // 135, 536 and 335 all move up: from the second note on, every note
  // rises.
  GeneratorRun run(DescribeMarkovMelodyGenerator);
  SetAllWeights(run, 0);
  const std::vector<int32_t> steps = Indexes(RunOnRhythm(run, 16, kQuarter, 16 * kQuarter));
  ASSERT_EQ(steps.size(), 16u);
  EXPECT_EQ(steps[0], 0);
  // Starts at 2 because the first move, from note 0 to note 1, is not held to rising.
  for (size_t i = 2; i < steps.size(); i++) EXPECT_GT(steps[i], steps[i - 1]) << i;
}

TEST(MarkovMelody, EmptySetsStayOnTheTonic) {
  GeneratorRun run(DescribeMarkovMelodyGenerator);
  SetAllSets(run, 0);
  const PhraseNoteList& notes = RunOnRhythm(run, 16, kQuarter, 16 * kQuarter);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    EXPECT_EQ(notes.EventAt(i).note_index, 0);
    EXPECT_EQ(notes.EventAt(i).flags, PhraseNoteEvent::kGenerated | PhraseNoteEvent::kScaleNote);
  }
}

// The melody should go 0, 2, 1: after the jump of two, the third note fills the gap, although the
// only step open in that class's set is -7.
TEST(MarkovMelody, BetweenAfterTwoStepsUpTakesTheStepBetween) {
  int32_t hits = 0;
  for (uint64_t seed = 1; seed <= 40; seed++) {
    GeneratorRun run(DescribeMarkovMelodyGenerator, seed * 104729);
    SetAllWeights(run, 0);
    SetAllSets(run, 0);
    run.Set(MarkovSetParam(kMarkov135), 2);     // +2 only
    run.Set(MarkovSetParam(kMarkov132), 0x40);  // -7, never taken here
    run.Set(MarkovWeightParam(kMarkov132), 100);
    const std::vector<int32_t> steps = Indexes(RunOnRhythm(run, 4, kQuarter, 4 * kQuarter));
    // The second note depends on the seed, so runs that did not jump to 2 say nothing about the
    // rule and are skipped. The final check on hits keeps the test from passing with all 40 seeds
    // skipped.
    if (steps[1] != 2) continue;
    hits++;
    EXPECT_EQ(steps[2], 1) << seed;
  }
  EXPECT_GT(hits, 0);
}

TEST(MarkovMelody, StepsStayInsideTheNoteIndexByte) {
  GeneratorRun run(DescribeMarkovMelodyGenerator);
  SetAllWeights(run, 0);
  SetAllSets(run, 0x400);  // +11 / -11
  const std::vector<int32_t> steps = Indexes(RunOnRhythm(run, 64, 64, 64 * 64));
  // Equal neighbours are allowed because the melody stops at the limit: eleven steps of 11 from 0
  // reach 121, and one more would be 132, past the 127 that a signed byte holds.
  for (size_t i = 2; i < steps.size(); i++) EXPECT_GE(steps[i], steps[i - 1]) << i;
  EXPECT_EQ(steps.back(), 127);
}

}  // namespace
