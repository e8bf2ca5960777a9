#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "music/generators/GeneratorList.h"
#include "music/generators/melody/MarkovMelody.h"
#include "music/generators/melody/MelodyGenerator.h"
#include "music/generators/melody/RandomMelody.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/GeneratorFunctions.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

constexpr int32_t kSixteenBars = 16 * 1024;

struct NamedMelody {
  const char* name;
  void (*describe)(PhraseProcessor*);
};
const NamedMelody kMelodies[] = {
    {"Melody Generator", DescribeMelodyGenerator},
    {"Random Melody Generator", DescribeRandomMelodyGenerator},
    {"Markov Melody Generator", DescribeMarkovMelodyGenerator},
};

// The notes written from a rhythm of quarters over the phrase (at most 16
// bars of them), without harmony.
const PhraseNoteList& RunOn(GeneratorRun& run, int32_t length) {
  run.instance = std::make_unique<PhraseInstance>();
  run.instance->SetLength(length);
  PhraseNoteList& rhythm = run.instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(length);
  for (int32_t at = 0; at < length && at < kSixteenBars; at += 256)
    rhythm.AddEvent(PhraseNoteEvent::MakePlain(at, 256));
  run.processor.Run(run.instance.get(), nullptr);
  return run.instance->GetPhraseDef().notes;
}

TEST(MelodyContract, RegisteredByName) {
  RegisterGenerators();
  for (const NamedMelody& g : kMelodies) {
    const GeneratorFunctions* f = FindGeneratorFunctions(g.name);
    ASSERT_NE(f, nullptr) << g.name;
    EXPECT_EQ(f->describe, g.describe) << g.name;
    PhraseProcessor p;
    g.describe(&p);
    EXPECT_EQ(p.name, g.name);
    EXPECT_EQ(f->run, p.run) << g.name;
  }
}

TEST(MelodyContract, SameSeedsSameBytes) {
  // Digests of each generator's 'nlst' on 16 bars of quarters with its
  // defaults and the fixture's seeds: a change here changes every stored
  // phrase's regenerated notes.
  const uint64_t golden[] = {
      0x38D0E58F00968153ull,  // Melody Generator
      0xBCBC9551BFF31524ull,  // Random Melody Generator
      0xFBE5FD2A614D8D28ull,  // Markov Melody Generator
  };
  static_assert(std::size(golden) == std::size(kMelodies));
  int32_t index = 0;
  for (const NamedMelody& g : kMelodies) {
    GeneratorRun a(g.describe), b(g.describe), other(g.describe, 0xFEEDFACE);
    const uint64_t first = ListDigest(RunOn(a, kSixteenBars));
    EXPECT_EQ(first, ListDigest(RunOn(b, kSixteenBars))) << g.name;
    EXPECT_EQ(first, ListDigest(RunOn(a, kSixteenBars))) << g.name;
    EXPECT_NE(first, ListDigest(RunOn(other, kSixteenBars))) << g.name;
    EXPECT_EQ(first, golden[index]) << g.name << std::hex << " 0x" << first;
    index++;
  }
}

TEST(MelodyContract, OddValuesReturnAtOnce) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       -1e9f,
                       1e9f,
                       -1.0f,
                       0.0f,
                       0.5f,
                       999.0f};
  const int32_t lengths[] = {0, 1, 100, 4096, 0x7FFFFFFF};
  for (const NamedMelody& g : kMelodies) {
    PhraseProcessor described;
    g.describe(&described);
    SCOPED_TRACE(g.name);
    for (int32_t i = 0; i < described.CountParams(); i++) {
      for (float v : odd) {
        for (int32_t length : lengths) {
          GeneratorRun run(g.describe);
          run.processor.SetParamValue(i, v);
          run.processor.SetParamValue2(i, v);
          if (length > 4096 && !(std::isnan(v) || v == 1e9f)) continue;
          const PhraseNoteList& out = RunOn(run, length);
          EXPECT_EQ(out.length, length) << i << " " << v;
          for (int32_t e = 0; e < out.CountEvents(); e++) {
            ASSERT_GE(out.EventAt(e).start, 0) << i << " " << v;
            ASSERT_GE(out.EventAt(e).length, 0) << i << " " << v;
          }
        }
      }
    }
  }
}

}  // namespace
