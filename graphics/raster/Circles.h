#pragma once

#include <cstdint>

#include "graphics/raster/PBitmap.h"

// Anti-aliased discs, rings and angular gradients. Coverage is computed at
// pixel centres (i + 0.5, j + 0.5) and written directly with the clipping and
// fill-mode arithmetic of a one-pixel FillRect, so every write stays inside
// the bounds whether or not the clip-to-bounds flag narrows the box.

// Gradient kinds of FillCircle's rings: the position p of a pixel centre
// runs from `gradient_start` (start colour) to `gradient_end` (end colour).
enum CircleGradient : int32_t {
  kGradientNone = 0,          // the colour
  kGradientVertical = 1,      // p = y
  kGradientHorizontal = 2,    // p = x
  kGradientDiagonal = 3,      // p = x + y
  kGradientAntiDiagonal = 4,  // p = x - y
};

// A disc (ring_width negative) or a ring of that width (ring_width >= radius:
// a full disc through the ring path, with its gradient). Mode 0 writes the
// colour with the coverage as alpha and clears the rest of the box; mode 1
// blends; modes 2 and 3 cut the box's alpha to the disc.
void FillCircle(PBitmap& bitmap, bool clip_to_bounds, float center_x, float center_y, float radius,
                float ring_width, uint32_t color, int32_t mode, int32_t gradient_kind,
                float gradient_start, uint32_t start_color, float gradient_end, uint32_t end_color,
                bool clear_hole);
// Re-draws a disc whose colour in each row is the bitmap's own pixel of that
// row at the centre column (side >= 0) or the one left of it (side < 0).
void FillDiscFromColumn(PBitmap& bitmap, bool clip_to_bounds, float center_x, float center_y,
                        float radius, int32_t side);
// A disc blended by coverage; shaded, it gets a highlight up-left and
// darkens toward the far edge. The colour's alpha plays no part.
void FillShadedCircle(PBitmap& bitmap, float center_x, float center_y, float radius, uint32_t color,
                      bool shaded);
// Angular gradient around a centre: inside the arc from start to end angle
// (radians, also one turn later) each channel is base + (end - angle) ×
// slope, clamped; elsewhere the outside colour. Written as copies.
void FillConicGradient(PBitmap& bitmap, bool clip_to_bounds, float center_x, float center_y,
                       float start_angle, float end_angle, uint32_t base_color,
                       uint32_t outside_color, float slope_red, float slope_green, float slope_blue,
                       float slope_alpha);
