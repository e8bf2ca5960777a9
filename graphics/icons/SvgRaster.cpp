#include "graphics/icons/SvgRaster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <memory>
#include <mutex>

#include "graphics/icons/RenderedIconStore.h"
#include "platform/LazyLibrary.h"

namespace lazy {
// Opened with the first icon drawn (its library stack costs the first
// window otherwise). GObject and cairo come with the SVG library.
constexpr const char kSvg[] = "librsvg-2.so.2";
constexpr const char kCairo[] = "libcairo.so.2";
QUORL_LAZY_FUNCTION(kSvg, rsvg_handle_new_from_data);
QUORL_LAZY_FUNCTION(kSvg, rsvg_handle_set_dpi);
QUORL_LAZY_FUNCTION(kSvg, rsvg_handle_render_document);
QUORL_LAZY_FUNCTION(kSvg, rsvg_handle_get_intrinsic_size_in_pixels);
QUORL_LAZY_FUNCTION(kSvg, rsvg_handle_get_intrinsic_dimensions);
QUORL_LAZY_FUNCTION(kSvg, g_error_free);
QUORL_LAZY_FUNCTION(kSvg, g_object_unref);
QUORL_LAZY_FUNCTION(kCairo, cairo_image_surface_create_for_data);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_status);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_destroy);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_flush);
QUORL_LAZY_FUNCTION(kCairo, cairo_create);
QUORL_LAZY_FUNCTION(kCairo, cairo_destroy);
QUORL_LAZY_FUNCTION(kCairo, cairo_status);
QUORL_LAZY_FUNCTION(kCairo, cairo_save);
QUORL_LAZY_FUNCTION(kCairo, cairo_restore);
QUORL_LAZY_FUNCTION(kCairo, cairo_new_path);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_mark_dirty);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_finish);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_create_for_rectangle);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_create_observer);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_observer_add_paint_callback);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_observer_add_mask_callback);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_observer_add_fill_callback);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_observer_add_stroke_callback);
QUORL_LAZY_FUNCTION(kCairo, cairo_surface_observer_add_glyphs_callback);
}  // namespace lazy

namespace {

// ceil(2^32 / a) for each alpha a: (x * k[a]) >> 32 is x / a exactly for
// every x below 2^16 (the rounding error stays below 2^24 / 2^32), which
// covers c * 255 + a / 2 for any channel c. A multiply in place of a
// division per channel.
constexpr std::array<uint64_t, 256> kAlphaReciprocals = [] {
  std::array<uint64_t, 256> r{};
  for (uint64_t a = 1; a < 256; ++a) r[a] = ((uint64_t(1) << 32) + a - 1) / a;
  return r;
}();

// One document at a time: icons are rendered once each, so nothing is lost,
// and the libraries' own lazily made state is then never built by two
// threads at once.
std::mutex& RasterLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

RsvgHandle* Parse(const char* svg, size_t length) {
  if (svg == nullptr || length == 0) return nullptr;
  // Without the libraries no icon is drawn; the callers have their own
  // stand-ins for a failed rendering.
  // Opened (or not) once for the process: asked once, not per icon.
  static const bool available =
      platform::LibraryAvailable(lazy::kSvg) && platform::LibraryAvailable(lazy::kCairo);
  if (!available) return nullptr;
  GError* error = nullptr;
  RsvgHandle* handle =
      lazy::rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), gsize(length), &error);
  if (error != nullptr) lazy::g_error_free(error);
  if (handle != nullptr) lazy::rsvg_handle_set_dpi(handle, 96);
  return handle;
}

uint32_t UnpremultiplyPixel(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 0 || a == 255) return p;
  const uint64_t k = kAlphaReciprocals[a];
  auto channel = [a, k](uint32_t c) {
    const uint32_t v = uint32_t((uint64_t(c * 255 + a / 2) * k) >> 32);
    return v > 255 ? 255u : v;
  };
  return (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) |
         channel(p & 0xFF);
}

