/*
 * Times three melody generators on the same rhythm, and one melody search that cannot succeed. The
 * generators go through RunGenerator, which sets up a processor from its describe function and
 * then runs it repeatedly on one phrase instance. The search benchmark calls MelodySearch directly
 * on 200 hand-made note records.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "music/generators/melody/MarkovMelody.h"
#include "music/generators/melody/MelodyGenerator.h"
#include "music/generators/melody/MelodySearch.h"
#include "music/generators/melody/RandomMelody.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

using Describe = void (*)(PhraseProcessor*);
constexpr int32_t kSixteenBars = 16 * 1024;
// Any fixed state: every iteration searches the same way.
constexpr uint64_t kSearchSeed[2] = {0x1234567890ABull, 0x5DEECE66Dull};

// One run of a melody generator with its defaults on 16 bars of 4/4 eighths
// (128 notes) in C major. Goal: within 1 ms each.
void RunGenerator(benchmark::State& state, Describe describe) {
  PhraseProcessor processor;
  describe(&processor);
  // Seeds are filled in once before timing, after describe has created the parameters that this
  // loop counts.
  for (int32_t i = 0; i < processor.CountParams(); i++) processor.EnsureParamSeeds(i);
  HarmonyContext context;
  context.SetDefault();
  auto instance = std::make_unique<PhraseInstance>();
  instance->SetLength(kSixteenBars);
  PhraseNoteList eighths(kSixteenBars);
  // One note every 128 ticks over 16 * 1024 ticks, which makes 128 notes.
  for (int32_t at = 0; at < kSixteenBars; at += 128)
    eighths.AddEvent(PhraseNoteEvent::MakePlain(at, 128));
  for (auto _ : state) {
    // The instance is reused, so the rhythm is put back before each run whatever the last one did
    // to it; this copy is part of the time.
    instance->GetPhraseDef().rhythm_notes = eighths;
    processor.Run(instance.get(), &context);
    benchmark::DoNotOptimize(instance->GetPhraseDef().notes.CountEvents());
  }
}

void BM_MelodyGenerator(benchmark::State& state) {
  RunGenerator(state, DescribeMelodyGenerator);
}
void BM_RandomMelodyGenerator(benchmark::State& state) {
  RunGenerator(state, DescribeRandomMelodyGenerator);
}
void BM_MarkovMelodyGenerator(benchmark::State& state) {
  RunGenerator(state, DescribeMarkovMelodyGenerator);
}
BENCHMARK(BM_MelodyGenerator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomMelodyGenerator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkovMelodyGenerator)->Unit(benchmark::kMicrosecond);

// A 200-note search whose last note lies above the range: it ends when its
// visit budget is spent. Goal: within 50 ms.
void BM_MelodySearchUnsatisfiable(benchmark::State& state) {
  MelodyNoteCandidates classes;
  // The pitch classes of C major, allowed for the 198 notes between the two fixed ends.
  for (int32_t c : {0, 2, 4, 5, 7, 9, 11}) classes.AddAllowed(c);
  std::vector<MelodyNoteCandidates> fixture(200, classes);
  // Replaced by an empty record first, otherwise the seven classes copied from the fill would stay
  // allowed beside the fixed pitch.
  fixture.front() = MelodyNoteCandidates();
  fixture.front().fixed = 1;
  fixture.front().AddAllowed(60);
  fixture.back() = MelodyNoteCandidates();
  fixture.back().fixed = 1;
  // 120 lies above the upper limit of 90 given to Solve, which is what makes the search fail.
  fixture.back().AddAllowed(120);
  std::vector<int32_t> up, down;
  MelodyIntervals(kMelodyAllMotion, &up, &down);
  Scale major;
  major.SetToMajor();
  int32_t visits = 0;
  for (auto _ : state) {
    // Solve gets a writable pointer, so each pass works on a fresh copy and the fixture stays as
    // built.
    std::vector<MelodyNoteCandidates> records = fixture;
    // Seeded anew on each pass, so all passes do the same work and the visit count of the last one
    // stands for them all.
    RandomState random{kSearchSeed[0], kSearchSeed[1]};
    MelodySearch search;
    benchmark::DoNotOptimize(search.Solve(records.data(), int32_t(records.size()), 0, 4, 0.7f, up,
                                          down, 0.1f, 40, 90, 0.0f, &major, &random, true));
    visits = search.Visits();
  }
  state.counters["visits"] = visits;
}
BENCHMARK(BM_MelodySearchUnsatisfiable)->Unit(benchmark::kMillisecond);

}  // namespace
