// Building and purging phrase note lists, each beside the standard
// library doing the same work on the same events. Goals: 20,000 in-order
// sorted insertions within 5 ms; 20,000 random-order notes placed by one
// append and stable sort within 20 ms; purging half of 100,000 events
// within 5 ms; each within twice the standard algorithm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "music/phrases/notes/PhraseNoteList.h"

namespace {

// Makes the input for both sides of each comparison. In order, note i starts at i * 64; otherwise
// starts are drawn from 0 up to n * 64, which is 1,280,000 for 20,000 notes. The fixed seed gives
// two calls with the same arguments the same events.
std::vector<PhraseNoteEvent> Events(int32_t n, bool in_order) {
  std::mt19937 random(60);
  std::vector<PhraseNoteEvent> events;
  events.reserve(size_t(n));
  for (int32_t i = 0; i < n; i++) {
    const int32_t start = in_order ? i * 64 : int32_t(random() % (uint32_t(n) * 64));
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, 64, 60 + i % 12, 100);
    // Records the input position, which tells events with equal starts apart.
    e.aux1 = i;
    events.push_back(e);
  }
  return events;
}

// Compares the start alone, so events with equal starts keep their input order only under a stable
// sort.
bool ByStart(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  return a.start < b.start;
}

void InOrderInsertSorted(benchmark::State& state) {
  const auto events = Events(20000, true);
  for (auto _ : state) {
    PhraseNoteList list(1 << 30);
    // Starts rise by 64 each time, so each event belongs at the end of the list.
    for (const PhraseNoteEvent& e : events) list.InsertSorted(e, false);
    benchmark::DoNotOptimize(list.CountEvents());
  }
}
BENCHMARK(InOrderInsertSorted)->Unit(benchmark::kMillisecond);

void InOrderVectorAppend(benchmark::State& state) {
  const auto events = Events(20000, true);
  for (auto _ : state) {
    std::vector<PhraseNoteEvent> list;
    for (const PhraseNoteEvent& e : events) list.push_back(e);
    // The input is already in order and nothing moves; the sort is here so that the reference also
    // pays for establishing the order.
    std::stable_sort(list.begin(), list.end(), ByStart);
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(InOrderVectorAppend)->Unit(benchmark::kMillisecond);

void RandomInsertSortedAll(benchmark::State& state) {
  const auto events = Events(20000, false);
  for (auto _ : state) {
    PhraseNoteList list(1 << 30);
    // The whole batch goes over in one call, so ordering can be done once instead of per event.
    list.InsertSortedAll(events.data(), int32_t(events.size()));
    benchmark::DoNotOptimize(list.CountEvents());
  }
}
BENCHMARK(RandomInsertSortedAll)->Unit(benchmark::kMillisecond);

void RandomStdStableSort(benchmark::State& state) {
  // Same arguments and seed as in RandomInsertSortedAll, hence the same events in the same order.
  const auto events = Events(20000, false);
  for (auto _ : state) {
    std::vector<PhraseNoteEvent> list(events.begin(), events.end());
    std::stable_sort(list.begin(), list.end(), ByStart);
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(RandomStdStableSort)->Unit(benchmark::kMillisecond);

void PurgeHalfDeleted(benchmark::State& state) {
  const auto events = Events(100000, true);
  PhraseNoteList source(1 << 30);
  for (size_t i = 0; i < events.size(); i++) {
    source.AppendEvent(events[i]);
    // The event must be appended before it is marked, as the index refers to its place in the
    // list. Odd indices are marked, 50,000 of 100,000.
    if (i % 2) source.MarkDeleted(int32_t(i));
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Purging uses up the marked events, so each pass needs a fresh copy; the timer is paused to
    // leave that copy out.
    PhraseNoteList list(source);
    state.ResumeTiming();
    list.PurgeDeleted();
    benchmark::DoNotOptimize(list.CountEvents());
  }
}
BENCHMARK(PurgeHalfDeleted)->Unit(benchmark::kMillisecond);

void StdRemoveIfHalf(benchmark::State& state) {
  auto events = Events(100000, true);
  // Starts at 1 and steps by 2, matching the odd indices marked in PurgeHalfDeleted.
  for (size_t i = 1; i < events.size(); i += 2) events[i].flags = PhraseNoteEvent::kDeleted;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PhraseNoteEvent> list(events.begin(), events.end());
    state.ResumeTiming();
    // remove_if moves the kept events forward in their order, and erase then cuts off the leftover
    // tail.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const PhraseNoteEvent& e) { return e.IsDeleted(); }),
               list.end());
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(StdRemoveIfHalf)->Unit(benchmark::kMillisecond);

}  // namespace
