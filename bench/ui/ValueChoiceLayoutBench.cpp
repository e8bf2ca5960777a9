#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/ui/CanvasWindow.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/view/UIView.h"

namespace {

// A settings page: a column of 50 labelled value choices of the usual
// kinds (buttons with a menu to fall back on, menus, check boxes, bit-flag
// button rows) in a window, measured and laid out once.
struct PageFixture {
  PageFixture() {
    static const bool fonts = [] {
      PFontManager::Init();
      PFontManager::LoadBuiltinFaces();
      PFontManager::AddFontFile("system", "Roboto");
      return true;
    }();
    (void)fonts;
    ColorManager::Init(nullptr, nullptr);
    window = std::make_unique<CanvasWindow>(800, 2400);
    page = new UIView(2, "page", 0, 0);
    page->SetSpacing(4);
    window->SetRootView(page, false, true, false);
    char label[64];
    for (int i = 0; i < 50; i++) {
      std::snprintf(label, sizeof(label), "Setting number %d:", i);
      UIView* control;
      switch (i % 4) {
        case 0: {
          auto* c = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
          c->SetLabel(label)->SetLabelWidth(160);
          c->AddChoices("Folders First|0|Folders Last|1|Folders Among Files|2");
          c->SetValueQuietly(i % 3);
          control = c;
          break;
        }
        case 1: {
          auto* c = new UIValueChoiceInt8(kChoiceSingleValue, kChoiceMenu);
          c->SetLabel(label)->SetLabelWidth(160);
          c->AddChoice("Never", 0)->AddChoice("Local drives", 1)->AddChoice("Always", 2);
          control = c;
          break;
        }
        case 2: {
          auto* c = new UIValueChoiceInt64(kChoiceSingleValue, kChoiceCheckBox);
          c->SetLabel(label)->SetLabelWidth(160);
          c->AddChoice("off", 0)->AddChoice("on", 1);
          c->SetValueQuietly(i & 1);
          control = c;
          break;
        }
        default: {
          auto* c = new UIValueChoiceUInt8(kChoiceBitFlags,
                                           kChoiceMenu | kChoiceButtonsNarrow | kChoiceFlatButtons);
          c->SetLabel(label)->SetLabelWidth(160);
          c->AddChoices("Name|1|Size|2|Date|4|Type|8|Tags|16");
          c->SetValueQuietly(5);
          control = c;
          break;
        }
      }
      page->AddChild(control);
    }
    Relayout(700);
  }
  ~PageFixture() { window.reset(); }

  void Relayout(float width) {
    UIView::InvalidateLayout(page, 0, PPoint());
    page->ResizeClamped(width, 2400);
  }

  // How many controls show the content view `which` (0 buttons, 1 menu).
  int CountShown(int which) const {
    int n = 0;
    for (int i = 0; i < page->CountChildren(); i++) {
      UIView* child = page->ChildAt(i);
      int shown = -1;
      if (auto* a = dynamic_cast<UIValueChoiceInt32*>(child)) shown = a->ShownView();
      if (auto* b = dynamic_cast<UIValueChoiceInt8*>(child)) shown = b->ShownView();
      if (auto* c = dynamic_cast<UIValueChoiceInt64*>(child)) shown = c->ShownView();
      if (auto* d = dynamic_cast<UIValueChoiceUInt8*>(child)) shown = d->ShownView();
      if (shown == which) n++;
    }
    return n;
  }

  std::unique_ptr<CanvasWindow> window;
  UIView* page = nullptr;
};

}  // namespace

// Relaying out the page at a new width, alternating between a wide page
// (button rows) and a narrow one (menus): goal 5 ms.
static void BM_ValueChoicePageRelayout(benchmark::State& state) {
  PageFixture fixture;
  bool wide = false;
  for (auto _ : state) {
    fixture.Relayout(wide ? 700 : 380);
    wide = !wide;
    benchmark::DoNotOptimize(fixture.page->ChildAt(49)->Frame());
  }
  // What the two widths show: button rows wide, menus narrow.
  fixture.Relayout(700);
  state.counters["rows_wide"] = double(fixture.CountShown(0));
  fixture.Relayout(380);
  state.counters["rows_narrow"] = double(fixture.CountShown(0));
  state.counters["menus_narrow"] = double(fixture.CountShown(1));
}
BENCHMARK(BM_ValueChoicePageRelayout)->Unit(benchmark::kMillisecond);

// The same page relaid out at an unchanged width.
static void BM_ValueChoicePageRelayoutSameWidth(benchmark::State& state) {
  PageFixture fixture;
  for (auto _ : state) {
    fixture.Relayout(700);
    benchmark::DoNotOptimize(fixture.page->ChildAt(49)->Frame());
  }
}
BENCHMARK(BM_ValueChoicePageRelayoutSameWidth)->Unit(benchmark::kMillisecond);

// Every control asks for a new layout (as after a theme or choices change):
// each rebuilds its label and content views before the page is laid out.
static void BM_ValueChoicePageRebuild(benchmark::State& state) {
  PageFixture fixture;
  for (auto _ : state) {
    for (int i = 0; i < 50; i++) UIView::InvalidateLayout(fixture.page->ChildAt(i), 0, PPoint());
    fixture.Relayout(700);
    benchmark::DoNotOptimize(fixture.page->ChildAt(49)->Frame());
  }
}
BENCHMARK(BM_ValueChoicePageRebuild)->Unit(benchmark::kMillisecond);
