/*
 * Paints rounded bodies with plain or bevelled borders and provides the panel view built on them,
 * along with a colour ramp and a mask-shaped fill. UIRoundedPanel::Draw copies its settings and
 * resolved colours into a RoundedBody, hands that to DrawRoundedBody, then adds the resize grip
 * and cuts the hole out last. A mouse press runs the panel's own function, posts the click code
 * and may start a window drag, in that order.
 */
#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/Circles.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/Gradients.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/detail/UIRoundedBody.h"
#include "ui/window/UIWindowBase.h"

// Fills the whole rectangle first, rounds the corners next and draws the border last, because the
// border's corner rings lie in the squares the rounding pass works on. The gradients do not read
// fill_mode.
void DrawRoundedBody(PBitmap& canvas, const PRect& f, const RoundedBody& body) {
  const float l = f.left, t = f.top, r = f.right, b = f.bottom;
  const float radius = float(body.corner_radius);
  const float w = body.border_width;
  switch (body.gradient) {
    case 1:
      FillGradient(canvas, f, f.LeftTop(), body.color, f.LeftBottom(), body.second_color);
      break;
    case 2:
      FillGradient(canvas, f, f.LeftTop(), body.color, f.RightTop(), body.second_color);
      break;
    default:
      FillRect(canvas, f, body.fill_mode, body.color);
      break;
  }
  const PRect saved = canvas.bounds;
  const PPoint centres[4] = {PPoint(l + radius, t + radius), PPoint(r - radius, t + radius),
                             PPoint(l + radius, b - radius), PPoint(r - radius, b - radius)};
  const PRect squares[4] = {
      PRect(l, t, l + radius, t + radius), PRect(r - radius, t, r, t + radius),
      PRect(l, b - radius, l + radius, b), PRect(r - radius, b - radius, r, b)};
  // Runs `draw` with the clip narrowed to each corner square in turn.
  auto each_corner = [&](auto draw) {
    if (radius <= 0) return;
    for (int i = 0; i < 4; i++) {
      // canvas.bounds serves as the clip, so a whole circle leaves only its quarter in the square.
      // It is put back after the loop for the drawing that follows.
      PRect clip = saved.Intersection(squares[i]);
      if (!clip.IsValid() || clip.Width() <= 0 || clip.Height() <= 0) continue;
      canvas.bounds = clip;
      draw(i, centres[i]);
    }
    canvas.bounds = saved;
  };
  each_corner([&](int, PPoint c) {
    FillCircle(canvas, true, c.x, c.y, radius, -1, 0, 2, kGradientNone, 0, 0, 0, 0, false);
  });
  if (body.border_style == 1 || body.border_style == 2) {
    const bool bevel = body.border_style == 2;
    const uint32_t top_left = bevel ? body.light : body.border_color;
    const uint32_t bottom_right = bevel ? body.dark : body.border_color;
    FillRect(canvas, PRect(l + radius, t, r - radius, t + w), 1, top_left);
    FillRect(canvas, PRect(l + radius, b - w, r - radius, b), 1, bottom_right);
    FillRect(canvas, PRect(l, t + radius, l + w, b - radius), 1, top_left);
    FillRect(canvas, PRect(r - w, t + radius, r, b - radius), 1, bottom_right);
    each_corner([&](int i, PPoint c) {
      if (!bevel) {
        FillCircle(canvas, true, c.x, c.y, radius, w, body.border_color, 1, kGradientNone, 0, 0, 0,
                   0, false);
      } else if (i == 0 || i == 3) {
        FillCircle(canvas, true, c.x, c.y, radius, w, i == 0 ? body.light : body.dark, 1,
                   kGradientNone, 0, 0, 0, 0, false);
      } else {
        // Light to dark along x + y over the ring's extent.
        const float s = c.x + c.y;
        // For a top right centre at (90, 10) with radius 10, s is 100: the ring's top point sums
        // to 90 and is light like the top edge, its right point sums to 110 and is dark like the
        // right edge.
        FillCircle(canvas, true, c.x, c.y, radius, w, body.light, 1, kGradientDiagonal, s - radius,
                   body.light, s + radius, body.dark, false);
      }
    });
  }
}

