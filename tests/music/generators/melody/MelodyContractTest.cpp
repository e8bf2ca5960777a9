/*
 * Holds the three melody generators to one shared contract: they can be found by name after
 * registration, give the same notes for the same seeds, and cope with extreme parameter values.
 * Each test walks the same table, so a generator added there is covered by all of them, but it
 * also needs a digest at the same position in the golden list.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "music/generators/GeneratorList.h"
#include "music/generators/melody/MarkovMelody.h"
#include "music/generators/melody/MelodyGenerator.h"
#include "music/generators/melody/RandomMelody.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/phrases/processors/GeneratorFunctions.h"
#include "tests/music/generators/GeneratorContract.h"

namespace {

struct NamedMelody {
  const char* name;
  void (*describe)(PhraseProcessor*);
};
const NamedMelody kMelodies[] = {
    {"Melody Generator", DescribeMelodyGenerator},
    {"Random Melody Generator", DescribeRandomMelodyGenerator},
    {"Markov Melody Generator", DescribeMarkovMelodyGenerator},
};

TEST(MelodyContract, RegisteredByName) {
  RegisterGenerators();
  for (const NamedMelody& g : kMelodies) {
    const GeneratorFunctions* f = FindGeneratorFunctions(g.name);
    ASSERT_NE(f, nullptr) << g.name;
    EXPECT_EQ(f->describe, g.describe) << g.name;
    PhraseProcessor p;
    g.describe(&p);
    EXPECT_EQ(p.name, g.name);
    // The run function is reachable both from the registered entry and from a described processor,
    // and the two must agree or the same name would generate differently by route.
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
    // Two processors with equal seeds must agree, and so must a second run of the first one, which
    // shows that running leaves nothing behind in the processor that alters the next result. The
    // other seed must change the notes.
    GeneratorRun a(g.describe), b(g.describe), other(g.describe, 0xFEEDFACE);
    const uint64_t first = ListDigest(RunOnQuarters(a, kSixteenBars, true));
    EXPECT_EQ(first, ListDigest(RunOnQuarters(b, kSixteenBars, true))) << g.name;
    EXPECT_EQ(first, ListDigest(RunOnQuarters(a, kSixteenBars, true))) << g.name;
    EXPECT_NE(first, ListDigest(RunOnQuarters(other, kSixteenBars, true))) << g.name;
    EXPECT_EQ(first, golden[index]) << g.name << std::hex << " 0x" << first;
    index++;
  }
}

TEST(MelodyContract, OddValuesReturnAtOnce) {
  for (const NamedMelody& g : kMelodies) {
    SCOPED_TRACE(g.name);
    RunOnOddValues(g.describe, true,
                   [](int32_t i, float v, int32_t length, const PhraseNoteList& out) {
                     // The rhythm covers at most 16 bars, yet the notes must report the full
                     // phrase length, from 0 up to 0x7FFFFFFF.
                     EXPECT_EQ(out.Length(), length) << i << " " << v;
                   });
  }
}

}  // namespace
