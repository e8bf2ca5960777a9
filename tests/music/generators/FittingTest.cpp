/*
 * Checks how a rhythm generator is set so that it yields about a wanted number of notes in a given
 * length. Each case creates a generator by name, fits it and reads the chosen division index, and
 * for the probabilistic one the density too.
 */
#include <gtest/gtest.h>

#include "../phrases/PhraseLibraryFixture.h"
#include "music/generators/GeneratorList.h"
#include "music/phrases/processors/GeneratorFitting.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

class Fitting : public PhraseLibraryTest {
 protected:
  void SetUp() override {
    RegisterGenerators();
    PhraseLibraryTest::SetUp();
  }
};

TEST_F(Fitting, SimpleDivisions) {
  struct Case {
    int32_t length, count;
    float division;
  };
  // Index 3 is 512 ticks: 8 notes in 4096 exactly. Triplet divisions are
  // never chosen; nothing qualifying gives 0.
  const Case cases[] = {{4096, 8, 3}, {4096, 16, 6}, {1024, 3, 6}, {1024, 5, 7},
                        {1024, 0, 0}, {1024, 70, 0}, {256, 17, 0}};
  // Sixteen notes in 4096 ticks need 256 each, which is index 6. Three notes in 1024 would need
  // 341, and the finer index 6 is taken.
  for (const Case& c : cases) {
    auto p = CreateGeneratorByName("Simple Divisions");
    FitRhythmToNoteCount(p.get(), c.length, c.count);
    EXPECT_EQ(p->GetParamConstant(0), c.division) << c.length << " " << c.count;
  }
}

TEST_F(Fitting, ProbabilisticRhythm) {
  struct Case {
    int32_t length, count;
    float division, density;
  };
  // The density is the wanted count over the steps the division gives: 3 notes in 4096 ticks with
  // 8 steps of 512 make 3 / 8 = 0.375.
  const Case cases[] = {{1024, 4, 1, 0.5f}, {1024, 2, 2, 0.5f}, {4096, 3, 3, 0.375f},
                        {4096, 2, 5, 0.5f}, {4096, 1, 7, 0.5f}, {8192, 1, 7, 0.25f},
                        {1024, 8, 0, 0.5f}, {256, 4, 0, 1.0f}};
  for (const Case& c : cases) {
    auto p = CreateGeneratorByName("Probabilistic Rhythm");
    FitRhythmToNoteCount(p.get(), c.length, c.count);
    EXPECT_EQ(p->GetParamConstant(0), c.division) << c.length << " " << c.count;
    EXPECT_FLOAT_EQ(p->GetParamConstant(1), c.density) << c.length << " " << c.count;
  }
}

}  // namespace
