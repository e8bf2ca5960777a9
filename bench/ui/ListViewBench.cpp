#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ui/CanvasWindow.h"
#include "framework/app/PMessage.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int kRows = 100000;

// A window holding a list of 100,000 text rows in a folder-like tree: 1,000
// top-level rows with 99 children each.
struct ListFixture {
  ListFixture() {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    window = std::make_unique<CanvasWindow>(1920, 1080);
    root = new UIView(PRect(0, 0, 1920, 1080), "root", kViewDraws, 1, 6000, 1, 6000, 0, 0);
    window->SetRootView(root, false, true, false);
    list = new UIListView(kListAcceptsRows | kListDragRows | kListAlternateShading);
    root->AddChild(list);
    list->MoveTo(PPoint(0, 0), false);
    list->ResizeTo(1920, 1080, false);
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

// Times one fill per iteration of a fresh fixture, leaving out its making
// and its deletion.
template <typename Fill>
void TimeFreshFills(benchmark::State& state, Fill fill) {
  for (auto _ : state) {
    state.PauseTiming();
    auto fixture = std::make_unique<ListFixture>();
    state.ResumeTiming();
    fill(*fixture);
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
}

}  // namespace

// Filling 100,000 text rows with layout disabled, then one layout (goal:
// 300 ms).
static void BM_ListFillAndLayout100k(benchmark::State& state) {
  TimeFreshFills(state, [](ListFixture& fixture) {
    fixture.Fill();
    benchmark::DoNotOptimize(fixture.list->CountItems());
  });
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
    if (y > range.bottom - 1080) y = 0;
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
    if (y > range.bottom - 1080) y = 0;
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
    if (y > 1070) y = 10;
    fixture.list->MouseMoved(PPoint(100, y), 1, &drag);
  }
}
BENCHMARK(BM_ListDragMove100k)->Unit(benchmark::kMicrosecond);

namespace {

// 100,000 plain text rows added one by one, layout on (the default).
void FillFlat(UIListView* list, int32_t rows) {
  char name[64];
  for (int32_t i = 0; i < rows; i++) {
    std::snprintf(name, sizeof(name), "file %06d.txt", i);
    list->AddTextItem(name, -1, nullptr, nullptr);
  }
}

}  // namespace

// Filling 100,000 text rows one by one with layout on, up to the first rows
// shown (goal: 150 ms).
static void BM_ListFillLayoutOn100k(benchmark::State& state) {
  TimeFreshFills(state, [](ListFixture& fixture) {
    FillFlat(fixture.list, kRows);
    benchmark::DoNotOptimize(fixture.list->FirstRowInView());
  });
}
BENCHMARK(BM_ListFillLayoutOn100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Removing the first row of 100,000 and inserting one at the top, layout on;
// the time is per change (goal: 0.1 ms). The layout it owes runs before the
// next draw: see BM_ListInsertFirstAndRedraw100k.
static void BM_ListRemoveInsertFirst100k(benchmark::State& state) {
  ListFixture fixture;
  FillFlat(fixture.list, kRows);
  fixture.list->FirstRowInView();
  for (auto _ : state) {
    fixture.list->RemoveItem(fixture.list->ItemAt(0), false);
    fixture.list->AddTextItem("file at the top.txt", 0, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ListRemoveInsertFirst100k)->Unit(benchmark::kMicrosecond);

// The same in the middle of the list.
static void BM_ListRemoveInsertMiddle100k(benchmark::State& state) {
  ListFixture fixture;
  FillFlat(fixture.list, kRows);
  fixture.list->FirstRowInView();
  for (auto _ : state) {
    fixture.list->RemoveItem(fixture.list->ItemAt(kRows / 2), false);
    fixture.list->AddTextItem("file in the middle.txt", kRows / 2, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ListRemoveInsertMiddle100k)->Unit(benchmark::kMicrosecond);

// One row inserted at the top of 100,000 and the 1920 x 1080 window redrawn:
// the change with the layout it owes.
static void BM_ListInsertFirstAndRedraw100k(benchmark::State& state) {
  ListFixture fixture;
  FillFlat(fixture.list, kRows);
  fixture.list->FirstRowInView();
  for (auto _ : state) {
    fixture.list->AddTextItem("file at the top.txt", 0, nullptr, nullptr);
    fixture.window->InvalidateAll();
    fixture.window->DrawUpdate(fixture.window->DirtyRect());
    state.PauseTiming();
    fixture.list->RemoveItem(fixture.list->ItemAt(0), false);
    fixture.list->FirstRowInView();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListInsertFirstAndRedraw100k)->Unit(benchmark::kMillisecond);

namespace {

// Bytes in use on the heap, large blocks included: whether the row arrays
// come from the heap proper or from their own mappings depends on what ran
// before (the allocator raises its mapping threshold as large blocks are
// freed), and they count either way.
size_t HeapBytesInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace

// Heap bytes per plain text row beyond its text (goal: 200 bytes): the
// growth of the heap over filling 100,000 rows, less the texts' bytes.
static void BM_ListMemoryPerRow100k(benchmark::State& state) {
  for (auto _ : state) {
    ListFixture fixture;
    size_t before = HeapBytesInUse();
    FillFlat(fixture.list, kRows);
    fixture.list->FirstRowInView();
    size_t after = HeapBytesInUse();
    double text_bytes = double(std::strlen("file 000000.txt") + 1);
    state.counters["bytes_per_row"] = double(after - before) / kRows - text_bytes;
  }
}
BENCHMARK(BM_ListMemoryPerRow100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// A scroll tick of 40 pixels through 100,000 flat rows and the redraw of
// the whole 1920 x 1080 window (goal: 8 ms).
static void BM_ListScrollTickAndFullRedraw100k(benchmark::State& state) {
  ListFixture fixture;
  FillFlat(fixture.list, kRows);
  PRect range;
  fixture.list->FirstRowInView();
  fixture.list->GetScrollRange(&range, nullptr, nullptr);
  float y = 0;
  for (auto _ : state) {
    y += 40;
    if (y > range.bottom - 1080) y = 0;
    fixture.list->ScrollTo(PPoint(0, y), true);
    fixture.window->InvalidateAll();
    fixture.window->DrawUpdate(fixture.window->DirtyRect());
  }
}
BENCHMARK(BM_ListScrollTickAndFullRedraw100k)->Unit(benchmark::kMillisecond);
