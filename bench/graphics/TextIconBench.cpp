// Text and icon speed: cached glyph drawing, measuring file names in mixed
// scripts, the first rendering of every built-in icon, and one icon against
// the SVG library's own render of the same document in the same process (the
// floor). The whole-process comparison with the stock converter is in
// bench/compare.sh.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/support/FourCC.h"
#include "graphics/icons/IconTemplates.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"

namespace {

// The colour the benchmark's icons are drawn in (opaque dark blue).
constexpr uint32_t kIconColour = 0xFF204080;

void StartFonts() {
  static const bool started = [] {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    PFontManager::AddFontFile("system", "Roboto");
    return true;
  }();
  (void)started;
}

std::vector<std::string> FileNames(int count) {
  std::vector<std::string> names;
  // Latin with accents, Greek, Cyrillic, Hebrew, Arabic, Devanagari, CJK and
  // Hangul: the scripts a file manager meets in one folder.
  const char* stems[] = {"Holiday photo", "Résumé final", "Φωτογραφίες", "Отчёт за квартал",
                         "שיר",           "ملاحظات",      "संगीत",        "会议记录",
                         "사진 모음",     "backup"};
  const char* extensions[] = {".jpg", ".pdf", ".flac", ".txt", ".docx", ".mid"};
  for (int i = 0; i < count; ++i)
    names.push_back(std::string(stems[i % 10]) + " " + std::to_string(i * 7919 % 100000) +
                    extensions[i % 6]);
  return names;
}

// 10,000 glyphs already in the glyph cache: 250 lines of 40 characters.
void BM_DrawCachedGlyphs(benchmark::State& state) {
  StartFonts();
  PFontRef font(PFontManager::DefaultFont());
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 800, 600), 4);
  const char* line = "The quick brown fox jumps over a lazy do";  // 40 characters
  PAutoLock hold(PFontManager::FreeTypeLock());
  PFontManager::DrawString(line, 40, font.Get(), 400, 20, 0xFF000000, canvas, 0, 0);
  for (auto _ : state) {
    for (int i = 0; i < 250; ++i)
      PFontManager::DrawString(line, 40, font.Get(), 400, 20, 0xFF000000, canvas, float(i % 3),
                               float((i * 2) % 580));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DrawCachedGlyphs)->Unit(benchmark::kMillisecond);

void BM_MeasureFileNames(benchmark::State& state) {
  StartFonts();
  PFontRef font(PFontManager::DefaultFont());
  const std::vector<std::string> names = FileNames(10000);
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& n : names) {
      int32_t w = 0;
      PFontManager::MeasureString(n.c_str(), int32_t(n.size()), font.Get(), &w, nullptr);
      total += w;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MeasureFileNames)->Unit(benchmark::kMillisecond);

// 10,000 names in the scripts the built-in faces lack: CJK and Hangul come
// from fallback faces glyph by glyph; Arabic, Hebrew and Devanagari are
// ordered and shaped on every measure.
void BM_MeasureScriptNames(benchmark::State& state) {
  StartFonts();
  PFontRef font(PFontManager::DefaultFont());
  const char* stems[] = {"日本語の報告書", "연간 보고서", "التقرير السنوي", "דוח שנתי",
                         "वार्षिक रिपोर्ट"};
  const int32_t shaped_from = int32_t(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i)
    names.push_back(std::string(stems[shaped_from + i % (5 - shaped_from)]) + " " +
                    std::to_string(i) + ".txt");
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& n : names) {
      int32_t w = 0;
      PFontManager::MeasureString(n.c_str(), int32_t(n.size()), font.Get(), &w, nullptr);
      total += w;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
// 0: every script; 2: only the shaped ones.
BENCHMARK(BM_MeasureScriptNames)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// What the icon cache pays on its first request of each built-in code.
void BM_RenderEveryIconOnce(benchmark::State& state) {
  int32_t count = 0;
  const IconTemplate* rows = IconTemplates(&count);
  for (auto _ : state) {
    for (int32_t i = 0; i < count; ++i) {
      std::unique_ptr<PBitmap> icon = RenderIconUncached(rows[i].code, kIconColour, 24, 24);
      benchmark::DoNotOptimize(icon.get());
    }
  }
  state.counters["icons"] = count;
}
BENCHMARK(BM_RenderEveryIconOnce)->Unit(benchmark::kMillisecond);

std::string GearDocument() {
  const IconTemplate* gear = FindIconTemplate(FrameworkTag("gear"));
  char text[4096];
  std::snprintf(text, sizeof text, gear->svg, 0x20, 0x40, 0x80, 24, 24);
  return text;
}

void BM_OneIcon(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<PBitmap> icon = RenderIconUncached(FrameworkTag("gear"), kIconColour, 24, 24);
    benchmark::DoNotOptimize(icon.get());
  }
}
BENCHMARK(BM_OneIcon)->Unit(benchmark::kMicrosecond);

