#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/ui/CanvasWindow.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UITextListItem.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIWindowBase.h"

// The colour the listed rows' icons are drawn in (opaque dark blue).
constexpr uint32_t kIconColour = 0xFF204080;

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

namespace {

// A list row of the file list's kind: a name and a kind icon in a column of
// its own.
class IconTextRow : public UITextListItem {
 public:
  IconTextRow(const char* text, PBitmap* icon) : UITextListItem(text, nullptr), fIcon(icon) {}
  void Draw(PBitmap& canvas) override {
    UITextListItem::Draw(canvas);
    PRect visible;
    if (!FrameInList(&visible)) return;
    const PRect r = RowRect();
    const float top = r.top + (r.Height() - 16) / 2;
    DrawListIcon(canvas, fIcon, PRect(r.left + 600, top, r.left + 616, top + 16));
  }

 private:
  PBitmap* fIcon;
};

}  // namespace

// A full redraw of a 1920 x 1080 window filled by a list of 1,000 rows of
// names in several scripts, each with an icon (goal: 8 ms on one core).
static void BM_FullRedrawList1080p(benchmark::State& state) {
  PFontManager::Init();
  PFontManager::LoadBuiltinFaces();
  CanvasWindow window(1920, 1080);
  auto* list = new UIListView(kListAlternateShading);
  window.SetRootView(list, false, true, false);
  list->SetLayoutEnabled(false);
  const char* stems[] = {"Holiday photo", "Résumé final", "Φωτογραφίες", "Отчёт",
                         "会议记录",      "사진",         "notes"};
  const uint32_t codes[] = {FrameworkTag("file"), FrameworkTag("fold")};
  for (int i = 0; i < 1000; i++) {
    char name[96];
    snprintf(name, sizeof name, "%s %04d.txt", stems[i % 7], i);
    list->InsertItem(new IconTextRow(name, RenderIcon(codes[i % 2], kIconColour, 16, 16)), -1,
                     nullptr, false);
  }
  list->SetLayoutEnabled(true);
  window.InvalidateAll();
  window.DrawUpdate(window.DirtyRect());
  for (auto _ : state) {
    window.InvalidateAll();
    window.DrawUpdate(window.DirtyRect());
  }
  state.counters["rows"] = list->CountItems();
}
BENCHMARK(BM_FullRedrawList1080p)->Unit(benchmark::kMillisecond);
