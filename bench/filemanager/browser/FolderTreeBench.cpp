// The folder tree's "expand all" over 10,100 folders (100 folders of 100
// empty folders each), headless: from the expansion of every row until all
// rows show (goal 500 ms, and at most 5 times `find -type d` over the same
// tree; folder_tree_vs_find.sh runs both). The tree is made once under /tmp
// (or $QUORL_BENCH_DIR).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "filemanager/browser/UIFileBrowser.h"
#include "platform/Mounts.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "ui/controls/UIListView.h"

namespace {

std::string BenchRoot() {
  const char* env = getenv("QUORL_BENCH_DIR");
  std::string root = env && *env ? env : "/tmp/quorl_bench";
  mkdir(root.c_str(), 0755);
  return root;
}

std::string FolderTree10k() {
  const std::string dir = BenchRoot() + "/tree10k";
  if (!std::filesystem::exists(dir + "/.done")) {
    for (int32_t i = 0; i < 100; ++i)
      for (int32_t j = 0; j < 100; ++j)
        std::filesystem::create_directories(dir + "/top_" + std::to_string(i) + "/sub_" +
                                            std::to_string(j));
    std::ofstream(dir + "/.done");
  }
  return dir;
}

void BM_FolderTreeExpandAll10k(benchmark::State& state) {
  const std::string dir = FolderTree10k();
  const std::string table = BenchRoot() + "/tree10k.mountinfo";
  std::ofstream(table) << "40 1 250:91 / " << dir << " rw - ext4 /dev/quorl-none-1\n";
  int32_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto kit = std::make_unique<BrowserKit>(1200, 800);
    platform::SetMountTablePath(table);
    kit->Build();
    platform::SetMountTablePath("");
    UIFileBrowser* tree = kit->browser->TreePanel();
    tree->SetRoot(PString(dir.c_str()), true, true);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    tree->rebuilt = [&] {
      if (tree->IsReading()) return;
      std::lock_guard<std::mutex> hold(mutex);
      finished = true;
      done.notify_all();
    };
    kit->RunLooper();
    state.ResumeTiming();
    kit->OnLooper([&] { tree->List()->ExpandAll(); });
    {
      std::unique_lock<std::mutex> hold(mutex);
      done.wait(hold, [&] { return finished; });
    }
    state.PauseTiming();
    kit->OnLooper([&] { rows = tree->List()->CountItems(); });
    kit.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_FolderTreeExpandAll10k)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace
