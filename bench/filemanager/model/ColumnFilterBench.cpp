/*
 * Times column filters over a synthetic set of entries and reports how many pass. Both benchmarks
 * build the same entries before the timed loop, set up headers with filter fields, and ask each
 * header whether it rejects an entry. The template benchmark also needs a token function installed
 * before filtering, which it removes at the end.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/TextTemplate.h"

// A tab of 100,000 entries refiltered: a ';' list of wildcards on the Name
// column and a size range (goal 30 ms), and an Info column filter that
// expands a template per entry (goal 300 ms).
namespace {

constexpr int32_t kEntries = 100000;

std::vector<FileEntry> MakeEntries() {
  std::vector<FileEntry> entries(kEntries);
  static const char* const kExtensions[] = {"wav", "aif", "mp3", "jpg", "txt"};
  for (int32_t i = 0; i < kEntries; i++) {
    FileEntry& e = entries[size_t(i)];
    char name[kEntryNameSize];
    // The extension cycles with the index, so entry 7 becomes "Take 000007.mp3" and two names in
    // five end in .wav or .aif.
    std::snprintf(name, sizeof name, "Take %06d.%s", i, kExtensions[i % 5]);
    e.SetName(name);
    e.size = uint64_t(i) * 977;
  }
  return entries;
}

// Answers any token but Name with a constant, so the Info text of entry 0 is "Take
// 000000.wav|44100 Hz".
PString NameToken(const char* token, const FileEntry& entry, const FileHeader*, bool) {
  if (std::strcmp(token, "Name") == 0) return PString(entry.name);
  return PString("44100");
}

void NameAndSizeFilters(benchmark::State& state) {
  const std::vector<FileEntry> entries = MakeEntries();
  FileHeader name(kHeaderName, 0, 200, nullptr, 0, 0, 0);
  name.filter_flags = 1 | 2;
  name.filter_text = "*.wav;*.aif;take 0001*";
  FileHeader size(kHeaderSize, 0, 80, nullptr, 0, 0, 0);
  size.filter_flags = 1 | 2;
  // Sizes are 977 times the index, so entries 1024 (1,000,448 bytes) to 51177 (49,999,929 bytes)
  // lie within these bounds.
  size.low = 1000000;
  size.high = 50000000;
  int64_t kept = 0;
  for (auto _ : state) {
    // Starting again at zero makes the counter the result of one pass, not a sum over iterations.
    kept = 0;
    // The size filter runs only for entries that the name filter lets through.
    for (const FileEntry& e : entries)
      if (!name.IsFilteredOut(e) && !size.IsFilteredOut(e)) kept++;
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = double(kept);
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void InfoFilter(benchmark::State& state) {
  SetFileTokenFunction(NameToken);
  const std::vector<FileEntry> entries = MakeEntries();
  FileHeader info(kHeaderInfo, 0, 200, nullptr, 0, 0, 0);
  info.format = "{Name}|{Sampling Rate} Hz";
  info.filter_flags = 1 | 2;
  // The closing star is needed because the expanded text goes on after the file name.
  info.filter_text = "*.wav*";
  int64_t kept = 0;
  for (auto _ : state) {
    kept = 0;
    for (const FileEntry& e : entries)
      if (!info.IsFilteredOut(e)) kept++;
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = double(kept);
  state.SetItemsProcessed(state.iterations() * kEntries);
  SetFileTokenFunction(nullptr);
}

}  // namespace

BENCHMARK(NameAndSizeFilters)->Unit(benchmark::kMillisecond);
BENCHMARK(InfoFilter)->Unit(benchmark::kMillisecond);
