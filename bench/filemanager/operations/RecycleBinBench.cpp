// Listing a large trash. The trash is made in a temporary data home unless
// QUORL_TRASH_BENCH_DATA names one (scripts/bench-trash-list.sh passes the
// one it also lists with trash-list, to compare the two).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "filemanager/operations/RecycleBin.h"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 10000;

// A trash of kItems files, every tenth a small folder.
std::string MakeTrash() {
  std::string pattern = (fs::temp_directory_path() / "quorl-trash-bench-XXXXXX").string();
  std::string data = mkdtemp(pattern.data());
  fs::create_directories(data + "/Trash/files");
  fs::create_directories(data + "/Trash/info");
  for (int i = 0; i < kItems; i++) {
    std::string name = "item " + std::to_string(i) + ".txt";
    if (i % 10 == 0) {
      fs::create_directories(data + "/Trash/files/" + name);
      std::ofstream(data + "/Trash/files/" + name + "/inner") << "x";
    } else {
      std::ofstream(data + "/Trash/files/" + name) << "content " << i;
    }
    std::ofstream(data + "/Trash/info/" + name + ".trashinfo")
        << "[Trash Info]\nPath=/home/user/Documents/item%20" << i
        << ".txt\nDeletionDate=2026-01-02T03:04:05\n";
  }
  return data;
}

struct BenchTrash {
  BenchTrash() {
    const char* given = getenv("QUORL_TRASH_BENCH_DATA");
    owned = !(given && *given);
    data = owned ? MakeTrash() : std::string(given);
    platform::TrashPlaces places;
    places.uid = getuid();
    places.data_home = data;
    places.mount_points = {"/"};
    SetRecycleBinPlaces(&places);
  }
  ~BenchTrash() {
    SetRecycleBinPlaces(nullptr);
    if (owned) fs::remove_all(data);
  }
  std::string data;
  bool owned;
};

void BM_ListRecycleBin(benchmark::State& state) {
  static BenchTrash trash;
  for (auto _ : state) {
    TObjectArray<RecycleBinItem> items;
    ListRecycleBin(items);
    if (items.CountItems() < kItems) state.SkipWithError("trash incomplete");
    benchmark::DoNotOptimize(items.Items());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ListRecycleBin)->Unit(benchmark::kMillisecond);

}  // namespace
