/*
 * Times how long a file dialog takes to open on a very large folder and draw once. The folder is
 * built before the measured loop, and each iteration then runs a real dialog whose window is a
 * CanvasWindow. A shown hook does the drawing, records the elapsed time and row count, and cancels
 * the dialog so that Run can return. The iteration reports that recorded time instead of the
 * loop's own.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/ui/CanvasWindow.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIListView.h"
#include "ui/dialogs/UIFileDialog.h"
#include "ui/window/UIDialogWindow.h"

namespace {

constexpr int kFiles = 100000;

// A folder of 100,000 empty files, made once for the run.
class BigFolder {
 public:
  BigFolder() {
    char pattern[] = "/tmp/quorl-bench-dialog-XXXXXX";
    // On failure fPath stays empty, which tells the destructor there is nothing to remove.
    if (!mkdtemp(pattern)) return;
    fPath = pattern;
    char name[64];
    for (int i = 0; i < kFiles; i++) {
      // The slash joins the name to fPath, which has none at its end; i = 42 gives "/file
      // 000042.txt".
      std::snprintf(name, sizeof(name), "/file %06d.txt", i);
      int fd = open((fPath + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
  }
  ~BigFolder() {
    std::error_code ignored;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ignored);
  }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

}  // namespace

// The file dialog opened on a folder of 100,000 files until its first rows
// are drawn: the folder read and sorted, the list filled, one draw
// (goal: 300 ms).
static void BM_FileDialogFirstRows100k(benchmark::State& state) {
  PFontManager::Init();
  PFontManager::LoadBuiltinFaces();
  ColorManager::Init(nullptr, nullptr);
  // Static, so a repeated run of this function reuses the files; they are removed at program exit.
  static BigFolder folder;
  SetDialogWindowFactory(
      [](const PRect& frame, const char*, const char*, int32_t, int32_t, UIWindowBase*) {
        return new CanvasWindow(int32_t(frame.Width()), int32_t(frame.Height()));
      });
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    std::atomic<double> seconds{0};
    std::atomic<int> rows{0};
    UIFileDialog::SetShownHook([&](UIFileDialog* dialog) {
      std::atomic<bool> done{false};
      dialog->Window()->RunLambda([&] {
        UIWindowBase* window = dialog->Window();
        window->InvalidateAll();
        window->DrawUpdate(window->DirtyRect());
        // Taken before Cancel, so closing the dialog is not counted.
        seconds.store(std::chrono::duration<double>(Clock::now() - start).count());
        rows.store(dialog->List()->CountItems());
        dialog->Cancel();
        // Must stay last: the hook spins on done, which lives on its stack and is captured by
        // reference.
        done.store(true);
      });
      while (!done.load()) std::this_thread::yield();
    });
    UIFileDialog dialog(UIFileDialogKind::kOpenFile, PString("Open"), PString("All Files:*.*"),
                        PString(folder.Path().c_str()), PString(""), nullptr);
    PString result;
    dialog.Run(&result);
    state.SetIterationTime(seconds.load());
    state.counters["rows"] = rows.load();
  }
  UIFileDialog::SetShownHook(nullptr);
  SetDialogWindowFactory(nullptr);
  ColorManager::Shutdown(nullptr);
}
BENCHMARK(BM_FileDialogFirstRows100k)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
