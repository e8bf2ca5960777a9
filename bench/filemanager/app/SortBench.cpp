/*
 * Times sorting 100,000 made-up file entries by name, size and modification date. The three
 * benchmarks share Sort, which builds the entries once per call, then repeatedly sorts pointers to
 * them with the comparator for the requested header kind.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "filemanager/app/SortComparators.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/PackedDate.h"

// Sorting a listing of 100,000 entries by name (case ignored), size and
// modification date, as a tab sorts them. Goal: each within 100 ms. The
// comparators read the entries' own fields, so no tag is looked up per
// comparison.
namespace {

constexpr int32_t kEntries = 100000;

std::vector<FileEntry> MakeEntries() {
  std::vector<FileEntry> entries(kEntries);
  // The fixed seed gives the same entries on every call, so the three sorts work on equal
  // listings.
  std::mt19937 random(7);
  for (int32_t i = 0; i < kEntries; i++) {
    FileEntry& e = entries[size_t(i)];
    const uint32_t r = random();
    char name[kEntryNameSize];
    snprintf(name, sizeof name, "%s_%06u Track %u.mp3", (r & 1) ? "song" : "Song", r % 999983,
             r % 17);
    e.SetName(name);
    e.flags = (r % 50 == 0) ? uint32_t(kEntryFolder) : 0;
    e.size = random() % 100000000;
    // Days stop at 28 so that every month is valid. With r = 100 the date is 17 May 2022, 04:40,
    // and the entry is a folder named "Song_000100 Track 15.mp3".
    e.modified = PackDateTime(2000 + int32_t(r % 26), 1 + int32_t(r % 12), 1 + int32_t(r % 28),
                              int32_t(r % 24), int32_t(r % 60), 0);
  }
  return entries;
}

void Sort(benchmark::State& state, uint8_t kind) {
  std::vector<FileEntry> source = MakeEntries();
  std::vector<FileEntry*> order(source.size());
  const EntryComparator comparator(kind, kPlaceFirst, true, false);
  for (auto _ : state) {
    // Restores the unsorted order, as otherwise later iterations would sort an already sorted
    // list. The entries themselves stay in place, so the pointers remain valid.
    for (size_t i = 0; i < source.size(); i++) order[i] = &source[i];
    if (comparator.UsesCompare())
      comparator.SortByCompare(&order);
    else
      std::stable_sort(order.begin(), order.end(),
                       [&](const FileEntry* a, const FileEntry* b) { return comparator.Less(*a, *b); });
    benchmark::DoNotOptimize(order.data());
  }
}

void BM_SortByName(benchmark::State& state) { Sort(state, kHeaderName); }
void BM_SortBySize(benchmark::State& state) { Sort(state, kHeaderSize); }
void BM_SortByDate(benchmark::State& state) { Sort(state, kHeaderModified); }

}  // namespace

BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Unit(benchmark::kMillisecond);
