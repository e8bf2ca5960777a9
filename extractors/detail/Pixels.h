#pragma once

#include <cstdint>
#include <memory>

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

// Each `factor` × `factor` block of `channels`-byte pixels averaged into one
// (the blocks at the right and bottom edges over the pixels they hold): a
// large picture brought near its thumbnail's size at one addition a sample,
// before the filtered scaling. `out` gets ceil(width / factor) ×
// ceil(height / factor) pixels; false when memory runs out.
bool ShrinkByBlocks(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                    int32_t factor, std::unique_ptr<uint8_t[]>* out, int32_t* out_width,
                    int32_t* out_height);

// One grey byte a pixel to three equal ones.
void ExpandGreyToRgb(const uint8_t* grey, uint8_t* rgb, int64_t count);
