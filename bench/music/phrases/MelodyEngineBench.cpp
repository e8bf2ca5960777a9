// The melody engine as the Motive Generator uses it: a new plan of 16 bars
// of 4/4 with two melody and two rhythm motives in C major, then its notes
// rendered as phrase notes. Goal: within 1 ms together.
#include <benchmark/benchmark.h>

#include "music/generators/GeneratorList.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/melody/MelodyEngine.h"

namespace {

constexpr int32_t kSixteenBars = 16 * 1024;

Scale Major() {
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  return major;
}

void BM_MelodyGenerateAndRender(benchmark::State& state) {
  RegisterGenerators();
  const Scale major = Major();
  MelodyEngine engine;
  engine.time_signature = TimeSignature{4, 4};
  PhraseNoteArray notes;
  int64_t made = 0;
  for (auto _ : state) {
    engine.Generate(kSixteenBars, 2, 2, &major);
    made += engine.RenderToPhraseNotes(notes, -1) > 0 ? notes.CountItems() : 0;
  }
  state.counters["notes"] = benchmark::Counter(double(made), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MelodyGenerateAndRender)->Unit(benchmark::kMicrosecond);

void BM_MelodyRender(benchmark::State& state) {
  RegisterGenerators();
  const Scale major = Major();
  MelodyEngine engine;
  engine.time_signature = TimeSignature{4, 4};
  engine.Generate(kSixteenBars, 2, 2, &major);
  PhraseNoteArray notes;
  for (auto _ : state) benchmark::DoNotOptimize(engine.RenderToPhraseNotes(notes, -1));
}
BENCHMARK(BM_MelodyRender)->Unit(benchmark::kMicrosecond);

}  // namespace
