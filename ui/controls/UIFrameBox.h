#pragma once

#include <cstdint>

#include "framework/support/PRect.h"

class PBitmap;

// Paints the box behind buttons, sliders and panels: square or rounded, with
// an edge of 0 to 4 pixels and a flat or shaded fill. Colours and metrics
// arrive resolved (no roles). The canvas's clip rectangle bounds everything;
// it is narrowed while the corners are drawn and restored before returning.
//
// edge_width: 0 none, 1 to 4 pixels, any other value counts as 1.
// corner_radius: 0 square, 1 a softened corner pixel, above 1 rounded.
// shading: 0 flat; 4, 5 and 6 a two-part gradient in the fill's hue (darker
//   while pressed, rounded boxes only); anything else light at the top to
//   dark at the bottom.
// copy: the flat fills, edges and circles replace pixels instead of blending.
void DrawFrameBox(PBitmap* canvas, PRect rect, int32_t edge_width, uint32_t edge_color,
                  int32_t corner_radius, uint32_t fill_color, int32_t shading, bool pressed,
                  bool copy);

// The two gradient ends DrawFrameBox uses for a light-dark shading.
void FrameBoxShadeColors(uint32_t fill_color, int32_t shading, bool rounded, uint32_t* top,
                         uint32_t* bottom);
