/*
 * Turns a four-character icon code, a size and a colour into a bitmap, and keeps the bitmaps of
 * the cached entry point. Size and colour are settled first, since the cache key is built from the
 * settled values; a miss then finds the code's SVG template, writes the numbers into it and
 * rasterizes the text. The map is the one piece of shared state and is touched only under its
 * lock. The uncached entry point takes the same path without the map and without waveform drawing.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "framework/support/FourCC.h"
#include "graphics/icons/IconTemplates.h"
#include "graphics/icons/Icons.h"
#include "graphics/icons/SvgRaster.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFontManager.h"

namespace {

// Larger icons are refused rather than allocated: no view asks for them.
constexpr int32_t kMaxIconSide = 4096;

// Holds settled values alone, so a request for height 24 with width 0 finds the entry of one for
// 24 by 24.
struct IconKey {
  uint32_t code;
  int32_t width;
  int32_t height;
  uint32_t color;
  bool operator==(const IconKey& o) const {
    return code == o.code && width == o.width && height == o.height && color == o.color;
  }
};

// Multiplying before each field is added makes the order count, so 16 by 24 and 24 by 16 do not
// simply add up to one hash. The final shift folds high bits into the low ones.
struct IconKeyHash {
  size_t operator()(const IconKey& k) const {
    uint64_t h = k.code;
    h = h * 0x9E3779B97F4A7C15ull + uint32_t(k.width);
    h = h * 0x9E3779B97F4A7C15ull + uint32_t(k.height);
    h = h * 0x9E3779B97F4A7C15ull + k.color;
    return size_t(h ^ (h >> 29));
  }
};

// Entries are added and never removed; the bitmaps are never changed, so a
// pointer handed out stays valid and its pixels stable without the lock.
struct IconCache {
  std::mutex lock;
  std::unordered_map<IconKey, std::unique_ptr<PBitmap>, IconKeyHash> entries;
};

IconCache& Cache() {
  static IconCache* cache = new IconCache;  // lives until the process ends
  return *cache;
}

// A height below 8 counts as an offset from the line height: with a line height of 20, -2 gives 18
// and 0 gives 20. Width 0 then copies the settled height, so the order of the two steps matters; a
// negative width is refused.
bool NormaliseSize(int32_t* height, int32_t* width) {
  if (*height < 8) *height = int32_t(std::trunc(PFontManager::LineHeight() + float(*height)));
  if (*width == 0) *width = *height;
  return *height > 0 && *width > 0 && *height <= kMaxIconSide && *width <= kMaxIconSide;
}

std::unique_ptr<PBitmap> RasterizeTemplateText(const std::string& text,
                                               std::unique_ptr<PBitmap> bitmap, int32_t width,
                                               int32_t height);

std::unique_ptr<PBitmap> RenderCode(uint32_t code, uint32_t color, int32_t height, int32_t width,
                                    bool waveforms) {
  if (const IconTemplate* row = FindIconTemplate(code))
    return RenderIconTemplate(row->svg, row->layout, height, width, color);
  // The top byte is the code's first character. The table is asked first, so a template whose code
  // begins with '!' would win over the waveform.
  if (waveforms && (code >> 24) == '!') return DrawWaveformIcon(code, width, height, color);
  return nullptr;
}

}  // namespace

std::unique_ptr<PBitmap> RenderIconTemplate(const char* svg_template, int32_t layout,
                                            int32_t height, int32_t width, uint32_t color) {
  auto bitmap = std::make_unique<PBitmap>();
  if (svg_template == nullptr || width <= 0 || height <= 0) return bitmap;
  const int r = int((color >> 16) & 0xFF), g = int((color >> 8) & 0xFF), b = int(color & 0xFF);
  // Each icon drawn formats its template once: filled by hand, that costs a
  // fraction of the general formatter.
  const int by_layout[][8] = {{r, g, b, height, width},
                              {height, width},
                              {width, height},
                              {width, height, r, g, b},
                              {width, height, r, g, b, r, g, b}};
  const int counts[] = {5, 2, 2, 5, 8};
  std::string text;
  text.reserve(std::strlen(svg_template) + 32);
  // FillIconTemplate refuses placeholders other than plain ones; the half-filled text is then
  // overwritten below and snprintf does the work.
  if (layout >= 0 && layout <= 4 &&
      FillIconTemplate(svg_template, by_layout[layout], counts[layout], text))
    return RasterizeTemplateText(text, std::move(bitmap), width, height);
  text.assign(std::strlen(svg_template) + 96, '\0');
  int n = 0;
  switch (layout) {
    case 0:
      n = std::snprintf(text.data(), text.size(), svg_template, r, g, b, height, width);
      break;
    case 1:
      n = std::snprintf(text.data(), text.size(), svg_template, height, width);
      break;
    case 2:
      n = std::snprintf(text.data(), text.size(), svg_template, width, height);
      break;
    case 3:
      n = std::snprintf(text.data(), text.size(), svg_template, width, height, r, g, b);
      break;
    case 4:
      n = std::snprintf(text.data(), text.size(), svg_template, width, height, r, g, b, r, g, b);
      break;
    default:
      text = svg_template, n = int(text.size());
      break;
  }
  if (n < 0 || size_t(n) >= text.size()) {
    std::fputs("Could not open SVG image.\n", stderr);
    return bitmap;
  }
  text.resize(size_t(n));
  return RasterizeTemplateText(text, std::move(bitmap), width, height);
}

namespace {

std::unique_ptr<PBitmap> RasterizeTemplateText(const std::string& text,
                                               std::unique_ptr<PBitmap> bitmap, int32_t width,
                                               int32_t height) {
  bitmap->Create(PRect(0, 0, float(width), float(height)), 4);
  if (bitmap->pixels == nullptr) {
    std::fputs("Could not alloc image buffer.\n", stderr);
    return bitmap;
  }
  if (RasterizeSvgInto(text.data(), text.size(), *bitmap) != kOk) {
    std::fputs("Could not open SVG image.\n", stderr);
    bitmap = std::make_unique<PBitmap>();
  }
  return bitmap;
}

}  // namespace

PBitmap* RenderIcon(uint32_t code, uint32_t color, int32_t height, int32_t width) {
  if (!NormaliseSize(&height, &width)) return nullptr;
  color = ResolveColorWord(color);
  // The alias is settled before the key is made, so both codes share one entry.
  if (code == FrameworkTag("xxxx")) code = FrameworkTag("dbas");
  const IconKey key{code, width, height, color};
  IconCache& cache = Cache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) return it->second.get();
  }
  // Rendered outside the lock: two threads may render one icon at once, and
  // the first to store it wins, so every caller still gets the same object.
  std::unique_ptr<PBitmap> bitmap = RenderCode(code, color, height, width, true);
  // Only null is kept out of the map: an empty bitmap from a failed rasterizing is stored, and
  // later requests get it again without a retry.
  if (bitmap == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(cache.lock);
  // When another thread stored the key first, emplace leaves its entry alone and this bitmap is
  // freed on return.
  auto [it, added] = cache.entries.emplace(key, std::move(bitmap));
  return it->second.get();
}

// The caller owns the result; with waveforms off, a code that has no template gives null even when
// it begins with '!'.
std::unique_ptr<PBitmap> RenderIconUncached(uint32_t code, uint32_t color, int32_t height,
                                            int32_t width) {
  if (!NormaliseSize(&height, &width)) return nullptr;
  color = ResolveColorWord(color);
  if (code == FrameworkTag("xxxx")) code = FrameworkTag("dbas");
  return RenderCode(code, color, height, width, false);
}

int32_t IconCacheCount() {
  IconCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  return int32_t(cache.entries.size());
}
