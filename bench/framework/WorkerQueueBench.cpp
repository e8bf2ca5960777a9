#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "framework/app/TWorkerQueue.h"
#include "framework/support/PString.h"

// Duplicate-free enqueueing into a queue that already holds n jobs (the
// worker not started, so nothing drains it): each call looks for an equal
// queued job, and that must not cost more as n grows (goal: O(1), the
// constant fitted last; at the largest n the map outgrows the caches and
// each look-up misses them). The jobs offered are all queued already, so n
// stays n.
static void BM_AddJobUniqueIntoFullQueue(benchmark::State& state) {
  const int32_t queued = int32_t(state.range(0));
  TWorkerQueue<int32_t> queue("bench", 0, false, false);
  for (int32_t i = 0; i < queued; i++) queue.AddJobUnique(i);
  int32_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(queue.AddJobUnique(next));
    if (++next == queued) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetComplexityN(queued);
}
BENCHMARK(BM_AddJobUniqueIntoFullQueue)
    ->RangeMultiplier(8)
    ->Range(64, 1 << 18)
    ->Complexity(benchmark::o1);

// The same with path-like text jobs, hashed by their text.
static void BM_AddJobUniqueTexts(benchmark::State& state) {
  const int32_t queued = int32_t(state.range(0));
  TWorkerQueue<PString> queue("bench", 0, false, false);
  for (int32_t i = 0; i < queued; i++)
    queue.AddJobUnique(PString(("/home/user/folder/" + std::to_string(i)).c_str()));
  const PString duplicate(("/home/user/folder/" + std::to_string(queued / 2)).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(queue.AddJobUnique(duplicate));
  state.SetItemsProcessed(state.iterations());
  state.SetComplexityN(queued);
}
BENCHMARK(BM_AddJobUniqueTexts)->RangeMultiplier(8)->Range(64, 1 << 16)->Complexity(benchmark::o1);
