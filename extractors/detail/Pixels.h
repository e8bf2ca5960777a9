#pragma once

#include <cstdint>

#include "graphics/raster/PBitmap.h"

// Byte-order helpers shared by the thumbnail makers.
void ConvertArgbToRgb(const uint8_t* source, uint8_t* destination, int64_t count);
void SwapRedBlue32(uint8_t* pixels, int64_t count);
void SwapRedBlue24(uint8_t* pixels, int64_t count);

// 8 × 8 squares of white and light grey, white at the top left: the ground
// that shows where a thumbnail is transparent.
void FillCheckerboard(PBitmap& bitmap);

// A new 'RGB ' blob (code, int16 width and height, rows of R, G, B) from
// 3-byte pixels; null when memory runs out.
void* MakeRgbBlob(const uint8_t* rgb, int32_t width, int32_t height, int32_t* size);
