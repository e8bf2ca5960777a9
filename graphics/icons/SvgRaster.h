#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "framework/support/Status.h"
#include "graphics/raster/PBitmap.h"

// SVG rasterising for icons. Documents are parsed from memory with no base
// file or address, so references to other files or to the network never load.
// Results are straight-alpha ARGB like every canvas.

// Renders the document fitted into width × height (its own aspect kept) into
// `bitmap`, which must be a zeroed 32-bit bitmap of that size.
status_t RasterizeSvgInto(const char* svg, size_t length, PBitmap& bitmap);

// The document's own size in pixels at 96 dpi; false when it has none or it
// cannot be parsed.
bool SvgIntrinsicSize(const char* svg, size_t length, double* width, double* height);

// Asked on the drawing thread, under the drawing lock (so it draws no SVG
// itself), as the drawing's operations reach the bitmap; once it answers
// true, nothing more reaches the bitmap. The library still walks the rest of
// the document without drawing it: what a document may cost is for the
// caller to bound before.
using SvgStopCheck = std::function<bool()>;

// Renders the document scaled by `scale` from its top-left corner (the rest of
// the bitmap stays transparent). With `stopped`, kCancelled when it stopped
// the drawing (the bitmap then holds what was drawn before).
status_t RasterizeSvgScaled(const char* svg, size_t length, double scale, PBitmap& bitmap,
                            const SvgStopCheck& stopped = nullptr);

// Renders the document scaled so that its own width fills the bitmap's, from
// the top-left corner, parsing it once. kBadArgument when it cannot be parsed
// or has no size (nothing drawn), kError when drawing it failed.
status_t RasterizeSvgToWidth(const char* svg, size_t length, PBitmap& bitmap);

// Turns premultiplied pixels into straight alpha, in place.
void Unpremultiply(uint32_t* pixels, int64_t count);
