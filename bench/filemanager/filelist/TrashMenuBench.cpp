#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "filemanager/filelist/FileContextMenu.h"
#include "filemanager/filelist/FileListCommands.h"
#include "filemanager/operations/RecycleBin.h"
#include "platform/Trash.h"

// The "#trash" background menu over a trash of 10,000 items: the counts and
// sizes of the bins are read anew for every menu. Goal: 50 ms a menu.
namespace {

namespace fs = std::filesystem;

constexpr int kItems = 10000;

// The trash figures as the browser binds them: read from the bins.
class TrashCommands : public FileListCommands {
 public:
  TrashFigures QueryTrash(const char* root) override {
    TrashFigures figures;
    QueryRecycleBinDrive(root, &figures.count, &figures.size);
    return figures;
  }
  std::vector<PString> TrashVolumes() override {
    PStringList roots;
    RecycleBinDrives(roots);
    std::vector<PString> out;
    for (int32_t i = 0; i < roots.CountItems(); i++) out.push_back(*roots.ItemAt(i));
    return out;
  }
};

// QUORL_TRASH_BENCH_DATA names a data home whose trash is used as it is
// (scripts/bench-trash-list.sh passes the one it lists with trash-list).
struct TrashFixture {
  TrashFixture() {
    const char* given = getenv("QUORL_TRASH_BENCH_DATA");
    owned = !(given && *given);
    if (owned)
      Make();
    else
      home = given;
    places.data_home = home;
    places.mount_points = {"/"};
    places.uid = getuid();
    SetRecycleBinPlaces(&places);
  }
  void Make() {
    char pattern[] = "/tmp/quorl-trash-bench-XXXXXX";
    home = mkdtemp(pattern);
    const fs::path trash = fs::path(home) / "Trash";
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    for (int i = 0; i < kItems; i++) {
      const std::string name = "item" + std::to_string(i) + ".txt";
      std::ofstream(trash / "files" / name) << "some bytes of item " << i;
      std::ofstream(trash / "info" / (name + ".trashinfo"))
          << "[Trash Info]\nPath=/home/bench/" << name << "\nDeletionDate=2026-01-01T10:00:00\n";
    }
  }
  ~TrashFixture() {
    SetRecycleBinPlaces(nullptr);
    std::error_code ignored;
    if (owned) fs::remove_all(home, ignored);
  }
  std::string home;
  bool owned = true;
  platform::TrashPlaces places;
};

void BM_TrashMenu(benchmark::State& state) {
  static TrashFixture fixture;
  TrashCommands commands;
  FileMenuInput context;
  context.tab_path = "#trash";
  context.background = true;
  context.items.push_back(FileRef{PString("#trash"), nullptr});
  size_t rows = 0;
  for (auto _ : state) {
    auto built = BuildFileMenuRows(
        context, commands, [] {}, [] {});
    rows += built.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_TrashMenu)->Unit(benchmark::kMillisecond);

}  // namespace