#ifdef __SSE2__
// An icon is mostly clear or solid: four pixels at a time are passed over
// when none of them is partly transparent (alpha + 1 keeps a bit of 0xFE
// only for alphas 1 to 254).
bool AllClearOrSolid(__m128i four) {
  constexpr int32_t kAlphaOne = 1 << 24;
  constexpr uint32_t kAlphaHighBits = uint32_t(0x7F) << 25;
  const __m128i partial = _mm_and_si128(_mm_add_epi32(four, _mm_set1_epi32(kAlphaOne)),
                                        _mm_set1_epi32(int32_t(kAlphaHighBits)));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(partial, _mm_setzero_si128())) == 0xFFFF;
}

// Four pixels with an edge among them, divided in single-precision floats a
// channel of all four at once: the numerator c * 255 + a / 2 stays below
// 2^16 and is exact, and a quotient below 2^16 rounds no closer than 1 / a
// to the next whole number, so its truncation is the integer quotient.
__m128i UnpremultiplyFour(__m128i four) {
  constexpr uint32_t kAlphaMask = 0xFF000000u;
  constexpr int32_t kChannelMask = 0xFF;
  const __m128i channel_mask = _mm_set1_epi32(kChannelMask);
  const __m128 full = _mm_set1_ps(255.0f);
  const __m128i alpha = _mm_srli_epi32(four, 24);
  const __m128i clear = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
  // Clear pixels divide by 1 and are put back whole below.
  const __m128 divisor = _mm_cvtepi32_ps(_mm_sub_epi32(alpha, clear));
  const __m128 half = _mm_cvtepi32_ps(_mm_srli_epi32(alpha, 1));
  auto channel = [&](int shift) {
    const __m128 c = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(four, shift), channel_mask));
    const __m128 quotient = _mm_div_ps(_mm_add_ps(_mm_mul_ps(c, full), half), divisor);
    return _mm_slli_epi32(_mm_cvttps_epi32(_mm_min_ps(quotient, full)), shift);
  };
  const __m128i straight = _mm_or_si128(
      _mm_or_si128(channel(0), channel(8)),
      _mm_or_si128(channel(16), _mm_and_si128(four, _mm_set1_epi32(int32_t(kAlphaMask)))));
  return _mm_or_si128(_mm_and_si128(clear, four), _mm_andnot_si128(clear, straight));
}
#endif

// Writes `from` turned to straight alpha into `to` and clears `from`.
void MoveUnpremultiplied(uint32_t* from, uint32_t* to, int64_t count) {
  int64_t i = 0;
#ifdef __SSE2__
  for (; i + 4 <= count; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(from + i), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     AllClearOrSolid(four) ? four : UnpremultiplyFour(four));
  }
#endif
  for (; i < count; ++i) to[i] = UnpremultiplyPixel(from[i]), from[i] = 0;
}

// A drawing surface and its context kept for the next icon of the same size:
// making and freeing them for every icon cost about a hundredth of its
// render. Used under the raster lock only; its pixels are clear between
// renders (they are cleared as they are read out).
struct Canvas {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  int32_t width = 0, height = 0;
  std::unique_ptr<uint32_t[]> pixels;
};

// Larger icons are drawn straight into their bitmap: a kept canvas stays
// below 64 KB.
constexpr int32_t kMaxKeptCanvasSide = 128;

Canvas& KeptCanvas() {
  static Canvas* canvas = new Canvas;  // lives until the process ends
  return *canvas;
}

void DropCanvas(Canvas& canvas) {
  if (canvas.cr != nullptr) lazy::cairo_destroy(canvas.cr);
  if (canvas.surface != nullptr) lazy::cairo_surface_destroy(canvas.surface);
  canvas = Canvas();
}

