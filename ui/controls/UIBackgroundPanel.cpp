/*
 * Paints a panel's background as a flat fill, a two-colour gradient or a fill with a one-pixel
 * accent line at the bottom, and turns mouse presses into window moves or resizes. The
 * constructors and SetAccentLine choose fStyle, and Draw switches on it after resolving the stored
 * colours. The grip and movable flags link the two halves: they decide which decorations Draw adds
 * over the fill and which drags MouseDown starts.
 */
#include <algorithm>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorSpace.h"
#include "graphics/raster/Gradients.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kNoManagerColor = 0xff303030;
constexpr uint32_t kBevelLight = 0xa0ffffff;
constexpr uint32_t kBevelDark = 0xa0000000;

// The accent of a fill: its hue at saturation 150 and value 255, green kept
// at most 230 so that a green fill does not glare.
uint32_t DerivedAccent(uint32_t fill) {
  uint8_t h, s, v, r, g, b;
  RgbToHsv(uint8_t(fill >> 16), uint8_t(fill >> 8), uint8_t(fill), &h, &s, &v);
  HsvToRgb(h, 150, 255, &r, &g, &b);
  g = std::min<uint8_t>(g, 230);
  return (fill & 0xff000000) | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

}  // namespace

UIBackgroundPanel::UIBackgroundPanel(uint32_t color, int32_t fill_mode)
    : UIView(PRect(0, 0, 100, 100), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fFillMode(fill_mode),
      fColor(color) {}

UIBackgroundPanel::UIBackgroundPanel(uint32_t start_color, uint32_t end_color, bool vertical)
    : UIView(PRect(0, 0, 100, 100), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0),
      fStyle(vertical ? 1 : 2),
      fColor(start_color),
      fSecondColor(end_color) {}

UIBackgroundPanel::~UIBackgroundPanel() = default;

void UIBackgroundPanel::SetAccentLine(uint32_t color) {
  fStyle = 3;
  fSecondColor = color;
}

void UIBackgroundPanel::SetColor(uint32_t color) {
  if (color == fColor) return;
  fColor = color;
  Invalidate(false);
}

void UIBackgroundPanel::Draw(PBitmap& canvas) {
  uint32_t color = fColor;
  // A zero colour in fill mode 1 ends the whole draw, so the grip and the bevel are left out too.
  // In other modes zero goes to the fill unresolved, while a nonzero colour with zero alpha is
  // resolved first.
  if (color == 0 && fFillMode == 1) return;
  if ((color >> 24) == 0) {
    color = color == 0 ? 0 : ResolvePanelColor(color, kNoManagerColor);
    if ((color >> 24) == 0 && fFillMode == 1) return;
  }
  const PRect f = Frame();
  switch (fStyle) {
    case 1:
    case 2: {
      uint32_t end = ResolvePanelColor(fSecondColor, kNoManagerColor);
      FillGradient(canvas, f, f.LeftTop(), color, fStyle == 1 ? f.LeftBottom() : f.RightTop(), end);
      break;
    }
    case 3: {
      FillRect(canvas, PRect(f.left, f.top, f.right, f.bottom - 1), fFillMode, color);
      // A second colour of 1 asks for an accent derived from the fill, which is why the already
      // resolved colour is passed and not fColor.
      uint32_t accent = fSecondColor == 1 ? DerivedAccent(color)
                                          : ResolvePanelColor(fSecondColor, kNoManagerColor);
      FillRect(canvas, PRect(f.left, f.bottom - 1, f.right, f.bottom), 0, accent);
      break;
    }
    default:
      FillRect(canvas, f, fFillMode, color);
      break;
  }
  if (grip) DrawResizeGrip(canvas, f.RightBottom());
  if (movable) {
    FillRect(canvas, PRect(f.left, f.top, f.right, f.top + 1), 1, kBevelLight);
    FillRect(canvas, PRect(f.left, f.top, f.left + 1, f.bottom), 1, kBevelLight);
    FillRect(canvas, PRect(f.left, f.bottom - 1, f.right, f.bottom), 1, kBevelDark);
    FillRect(canvas, PRect(f.right - 1, f.top, f.right, f.bottom), 1, kBevelDark);
    float min_w, max_w, min_h, max_h;
    GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    // The dots appear when width or height has room to vary. Row 0 is the lowest with five dots,
    // row 4 has one, which makes a 15-dot triangle with a 2-unit pitch against the corner.
    if (max_w != min_w || max_h != min_h) {
      for (int32_t r = 0; r < 5; r++) {
        for (int32_t k = 0; k <= 4 - r; k++) {
          float x = f.right - 3 - 2 * float(k), y = f.bottom - 3 - 2 * float(r);
          FillRect(canvas, PRect(x, y, x + 1, y + 1), 1, ((k + r) & 1) ? kBevelDark : kBevelLight);
        }
      }
    }
  }
}

void UIBackgroundPanel::MouseDown(PPoint point, int32_t buttons, int32_t clicks,
                                  int32_t modifiers) {
  UIWindowBase* window = Window();
  if (!window) return;
  const PRect f = Frame();
  // The grip is tested before movable, so it resizes even a panel that cannot be used to move the
  // window.
  if (grip && PRect(f.right - 16, f.bottom - 16, f.right, f.bottom).Contains(point)) {
    if (window->CanResizeDrag()) {
      window->BeginResizeDrag();
      return;
    }
    RunWindowDrag(window, point, WindowDrag::kResize, 10000);
    return;
  }
  if (!movable) return;
  bool corner = point.y > f.bottom - 16 && point.x > f.right - 16;
  RunWindowDrag(window, point, corner ? WindowDrag::kResize : WindowDrag::kMove, 10000);
}
