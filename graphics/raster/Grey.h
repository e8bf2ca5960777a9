#pragma once

#include <cstdint>

#include "framework/support/PRect.h"
#include "graphics/raster/PBitmap.h"

// Opaque grey: g = (76 R + 152 G + 28 B) >> 8 in red, green and blue, alpha
// 255 (the old alpha is dropped).
void GreySpan(uint32_t* pixels, int32_t count);
// The rectangle ∩ bounds turned grey; returns that rectangle.
PRect GreyRect(PBitmap& bitmap, const PRect& rect);
