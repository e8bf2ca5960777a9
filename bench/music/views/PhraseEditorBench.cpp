// The piano roll drawing 10,000 notes of 16 tracks at 1920 x 1080 (overlap
// layout and drawing, as every frame does), cairo filling the same
// rectangles, and the overlap layout alone as the note count grows.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <vector>

#include "EditorFixtures.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "music/library/chords/NoteNames.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kTracks = 16;

// `total` notes over 16 tracks of 8 phrases each, four bars a phrase, pitches
// 36..95 with overlaps between tracks.
struct Song {
  // Declared first and filled by the constructor, which splits the total evenly and rounds down
  // twice. For 10,000 notes that is 625 a track and 78 a phrase, so 9,984 notes are really made.
  Composition composition;
  int32_t end = 0;
  explicit Song(int32_t total) {
    const int32_t per_track = total / kTracks;
    const int32_t phrases = 8;
    const int32_t per_phrase = std::max(1, per_track / phrases);
    const int32_t phrase_length = 4096;
    for (int32_t t = 0; t < kTracks; t++) {
      std::vector<std::unique_ptr<PhraseInstance>> list;
      for (int32_t p = 0; p < phrases; p++) {
        std::vector<FixtureNote> notes;
        // Each note lasts two steps and so overlaps the next one in its phrase. With 78 notes a
        // phrase the step is 52 ticks and the length 104. The lower limit of 1 keeps notes from
        // all starting at one tick when there are more notes than ticks.
        const int32_t step = std::max(1, phrase_length / per_phrase);
        for (int32_t i = 0; i < per_phrase; i++)
          notes.push_back({i * step, step * 2, 36 + (i * 7 + t * 5 + p) % 60});
        list.push_back(MakePhrase(p * phrase_length, phrase_length, notes));
      }
      AddTrackWith(composition, std::move(list));
    }
    // Eight phrases of 4,096 ticks end at 32,768, which EditorFor uses as the visible range, so
    // the whole song is in view.
    end = phrases * phrase_length;
  }
};

// Sets up the same view for all the benchmarks here. The editor is given pointers to tracks inside
// the song, so the song must outlive it.
std::unique_ptr<UIPhraseEditor> EditorFor(Song& song) {
  auto editor = std::make_unique<UIPhraseEditor>(nullptr, UIPhraseEditor::kPreviewOptions, 1);
  for (int32_t t = 0; t < song.composition.CountTracks(); t++)
    editor->AddTrack(song.composition.TrackAt(t));
  editor->SetFrame(PRect(0, 0, kWidth, kHeight));
  editor->SetVisibleTickRange(0, song.end);
  editor->SetMinVisibleNotes(12);
  editor->SetNoteRowHeight(24);
  editor->SetFixedHeight(kHeight);
  // Fitting comes after the tracks, the frame and the row settings, so that it has them all to
  // work from.
  editor->FitNoteRange();
  editor->SetOverlapMode(2);
  return editor;
}

void BM_DrawTenThousandNotes(benchmark::State& state) {
  Song song(10000);
  auto editor = EditorFor(song);
  PBitmap canvas;
  canvas.Create(PRect(0, 0, kWidth, kHeight), 4);
  for (auto _ : state) {
    // Marked dirty on each pass so that the overlap layout is done again and counted, not just the
    // drawing.
    editor->MarkLayoutDirty();
    editor->Draw(canvas);
    benchmark::DoNotOptimize(canvas.pixels);
  }
}
BENCHMARK(BM_DrawTenThousandNotes)->Unit(benchmark::kMillisecond);

