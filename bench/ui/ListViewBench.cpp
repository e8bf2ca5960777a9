#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "framework/app/PMessage.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UILists.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int kRows = 100000;

// A window without a native side: a canvas and nothing else.
class CanvasWindow : public UIWindowBase {
 public:
  CanvasWindow() : UIWindowBase(PRect(0, 0, 800, 600), "bench", "bench", 0, 0) {
    fCanvas.Create(PRect(0, 0, 800, 600), 4);
  }
  PRect Bounds() override { return PRect(0, 0, 800, 600); }
  void SetCanvasSize(float, float) override {}
  PBitmap* Canvas() override { return &fCanvas; }

 private:
  PBitmap fCanvas;
};

// A window holding a list of 100,000 text rows in a folder-like tree: 1,000
// top-level rows with 99 children each.
struct ListFixture {
  ListFixture() {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    window = std::make_unique<CanvasWindow>();
    root = new UIView(PRect(0, 0, 800, 600), "root", kViewDraws, 1, 6000, 1, 6000, 0, 0);
    window->SetRootView(root, false, true, false);
    list = new UIListView(kListAcceptsRows | kListDragRows | kListAlternateShading);
    root->AddChild(list);
    list->MoveTo(PPoint(0, 0), false);
    list->ResizeTo(800, 600, false);
  }
  void Fill() {
    list->SetLayoutEnabled(false);
    char name[64];
    UIListItem* parent = nullptr;
    for (int i = 0; i < kRows; i++) {
      if (i % 100 == 0) {
        std::snprintf(name, sizeof(name), "Folder %04d", i / 100);
        parent = list->AddTextItem(name, -1, nullptr, nullptr);
      } else {
        std::snprintf(name, sizeof(name), "file %06d.txt", i);
        list->AddTextItem(name, -1, parent, nullptr);
      }
    }
    list->SetLayoutEnabled(true);
  }
  std::unique_ptr<CanvasWindow> window;
  UIView* root = nullptr;
  UIListView* list = nullptr;
};

}  // namespace

// Filling 100,000 text rows with layout disabled, then one layout (goal:
// 300 ms).
static void BM_ListFillAndLayout100k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fixture = std::make_unique<ListFixture>();
    state.ResumeTiming();
    fixture->Fill();
    benchmark::DoNotOptimize(fixture->list->CountItems());
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListFillAndLayout100k)->Unit(benchmark::kMillisecond)->Iterations(4);

// One key typed into the filter of 100,000 rows (goal: 20 ms).
static void BM_ListFilterKey100k(benchmark::State& state) {
  ListFixture fixture;
  fixture.Fill();
  const char* keys[] = {"f", "fi", "fil", "file", "file ", "file 0", "file 01", "file 012"};
  size_t k = 0;
  for (auto _ : state) {
    fixture.list->SetFilterText(keys[k]);
    k = (k + 1) % 8;
  }
}
BENCHMARK(BM_ListFilterKey100k)->Unit(benchmark::kMillisecond);

// One scroll tick of 40 pixels through 100,000 rows (goal: 8 ms).
static void BM_ListScrollTick100k(benchmark::State& state) {
  ListFixture fixture;
  fixture.Fill();
  PRect range;
  fixture.list->GetScrollRange(&range, nullptr, nullptr);
  float y = 0;
  for (auto _ : state) {
    y += 40;
    if (y > range.bottom - 600) y = 0;
    fixture.list->ScrollTo(PPoint(0, y), true);
  }
}
BENCHMARK(BM_ListScrollTick100k)->Unit(benchmark::kMicrosecond);

// The same tick with the redraw of the list it causes.
static void BM_ListScrollTickAndDraw100k(benchmark::State& state) {
  ListFixture fixture;
  fixture.Fill();
  PRect range;
  fixture.list->GetScrollRange(&range, nullptr, nullptr);
  PBitmap* canvas = fixture.window->Canvas();
  float y = 0;
  for (auto _ : state) {
    y += 40;
    if (y > range.bottom - 600) y = 0;
    fixture.list->ScrollTo(PPoint(0, y), true);
    fixture.window->DrawViewTree(fixture.root, fixture.list->Frame(), *canvas);
  }
}
BENCHMARK(BM_ListScrollTickAndDraw100k)->Unit(benchmark::kMillisecond);

// One pointer move of a row drag over 100,000 rows (goal: 1 ms).
static void BM_ListDragMove100k(benchmark::State& state) {
  ListFixture fixture;
  fixture.Fill();
  fixture.list->ScrollTo(PPoint(0, 200000), true);
  PMessage drag(kListDragCode);
  drag.AddPointer("itemptr", fixture.list->ItemAt(5));
  float y = 10;
  for (auto _ : state) {
    y += 7;
    if (y > 590) y = 10;
    fixture.list->MouseMoved(PPoint(100, y), 1, &drag);
  }
}
BENCHMARK(BM_ListDragMove100k)->Unit(benchmark::kMicrosecond);
