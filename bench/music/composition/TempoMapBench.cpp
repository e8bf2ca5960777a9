/*
 * Times conversions between ticks and samples on a composition whose tempo changes at every node.
 * ThousandSegments builds it once and all the benchmarks share it, so they differ just in
 * direction, in how far apart successive positions lie, and in whether they ask the composition or
 * a snapshot from TempoMap.
 */
#include <benchmark/benchmark.h>

#include "music/composition/Composition.h"

namespace {

// A composition of 1,000 chord nodes of alternating tempos: 1,000 segments.
Composition& ThousandSegments() {
  // Held by a pointer that is never deleted, so it lives until the process ends.
  static Composition* c = [] {
    auto* composition = new Composition();
    auto* part = new CompositionNode();
    composition->GetRootNode()->AddChild(part);
    auto* line = new CompositionNode();
    part->AddChild(line);
    for (int32_t i = 0; i < 1000; i++) {
      auto* node = new CompositionNode();
      node->length = 512 + (i % 7) * 64;
      // Neighbours must differ in tempo for each node to begin a new segment.
      node->tempo = (i & 1) ? 90.0f : 120.0f;
      line->AddChild(node);
    }
    composition->MarkStructureChanged();
    composition->UpdateLayout();
    // Comes after UpdateLayout, since the timing is derived from the nodes as laid out.
    composition->RebuildTempoTiming(nullptr, 48000);
    return composition;
  }();
  return *c;
}

void BM_TickToSample1000Segments(benchmark::State& state) {
  Composition& c = ThousandSegments();
  int32_t end = c.GetRootNode()->length;
  int32_t tick = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.TickToSample(tick));
    // The longest node is 896 ticks, so a step of 4099 passes at least four nodes. It is far
    // shorter than the song, so one subtraction brings the tick back into range.
    tick += 4099;
    if (tick >= end) tick -= end;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickToSample1000Segments);

// Random positions, so the remembered segment rarely helps.
void BM_SampleToTick1000Segments(benchmark::State& state) {
  Composition& c = ThousandSegments();
  int64_t end = c.TickToSample(c.GetRootNode()->length);
  int64_t sample = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.SampleToTick(sample));
    // The stride is fixed, so every run visits the same positions; at 48,000 samples a second it
    // is about 20.8 seconds.
    sample += 1000003;
    if (sample >= end) sample -= end;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleToTick1000Segments);

// A player's pattern: successive blocks, the remembered segment hits.
void BM_SampleToTickSequential(benchmark::State& state) {
  Composition& c = ThousandSegments();
  int64_t end = c.TickToSample(c.GetRootNode()->length);
  int64_t sample = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.SampleToTick(sample));
    sample += 256;
    if (sample >= end) sample = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SampleToTickSequential);

// The player's form: one snapshot taken per block, many conversions on it.
void BM_SnapshotConversions1000Segments(benchmark::State& state) {
  Composition& c = ThousandSegments();
  auto map = c.TempoMap();
  int32_t end = c.GetRootNode()->length;
  // The hint is passed back in on each call, so it belongs to this loop and not to the shared map.
  int32_t tick = 0, hint = -1;
  for (auto _ : state) {
    int64_t sample = map->TickToSample(tick);
    benchmark::DoNotOptimize(map->SampleToTick(sample, &hint));
    tick += 4099;
    if (tick >= end) tick -= end;
  }
  // Each pass makes two conversions, one each way, hence the factor of 2.
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_SnapshotConversions1000Segments);

}  // namespace
