#include <benchmark/benchmark.h>

#include "bench/ui/CanvasWindow.h"
#include "graphics/raster/PBitmap.h"
#include "ui/view/UIColorFill.h"
#include "ui/window/UIWindowBase.h"

// A full redraw of a 1920 × 1080 window holding 200 views (a grid of
// coloured panels over a themed background) and two translucent layers
// (goal: 8 ms on one core).
static void BM_FullRedraw1080p(benchmark::State& state) {
  CanvasWindow window(1920, 1080);
  auto* root = new UIColorFill(0xf00000);
  window.SetRootView(root, false, true, false);
  for (int i = 0; i < 200; i++) {
    auto* panel = new UIColorFill(i % 2 ? 0xe00000 : 0xb00000);
    float x = float(i % 20) * 96, y = float(i / 20) * 108;
    panel->SetFrameDirect(PRect(x + 4, y + 4, x + 92, y + 104));
    root->AddChild(panel);
  }
  for (int i = 0; i < 2; i++) {
    auto* layer = new UIColorFill(i ? 0xff2040ff : 0xffd02020);
    layer->SetFrameDirect(PRect(0, 0, 600, 400));
    PPoint at(200 + 500 * i, 200 + 100 * i);
    window.AddLayer(layer, at, 0.5f, 0, 0x780, false, 0, 0);
  }
  for (auto _ : state) {
    window.InvalidateAll();
    window.DrawUpdate(window.DirtyRect());
  }
}
BENCHMARK(BM_FullRedraw1080p)->Unit(benchmark::kMillisecond);
