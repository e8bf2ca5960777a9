/*
 * Compares three containers on the same work: a million pointer-sized values appended one at a
 * time, with nothing reserved. Each round builds a new container, so the time covers every
 * reallocation on the way up and the final release.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "framework/support/PList.h"
#include "framework/support/TArray.h"

// Appending a million items to a fresh container: PList should stay within a
// small factor of std::vector (goal: 3x), which needs geometric growth.
namespace {

constexpr int64_t kItems = 1000000;

void PListAppend(benchmark::State& state) {
  for (auto _ : state) {
    PList list;
    // The pointers are plain numbers and must not be followed; the first one, from 0, is null, so
    // the container has to accept null items.
    for (int64_t i = 0; i < kItems; i++) list.AddItem(reinterpret_cast<void*>(i));
    benchmark::DoNotOptimize(list.Items());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void VectorAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<void*> list;
    for (int64_t i = 0; i < kItems; i++) list.push_back(reinterpret_cast<void*>(i));
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void TArrayAppend(benchmark::State& state) {
  for (auto _ : state) {
    TArray<void*> array;
    for (int64_t i = 0; i < kItems; i++) array.Append(reinterpret_cast<void*>(i));
    benchmark::DoNotOptimize(array.Items());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

}  // namespace

BENCHMARK(PListAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(TArrayAppend)->Unit(benchmark::kMillisecond);
