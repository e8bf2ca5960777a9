// Fitting each built-in rhythm generator to 8 notes in 4 bars (4096
// ticks). Goal: within 300 ms per generator; "Smooth Rhythm" makes 20,000
// trial runs, within 15 us each (its per-trial time is reported). Only the
// generators whose code is present make notes in their trials.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "music/phrases/instances/PhraseDatabase.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "music/phrases/processors/GeneratorFitting.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kFourBars = 4096;
constexpr int32_t kNotes = 8;
constexpr double kSmoothTrials = 20000;

PhraseDatabase& Library() {
  static PhraseDatabase* db =
      new PhraseDatabase("/nonexistent/fit-bench", PhraseDatabase::kPattern);
  return *db;
}

void BM_FitRhythmToNoteCount(benchmark::State& state) {
  Library();
  const PhraseDef* def = BuiltinGeneratorAt(int32_t(state.range(0)));
  if (def == nullptr) {
    state.SkipWithError("no such generator");
    return;
  }
  const std::string name = def->name.Text();
  for (auto _ : state) {
    auto generator = CreateGeneratorByName(name.c_str());
    FitRhythmToNoteCount(generator.get(), kFourBars, kNotes);
    benchmark::DoNotOptimize(generator->GetParamValue(0, 0));
  }
  state.SetLabel(name + (def->generator->run != nullptr ? "" : " (no run function yet)"));
  if (name == "Smooth Rhythm")
    state.counters["time_per_trial"] = benchmark::Counter(
        kSmoothTrials, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FitRhythmToNoteCount)
    ->DenseRange(0, kRhythmGeneratorCount - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