// The kept canvas made for this size when it has another; null when the size
// is not kept or cairo refuses it.
Canvas* CanvasFor(int32_t width, int32_t height) {
  if (width > kMaxKeptCanvasSide || height > kMaxKeptCanvasSide) return nullptr;
  Canvas& canvas = KeptCanvas();
  if (canvas.cr != nullptr && canvas.width == width && canvas.height == height) return &canvas;
  DropCanvas(canvas);
  canvas.pixels.reset(new (std::nothrow) uint32_t[size_t(width) * size_t(height)]());
  if (canvas.pixels == nullptr) return nullptr;
  canvas.surface = lazy::cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(canvas.pixels.get()), CAIRO_FORMAT_ARGB32, width, height,
      width * 4);
  if (lazy::cairo_surface_status(canvas.surface) != CAIRO_STATUS_SUCCESS) {
    DropCanvas(canvas);
    return nullptr;
  }
  canvas.cr = lazy::cairo_create(canvas.surface);
  if (lazy::cairo_status(canvas.cr) != CAIRO_STATUS_SUCCESS) {
    DropCanvas(canvas);
    return nullptr;
  }
  canvas.width = width, canvas.height = height;
  return &canvas;
}

// The document drawn into a surface over the bitmap's own pixels.
status_t RenderDirectly(RsvgHandle* handle, const RsvgRectangle& viewport, PBitmap& bitmap) {
  // Cairo's ARGB32 is the canvas's byte order (blue, green, red, alpha on a
  // little-endian machine), premultiplied.
  cairo_surface_t* surface = lazy::cairo_image_surface_create_for_data(
      bitmap.pixels, CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height, bitmap.width * 4);
  if (lazy::cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    lazy::cairo_surface_destroy(surface);
    return kError;
  }
  cairo_t* cr = lazy::cairo_create(surface);
  GError* error = nullptr;
  const gboolean ok = lazy::rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error != nullptr) lazy::g_error_free(error);
  lazy::cairo_destroy(cr);
  lazy::cairo_surface_flush(surface);
  lazy::cairo_surface_destroy(surface);
  Unpremultiply(reinterpret_cast<uint32_t*>(bitmap.pixels), int64_t(bitmap.width) * bitmap.height);
  return ok ? kOk : kError;
}

// The drawing library cannot be interrupted and goes on past a failed
// operation, so a drawing is stopped at its surface: an observer is told
// after each operation that reaches it and asks whether to go on (the first
// one is asked before drawing), and once stopped the surface is finished,
// which turns every later operation into nothing.
struct StopWatch {
  const SvgStopCheck* stopped = nullptr;
  bool stop = false;
};

void OnOperation(cairo_surface_t*, cairo_surface_t* target, void* data) {
  auto* watch = static_cast<StopWatch*>(data);
  if (watch->stopped != nullptr && !watch->stop && (*watch->stopped)()) {
    watch->stop = true;
    lazy::cairo_surface_finish(target);
  }
}

// The observer's callbacks are freed only with the process (the library
// keeps them past the surface's end), so one observed canvas is kept and
// drawn into through a rectangle of it, grown in steps, and given up only
// when a drawing was stopped on it or it grew past a size worth keeping.
struct ObservedCanvas {
  cairo_surface_t* image = nullptr;
  cairo_surface_t* observer = nullptr;
  int32_t width = 0, height = 0;
  std::unique_ptr<uint32_t[]> pixels;
  StopWatch watch;
};

constexpr int32_t kMostKeptObservedSide = 1024;

ObservedCanvas& KeptObservedCanvas() {
  static ObservedCanvas* canvas = new ObservedCanvas;  // lives until the process ends
  return *canvas;
}

void DropObservedCanvas(ObservedCanvas& canvas) {
  if (canvas.observer != nullptr) lazy::cairo_surface_destroy(canvas.observer);
  if (canvas.image != nullptr) lazy::cairo_surface_destroy(canvas.image);
  canvas.observer = canvas.image = nullptr;
  canvas.pixels.reset();
  canvas.width = canvas.height = 0;
}

int32_t GrownSide(int32_t side) {
  int32_t grown = 64;
  while (grown < side && grown < (1 << 16)) grown *= 2;
  return std::max(grown, side);
}

