#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/app/PThread.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

// Video with the driver the environment names (dummy when none is set).
bool StartVideo() {
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY"))
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SetUIMainThreadId(CurrentThreadId());
  return true;
}

// utime + stime of this process in clock ticks.
long CpuTicks() {
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return 0;
  char buffer[2048];
  size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
  std::fclose(f);
  buffer[n] = 0;
  // Fields after the command name, which ends with the last ')'.
  const char* p = std::strrchr(buffer, ')');
  long utime = 0, stime = 0;
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return utime + stime;
}

}  // namespace

// A full redraw of a 1920 × 1080 window and its upload and present (goal:
// 16 ms).
static void BM_RedrawAndUpload1080p(benchmark::State& state) {
  if (!StartVideo()) {
    state.SkipWithError("no video");
    return;
  }
  UISDLWindow window(PRect(0, 0, 1920, 1080), "bench", "bench", 1, 0, nullptr);
  auto* root = new UIColorFill(0xf00000);
  window.SetRootView(root, false, true, false);
  for (int i = 0; i < 200; i++) {
    auto* panel = new UIColorFill(i % 2 ? 0xe00000 : 0xb00000);
    float x = float(i % 20) * 96, y = float(i / 20) * 108;
    panel->SetFrameDirect(PRect(x + 4, y + 4, x + 92, y + 104));
    root->AddChild(panel);
  }
  window.Present(true, false);
  for (auto _ : state) {
    window.InvalidateAll();
    window.Present(false, false);
  }
  window.DestroyNative();
}
BENCHMARK(BM_RedrawAndUpload1080p)->Unit(benchmark::kMillisecond);

// CPU used by the main loop over 5 s with one open, idle window (goal: below
// 1 %), from /proc/self/stat.
static void BM_IdleLoopCpu(benchmark::State& state) {
  if (!StartVideo()) {
    state.SkipWithError("no video");
    return;
  }
  UISDLWindow window(PRect(0, 0, 800, 600), "idle", "idle", 1, 0, nullptr);
  MainLoopState loop;
  for (auto _ : state) {
    for (int i = 0; i < 5; i++) MainLoopPass(nullptr, loop, true);  // settle
    long before = CpuTicks();
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
      MainLoopPass(nullptr, loop, true);
    long used = CpuTicks() - before;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["cpu_percent"] = 100.0 * double(used) / double(sysconf(_SC_CLK_TCK)) / seconds;
  }
  window.DestroyNative();
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(1)->Unit(benchmark::kSecond);
