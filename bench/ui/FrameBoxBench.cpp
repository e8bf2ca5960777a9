/*
 * Measures repeated drawing of rounded frame boxes into one bitmap, once for each of three shading
 * values, and reports throughput in boxes.
 */
#include <benchmark/benchmark.h>

#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "ui/controls/UIFrameBox.h"

namespace {

// 1,000 button boxes of 100 × 24 with radius 4, as a window full of
// buttons redraws them.
void BM_FrameBoxes(benchmark::State& state) {
  const int32_t shading = int32_t(state.range(0));
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 1000, 600), 4);
  FillRect(canvas, canvas.Frame(), 0, 0xff202020);
  for (auto _ : state) {
    for (int i = 0; i < 1000; i++) {
      // Ten columns by 25 rows fill the 1000 × 600 canvas, so 1,000 boxes cover it four times: i =
      // 257 gives x = 700 and row 25, which wraps to y = 0.
      const float x = float((i % 10) * 100), y = float((i / 10) % 25 * 24);
      DrawFrameBox(&canvas, PRect(x, y, x + 100, y + 24), 1, 0xff747474, 4, 0xff3c3c3c, shading,
                   false, false);
    }
    benchmark::DoNotOptimize(canvas.pixels);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FrameBoxes)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
