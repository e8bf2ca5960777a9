#pragma once

#include <cstdint>

#include "graphics/raster/PixelBlend.h"
#include "graphics/raster/PixelSpans.h"

// Fill modes of FillRect and of every primitive that writes through it.
enum FillMode : int32_t {
  kFillCopy = 0,           // the colour into every pixel
  kFillBlend = 1,          // the colour over the pixels by its alpha
  kFillSetAlpha = 2,       // only the alpha byte, set to the colour's alpha
  kFillMultiplyAlpha = 3,  // alpha = (alpha × A) >> 8
};

// A run of pixels in a fill mode; other modes change nothing.
inline void ApplyFillMode(uint32_t* pixels, int32_t count, int32_t mode, uint32_t color) {
  switch (mode) {
    case kFillCopy:
      FillPixels(pixels, count, color);
      break;
    case kFillBlend:
      BlendColorSpan(pixels, count, color);
      break;
    case kFillSetAlpha:
      SetAlphaSpan(pixels, count, color);
      break;
    case kFillMultiplyAlpha:
      ScaleAlpha(pixels, color, count);
      break;
    default:
      break;
  }
}

// The same on one pixel, for primitives that write pixel by pixel.
inline void ApplyFillModeOne(uint32_t* pixel, int32_t mode, uint32_t color) {
  switch (mode) {
    case kFillCopy:
      *pixel = color;
      break;
    case kFillBlend:
      *pixel = pixel_blend::BlendColor(*pixel, color);
      break;
    case kFillSetAlpha:
      *pixel = (*pixel & 0x00FFFFFFu) | (color & 0xFF000000u);
      break;
    case kFillMultiplyAlpha:
      *pixel = pixel_blend::ScaleAlpha(*pixel, color >> 24);
      break;
    default:
      break;
  }
}
