#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "tests/music/generators/AllGenerators.h"
#include "tests/music/generators/GeneratorContract.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

TEST(GeneratorContract, DescribedNamesAndRunFunctions) {
  for (const NamedGenerator& g : kAllGenerators) {
    PhraseProcessor p;
    g.describe(&p);
    EXPECT_EQ(p.name, g.name);
    EXPECT_NE(p.run, nullptr) << g.name;
    EXPECT_GT(p.CountParams(), 0) << g.name;
    for (int32_t i = 0; i < p.CountParams(); i++) {
      const ProcessorParam* param = p.ParamAt(i);
      EXPECT_NE(param->key.FirstChar(), 0) << g.name;
      EXPECT_TRUE(param->IsConstant()) << g.name << " " << param->key.Text();
    }
  }
  PhraseProcessor irregular;
  DescribeModernIrregularRhythm(&irregular);
  EXPECT_EQ(irregular.ParamAt(4)->max, 10.0f);  // "<=8" is reachable
}

TEST(GeneratorContract, SameSeedsSameBytes) {
  // Digests of each generator's 'nlst' on 16 bars with its defaults and
  // the fixture's seeds: a change here is a change of every stored
  // phrase's regenerated notes.
  const uint64_t golden[] = {
      0x6E1361E57BF33585ull,  // Schillinger's Interference
      0xC4416DC7182B06BFull,  // Subdivision
      0x85EED25D7E413A35ull,  // Polyrhythm
      0x1033E43C9E4F9EECull,  // Generic Rhythm
      0x950EA168368FD7E8ull,  // Probabilistic Rhythm
      0xF5B0B6F597E78AB5ull,  // Euclidean Rhythm
      0x039BB526ED0283EAull,  // Smooth Rhythm
      0x2B40D4B52EEE6A31ull,  // Modern Rhythm
      0xE1037F349B6E2F85ull,  // Modern Random Rhythm
      0x7EC6DCB7633949EEull,  // Modern Irregular Rhythm
      0x1DF04985A8FF0BC5ull,  // Modern Rhythm Patterns
      0x2EEF844892C86A53ull,  // Retro Rhythm
      0x4E3E1ED143359965ull,  // Simple Divisions
      0xF16BADF4D01659E5ull,  // Toggle Divisions
      0x1D13170B37C7C382ull,  // Chord Generator
      0x7FF967E803920C35ull,  // Bass Generator
      0x680CB17ACD8C2209ull,  // Random Note Generator
      0x881A488F7BB39EB6ull,  // Ostinato Generator
      0x303EFFEF1C8E484Full,  // Generic Generator
      0x4E1C2C18F526D095ull,  // Piano Chord Pattern Generator
      0x806B94880153A9E9ull,  // Strum Pattern Generator
      0xDB85FDECAF4620B0ull,  // Modern Chord Pattern Generator
      0xF17864ED4A97B2E5ull,  // Rhythm Mapper
      0xCC0DBC52715537A5ull,  // Phrase Container
      0xF17864ED4A97B2E5ull,  // Percussion Generator
      // Runs, fingerpicking and the arpeggiator.
      0x20743163DEF067BDull,  // Dyads Run Generator
      0x7D1626A5D85FCE51ull,  // Piano Run Generator
      0xDFA1E059CC3CE6BCull,  // Strings Staccato Generator
      0x7540BB47409C8B8Dull,  // Fingerpicking Generator
      0x90F56EC046C20DE5ull,  // Arpeggiator
  };
  SetNoteSelectionParser(TestSelectionParser);
  static_assert(std::size(golden) == std::size(kAllGenerators));
  int32_t index = 0;
  for (const NamedGenerator& g : kAllGenerators) {
    GeneratorRun a(g.describe), b(g.describe), other(g.describe, 0xFEEDFACE);
    const uint64_t first = ListDigest(RunOnQuarters(a, kSixteenBars, g.pattern));
    EXPECT_EQ(first, ListDigest(RunOnQuarters(b, kSixteenBars, g.pattern))) << g.name;
    EXPECT_EQ(first, ListDigest(RunOnQuarters(a, kSixteenBars, g.pattern))) << g.name;
    if (g.random) {
      EXPECT_NE(first, ListDigest(RunOnQuarters(other, kSixteenBars, g.pattern))) << g.name;
    }
    EXPECT_EQ(first, golden[index]) << g.name << std::hex << " 0x" << first;
    index++;
  }
  SetNoteSelectionParser(nullptr);
}

TEST(GeneratorContract, OddValuesReturnAtOnce) {
  for (const NamedGenerator& g : kAllGenerators) {
    SCOPED_TRACE(g.name);
    RunOnOddValues(
        g.describe, g.pattern, [&g](int32_t i, float v, int32_t length, const PhraseNoteList& out) {
          // Pattern generators keep the phrase's own length.
          const int32_t working = g.pattern ? length : std::min(length, kMaxWorkingLength);
          // The mapper keeps the length its notes had (or its
          // source's), the percussion generator without lanes its
          // notes.
          if (g.own_length) {
            EXPECT_EQ(out.Length(), 0) << g.name << " " << i << " " << v;
          } else if (g.describe != DescribeSubdivision || working != 0) {
            EXPECT_EQ(out.Length(), working) << g.name << " " << i << " " << v;
          }
        });
  }
}

TEST(GeneratorContract, FixedBeatsSetTheWorkingLength) {
  GeneratorRun run(DescribeSimpleDivisions);
  run.processor.fixed_beats = 4;
  EXPECT_EQ(run.Rhythm(16 * 256).Length(), 1024);
  EXPECT_EQ(run.Rhythm(16 * 256).CountEvents(), 4);
}

}  // namespace
