#pragma once

#include <cstdint>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "graphics/raster/PBitmap.h"

// Two-colour linear gradients, alpha ramps and alpha fades on colour bitmaps.
// The axis-aligned forms interpolate each channel in 16.16 fixed point over
// whole pixels. Each returns the clipped rectangle, or the invalid rectangle
// when nothing lies inside.

// Picks the vertical form when p1.x = p2.x, the horizontal one when p1.y =
// p2.y, else a diagonal gradient: opaque when c1 is opaque, else c1's alpha
// blended over the pixels (c2's alpha plays no part there).
PRect FillGradient(PBitmap& bitmap, const PRect& rect, const PPoint& p1, uint32_t c1,
                   const PPoint& p2, uint32_t c2);
// Rows interpolated by y from p1 to p2, all four channels; bands beyond the
// points take the end colours. Blends when c1 is translucent.
PRect FillGradientVertical(PBitmap& bitmap, const PRect& rect, PPoint p1, uint32_t c1, PPoint p2,
                           uint32_t c2);
PRect FillGradientHorizontal(PBitmap& bitmap, const PRect& rect, PPoint p1, uint32_t c1, PPoint p2,
                             uint32_t c2);
// One opaque row from c1 at x1 to c2 at x2.
void GradientLineHorizontal(PBitmap& bitmap, float x1, float x2, float y, uint32_t c1, uint32_t c2);
// One row of the colour with alpha ramping from the low byte of alpha1 to
// that of alpha2 across the unclipped width. Mode 1 mixes the colour in by
// the ramp (alpha becomes 255); other modes store the colour with the ramp
// as alpha.
void AlphaRampLine(PBitmap& bitmap, float x1, float x2, float y, uint32_t color, int32_t alpha1,
                   int32_t alpha2, int32_t mode);
PRect FillRectAlphaRamp(PBitmap& bitmap, const PRect& rect, int32_t mode, uint32_t color,
                        int32_t alpha1, int32_t alpha2);
// Multiplies every pixel's alpha by a factor ramping from alpha1 at the top
// row to alpha2 at the bottom.
PRect FadeAlphaVertical(PBitmap& bitmap, const PRect& rect, int32_t alpha1, int32_t alpha2);
