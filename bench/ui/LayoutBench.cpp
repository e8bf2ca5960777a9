#include <benchmark/benchmark.h>

#include "ui/color/ColorManager.h"
#include "ui/view/UIView.h"

// Measuring and placing a column of 1,000 plain children (goal: 5 ms).
static void BM_LayoutColumnOf1000(benchmark::State& state) {
  UIView column(2, "column", 0, 0);
  for (int i = 0; i < 1000; i++) {
    auto* child = new UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 10, 6000, 10, 40,
                             (i % 3) == 0 ? 1.0f : 0.0f, 0);
    child->AddSizeRule(0x0301, float(20 + i % 7));
    column.AddChild(child);
  }
  for (auto _ : state) {
    UIView::InvalidateLayout(&column, 0, PPoint());
    column.ResizeClamped(800, 30000);
    benchmark::DoNotOptimize(column.ChildAt(999)->Frame());
  }
}
BENCHMARK(BM_LayoutColumnOf1000)->Unit(benchmark::kMillisecond);

// One resolution of a role reference with a modifier through a chain of two
// references (goal: 1 µs).
static void BM_ResolveColor(benchmark::State& state) {
  ColorManager manager;
  uint32_t words[] = {0xbf0000, 0x830000, 0xff0000, 0x860000, 0xec0000, 0xf60000};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.ResolveColor(words[i]));
    i = (i + 1) % 6;
  }
}
BENCHMARK(BM_ResolveColor);
