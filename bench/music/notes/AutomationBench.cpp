#include <benchmark/benchmark.h>

#include <cmath>

#include "music/notes/automation/AutomationCurve.h"
#include "music/notes/automation/MVMIDIEventList.h"

namespace {

// Ten minutes at 120 beats a minute: 1,200 beats of 256 ticks, a point
// every beat, moving like a slow modulation wheel.
// Shapes cycle through straight, S and bell segments unless `straight`.
AutomationCurve* TenMinuteLane(bool straight = false) {
  auto* lane = new AutomationCurve(1);
  lane->density = AutomationCurve::kDensityAdaptiveLow;
  for (int32_t beat = 0; beat <= 1200; beat++)
    lane->SetPoint(beat * 256, 0.5f + 0.45f * std::sin(float(beat) * 0.3f), 1.0f,
                   straight ? 0 : uint8_t(beat % 3));
  return lane;
}

// Sampled afresh every time: the first render after an edit.
void BM_AdaptiveLaneRender(benchmark::State& state) {
  AutomationCurve* lane = TenMinuteLane(state.range(0) != 0);
  MVMIDIEventList list;
  for (auto _ : state) {
    lane->Invalidate();
    list.Clear();
    lane->RenderEvents(0, 0, 1200 * 256 + 1, &list);
    benchmark::DoNotOptimize(list.CountEvents());
  }
  state.counters["events"] = list.CountEvents();
  lane->Release();
}
BENCHMARK(BM_AdaptiveLaneRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// From the cache: playback rendering block after block.
void BM_AdaptiveLaneRenderCached(benchmark::State& state) {
  AutomationCurve* lane = TenMinuteLane();
  MVMIDIEventList list;
  lane->Sample(0);
  int32_t block = 0;
  for (auto _ : state) {
    list.Clear();
    const int32_t from = block * 1024;
    lane->RenderEvents(0, from + 1, from + 1025, &list);
    benchmark::DoNotOptimize(list.CountEvents());
    block = (block + 1) % 300;
  }
  lane->Release();
}
BENCHMARK(BM_AdaptiveLaneRenderCached)->Unit(benchmark::kMicrosecond);

}  // namespace
