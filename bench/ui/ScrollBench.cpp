#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/ui/CanvasWindow.h"
#include "framework/app/PClock.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIScrolling.h"
#include "ui/window/UIWindowBase.h"

namespace {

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
      snprintf(text, sizeof(text), "Row %d of the list", i);
      fText.SetText(text);
      fText.Draw(canvas, PPoint(f.left + 6, top + 2));
    }
  }

 private:
  int32_t fRows;
  PStyledText fText{nullptr, nullptr, 0xffe0e0e0};
};

}  // namespace

// One smooth-scroll tick of a scroll view over 100,000 rows in an 800 × 600
// window: the offset applied, the pending layout and the redraw of the
// visible area, rows with their text (goal: 8 ms).
static void BM_SmoothScrollTick100kRows(benchmark::State& state) {
  PFontManager::Init();
  PFontManager::LoadBuiltinFaces();
  PFontManager::AddFontFile("system", "Roboto");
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