ObservedCanvas* ObservedCanvasFor(int32_t width, int32_t height) {
  ObservedCanvas& canvas = KeptObservedCanvas();
  if (canvas.observer != nullptr && canvas.width >= width && canvas.height >= height)
    return &canvas;
  DropObservedCanvas(canvas);
  const int32_t w = GrownSide(width), h = GrownSide(height);
  canvas.pixels.reset(new (std::nothrow) uint32_t[size_t(w) * size_t(h)]());
  if (canvas.pixels == nullptr) return nullptr;
  canvas.image = lazy::cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(canvas.pixels.get()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  canvas.observer =
      lazy::cairo_surface_create_observer(canvas.image, CAIRO_SURFACE_OBSERVER_NORMAL);
  if (lazy::cairo_surface_status(canvas.image) != CAIRO_STATUS_SUCCESS ||
      lazy::cairo_surface_status(canvas.observer) != CAIRO_STATUS_SUCCESS) {
    DropObservedCanvas(canvas);
    return nullptr;
  }
  canvas.width = w, canvas.height = h;
  lazy::cairo_surface_observer_add_paint_callback(canvas.observer, OnOperation, &canvas.watch);
  lazy::cairo_surface_observer_add_mask_callback(canvas.observer, OnOperation, &canvas.watch);
  lazy::cairo_surface_observer_add_fill_callback(canvas.observer, OnOperation, &canvas.watch);
  lazy::cairo_surface_observer_add_stroke_callback(canvas.observer, OnOperation, &canvas.watch);
  lazy::cairo_surface_observer_add_glyphs_callback(canvas.observer, OnOperation, &canvas.watch);
  return &canvas;
}

status_t RenderStoppable(RsvgHandle* handle, const RsvgRectangle& viewport, PBitmap& bitmap,
                         const SvgStopCheck& stopped) {
  if (bitmap.pixels == nullptr || bitmap.bytes_per_pixel != 4 || bitmap.width <= 0 ||
      bitmap.height <= 0)
    return kError;
  if (stopped()) return kCancelled;
  ObservedCanvas* canvas = ObservedCanvasFor(bitmap.width, bitmap.height);
  if (canvas == nullptr) return kError;
  canvas->watch = StopWatch{&stopped, false};
  cairo_surface_t* area =
      lazy::cairo_surface_create_for_rectangle(canvas->observer, 0, 0, bitmap.width, bitmap.height);
  cairo_t* cr = lazy::cairo_create(area);
  GError* error = nullptr;
  const gboolean ok = lazy::rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error != nullptr) lazy::g_error_free(error);
  lazy::cairo_destroy(cr);
  lazy::cairo_surface_destroy(area);
  // Asked once more for what the last operation drew.
  const bool stop = canvas->watch.stop || stopped();
  canvas->watch = StopWatch{};
  if (!stop) lazy::cairo_surface_flush(canvas->image);
  // The drawn rectangle moves out and is cleared for the next drawing.
  for (int32_t y = 0; y < bitmap.height; ++y)
    MoveUnpremultiplied(
        canvas->pixels.get() + size_t(y) * size_t(canvas->width),
        reinterpret_cast<uint32_t*>(bitmap.pixels) + size_t(y) * size_t(bitmap.width),
        bitmap.width);
  if (stop || canvas->width > kMostKeptObservedSide || canvas->height > kMostKeptObservedSide) {
    DropObservedCanvas(*canvas);
  } else {
    lazy::cairo_surface_mark_dirty(canvas->image);
  }
  return stop ? kCancelled : ok ? kOk : kError;
}

status_t RenderInto(RsvgHandle* handle, const RsvgRectangle& viewport, PBitmap& bitmap) {
  if (bitmap.pixels == nullptr || bitmap.bytes_per_pixel != 4 || bitmap.width <= 0 ||
      bitmap.height <= 0)
    return kError;
  Canvas* canvas = CanvasFor(bitmap.width, bitmap.height);
  if (canvas == nullptr) return RenderDirectly(handle, viewport, bitmap);
  // The context's state is put back as the library found it; only the path
  // lies outside what save and restore keep.
  lazy::cairo_save(canvas->cr);
  GError* error = nullptr;
  const gboolean ok = lazy::rsvg_handle_render_document(handle, canvas->cr, &viewport, &error);
  if (error != nullptr) lazy::g_error_free(error);
  lazy::cairo_restore(canvas->cr);
  lazy::cairo_new_path(canvas->cr);
  lazy::cairo_surface_flush(canvas->surface);
  MoveUnpremultiplied(canvas->pixels.get(), reinterpret_cast<uint32_t*>(bitmap.pixels),
                      int64_t(bitmap.width) * bitmap.height);
  lazy::cairo_surface_mark_dirty(canvas->surface);
  // A failed render may leave the context with unbalanced state or in an
  // error it never leaves: the next icon gets a fresh one.
  if (!ok || lazy::cairo_status(canvas->cr) != CAIRO_STATUS_SUCCESS) DropCanvas(*canvas);
  return ok ? kOk : kError;
}

}  // namespace

