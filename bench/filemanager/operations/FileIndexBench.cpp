// Searching an index of 1,000,000 names: a plain text and a wildcard pattern.
#include <benchmark/benchmark.h>

#include <string>

#include "filemanager/operations/FileIndexStore.h"

namespace {

const FileIndexStore& MillionNames() {
  // Built on the first call and shared by both benchmarks, which call this before their timed
  // loops.
  static FileIndexStore* store = [] {
    auto* s = new FileIndexStore;
    s->Reset(1000000, 1000);
    s->BeginRoot("/");
    const char* words[] = {"Report", "notes", "Holiday", "invoice",
                           "IMG",    "track", "draft",   "data"};
    const char* exts[] = {".txt", ".jpg", ".docx", ".mp3", ".pdf", ".cpp", ".h", ""};
    for (int32_t i = 0; i < 1000000; ++i) {
      // Dividing by 8 before choosing the extension pairs each word with every extension; using i
      // % 8 for both would tie them together. Entry 8 is "Report_63352.jpg". The 64-bit product is
      // needed because i * 7919 outgrows 32 bits.
      std::string name = std::string(words[i % 8]) + "_" +
                         std::to_string(int64_t(i) * 7919 % 1000003) + exts[(i / 8) % 8];
      s->AddItem(-1, name.data(), name.size(), uint64_t(i), 0, 0x200);
    }
    s->Finish();
    return s;
  }();
  return *store;
}

void BM_IndexSearch1M(benchmark::State& state) {
  const FileIndexStore& store = MillionNames();
  for (auto _ : state) {
    // A new array for each search keeps hits from piling up across iterations.
    TArray<int32_t> hits;
    store.Search("report", &hits, nullptr);
    benchmark::DoNotOptimize(hits.CountItems());
  }
}
BENCHMARK(BM_IndexSearch1M)->Unit(benchmark::kMillisecond);

void BM_IndexWildcard1M(benchmark::State& state) {
  const FileIndexStore& store = MillionNames();
  for (auto _ : state) {
    TArray<int32_t> hits;
    // Of the 125,000 Report names, 15,625 end in .txt.
    store.Search("rep?rt*.txt", &hits, nullptr);
    benchmark::DoNotOptimize(hits.CountItems());
  }
}
BENCHMARK(BM_IndexWildcard1M)->Unit(benchmark::kMillisecond);

}  // namespace
