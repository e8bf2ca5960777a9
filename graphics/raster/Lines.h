#pragma once

#include <cstdint>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "graphics/raster/PBitmap.h"

// Anti-aliased and plain lines. Points are floats in the bitmap's coordinate
// space (pixel (i, j) has its centre at (i + 0.5, j + 0.5)); coverage becomes
// the alpha of the colour, which is then written in the fill mode, so mode 0
// stores the colour with that alpha and mode 1 blends it. Every write is
// clipped to the bounds.

// Width 1 (and below) is the thin line; widths above 5 draw as 5. NaN
// coordinates and zero length draw nothing.
void DrawLine(PBitmap& bitmap, float x1, float y1, float x2, float y2, uint32_t color,
              int32_t width, int32_t mode);
// The thin anti-aliased line alone.
void DrawLineWu(PBitmap& bitmap, float x1, float y1, float x2, float y2, uint32_t color,
                int32_t mode);
// Splits one pixel of colour between rows floor(y) and floor(y) + 1 (or
// columns, for the horizontal form). Modes 0 and 1.
void BlendPixelPairVertical(PBitmap& bitmap, float x, float y, int32_t mode, uint32_t color);
void BlendPixelPairHorizontal(PBitmap& bitmap, float x, float y, int32_t mode, uint32_t color);
// A one-pixel line without anti-aliasing inside `clip` (also bounded by the
// bounds and frame). Mode 0 stores the colour, mode 1 mixes it with
// BlendColors. True when something was drawn.
bool DrawLineBresenham(PBitmap& bitmap, const PRect& clip, const PPoint& p1, const PPoint& p2,
                       int32_t mode, uint32_t color);
// Clips a segment to a rectangle whose edges count as inside; false when
// nothing is left.
bool ClipSegment(const PRect& rect, PPoint* p1, PPoint* p2);
