#include <benchmark/benchmark.h>

#include "music/generators/variations/VelocityVariations.h"
#include "music/notes/automation/AutomationCurve.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

// The function display of a "Velocity Generator" redrawn over a song long
// enough for 262,144 points (one every 32 ticks), as a track-mode run does
// after a parameter changed.
void BM_VelocityGeneratorRedraw262k(benchmark::State& state) {
  constexpr int32_t kLength = 262144 * 32;
  PhraseProcessor processor;
  DescribeVelocityGenerator(&processor);
  processor.SetParamValue(6, 0.2f);
  for (auto _ : state) {
    processor.ParamAt(0)->flags |= kParamRedraw;
    RedrawVelocityGenerator(&processor, kLength);
    benchmark::DoNotOptimize(processor.ParamAt(1)->curve.CountPoints());
  }
}
BENCHMARK(BM_VelocityGeneratorRedraw262k)->Unit(benchmark::kMillisecond);

// The first redraw of a fresh curve, growing its storage on the way.
void BM_CurveGrowth262k(benchmark::State& state) {
  for (auto _ : state) {
    AutomationCurve curve(AutomationCurve::kParameterEnvelope);
    for (int32_t i = 0; i < 262144; i++) curve.SetPoint(i * 32, 0.5f);
    benchmark::DoNotOptimize(curve.CountPoints());
  }
}
BENCHMARK(BM_CurveGrowth262k)->Unit(benchmark::kMillisecond);

}  // namespace
