#pragma once

#include <cstdint>

#include "framework/support/PRect.h"
#include "graphics/raster/FillModes.h"
#include "graphics/raster/PBitmap.h"

// Fills and blits. Coordinates are floats in the destination's coordinate
// space; colours are plain ARGB (callers resolve role words first). Every
// call clips once with PBitmap::ClipRect and hands whole rows to the spans.
// No call reports failure: NaN, empty clips and null pixels draw nothing, and
// the calls that return a rectangle return the invalid one (0, 0, -1, -1).

// Fills the clipped rectangle in a fill mode; returns the clipped rectangle
// (whole pixels), also for a mode that changes nothing.
PRect FillRect(PBitmap& bitmap, const PRect& rect, int32_t mode, uint32_t color);
// A one-pixel outline inside the rectangle; returns the last edge's clip.
PRect StrokeRect(PBitmap& bitmap, const PRect& rect, int32_t mode, uint32_t color);
// Diagonal stripes (top right to bottom left), 2n + 1 diagonals wide every
// 8n + 8 with n = density & 0xFF, anchored at the rectangle's own left-top so
// that clipping never shifts them. Modes 0 and 1 only.
void FillRectStippled(PBitmap& bitmap, const PRect& rect, int32_t mode, uint32_t color,
                      int32_t density);
// The pixel under (x, y) inside the bounds: mode 0 stores, mode 1 blends.
void BlendPixel(PBitmap& bitmap, float x, float y, int32_t mode, uint32_t color);

// Bitmap draw modes: 1 blends each source pixel by its own alpha; any other
// value copies. The source's bounds left-top lands on the rectangle's
// left-top; the drawn area is what both clips leave. Returns the clipped
// destination rectangle shifted into source coordinates.
constexpr int32_t kDrawBlend = 1;
PRect DrawBitmap(PBitmap& destination, const PBitmap& source, const PRect& rect, int32_t mode);
// The same faded by a global alpha of 1 to 255 (only its low byte is compared
// with 255); 0 or less draws nothing. A faded copy blends by source alpha.
PRect DrawBitmapAlpha(PBitmap& destination, const PBitmap& source, const PRect& rect, int32_t mode,
                      int32_t global_alpha);
// The colour through a one-byte coverage mask, placed like DrawBitmap.
void DrawMask(PBitmap& destination, const PBitmap& mask, const PRect& rect, uint32_t color);

// The row engine under the bitmap draws. Pitches are in bytes; rows =
// min(height, destination height), pixels a row = min(width, destination
// width). Rows lying back to back are handled as one run.
void BlitPixels(bool blend, int32_t global_alpha, const uint8_t* source, int32_t source_pitch,
                int32_t width, int32_t height, uint8_t* destination, int32_t destination_pitch,
                int32_t destination_width, int32_t destination_height);
// The same dispatch on the plain-integer blenders.
void BlitPixelsScalar(bool blend, int32_t global_alpha, const uint8_t* source, int32_t source_pitch,
                      int32_t width, int32_t height, uint8_t* destination,
                      int32_t destination_pitch, int32_t destination_width,
                      int32_t destination_height);

// Nearest-neighbour scaling of 32-bit pixels, each destination pixel sampled
// at its left-top edge. Pitches in bytes.
void BlitScaled(const uint8_t* source, int32_t source_pitch, int32_t source_width,
                int32_t source_height, uint8_t* destination, int32_t destination_pitch,
                int32_t destination_width, int32_t destination_height);
// destination[i] = source[(i × step) >> 16], step in 16.16 fixed point.
void ScaleRow(const uint32_t* source, uint32_t* destination, int32_t count, uint32_t step);
// Copies count elements of element_size bytes between strided runs (strides
// in bytes).
void StridedCopy(const uint8_t* source, int32_t source_stride, uint8_t* destination,
                 int32_t destination_stride, int32_t count, int32_t element_size);
