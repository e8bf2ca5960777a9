#pragma once

#include <cstdint>

#include "framework/support/PRect.h"
#include "graphics/raster/PBitmap.h"

// The body that the rounded and the pop-over panel share: the fill or
// gradient, corners made transparent outside their quarter discs, and a solid
// or bevelled border. Colours are resolved ARGB.
struct RoundedBody {
  int32_t fill_mode = 0;
  int32_t gradient = 0;
  uint32_t color = 0;
  uint32_t second_color = 0;
  int32_t corner_radius = 6;
  uint32_t border_color = 0xff444444;
  float border_width = 1;
  int32_t border_style = 0;
  uint32_t light = 0x60ffffff;  // bevel
  uint32_t dark = 0x60000000;
};

void DrawRoundedBody(PBitmap& canvas, const PRect& frame, const RoundedBody& body);
