#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
// BM_TrashMenu is a menu after a menu: info records unchanged since are not
// read again. BM_TrashMenuAfterListing is the first menu after the bin was
// listed (as the browser lists "#trash" before its menu can be asked for).
// BM_TrashMenuFirst is the first menu of a process, which finds what an
// earlier process learnt in the record file; BM_TrashMenuFirstEver the first
// with no record file either: every record read, and the file written.
// records_read tells per menu how many records were read; forgetting,
// listing and removing the file are not timed.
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
    char pattern[] = "/tmp/quorl-trash-records-XXXXXX";
    record_dir = mkdtemp(pattern);
    places.record_file = record_dir + "/trash-records";
    SetRecycleBinPlaces(&places);
    WaitUntilSettled();
  }
  // Records changed within the last seconds are read by every menu; a trash
  // in use has few of those, a trash just made has only those.
  void WaitUntilSettled() {
    int64_t newest = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::path(home) / "Trash" / "info", ignored)) {
      struct stat st;
      if (lstat(entry.path().c_str(), &st) == 0) newest = std::max<int64_t>(newest, st.st_ctime);
    }
    const int64_t settled = newest + 6;
    while (int64_t(time(nullptr)) < settled) sleep(1);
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
    fs::remove_all(record_dir, ignored);
  }
  std::string home, record_dir;
  bool owned = true;
  platform::TrashPlaces places;
};

enum class Before { kMenu, kListing, kProcess, kNothing };

void RunTrashMenus(benchmark::State& state, Before before) {
  static TrashFixture fixture;
  TrashCommands commands;
  FileMenuInput context;
  context.tab_path = "#trash";
  context.background = true;
  context.items.push_back(FileRef{PString("#trash"), nullptr});
  auto build = [&] {
    return BuildFileMenuRows(
        context, commands, [] {}, [] {});
  };
  // The menu before, or the earlier process that wrote the record file.
  if (before == Before::kMenu || before == Before::kProcess) build();
  int64_t read = 0;
  size_t rows = 0;
  for (auto _ : state) {
    if (before != Before::kMenu) {
      state.PauseTiming();
      platform::ForgetTrashRecords();
      std::error_code ignored;
      if (before == Before::kNothing) fs::remove(fixture.places.record_file, ignored);
      if (before == Before::kListing) {
        TObjectArray<RecycleBinItem> items;
        ListRecycleBin(items);
        benchmark::DoNotOptimize(items);
      }
      state.ResumeTiming();
    }
    const int64_t read_before = platform::CurrentTrashRecordStats().read;
    auto built = build();
    read += platform::CurrentTrashRecordStats().read - read_before;
    rows += built.size();
    benchmark::DoNotOptimize(built);
  }
  const double menus = double(state.iterations());
  state.counters["rows"] = double(rows) / menus;
  state.counters["records_read"] = double(read) / menus;
}

void BM_TrashMenu(benchmark::State& state) {
  RunTrashMenus(state, Before::kMenu);
}
BENCHMARK(BM_TrashMenu)->Unit(benchmark::kMillisecond);

void BM_TrashMenuAfterListing(benchmark::State& state) {
  RunTrashMenus(state, Before::kListing);
}
BENCHMARK(BM_TrashMenuAfterListing)->Unit(benchmark::kMillisecond);

void BM_TrashMenuFirst(benchmark::State& state) {
  RunTrashMenus(state, Before::kProcess);
}
BENCHMARK(BM_TrashMenuFirst)->Unit(benchmark::kMillisecond);

void BM_TrashMenuFirstEver(benchmark::State& state) {
  RunTrashMenus(state, Before::kNothing);
}
BENCHMARK(BM_TrashMenuFirstEver)->Unit(benchmark::kMillisecond);

}  // namespace
