#include <benchmark/benchmark.h>

#include <algorithm>

#include "music/generators/variations/VelocityFunctions.h"
#include "music/notes/automation/AutomationCurve.h"

namespace {

// The function display of a "Velocity Generator" redrawn over a song long
// enough for 262,144 points (one every 32 ticks), as a track-mode run does.
void BM_VelocityGeneratorRedraw262k(benchmark::State& state) {
  constexpr int32_t kPoints = 262144;
  constexpr int32_t kLength = kPoints * 32;
  AutomationCurve display(AutomationCurve::kParameterEnvelope);
  for (auto _ : state) {
    display.Clear();
    for (int32_t i = 0; i < kPoints; i++) {
      const int32_t tick = i * 32;
      const float v =
          VelocityFunctionValue(tick, kVelocitySine, 0.1f, 1.0f, 0.0f, 0.0f, kLength);
      const float y = std::clamp(ApplyLinearity((v + 1.0f) * 0.5f, 0.2f), 0.0f, 1.0f);
      display.SetPoint(tick, y, 1.0f, 1);
    }
    benchmark::DoNotOptimize(display.CountPoints());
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