void Unpremultiply(uint32_t* pixels, int64_t count) {
  int64_t i = 0;
#ifdef __SSE2__
  for (; i + 4 <= count; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    if (AllClearOrSolid(four)) continue;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), UnpremultiplyFour(four));
  }
#endif
  for (; i < count; ++i) pixels[i] = UnpremultiplyPixel(pixels[i]);
}

status_t RasterizeSvgInto(const char* svg, size_t length, PBitmap& bitmap) {
  if (FindRenderedIcon(svg, length, kRenderedIconFitted, bitmap)) return kOk;
  std::lock_guard<std::mutex> hold(RasterLock());
  RsvgHandle* handle = Parse(svg, length);
  if (handle == nullptr) return kError;
  const RsvgRectangle viewport{0, 0, double(bitmap.width), double(bitmap.height)};
  const status_t result = RenderInto(handle, viewport, bitmap);
  lazy::g_object_unref(handle);
  if (result == kOk) KeepRenderedIcon(svg, length, kRenderedIconFitted, bitmap);
  return result;
}

namespace {

// The document's own size; with only a viewBox, the box's size.
bool IntrinsicSize(RsvgHandle* handle, double* width, double* height) {
  double w = 0, h = 0;
  bool ok = lazy::rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
  if (!ok) {
    // Only a viewBox: its size stands for the document's.
    gboolean has_width = false, has_height = false, has_viewbox = false;
    RsvgLength lw, lh;
    RsvgRectangle box;
    lazy::rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &lw, &has_height, &lh,
                                               &has_viewbox, &box);
    if (has_viewbox) w = box.width, h = box.height, ok = true;
  }
  *width = w;
  *height = h;
  return ok;
}

// One parse for the size and the drawing: `scale` of 0 fits the document's
// width to the bitmap's.
status_t RenderAtScale(const char* svg, size_t length, double scale, PBitmap& bitmap,
                       const SvgStopCheck& stopped) {
  std::lock_guard<std::mutex> hold(RasterLock());
  RsvgHandle* handle = Parse(svg, length);
  if (handle == nullptr) return kBadArgument;
  double w = 0, h = 0;
  status_t result = kBadArgument;
  if (IntrinsicSize(handle, &w, &h) && w > 0 && h > 0) {
    if (scale == 0) scale = double(bitmap.width) / w;
    if (scale > 0) {
      const RsvgRectangle viewport{0, 0, w * scale, h * scale};
      result = stopped ? RenderStoppable(handle, viewport, bitmap, stopped)
                       : RenderInto(handle, viewport, bitmap);
    }
  }
  lazy::g_object_unref(handle);
  return result;
}

}  // namespace

bool SvgIntrinsicSize(const char* svg, size_t length, double* width, double* height) {
  std::lock_guard<std::mutex> hold(RasterLock());
  RsvgHandle* handle = Parse(svg, length);
  if (handle == nullptr) return false;
  double w = 0, h = 0;
  const bool ok = IntrinsicSize(handle, &w, &h);
  lazy::g_object_unref(handle);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return ok;
}

status_t RasterizeSvgScaled(const char* svg, size_t length, double scale, PBitmap& bitmap,
                            const SvgStopCheck& stopped) {
  if (!(scale > 0)) return kError;
  const status_t result = RenderAtScale(svg, length, scale, bitmap, stopped);
  return result == kOk || result == kCancelled ? result : kError;
}

status_t RasterizeSvgToWidth(const char* svg, size_t length, PBitmap& bitmap) {
  if (bitmap.width <= 0) return kError;
  return RenderAtScale(svg, length, 0, bitmap, nullptr);
}
