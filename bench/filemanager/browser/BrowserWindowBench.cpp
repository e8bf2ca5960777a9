// The browser window over a folder of 100,000 files, headless: the first
// rows drawn after opening the folder in a tab (goal 150 ms); the rows read,
// typed and sorted (goal 1 s); a full redraw of a 1920 x 1080 window showing
// 1,000 rows (goal 8 ms); a page scrolled in a 100,000-row tab (goal 8 ms);
// the tab listed again after a change (a `touch` shown within 200 ms);
// the memory the file list takes per entry beyond the
// listing itself (goal 200 bytes). The folders are made once under /tmp (or
// $QUORL_BENCH_DIR).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "filemanager/app/TabSet.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "tests/filemanager/browser/BrowserTestKit.h"

namespace {

std::string BenchRoot() {
  const char* env = getenv("QUORL_BENCH_DIR");
  std::string root = env && *env ? env : "/tmp/quorl_bench";
  mkdir(root.c_str(), 0755);
  return root;
}

// `files` files of ten kinds and 100 subfolders, made on first use.
std::string MixedFolder(int32_t files) {
  static const char* const kExtensions[] = {"txt", "png", "jpg", "mp3", "wav",
                                            "pdf", "dat", "cpp", "h",   "md"};
  const std::string dir = BenchRoot() + "/browser" + std::to_string(files);
  if (!std::filesystem::exists(dir + "/.done")) {
    std::filesystem::create_directories(dir);
    for (int32_t i = 0; i < files; ++i)
      std::ofstream(dir + "/item_" + std::to_string(i) + "." + kExtensions[i % 10])
          << std::string(size_t(i % 200), 'x');
    for (int32_t i = 0; i < 100; ++i)
      std::filesystem::create_directories(dir + "/sub_" + std::to_string(i));
    std::ofstream(dir + "/.done");
  }
  return dir;
}

// Each round is a first visit (a new window over an empty folder cache):
// the folder is opened in a tab, the window built and drawn once.
void BM_BrowserFirstRowsDrawn100k(benchmark::State& state) {
  const std::string dir = MixedFolder(100000);
  size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto kit = std::make_unique<BrowserKit>(1920, 1080);
    kit->store->AddBuiltInFileTypes();
    state.ResumeTiming();
    kit->browser->OpenFolder(PString(dir.c_str()), true);
    kit->Build();
    state.PauseTiming();
    rows = kit->browser->RowsOf(kit->Tab(0))->NamesInView().size();
    kit.reset();
    state.ResumeTiming();
  }
  state.counters["rows_in_view"] = double(rows);
}
BENCHMARK(BM_BrowserFirstRowsDrawn100k)->Unit(benchmark::kMillisecond)->MinTime(2);

