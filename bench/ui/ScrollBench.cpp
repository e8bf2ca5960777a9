#include <benchmark/benchmark.h>

#include <cmath>

#include "framework/app/PClock.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "ui/controls/UIScrolling.h"
#include "ui/view/UITextHooks.h"
#include "ui/window/UIWindowBase.h"

namespace {

// A window over a plain canvas, drawn the way the main loop draws.
class CanvasWindow : public UIWindowBase {
 public:
  CanvasWindow(int32_t w, int32_t h)
      : UIWindowBase(PRect(0, 0, float(w), float(h)), "bench", "", 0, 0) {
    fCanvas.Create(PRect(0, 0, float(w), float(h)), 4);
  }
  ~CanvasWindow() override { StopTasks(); }
  PRect Bounds() override { return fCanvas.Frame(); }
  void SetCanvasSize(float, float) override {}
  PBitmap* Canvas() override { return &fCanvas; }
  bool CanDrawNow(const PRect&, int32_t) override { return false; }

 private:
  PBitmap fCanvas;
};

// Rows of 20 pixels in offset mode, drawing only those in view (as a list
// does): a striped background and a text per row.
class RowsView : public UIView {
 public:
  static constexpr float kRow = 20;
  explicit RowsView(int32_t rows) : UIView(kViewDraws, 1, 6000, 1, 6000, 0, 0), fRows(rows) {
    SetScrollRange(PRect(0, 0, 800, kRow * float(rows)), 1, 1, false);
  }
  void Draw(PBitmap& canvas) override {
    const PRect f = Frame();
    const PPoint offset = ScrollOffset();
    const int32_t first = int32_t(offset.y / kRow);
    const int32_t last = std::min(fRows - 1, int32_t((offset.y + f.Height()) / kRow));
    char text[32];
    for (int32_t i = first; i <= last; i++) {
      float top = f.top + float(i) * kRow - offset.y;
      FillRect(canvas, PRect(f.left, top, f.right, top + kRow), 0,
               (i & 1) ? 0xff202428 : 0xff282c30);
      snprintf(text, sizeof(text), "Row %d", i);
      UIDrawString(canvas, text, f.left + 6, top + 15, 12, 0xffe0e0e0);
    }
  }

 private:
  int32_t fRows;
};

}  // namespace

// One smooth-scroll tick of a scroll view over 100,000 rows: the offset
// applied, the pending layout and the redraw of the visible area (goal:
// 8 ms).
static void BM_SmoothScrollTick100kRows(benchmark::State& state) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  CanvasWindow window(800, 600);
  auto* rows = new RowsView(100000);
  auto* view = new UIScrollView(0x22, "filescroller", 2, 2, rows);
  window.SetRootView(view, false, true, false);
  view->SetFrameDirect(PRect(0, 0, 800, 600));
  view->Layout(800, 600);
  window.InvalidateAll();
  window.DrawUpdate(window.DirtyRect());
  UIScrollBar* bar = view->ScrollBar(true);
  const float end = RowsView::kRow * 100000 - 600;
  for (auto _ : state) {
    // Keep the wheel turning so that every tick moves the content.
    clock.Advance(UIScrollBar::kWheelGap);
    bar->MouseWheel(PPoint(), -1, 0);
    bar->SmoothScrollStep();
    if (rows->ScrollOffset().y >= end - 100) rows->ScrollTo(PPoint(0, 0), true);
    window.PerformLayout();
    window.DrawUpdate(window.DirtyRect());
  }
  state.counters["offset"] = rows->ScrollOffset().y;
}
BENCHMARK(BM_SmoothScrollTick100kRows)->Unit(benchmark::kMillisecond);
