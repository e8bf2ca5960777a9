// The timeline ruler: drawing a 1920 px ruler beside one fill of the same
// area (its floor), and how long a wheel notch keeps the window's looper
// (the scroll steps themselves run on the animation thread).

#include <benchmark/benchmark.h>

#include "graphics/raster/Blits.h"
#include "music/views/UITimelineRuler.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/ui/support/TestWindow.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 24;
constexpr uint32_t kBackground = 0xff202020;

struct RulerScene {
  RulerScene() {
    StartTestFonts();
    editor.SetWindow(&window);
    editor.SetVisibleTickRange(0, 256 * 4096);
    editor.Geometry().SetZoom(100);  // a bar.beat label every 100 px
    ruler.SetFrame(PRect(0, 0, kWidth, kHeight));
    ruler.SetEditor(&editor);
    ruler.SetPosition(2048, false, true);
  }
  // The real clock: the wheel's task is timed as the looper sees it.
  TestWindow window{kWidth, 200, 0, false};
  UIPhraseEditor editor{nullptr, 0, 1};
  UITimelineRuler ruler{UITimelineRuler::kOptMarker, 0};
};

void BM_RulerDraw1920(benchmark::State& state) {
  RulerScene scene;
  for (auto _ : state) scene.ruler.Draw(scene.window.canvas);
}
BENCHMARK(BM_RulerDraw1920)->Unit(benchmark::kMicrosecond);

void BM_FillRulerArea(benchmark::State& state) {
  RulerScene scene;
  for (auto _ : state) FillRect(scene.window.canvas, PRect(0, 0, kWidth, kHeight), 0, kBackground);
}
BENCHMARK(BM_FillRulerArea)->Unit(benchmark::kMicrosecond);

void BM_WheelNotchLooperTime(benchmark::State& state) {
  RulerScene scene;
  UIView scroller(PRect(0, 0, kWidth, 200), "scroller", kViewDraws, 1, 6000, 1, 6000, 0, 0);
  auto* editor = new UIPhraseEditor(nullptr, 0, 1);
  scroller.AddChild(editor);
  editor->SetWindow(&scene.window);
  editor->SetVisibleTickRange(0, 256 * 4096);
  editor->Geometry().SetZoom(100);
  scroller.SetScrollRange(PRect(0, 0, 100000, 200), 1, 1, false);
  scene.ruler.SetEditor(editor);
  for (auto _ : state) {
    scene.window.Lock();
    scene.ruler.MouseWheel(PPoint(100, 5), 1, 0);
    scene.window.Unlock();
  }
  // The steps still queued go on with the ruler alone.
  scene.window.Lock();
  scene.ruler.SetEditor(nullptr);
  scene.window.Unlock();
}
BENCHMARK(BM_WheelNotchLooperTime)->Unit(benchmark::kMicrosecond);

}  // namespace
