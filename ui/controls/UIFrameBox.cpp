/*
 * Draws a control's box in one of two ways, chosen by the radius. A square box gets its edge first
 * and then the fill in the remaining area. A rounded box gets its fill in three bands plus four
 * corners, and the edge is laid over that. Corners are drawn as circles with the canvas clip
 * narrowed to one corner square, so the saved clip has to be put back after each corner loop.
 */
#include "ui/controls/UIFrameBox.h"

#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/Circles.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorSpace.h"
#include "graphics/raster/Gradients.h"
#include "graphics/raster/PBitmap.h"

namespace {

// Also guards the table lookup in TwoPartColors, whose rows exist for shadings 4 to 6 alone.
bool IsTwoPart(int32_t shading) {
  return shading >= 4 && shading <= 6;
}

// The four colours of a two-part shading: same hue and saturation as the
// fill, values from the table of the shading. The fill's alpha is kept.
void TwoPartColors(uint32_t fill, int32_t shading, int32_t darken, uint32_t c[4]) {
  static const int32_t kValues[3][4] = {
      {0xf6, 0x66, 0xc6, 0x66}, {0xe6, 0x56, 0xa6, 0x46}, {0xd6, 0x46, 0x86, 0x26}};
  const uint32_t hsv = RgbToHsvPacked(fill);
  for (int i = 0; i < 4; i++) {
    // The value is the low byte of the packed colour. Shading 4 with darken 16 turns 0xf6 into
    // 0xe6; the clamp keeps a larger darken from borrowing into the saturation byte.
    int32_t v = kValues[shading - 4][i] - darken;
    if (v < 0) v = 0;
    c[i] = HsvToRgbPacked((fill & 0xff000000u) | (hsv & 0x00ffff00u) | uint32_t(v));
  }
}

// The ramp runs from top to bottom whatever part of it the band covers, so several bands given the
// same ends join without a step. Empty or inverted bands are skipped, which lets callers pass them
// unchecked.
void Gradient(PBitmap& canvas, const PRect& band, float top, uint32_t top_color, float bottom,
              uint32_t bottom_color) {
  if (band.right <= band.left || band.bottom <= band.top) return;
  FillGradient(canvas, band, PPoint(band.left, top), top_color, PPoint(band.left, bottom),
               bottom_color);
}

}  // namespace

void FrameBoxShadeColors(uint32_t fill, int32_t shading, bool rounded, uint32_t* top,
                         uint32_t* bottom) {
  // nn becomes the alpha of a white layer for the top and a black one for the bottom: shading 1 on
  // a square box blends 0x13ffffff and 0x13000000 over the fill. Higher shadings and rounded boxes
  // get more contrast.
  uint32_t nn;
  if (shading == 1)
    nn = rounded ? 0x23 : 0x13;
  else if (shading == 2)
    nn = rounded ? 0x43 : 0x23;
  else
    nn = rounded ? 0x5b : 0x43;
  *top = BlendColors(fill, (nn << 24) | 0xffffffu);
  *bottom = BlendColors(fill, nn << 24);
}

