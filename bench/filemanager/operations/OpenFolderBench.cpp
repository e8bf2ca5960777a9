// Opening a folder of 100,000 files the way a panel does (listing, joining
// each entry to its record, type texts, background jobs queued, and every
// entry's icon), against the listing alone. The goal: within twice the
// listing. The folder is made once under /tmp (or $QUORL_BENCH_DIR).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "graphics/raster/PBitmap.h"

namespace {

std::string BenchRoot() {
  const char* env = getenv("QUORL_BENCH_DIR");
  std::string root = env && *env ? env : "/tmp/quorl_bench";
  mkdir(root.c_str(), 0755);
  return root;
}

// 100,000 files of ten kinds and 100 subfolders.
std::string MixedFolder() {
  static const char* const kExtensions[] = {"txt", "png", "jpg", "mp3", "wav",
                                            "pdf", "dat", "cpp", "h",   "md"};
  const std::string dir = BenchRoot() + "/open100k";
  if (!std::filesystem::exists(dir + "/.done")) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 100000; ++i)
      std::ofstream(dir + "/item_" + std::to_string(i) + "." + kExtensions[i % 10])
          << std::string(size_t(i % 200), 'x');
    for (int i = 0; i < 100; ++i)
      std::filesystem::create_directories(dir + "/sub_" + std::to_string(i));
    std::ofstream(dir + "/.done");
  }
  return dir;
}

struct Setup {
  Setup() : store(Cache().c_str(), true) {
    store.AddBuiltInFileTypes();
    empty = BenchRoot() + "/open_empty";
    std::filesystem::create_directories(empty);
  }
  static std::string Cache() {
    const std::string cache = BenchRoot() + "/open_cache";
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    return cache;
  }
  FolderStore store;
  std::string empty;
};

void BM_ListingAlone(benchmark::State& state) {
  const std::string dir = MixedFolder();
  FileEntryArray entries;
  for (auto _ : state) {
    entries.MakeEmpty();
    ReadFolderListing(dir.c_str(), &entries);
    benchmark::DoNotOptimize(entries.Items());
  }
  state.counters["entries"] = double(entries.CountItems());
}
BENCHMARK(BM_ListingAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

// Each round is a first visit: the previous folder is released (and written)
// outside the timing.
void BM_OpenFolderWhole(benchmark::State& state) {
  const std::string dir = MixedFolder();
  Setup setup;
  FolderPanel panel(setup.store, nullptr);
  int64_t drawn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    panel.ShowFolder(setup.empty.c_str(), true);
    state.ResumeTiming();
    panel.ShowFolder(dir.c_str(), true);
    FileEntryArray& entries = panel.Entries();
    for (int32_t i = 0; i < entries.CountItems(); i++) {
      const FileEntry& entry = entries.Items()[i];
      drawn += setup.store.GetEntryIcon(entry.name, entry.flags, 16, entry.record) != nullptr;
    }
  }
  state.counters["entries"] = double(panel.Entries().CountItems());
  state.counters["jobs"] = double(panel.QueuedJobs());
  benchmark::DoNotOptimize(drawn);
}
BENCHMARK(BM_OpenFolderWhole)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
