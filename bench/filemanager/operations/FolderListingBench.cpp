// Listing and folder-size walks over trees made once under /tmp (or under
// $QUORL_BENCH_DIR). bench/compare.sh times find and du against our own
// programs on the same trees.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "filemanager/operations/FolderListing.h"
#include "platform/FileSystem.h"

namespace {

std::string BenchRoot() {
  const char* env = getenv("QUORL_BENCH_DIR");
  std::string root = env && *env ? env : "/tmp/quorl_bench";
  mkdir(root.c_str(), 0755);
  return root;
}

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// 100,000 small files in one folder.
std::string FlatFolder() {
  std::string dir = BenchRoot() + "/flat";
  if (!Exists(dir + "/.done")) {
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < 100000; ++i)
      std::ofstream(dir + "/file_" + std::to_string(i) + ".dat")
          << std::string(size_t(i % 300), 'x');
    std::ofstream(dir + "/.done");
  }
  return dir;
}

// 400 folders in two levels with 100 files each.
std::string Tree() {
  std::string dir = BenchRoot() + "/tree";
  if (!Exists(dir + "/.done")) {
    mkdir(dir.c_str(), 0755);
    for (int a = 0; a < 20; ++a) {
      std::string da = dir + "/a" + std::to_string(a);
      mkdir(da.c_str(), 0755);
      for (int b = 0; b < 20; ++b) {
        std::string db = da + "/b" + std::to_string(b);
        mkdir(db.c_str(), 0755);
        for (int f = 0; f < 100; ++f)
          std::ofstream(db + "/f" + std::to_string(f)) << std::string(size_t(f * 37), 'y');
      }
    }
    std::ofstream(dir + "/.done");
  }
  return dir;
}

void BM_ListFolder100k(benchmark::State& state) {
  std::string dir = FlatFolder();
  double bytes_per_entry = 0;
  for (auto _ : state) {
    FileEntryArray entries;
    status_t r = ReadFolderListing(dir.c_str(), &entries);
    benchmark::DoNotOptimize(r);
    if (entries.CountItems() != 100001) state.SkipWithError("wrong count");
    bytes_per_entry = double(entries.MemoryBytes()) / entries.CountItems();
  }
  state.counters["bytes_per_entry"] = bytes_per_entry;
}
BENCHMARK(BM_ListFolder100k)->Unit(benchmark::kMillisecond);

// The same folder's names and record types only, into the same array, with
// no status call: what a listing costs before its first status is read, the
// least a first screen drawn from names alone would wait for.
void BM_ListFolderNames100k(benchmark::State& state) {
  std::string dir = FlatFolder();
  for (auto _ : state) {
    FileEntryArray entries;
    const int fd = platform::OpenFolder(dir.c_str());
    if (fd < 0) {
      state.SkipWithError("cannot open the folder");
      break;
    }
    {
      platform::FolderReader reader(fd);
      const char* name;
      size_t length;
      uint8_t type;
      int32_t folders = 0;
      while (reader.Next(&name, &length, &type) > 0) {
        entries.AppendNamed(name, length);
        folders += type == platform::kEntryDir;
      }
      benchmark::DoNotOptimize(folders);
    }
    platform::CloseFd(fd);
    if (entries.CountItems() != 100001) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_ListFolderNames100k)->Unit(benchmark::kMillisecond);

void BM_FolderSizeTree(benchmark::State& state) {
  std::string dir = Tree();
  for (auto _ : state) {
    FolderTotals totals;
    status_t r = ComputeFolderSize(dir.c_str(), &totals);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FolderSizeTree)->Unit(benchmark::kMillisecond);

}  // namespace