// The reference: cairo filling the rectangles the editor fills: the
// background, the shaded white-key rows, the beat lines and, per note, its
// body and four border lines.
void BM_CairoSameRectangles(benchmark::State& state) {
  Song song(10000);
  auto editor = EditorFor(song);
  // Brings the editor's geometry up to date before rows, beat lines and note rectangles are read
  // from it; this happens once, outside the timed loop.
  editor->DrawLayout();
  struct Rect {
    double x, y, w, h;
    double r, g, b;
  };
  std::vector<Rect> rects;
  rects.push_back({0, 0, kWidth, kHeight, 0.95, 0.95, 0.95});
  const PhraseEditorGeometry& geometry = editor->Geometry();
  const float B = kHeight - float(geometry.VerticalOffset());
  // Starts one row below the bottom note, to cover a row that is partly in view. With rows 24
  // high, that row has its top at B and the bottom note's row at B - 24. The loop goes upwards and
  // stops once a row's top is above the canvas, after adding that row.
  for (int32_t n = geometry.BottomNote() - 1;; n++) {
    const float y = B - float(n - geometry.BottomNote() + 1) * geometry.RowHeight();
    if (!IsBlackKey(PitchClassOf(n)))
      rects.push_back({1, y, kWidth - 1, geometry.RowHeight(), 0.9, 0.91, 0.93});
    if (y < 0) break;
  }
  // The spacing must be above zero, or this loop would never end.
  for (float x = 0; x <= kWidth; x += geometry.Zoom())
    rects.push_back({x, 0, 1, kHeight, 0.75, 0.75, 0.75});
  for (int32_t t = 0; t < song.composition.CountTracks(); t++) {
    Track* track = song.composition.TrackAt(t);
    for (int32_t p = 0; p < track->CountPhrases(); p++) {
      PhraseInstance* instance = track->PhraseAt(p);
      for (int32_t i = 0; i < instance->rendered_notes.CountEvents(); i++) {
        float l = 0, top = 0, r = 0, b = 0;
        editor->NoteRect(instance, instance->rendered_notes.EventAt(i), &l, &top, &r, &b);
        // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
        // 0xFF8000 gives 1.0, about 0.5 and 0.
        const uint32_t c = uint32_t(track->GetColor());
        const double cr = ((c >> 16) & 0xff) / 255.0, cg = ((c >> 8) & 0xff) / 255.0,
                     cb = (c & 0xff) / 255.0;
        // The body leaves a pixel row free above and below for the border. The four lines meet
        // without covering the corners: for a note from (10, 5) to (20, 15), the top line starts
        // at x 11 and the left line at y 6, so pixel (10, 5) stays as it was.
        rects.push_back({l, top + 1, r - l, b - top - 2, cr, cg, cb});
        rects.push_back({l + 1, top, r - l - 1, 1, 0, 0, 0});
        rects.push_back({l + 1, b - 1, r - l - 1, 1, 0, 0, 0});
        rects.push_back({l, top + 1, 1, b - top - 2, 0, 0, 0});
        rects.push_back({r, top + 1, 1, b - top - 2, 0, 0, 0});
      }
    }
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  // The source operator replaces pixels without blending, which is enough because the colours are
  // opaque.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (auto _ : state) {
    // The order of the list matters: background, rows, beat lines and then notes, each painted
    // over what came before.
    for (const Rect& r : rects) {
      cairo_set_source_rgb(cr, r.r, r.g, r.b);
      cairo_rectangle(cr, r.x, r.y, r.w, r.h);
      cairo_fill(cr);
    }
    // Cairo requires a flush before the pixels are read directly, as it may still have drawing
    // pending.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  state.counters["rectangles"] = double(rects.size());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoSameRectangles)->Unit(benchmark::kMillisecond);

void BM_OverlapLayout(benchmark::State& state) {
  Song song(int32_t(state.range(0)));
  auto editor = EditorFor(song);
  for (auto _ : state) {
    // Without this, passes after the first could find the layout already up to date and have
    // nothing to do.
    editor->MarkLayoutDirty();
    editor->UpdateOverlapLayout();
  }
  // Reports the requested note count as N, so that Complexity can fit a growth curve through the
  // runs at 2,000 and 20,000.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OverlapLayout)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
