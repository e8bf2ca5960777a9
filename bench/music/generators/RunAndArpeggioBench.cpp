/*
 * Times the run, staccato, fingerpicking and arpeggio generators over 16 bars in C major. Each
 * benchmark is a thin wrapper that hands RunGenerator a describe function and, for some, a few
 * parameter values; RunGenerator prepares the processor and repeats its Run on one instance.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "music/generators/pattern/Arpeggiator.h"
#include "music/generators/pattern/FingerpickingGenerator.h"
#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/pattern/RunGenerators.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/DesignationList.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

using Describe = void (*)(PhraseProcessor*);

// Runs during static initialisation, so the parser is in place before a benchmark creates its
// first generator.
const bool kParserInstalled = (SetNoteSelectionParser(ParseDesignationList), true);

constexpr int32_t kSixteenBars = 16 * 1024;

// One run with the generator's defaults (and any settings given) filling
// 16 bars of 4/4 in C major from a rhythm of sixteenths (Strings Staccato
// reads none). Goal: within 1 ms each.
void RunGenerator(benchmark::State& state, Describe describe,
                  std::initializer_list<std::pair<int32_t, float>> settings = {}) {
  PhraseProcessor processor;
  describe(&processor);
  for (int32_t i = 0; i < processor.CountParams(); i++) processor.EnsureParamSeeds(i);
  // Must follow describe, which creates the parameters and their defaults. An index is a position
  // in that generator's own list, so index 2 below means one thing for the dyads and another for
  // the arpeggiator.
  for (const auto& [index, value] : settings) processor.SetParamValue(index, value);
  HarmonyContext context;
  context.SetDefault();
  auto instance = std::make_unique<PhraseInstance>();
  instance->SetLength(kSixteenBars);
  PhraseNoteList sixteenths(kSixteenBars);
  // 16 * 1024 / 64 gives 256 sixteenths.
  for (int32_t at = 0; at < kSixteenBars; at += 64)
    sixteenths.AddEvent(PhraseNoteEvent::MakePlain(at, 64));
  for (auto _ : state) {
    // Copied in again for each run, since the instance carries over from the last one.
    instance->GetPhraseDef().rhythm_notes = sixteenths;
    processor.Run(instance.get(), &context);
    benchmark::DoNotOptimize(instance->GetPhraseDef().notes.CountEvents());
  }
}

void BM_DyadsRun(benchmark::State& state) {
  RunGenerator(state, DescribeDyadsRunGenerator);
}
void BM_DyadsRunTwelveVoices(benchmark::State& state) {
  RunGenerator(state, DescribeDyadsRunGenerator, {{2, 12.0f}});
}
void BM_PianoRun(benchmark::State& state) {
  // Values travel as floats, so choices such as this one are converted. Reordering a generator's
  // parameters would silently change what these benchmarks measure.
  RunGenerator(state, DescribePianoRunGenerator, {{1, float(kRunUpDownRepeated)}});
}
void BM_StringsStaccato(benchmark::State& state) {
  RunGenerator(state, DescribeStringsStaccatoGenerator, {{0, 12.0f}, {1, float(kStaccatoHigh)}});
}
void BM_Fingerpicking(benchmark::State& state) {
  RunGenerator(state, DescribeFingerpickingGenerator);
}
void BM_Arpeggiator(benchmark::State& state) {
  RunGenerator(state, DescribeArpeggiator);
}
void BM_ArpeggiatorFilled(benchmark::State& state) {
  // Raises two settings over the plain arpeggiator above, so the two results can be compared.
  RunGenerator(state, DescribeArpeggiator, {{2, 16.0f}, {4, 1.0f}});
}

BENCHMARK(BM_DyadsRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DyadsRunTwelveVoices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PianoRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringsStaccato)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fingerpicking)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Arpeggiator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArpeggiatorFilled)->Unit(benchmark::kMicrosecond);

}  // namespace
