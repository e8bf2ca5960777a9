// Raster speed against a reference compositor doing the same OVER work on the
// same 1920 × 1080 surface, plus the vector span forms against the scalar one.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <random>
#include <vector>

#include "graphics/raster/Blits.h"
#include "graphics/raster/Circles.h"
#include "graphics/raster/PixelSpans.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A single fill runs from row 0 across width times height pixels, which needs rows of exactly 1920
// pixels with no padding between them.
PBitmap Screen(uint32_t fill) {
  PBitmap b;
  b.Create(PRect(0, 0, kWidth, kHeight), 4);
  FillPixels(b.Row32(0), kWidth * kHeight, fill);
  return b;
}

// Pixels with every alpha, premultiplied so that both sides read them alike.
void RandomPremultiplied(uint32_t* pixels, int count) {
  // The fixed seed gives every run, and both sides of a comparison, the same pixels.
  std::mt19937 rng(42);
  for (int i = 0; i < count; ++i) {
    uint32_t a = rng() & 0xFF, v = rng();
    // Scaling by alpha keeps each channel at or below it, as premultiplied pixels require: alpha
    // 128 and channel 200 give 200 * 128 / 255 = 100.
    uint32_t r = ((v >> 16) & 0xFF) * a / 255, g = ((v >> 8) & 0xFF) * a / 255,
             b = (v & 0xFF) * a / 255;
    pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

void BM_BlendFill(benchmark::State& state) {
  // The canvas is not reset between rounds, so each blend lands on the result of the one before.
  PBitmap canvas = Screen(0xFF203040);
  for (auto _ : state) {
    FillRect(canvas, PRect(0, 0, kWidth, kHeight), kFillBlend, 0x80FF8040);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BlendFill);

void BM_ReferenceBlendFill(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  // These fractions approximate the 0xFF203040 background of the other side: 0.125 * 255 is about
  // 32, or 0x20. The half-transparent source below likewise stands close to 0x80FF8040.
  cairo_set_source_rgb(cr, 0.125, 0.19, 0.25);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, 1.0, 0.5, 0.25, 0.5);
  for (auto _ : state) {
    // cairo_fill consumes the path, so the rectangle has to be added again in each round.
    cairo_rectangle(cr, 0, 0, kWidth, kHeight);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ReferenceBlendFill);

void BM_BitmapBlend(benchmark::State& state) {
  PBitmap canvas = Screen(0xFF203040);
  PBitmap source = Screen(0);
  // One call fills all rows, so the source bitmap must be unpadded here too.
  RandomPremultiplied(source.Row32(0), kWidth * kHeight);
  for (auto _ : state) {
    DrawBitmap(canvas, source, PRect(0, 0, kWidth, kHeight), kDrawBlend);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_BitmapBlend);

void BM_ReferenceBitmapBlend(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards;
  // without the second it may go on using stale cached contents. At four bytes a pixel the stride
  // is 7680 bytes, so the rows are contiguous and one call can fill them.
  cairo_surface_flush(source);
  RandomPremultiplied(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(source)),
                      kWidth * kHeight);
  cairo_surface_mark_dirty(source);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.125, 0.19, 0.25);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, source, 0, 0);
  for (auto _ : state) {
    cairo_paint(cr);
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  cairo_destroy(cr);
  cairo_surface_destroy(source);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ReferenceBitmapBlend);

// One row of a screen, hot in the cache, so the arithmetic is what is timed.
void SpanBench(benchmark::State& state, SpanPath path) {
  const PixelSpanKernels* kernels = SpanKernelsFor(path);
  // A null table means that this form cannot run here. The benchmark is then reported as skipped,
  // and the return keeps the null from being used.
  if (kernels == nullptr) {
    state.SkipWithError("this processor lacks that form");
    return;
  }
  std::vector<uint32_t> source(kWidth), destination(kWidth, 0xFF203040);
  RandomPremultiplied(source.data(), kWidth);
  for (auto _ : state) {
    kernels->blend_pixels(source.data(), destination.data(), kWidth);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
// Each form is registered under its own name, so the gain of a vector form is its item rate
// divided by the scalar one.
BENCHMARK_CAPTURE(SpanBench, scalar, SpanPath::kScalar);
BENCHMARK_CAPTURE(SpanBench, sse2, SpanPath::kSse2);
BENCHMARK_CAPTURE(SpanBench, avx2, SpanPath::kAvx2);

// The same single-row measurement for one constant colour, which leaves out the reads of a source
// row.
void ColorSpanBench(benchmark::State& state, SpanPath path) {
  const PixelSpanKernels* kernels = SpanKernelsFor(path);
  if (kernels == nullptr) {
    state.SkipWithError("this processor lacks that form");
    return;
  }
  std::vector<uint32_t> destination(kWidth, 0xFF203040);
  for (auto _ : state) {
    kernels->blend_color(destination.data(), kWidth, 0x80FF8040);
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK_CAPTURE(ColorSpanBench, scalar, SpanPath::kScalar);
BENCHMARK_CAPTURE(ColorSpanBench, sse2, SpanPath::kSse2);
BENCHMARK_CAPTURE(ColorSpanBench, avx2, SpanPath::kAvx2);

void BM_Disc100(benchmark::State& state) {
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 256, 256), 4);
  for (auto _ : state) {
    FillCircle(canvas, true, 128, 128, 100, -1, 0xFF3080F0, kFillBlend, 0, 0, 0, 0, 0, false);
    benchmark::ClobberMemory();
  }
  // The item count is a fixed square of 203 by 203, or 41,209 per call, not a count of the pixels
  // written, so compare this rate only with other runs of this benchmark.
  state.SetItemsProcessed(state.iterations() * 203 * 203);
}
BENCHMARK(BM_Disc100);

}  // namespace
