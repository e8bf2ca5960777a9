#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/raster/PBitmap.h"

// Icons named by four-character codes (first character in the top byte),
// drawn from the built-in SVG templates at the size and colour asked for.
//
// Colour arguments are literal ARGB words or colour roles (resolved with
// ResolveColorWord). A height below 8 means the default line height plus that
// height; a width of 0 means the height.

// The cached icon, or null for a code without a template that does not begin
// with '!'. The bitmap belongs to the cache and lives until the process ends:
// equal arguments always give the same object. Safe from any thread.
PBitmap* RenderIcon(uint32_t code, uint32_t color, int32_t height, int32_t width);
// A new rendering of the code's template that the caller owns, or null for a
// code outside the table (waveform codes included).
std::unique_ptr<PBitmap> RenderIconUncached(uint32_t code, uint32_t color, int32_t height,
                                            int32_t width);
// Formats one template with its placeholder layout and rasterises it. A
// failure yields a bitmap without pixels.
std::unique_ptr<PBitmap> RenderIconTemplate(const char* svg_template, int32_t layout,
                                            int32_t height, int32_t width, uint32_t color);
// Entries held by the icon cache, for tests.
int32_t IconCacheCount();

// Waveform pictures for the codes '!sin', '!si2', '!si3', '!siR', '!rnd',
// '!sqr', '!tri', '!sad' and '!sau': a bitmap 1.5 times the width wide,
// transparent outside the stroke; any other code gives it empty.
std::unique_ptr<PBitmap> DrawWaveformIcon(uint32_t code, int32_t width, int32_t height,
                                          uint32_t color);

struct PolylineSegment {
  float x1, y1, x2, y2;
};
// Draws segments by each pixel's distance d to the nearest one: d below
// halfWidth - 0.5 takes the colour, d below halfWidth + 0.5 the colour with
// alpha (halfWidth + 0.5 - d) × 255. Mode 0 replaces pixels, 1 blends.
void StrokePolyline(PBitmap& bitmap, const std::vector<PolylineSegment>& segments, float halfWidth,
                    uint32_t color, int32_t mode);
// The same, looking only at the segments that reach each column.
void StrokePolylineSorted(PBitmap& bitmap, std::vector<PolylineSegment> segments, float halfWidth,
                          uint32_t color, int32_t mode);

// User SVG files (custom file and folder icons) are outside input: only
// regular files up to this size are read.
constexpr int64_t kMaxSvgFileBytes = 4 * 1024 * 1024;
// A new width × height bitmap (width 0 = height) with the file drawn scaled to
// the width from its top-left corner, recoloured when the colour is above 1;
// transparent when the file cannot be read or drawn. The caller owns it.
std::unique_ptr<PBitmap> RenderSvgFileRecolored(const char* path, uint32_t color, int32_t height,
                                                int32_t width);
// The same through a process-wide cache keyed by path, size and colour; the
// bitmap belongs to the cache.
PBitmap* RenderSvgFileCached(const char* path, uint32_t color, int32_t height, int32_t width);
// Paints every plain-colour fill and stroke of an SVG document (attributes,
// style attributes and style sheets, and the inherited default black) in the
// colour's red, green and blue, keeping each colour's own alpha; gradients,
// patterns and "none" stay.
void RecolorSvgShapes(std::string& svg, uint32_t color);
