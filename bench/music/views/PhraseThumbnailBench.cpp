// A 256 × 64 thumbnail of a 64-note phrase, the notes prepared as the
// thumbnail does (copied, generated, resolved in C major), beside its
// floor: the same phrase drawn by an editor that is kept and already laid
// out, so the difference is what making the picture costs on top of drawing.

#include <benchmark/benchmark.h>

#include <memory>

#include "graphics/raster/PBitmap.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/PhraseThumbnails.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"

namespace {

constexpr int32_t kNotes = 64;
constexpr int32_t kNoteLength = 128;  // an eighth: 64 of them fill 8 bars

// Chord tones, scale steps and absolute notes, as generated phrases hold
// them, so that resolving has work to do.
PhraseDef SixtyFourNotes() {
  PhraseDef def;
  def.length = kNotes * kNoteLength;
  def.notes.SetLength(def.length);
  for (int32_t i = 0; i < kNotes; i++) {
    const int32_t start = i * kNoteLength;
    PhraseNoteEvent e;
    switch (i % 3) {
      case 0:
        e = PhraseNoteEvent::MakeChordNote(start, kNoteLength, i % 3, 0, 0, i % 2);
        break;
      case 1:
        e = PhraseNoteEvent::MakeScaleNote(start, kNoteLength, i % 7, 0, 0);
        break;
      default:
        e = PhraseNoteEvent::MakeAbsolute(start, kNoteLength, 48 + i % 24,
                                          PhraseNoteEvent::kStrongAccent);
    }
    def.notes.AppendEvent(e);
  }
  return def;
}

void Start() {
  static const bool started = [] {
    StartTestFonts();
    ColorManager::Init(nullptr, nullptr);
    return true;
  }();
  (void)started;
}

void BM_PhraseThumbnail64Notes(benchmark::State& state) {
  Start();
  const PhraseDef def = SixtyFourNotes();
  for (auto _ : state) {
    std::unique_ptr<PBitmap> thumb = MakePhraseThumbnail(def, 256, 64);
    benchmark::DoNotOptimize(thumb->pixels);
  }
}
BENCHMARK(BM_PhraseThumbnail64Notes)->Unit(benchmark::kMicrosecond);

void BM_DrawOnlyFloor(benchmark::State& state) {
  Start();
  const PhraseDef def = SixtyFourNotes();
  PhraseInstance instance(&def);
  instance.Generate(nullptr);
  instance.ResolvePitches(0, instance.GetLength(), nullptr, &instance.scale, false, false, false);
  // The instance thumbnail's options: beat grid, notes, fitting.
  UIPhraseEditor editor(nullptr,
                        UIPhraseEditor::kOptBeatGrid | UIPhraseEditor::kOptNoInstanceSelect |
                            UIPhraseEditor::kOptFitZoom | UIPhraseEditor::kOptFitHeight,
                        1);
  editor.AddPhraseInstance(&instance);
  editor.SetFixedHeight(64);
  editor.SetVisibleTickRange(0, instance.GetLength());
  editor.FitZoomToWidth(256);
  editor.FitNoteRange();
  editor.SetFrame(PRect(0, 0, 256, 64));
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 256, 64), 4);
  for (auto _ : state) {
    editor.Draw(canvas);
    benchmark::DoNotOptimize(canvas.pixels);
  }
}
BENCHMARK(BM_DrawOnlyFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