// The same document rendered by the SVG library directly into a cairo
// surface of the same size: what any user of the library pays at least.
void RenderWithSvgLibrary(const std::string& document) {
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()),
                                                 gsize(document.size()), nullptr);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, 24, 24};
  rsvg_handle_render_document(handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_surface_destroy(surface);
  g_object_unref(handle);
}

void BM_OneIconSvgLibrary(benchmark::State& state) {
  const std::string document = GearDocument();
  for (auto _ : state) RenderWithSvgLibrary(document);
}
BENCHMARK(BM_OneIconSvgLibrary)->Unit(benchmark::kMicrosecond);

double ThreadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[size_t(q * double(values.size() - 1) + 0.5)];
}

// Our icon and the SVG library's own render in turns, a block of each per
// iteration, on this thread's processor clock: both meet the same load and
// the same caches, so their ratio holds to about a percent on a busy machine,
// where separate runs of the two drift apart by ten. Counters: each side's
// microseconds per icon (medians) and the median and quartiles of the
// block-by-block ratios.
void BM_OneIconBesideSvgLibrary(benchmark::State& state) {
  constexpr int kBlock = 16;
  const std::string document = GearDocument();
  std::vector<double> ours, library, ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double spent[2] = {0, 0};  // ours, the library's
    for (int turn = 0; turn < 2; ++turn) {
      const bool our_turn = (turn == 0) == ours_first;
      const double start = ThreadCpuMicros();
      for (int k = 0; k < kBlock; ++k) {
        if (our_turn) {
          std::unique_ptr<PBitmap> icon =
              RenderIconUncached(FrameworkTag("gear"), kIconColour, 24, 24);
          benchmark::DoNotOptimize(icon.get());
        } else {
          RenderWithSvgLibrary(document);
        }
      }
      spent[our_turn ? 0 : 1] = (ThreadCpuMicros() - start) / kBlock;
    }
    ours_first = !ours_first;
    ours.push_back(spent[0]);
    library.push_back(spent[1]);
    ratios.push_back(spent[0] / spent[1]);
  }
  state.counters["ours_us"] = Quantile(ours, 0.5);
  state.counters["library_us"] = Quantile(library, 0.5);
  state.counters["ratio"] = Quantile(ratios, 0.5);
  state.counters["ratio_p25"] = Quantile(ratios, 0.25);
  state.counters["ratio_p75"] = Quantile(ratios, 0.75);
}
BENCHMARK(BM_OneIconBesideSvgLibrary)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

namespace {

// A 200-character file name cut to a column 180 pixels wide.
void BM_TruncateLongFileName(benchmark::State& state) {
  StartFonts();
  std::string name;
  while (name.size() < 190) name += "Quarterly report for the régional office ";
  name.resize(196);
  name += ".pdf";
  PFontRef font(PFontManager::DefaultFont());
  for (auto _ : state) {
    PStyledText text(name.c_str(), font.Get());
    text.Truncate(180, false, true);
    benchmark::DoNotOptimize(text.Text());
  }
}
BENCHMARK(BM_TruncateLongFileName)->Unit(benchmark::kMicrosecond);

// The same name as rich text in a bold label.
void BM_TruncateLongRichFileName(benchmark::State& state) {
  StartFonts();
  std::string name = "[b]File:[/b] ";
  while (name.size() < 200) name += "Quarterly report for the régional office ";
  name.resize(200);
  PFontRef font(PFontManager::DefaultFont());
  for (auto _ : state) {
    PStyledText text(name.c_str(), font.Get());
    text.Truncate(180, false, true);
    benchmark::DoNotOptimize(text.Text());
  }
}
BENCHMARK(BM_TruncateLongRichFileName)->Unit(benchmark::kMicrosecond);

}  // namespace