// What follows the first rows of a first visit: the status of every item
// read, the entries joined to their records and the whole list sorted and
// given to the rows (the part of the listing after the first frame).
void BM_BrowserStatusPass100k(benchmark::State& state) {
  const std::string dir = MixedFolder(100000);
  for (auto _ : state) {
    state.PauseTiming();
    auto kit = std::make_unique<BrowserKit>(1920, 1080);
    kit->store->AddBuiltInFileTypes();
    kit->browser->OpenFolder(PString(dir.c_str()), true);
    kit->Build();
    state.ResumeTiming();
    kit->browser->CompleteStatus(kit->Tab(0));
    state.PauseTiming();
    kit.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BrowserStatusPass100k)->Unit(benchmark::kMillisecond)->MinTime(2);

// The tab's listing without views: every entry read and joined to its
// record and type, then filtered and sorted by name as the tab shows it.
void BM_BrowserRowsReadTypedSorted100k(benchmark::State& state) {
  const std::string dir = MixedFolder(100000);
  StartTestFonts();
  int32_t shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BrowserTemp cache;
    auto store = std::make_unique<FolderStore>(cache.path().c_str(), true);
    store->AddBuiltInFileTypes();
    auto panel = std::make_unique<FolderPanel>(*store, nullptr);
    TabInfo tab(dir.c_str());
    state.ResumeTiming();
    panel->ShowFolder(dir.c_str(), false);
    tab.listing = &panel->Entries();
    Folder* folder = panel->CurrentFolder();
    tab.folders.AddItem(folder);
    if (folder) tab.settings.CopyFrom(folder->settings);
    tab.SortEntries(folder, nullptr, TabInfo::ListDefaults());
    state.PauseTiming();
    shown = tab.shown.CountItems();
    tab.folders.MakeEmpty();
    tab.listing = nullptr;
    panel.reset();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = double(shown);
}
BENCHMARK(BM_BrowserRowsReadTypedSorted100k)->Unit(benchmark::kMillisecond)->MinTime(2);

// The whole window drawn again: tab bar, navigation bar, column header,
// the rows in view of a 1,000-row tab and the status line.
void BM_BrowserFullRedraw1080p1000Rows(benchmark::State& state) {
  const std::string dir = MixedFolder(900);
  BrowserKit kit(1920, 1080);
  kit.store->AddBuiltInFileTypes();
  kit.browser->OpenFolder(PString(dir.c_str()), true);
  kit.Build();
  for (auto _ : state) {
    kit.window.InvalidateAll();
    kit.window.Render();
    state.PauseTiming();
    kit.window.ClearLogs();
    state.ResumeTiming();
  }
  state.counters["rows"] = double(kit.browser->RowsOf(kit.Tab(0))->CountRows());
  state.counters["rows_in_view"] =
      double(kit.browser->RowsOf(kit.Tab(0))->NamesInView().size());
}
BENCHMARK(BM_BrowserFullRedraw1080p1000Rows)->Unit(benchmark::kMillisecond);

// One page down in a 100,000-row tab and the window drawn: every row view
// is given another entry (goal 8 ms).
void BM_BrowserScrollPage100k(benchmark::State& state) {
  const std::string dir = MixedFolder(100000);
  BrowserKit kit(1920, 1080);
  kit.store->AddBuiltInFileTypes();
  kit.browser->OpenFolder(PString(dir.c_str()), true);
  kit.Build();
  FileRowList* rows = kit.browser->RowsOf(kit.Tab(0));
  const float page = rows->RowsArea()->Frame().Height();
  const float end = float(rows->CountRows()) * rows->RowHeight() - page;
  float y = 0;
  for (auto _ : state) {
    y = y + page > end ? 0 : y + page;
    rows->ScrollToY(y);
    kit.window.Render();
  }
  state.counters["row_views"] = double(rows->CountRowViews());
}
BENCHMARK(BM_BrowserScrollPage100k)->Unit(benchmark::kMillisecond);

// A file made in a 100,000-file tab: the tab is listed again (what a
// created item's change event does) and drawn (goal: shown within 200 ms).
void BM_BrowserRescan100k(benchmark::State& state) {
  const std::string dir = MixedFolder(100000);
  BrowserKit kit(1920, 1080);
  kit.store->AddBuiltInFileTypes();
  kit.browser->OpenFolder(PString(dir.c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  for (auto _ : state) {
    kit.browser->RefreshTab(tab, true, false);
    kit.window.Render();
  }
  state.counters["rows"] = double(kit.browser->RowsOf(tab)->CountRows());
}
BENCHMARK(BM_BrowserRescan100k)->Unit(benchmark::kMillisecond)->MinTime(2);

// The heap the file list takes for the rows of a 100,000-entry tab, drawn
// once: what it keeps per entry (the rows given it, its indexes, the row
// views), not the entries themselves.
void BM_BrowserRowMemoryPerEntry100k(benchmark::State& state) {
  const std::string dir = MixedFolder(100000);
  BrowserKit kit(1920, 1080);
  kit.store->AddBuiltInFileTypes();
  kit.browser->OpenFolder(PString(dir.c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  FileRowList* rows = kit.browser->RowsOf(tab);
  double per_entry = 0;
  for (auto _ : state) {
    rows->ClearRows();
    kit.window.Render();
    const size_t before = mallinfo2().uordblks;
    std::vector<FileEntry*> entries(tab->shown.Items(),
                                    tab->shown.Items() + tab->shown.CountItems());
    const size_t count = entries.size();
    rows->SetRows(std::move(entries));
    kit.window.InvalidateAll();
    kit.window.Render();
    const size_t after = mallinfo2().uordblks;
    per_entry = count ? (double(after) - double(before)) / double(count) : 0;
  }
  state.counters["bytes_per_entry"] = per_entry;
  state.counters["rows"] = double(rows->CountRows());
}
BENCHMARK(BM_BrowserRowMemoryPerEntry100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