void DrawFrameBox(PBitmap* canvas_pointer, PRect rect, int32_t edge_width, uint32_t edge_color,
                  int32_t r, uint32_t fill, int32_t shading, bool pressed, bool copy) {
  if (!canvas_pointer) return;
  PBitmap& canvas = *canvas_pointer;
  // Blending an opaque colour is writing it: the rectangles of opaque
  // colours are written directly (exactly, and faster).
  const int32_t mode = copy ? 0 : 1;
  const int32_t edge_mode = copy || (edge_color >> 24) == 0xff ? 0 : 1;
  const int32_t fill_mode = copy || (fill >> 24) == 0xff ? 0 : 1;
  int32_t ew = edge_width;
  // Done before the branches below, which rely on a width of 0 to 4.
  if (ew < 0 || ew > 4) ew = 1;
  if (r < 0) r = 0;
  float left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;

  if (r == 0) {
    // Square: the edge first, the fill inside it.
    if (ew == 1 || ew == 2) {
      // One ring per pass, then the box shrinks by a pixel. With width 2 a box from 0 to 10 gets
      // rings at 0 and 1 and a fill from 2 to 8. The side columns leave out the rows' pixels, so a
      // translucent edge is not blended twice at the corners.
      for (int pass = 0; pass < ew; pass++) {
        FillRect(canvas, PRect(left, top, right, top + 1), edge_mode, edge_color);
        FillRect(canvas, PRect(left, bottom - 1, right, bottom), edge_mode, edge_color);
        FillRect(canvas, PRect(left, top + 1, left + 1, bottom - 1), edge_mode, edge_color);
        FillRect(canvas, PRect(right - 1, top + 1, right, bottom - 1), edge_mode, edge_color);
        left += 1, top += 1, right -= 1, bottom -= 1;
      }
    } else if (ew >= 3) {
      const float e = float(ew);
      FillRect(canvas, PRect(left, top, right, top + e), edge_mode, edge_color);
      FillRect(canvas, PRect(left, bottom - e, right, bottom), edge_mode, edge_color);
      FillRect(canvas, PRect(left, top + e, left + e, bottom - e), edge_mode, edge_color);
      FillRect(canvas, PRect(right - e, top + e, right, bottom - e), edge_mode, edge_color);
      left += 1, top += 1, right -= 1, bottom -= 1;
    }
    const PRect inner(left, top, right, bottom);
    if (shading == 0) {
      FillRect(canvas, inner, fill_mode, fill);
    } else if (IsTwoPart(shading)) {
      uint32_t c[4];
      TwoPartColors(fill, shading, 0, c);
      // A whole-pixel middle lets the two halves meet without sharing a row.
      const float mid = std::floor((top + bottom) * 0.5f);
      Gradient(canvas, PRect(left, top, right, mid), top, c[0], mid, c[1]);
      Gradient(canvas, PRect(left, mid, right, bottom), mid, c[2], bottom, c[3]);
    } else {
      uint32_t t, b;
      FrameBoxShadeColors(fill, shading, false, &t, &b);
      Gradient(canvas, inner, top, t, bottom, b);
    }
    return;
  }

  // Rounded: the fill as three bands, its corners, then the edge over it.
  const float fr = float(r);
  // The bands don't overlap, so a translucent fill is blended once per pixel. A box of 100 by 20
  // with radius 4 gives a middle from y 4 to 16 at full width, and upper and lower bands from x 4
  // to 96, leaving four squares of 4 by 4 for the corners.
  const PRect middle(left, top + fr, right, bottom - fr);
  const PRect upper(left + fr, top, right - fr, top + fr);
  const PRect lower(left + fr, bottom - fr, right - fr, bottom);
  if (shading == 0) {
    FillRect(canvas, middle, fill_mode, fill);
    FillRect(canvas, upper, fill_mode, fill);
    FillRect(canvas, lower, fill_mode, fill);
  } else if (IsTwoPart(shading)) {
    uint32_t c[4];
    TwoPartColors(fill, shading, pressed ? 16 : 0, c);
    const float mid = std::floor((top + bottom) * 0.5f);
    // The split is held inside the middle band. With height 20 and radius 10 that band is empty,
    // and Gradient skips both halves.
    Gradient(canvas, middle.WithBottom(std::max(middle.top, std::min(mid, middle.bottom))), top,
             c[0], bottom, c[1]);
    Gradient(canvas, upper, top, c[0], bottom, c[1]);
    Gradient(canvas, middle.WithTop(std::min(middle.bottom, std::max(mid, middle.top))), top, c[2],
             bottom, c[3]);
    Gradient(canvas, lower, top, c[2], bottom, c[3]);
  } else {
    uint32_t t, b;
    FrameBoxShadeColors(fill, shading, true, &t, &b);
    Gradient(canvas, middle, top, t, bottom, b);
    Gradient(canvas, upper, top, t, bottom, b);
    Gradient(canvas, lower, top, t, bottom, b);
  }

  const PRect saved_clip = canvas.bounds;
  struct Corner {
    PRect square;
    float cx, cy;
    int32_t side;
  };
  // Each centre is the inner corner of its square, so clipping a full circle to the square leaves
  // the needed quarter. The last member is 1 on the left and -1 on the right.
  const Corner corners[4] = {
      {PRect(left, top, left + fr, top + fr), left + fr, top + fr, 1},
      {PRect(right - fr, top, right, top + fr), right - fr, top + fr, -1},
      {PRect(left, bottom - fr, left + fr, bottom), left + fr, bottom - fr, 1},
      {PRect(right - fr, bottom - fr, right, bottom), right - fr, bottom - fr, -1}};

  // With radius 1 each corner is a single pixel, drawn with the fill at reduced alpha; the edge
  // below leaves it uncovered.
  if (r == 1) {
    const uint32_t soft = ScaleColorAlpha(fill, 0x50);
    for (const Corner& c : corners) FillRect(canvas, c.square, mode, soft);
  } else {
    for (const Corner& c : corners) {
      // Starts from the saved clip, not the current one, which is still narrowed to the previous
      // corner.
      canvas.bounds = saved_clip.Intersection(c.square);
      if (!canvas.bounds.IsValid() || canvas.bounds.Width() <= 0) continue;
      if (shading == 0)
        FillCircle(canvas, true, c.cx, c.cy, fr, -1, fill, mode, kGradientNone, 0, 0, 0, 0, false);
      else
        FillDiscFromColumn(canvas, true, c.cx, c.cy, fr, c.side);
    }
    // The straight edges below need the full clip again.
    canvas.bounds = saved_clip;
  }

  if (ew != 0) {
    const float e = float(ew);
    // These strips stop short of the corners by the radius; for a radius above 1 the circles below
    // fill the gaps with an outline of the same width.
    FillRect(canvas, PRect(left + fr, top, right - fr, top + e), edge_mode, edge_color);
    FillRect(canvas, PRect(left + fr, bottom - e, right - fr, bottom), edge_mode, edge_color);
    FillRect(canvas, PRect(left, top + fr, left + e, bottom - fr), edge_mode, edge_color);
    FillRect(canvas, PRect(right - e, top + fr, right, bottom - fr), edge_mode, edge_color);
    if (r > 1) {
      for (const Corner& c : corners) {
        canvas.bounds = saved_clip.Intersection(c.square);
        if (!canvas.bounds.IsValid() || canvas.bounds.Width() <= 0) continue;
        FillCircle(canvas, true, c.cx, c.cy, fr, e, edge_color, mode, kGradientNone, 0, 0, 0, 0,
                   false);
      }
    }
  }
  canvas.bounds = saved_clip;
}
