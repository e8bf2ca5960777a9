/*
 * Draws a rounded panel with a triangular pointer on one side and turns a click into a message for
 * the owner window. The frame covers body and pointer together, so drawing takes the pointer's
 * strip off the frame, paints the body through DrawRoundedBody in what remains, then builds the
 * triangle in the strip. The pointer's place is kept as a fraction of its free run along the side,
 * which Span, PointerTip and the move methods convert to and from pixels.
 */
#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/detail/UIRoundedBody.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kDotDark = 0xa0000000;
constexpr uint32_t kDotLight = 0xa0ffffff;

}  // namespace

UIPopoverPanel::UIPopoverPanel(uint32_t color_value, int32_t mode)
    : UIPopoverPanel(PRect(0, 0, 100, 100), nullptr, color_value, mode) {}

UIPopoverPanel::UIPopoverPanel(const PRect& frame, const char* name, uint32_t color_value,
                               int32_t mode)
    : UIView(frame, name, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fill_mode(mode),
      color(color_value) {}

UIPopoverPanel::UIPopoverPanel(const char* name, uint32_t color_value, int32_t mode)
    : UIPopoverPanel(PRect(0, 0, 100, 100), name, color_value, mode) {}

UIPopoverPanel::UIPopoverPanel(uint32_t color_value, uint32_t second, bool vertical, int32_t mode)
    : UIPopoverPanel(PRect(0, 0, 100, 100), nullptr, color_value, mode) {
  // Gradient 1 runs from top to bottom and 2 from left to right; DrawRoundedBody takes other
  // values as a plain fill.
  gradient = vertical ? 1 : 2;
  second_color = second;
}

UIPopoverPanel::~UIPopoverPanel() = default;

void UIPopoverPanel::SetPointer(int32_t side, float position, float size) {
  pointer_side = side;
  pointer_position = position;
  pointer_size = size;
}

// The run left for the tip once a corner radius and a pointer size are kept free at each end. A
// side 200 long with radius 10 and pointer 10 leaves 160; a small frame can make it zero or
// negative.
float UIPopoverPanel::Span() const {
  const PRect f = Frame();
  const float along = (pointer_side == 0 || pointer_side == 2) ? f.Height() : f.Width();
  return along - 2 * float(corner_radius) - 2 * pointer_size;
}

// Relative to the frame's top left corner; Draw adds the origin. With a span of 160, radius 10 and
// pointer 10, position 0.5 gives 80 + 20 = 100.
PPoint UIPopoverPanel::PointerTip() const {
  const PRect f = Frame();
  const float offset = std::floor(Span() * pointer_position) + float(corner_radius) + pointer_size;
  switch (pointer_side) {
    case 0:
      return PPoint(0, offset);
    case 2:
      return PPoint(f.Width(), offset);
    case 3:
      return PPoint(offset, f.Height());
    default:
      return PPoint(offset, 0);
  }
}

// Goes through the tip's pixel place and back to a fraction: from tip 100 with a span of 160, a
// move of 16 gives (116 - 20) / 160 = 0.6. The clamp stops the pointer at the ends of its run.
void UIPopoverPanel::MovePointerAlong(float distance) {
  const float span = Span();
  if (span <= 0) {
    pointer_position = 0;
    return;
  }
  const PPoint tip = PointerTip();
  const float along = (pointer_side == 0 || pointer_side == 2) ? tip.y : tip.x;
  const float moved = along + distance - float(corner_radius) - pointer_size;
  pointer_position = std::min(std::max(moved / span, 0.0f), 1.0f);
}

void UIPopoverPanel::MovePointerX(float dx) {
  if (pointer_side == 1 || pointer_side == 3) MovePointerAlong(dx);
}

void UIPopoverPanel::MovePointerY(float dy) {
  if (pointer_side == 0 || pointer_side == 2) MovePointerAlong(dy);
}

void UIPopoverPanel::SetClickCode(int32_t code) {
  click_code = code;
  SetFlags(code ? Flags() | kViewWantsMouse : Flags() & ~uint32_t(kViewWantsMouse));
}

void UIPopoverPanel::Draw(PBitmap& canvas) {
  const PRect f = Frame();
  const float s = pointer_size;
  PRect body = f;
  switch (pointer_side) {
    case 0:
      body.left += s;
      break;
    case 1:
      body.top += s;
      break;
    case 2:
      body.right -= s;
      break;
    case 3:
      body.bottom -= s;
      break;
  }
  const uint32_t fill = ResolvePanelColor(color);
  // A fully transparent fill in mode 1 skips everything, border and pointer included.
  if ((fill >> 24) == 0 && fill_mode == 1) return;
  RoundedBody shape;
  shape.fill_mode = fill_mode;
  shape.gradient = gradient;
  shape.color = fill;
  shape.second_color = ResolvePanelColor(second_color);
  shape.corner_radius = corner_radius;
  shape.border_color = ResolvePanelColor(border_color);
  shape.border_width = float(border_width);
  shape.border_style = border_style;
  if (border_style == 2) {
    shape.border_width = 1;
    shape.light = 0xa0ffffff;
    shape.dark = 0xa0000000;
  }
  DrawRoundedBody(canvas, body, shape);

  if (pointer_side >= 0 && pointer_side <= 3) {
    const PPoint local = PointerTip();
    const PPoint tip(f.left + local.x, f.top + local.y);
    const int32_t b = border_width;
    // Along a 45 degree slope a border b thick covers about 1.4 times b of a column, so the edge
    // pieces are made half as long again: 2 gives 3, while 1 stays 1.
    const int32_t e = b + b / 2;
    const uint32_t edge = shape.border_color;
    // The strip beside the body is cleared, then the triangle drawn as one
    // pixel wide columns (rows for the top and bottom sides) from its base,
    // b pixels inside the body over its border, to the tip.
    switch (pointer_side) {
      case 0:
        FillRect(canvas, PRect(f.left, f.top, f.left + s, f.bottom), 0, 0);
        break;
      case 1:
        FillRect(canvas, PRect(f.left, f.top, f.right, f.top + s), 0, 0);
        break;
      case 2:
        FillRect(canvas, PRect(f.right - s, f.top, f.right, f.bottom), 0, 0);
        break;
      default:
        FillRect(canvas, PRect(f.left, f.bottom - s, f.right, f.bottom), 0, 0);
        break;
    }
    for (int32_t k = -b; k <= int32_t(s) - 1; k++) {
      // With s = 10 and b = 2, half goes from 12 at the base down to 1 at the tip.
      const float half = s - float(k);
      // Across the side: the column (or row) k steps out from the body.
      float a0, a1;
      switch (pointer_side) {
        case 0:
          // a0 is the low edge of a one pixel strip, so the left and top sides need the extra 1 to
          // make k = 0 the first strip outside the body.
          a0 = body.left - 1 - float(k);
          break;
        case 1:
          a0 = body.top - 1 - float(k);
          break;
        case 2:
          a0 = body.right + float(k);
          break;
        default:
          a0 = body.bottom + float(k);
          break;
      }
      a1 = a0 + 1;
      const bool columns = pointer_side == 0 || pointer_side == 2;
      const float centre = columns ? tip.y : tip.x;
      const float lo = centre - half, hi = centre + half;
      auto piece = [&](float from, float to, int32_t mode, uint32_t c) {
        if (columns)
          FillRect(canvas, PRect(a0, from, a1, to), mode, c);
        else
          FillRect(canvas, PRect(from, a0, to, a1), mode, c);
      };
      piece(lo, hi, 0, fill);
      if (border_style == 1) {
        // Near the tip the column is shorter than e, and the limits keep the edge pieces from
        // sticking out of it.
        piece(lo, std::min(lo + float(e), hi), 1, edge);
        piece(std::max(hi - float(e), lo), hi, 1, edge);
      }
    }
  }

  if (resize_grip) {
    float min_w, max_w, min_h, max_h;
    GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    // With equal smallest and largest sizes there is nothing to resize, so no grip is shown.
    if (max_w != min_w || max_h != min_h) {
      for (int32_t j = 0; j < 5; j++) {
        for (int32_t i = 0; i < 5 - j; i++) {
          float x = f.right - 3 - 2 * float(i), y = f.bottom - 3 - 2 * float(j);
          FillRect(canvas, PRect(x, y, x + 1, y + 1), 1, ((i + j) & 1) ? kDotDark : kDotLight);
        }
      }
    }
  }
}

void UIPopoverPanel::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (click_code && Window()) Window()->PostWhatTo(uint32_t(click_code), OwnerWindow());
}
