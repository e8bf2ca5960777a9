#pragma once

#include <cstdint>

#include "framework/support/PRect.h"
#include "graphics/raster/PBitmap.h"

// Separable box blur on 32-bit pixels, all four channels (alpha included)
// averaged. A pass over a run of n pixels uses a sliding window of 2h
// samples (h = size / 2, at most 127 and at most n / 2): output i averages
// pixels i - h + 1 to i + h, with fewer samples at the two ends. Each pass
// costs the same per pixel whatever the size. Pitches are in pixels.

// Horizontal pass: `rows` rows of `width` pixels.
void BoxBlurRows(uint32_t* destination, int32_t destination_pitch, const uint32_t* source,
                 int32_t width, int32_t rows, int32_t source_pitch, int32_t size);
// Vertical pass: `columns` columns of `height` pixels.
void BoxBlurColumns(uint32_t* destination, int32_t destination_pitch, const uint32_t* source,
                    int32_t columns, int32_t height, int32_t source_pitch, int32_t size);
// Both passes: rows from the source into the destination, then columns of the
// destination through a copy, so the vertical pass reads unblurred columns.
void BoxBlur(uint32_t* destination, int32_t destination_pitch, const uint32_t* source,
             int32_t width, int32_t height, int32_t source_pitch, int32_t size);

// Blurs the clipped rectangle in place with size radius + 2; radius <= 0 does
// nothing.
void BlurRect(PBitmap& bitmap, const PRect& rect, int32_t radius);
// Writes the blur of the source's part under the rectangle (which lies in
// both bitmaps' shared coordinate space) into the destination, replacing its
// pixels; radius <= 0 draws the source blended instead.
void DrawBlurred(PBitmap& destination, const PBitmap& source, const PRect& rect, int32_t radius);

// Samples added to or dropped from blur windows by this thread so far: lets a
// test see that the work does not grow with the blur size.
uint64_t BoxBlurSampleCount();