UIRoundedPanel::UIRoundedPanel(uint32_t color_value, int32_t mode)
    : UIView(PRect(0, 0, 100, 100), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fill_mode(mode),
      color(color_value) {}

UIRoundedPanel* UIRoundedPanel::UIRoundedPanelGradient(uint32_t color, uint32_t second_color,
                                                       bool vertical) {
  auto* panel = new UIRoundedPanel(color, 0);
  panel->gradient = vertical ? 1 : 2;
  panel->second_color = second_color;
  return panel;
}

UIRoundedPanel::~UIRoundedPanel() {
  mouse_function = nullptr;
}

void UIRoundedPanel::SetClickCode(int32_t code) {
  click_code = code;
  SetFlags(code ? Flags() | kViewWantsMouse : Flags() & ~uint32_t(kViewWantsMouse));
}

void UIRoundedPanel::Draw(PBitmap& canvas) {
  uint32_t resolved = color;
  // Values from 1 to 0xffffff, whose top byte is zero, are looked up; the others are used as they
  // are. Colour 0 thus also passes by the early return, and its border is still drawn.
  if (color != 0 && color <= 0xffffff) {
    resolved = ResolvePanelColor(color);
    if ((resolved >> 24) == 0 && fill_mode == 1) return;
  }
  RoundedBody body;
  body.fill_mode = fill_mode;
  body.gradient = gradient;
  body.color = resolved;
  body.second_color = ResolvePanelColor(second_color);
  body.corner_radius = corner_radius;
  body.border_color = ResolvePanelColor(border_color);
  body.border_width = border_width;
  body.border_style = border_style;
  const PRect f = Frame();
  DrawRoundedBody(canvas, f, body);
  if (resize_grip) {
    float min_w, max_w, min_h, max_h;
    GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    if (max_w != min_w || max_h != min_h) DrawResizeGrip(canvas, f.RightBottom());
  }
  if (hole.IsValid()) {
    PRect clear = hole.Intersection(canvas.Bounds());
    if (clear.IsValid()) FillRect(canvas, clear, 0, 0x00ffffff);
  }
}

void UIRoundedPanel::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  // Read before the function runs, since afterwards this panel may be gone and only the window can
  // tell whether it is still there.
  UIWindowBase* window = Window();
  if (mouse_function) {
    mouse_function(point, buttons);
    // The function may have closed the panel's layer.
    if (window && !window->ContainsView(this)) return;
  }
  if (click_code && window) window->PostWhatTo(uint32_t(click_code), OwnerWindow());
  if (!drags_window || !window) return;
  const PRect f = Frame();
  // The last 16 pixels both ways resize and the rest moves the window: with a frame ending at
  // (300, 200), a press at (290, 190) resizes and one at (290, 100) moves.
  if (point.x > f.right - 16 && point.y > f.bottom - 16) {
    if (window->CanResizeDrag()) {
      window->BeginResizeDrag();
      return;
    }
    RunWindowDrag(window, point, WindowDrag::kResize, 10000);
  } else {
    RunWindowDrag(window, point, WindowDrag::kMove, 10000);
  }
}

// Steps each byte of the colour separately and cuts it to a whole number. From 0 to 0x80 in 5
// entries the step is 32: 0, 32, 64, 96, 128. A count of 1 gives just the first colour, without
// dividing by zero.
void MakeColorRamp(int32_t* out, int32_t count, uint32_t first, uint32_t last) {
  if (!out || count <= 0) return;
  float channel[4], step[4];
  for (int i = 0; i < 4; i++) {
    int shift = 24 - 8 * i;
    channel[i] = float((first >> shift) & 0xff);
    step[i] = count > 1 ? (float((last >> shift) & 0xff) - channel[i]) / float(count - 1) : 0;
  }
  for (int32_t n = 0; n < count; n++) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
      int32_t c = std::clamp(int32_t(channel[i]), 0, 255);
      value |= uint32_t(c) << (24 - 8 * i);
      channel[i] += step[i];
    }
    out[n] = int32_t(value);
  }
}

// Stretches an n by n mask over the rectangle: its corners keep their size, its column h is
// repeated along the top and bottom bands, and rows between the bands get full coverage over the
// whole width. Only the mask's alpha byte is read.
void DrawMaskedPanel(PBitmap& target, const PBitmap& mask, int32_t n, const PRect& rect,
                     uint32_t color) {
  if (n <= 0 || mask.bytes_per_pixel != 4 || mask.width < n || mask.height < n) return;
  const int32_t h = n / 2;
  const int32_t m = n & ~1;
  const int32_t width = int32_t(rect.Width()), height = int32_t(rect.Height());
  auto coverage = [&](int32_t mx, int32_t my) {
    mx = std::clamp(mx, 0, n - 1);
    my = std::clamp(my, 0, n - 1);
    return int32_t(mask.PixelAt(mx, my) >> 24);
  };
  for (int32_t row = 0; row < height; row++) {
    const bool top = row<h, bottom = row> height - h;
    // With n = 8 and height 100, row 3 reads mask row 3 and row 99 reads 8 - 1 = 7, so the bottom
    // band lines up with the mask's last rows.
    const int32_t mask_row = top ? row : m - (height - row);
    for (int32_t column = 0; column < width; column++) {
      int32_t cov = 255;
      if (top || bottom) {
        int32_t mask_column = column < h ? column : column > width - h ? m - (width - column) : h;
        cov = coverage(mask_column, mask_row);
      }
      if (cov == 0) continue;
      const float x = rect.left + float(column), y = rect.top + float(row);
      FillRect(target, PRect(x, y, x + 1, y + 1), 1, ScaleColorAlpha(color, cov));
    }
  }
}
