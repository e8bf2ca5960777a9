#include "ui/window/UIHelpBubble.h"

#include <algorithm>
#include <cmath>

#include "framework/app/PClock.h"
#include "framework/support/PString.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/Circles.h"
#include "graphics/raster/ColorMath.h"
#include "ui/color/ColorManager.h"
#include "ui/view/UITextHooks.h"
#include "ui/view/UIView.h"

namespace {

constexpr uint32_t kHelpBackgroundRole = 0xfd0000;
constexpr uint32_t kHelpTextRole = 0xfe0000;
constexpr uint32_t kNoManagerBackground = 0xff91ccea;
constexpr uint32_t kNoManagerText = 0xff000000;
constexpr uint32_t kBorderColor = 0x80ffffff;
constexpr float kRadius = 6;

// The rounded panel the bubble is drawn on: a fill with rounded corners, an
// edge in the opaque background and a light inner border.
class HelpPanel : public UIView {
 public:
  HelpPanel(uint32_t fill, uint32_t edge)
      : UIView(2, "help bubble", 0, 0), fFill(fill), fEdge(edge) {
    SetFlags(Flags() | kViewDraws);
  }

  void Draw(PBitmap& canvas) override {
    PRect f = Frame();
    FillRounded(canvas, f, kRadius, fEdge);
    PRect inner(f.left + 1, f.top + 1, f.right - 1, f.bottom - 1);
    FillRounded(canvas, inner, kRadius - 1, kBorderColor);
    PRect fill(f.left + 2, f.top + 2, f.right - 2, f.bottom - 2);
    FillRounded(canvas, fill, kRadius - 2, fFill);
  }

 private:
  static void FillRounded(PBitmap& canvas, const PRect& r, float radius, uint32_t color) {
    if (r.Width() <= 0 || r.Height() <= 0) return;
    radius = std::min({radius, r.Width() / 2, r.Height() / 2});
    int32_t mode = (color >> 24) == 0xff ? 0 : 1;
    FillRect(canvas, PRect(r.left + radius, r.top, r.right - radius, r.bottom), mode, color);
    FillRect(canvas, PRect(r.left, r.top + radius, r.left + radius, r.bottom - radius), mode,
             color);
    FillRect(canvas, PRect(r.right - radius, r.top + radius, r.right, r.bottom - radius), mode,
             color);
    const float cx[2] = {r.left + radius, r.right - radius};
    const float cy[2] = {r.top + radius, r.bottom - radius};
    // Each corner is the quarter of a disc that lies outside the filled
    // cross; clipping to the corner square keeps blends from doubling.
    for (float x : cx)
      for (float y : cy) {
        PRect corner(x < r.left + r.Width() / 2 ? r.left : r.right - radius,
                     y < r.top + r.Height() / 2 ? r.top : r.bottom - radius, 0, 0);
        corner.right = corner.left + radius;
        corner.bottom = corner.top + radius;
        PRect saved = canvas.bounds;
        canvas.bounds = saved.Intersection(corner);
        if (canvas.bounds.IsValid())
          FillCircle(canvas, true, x, y, radius, -1, color, 1, kGradientNone, 0, 0, 0, 0, false);
        canvas.bounds = saved;
      }
  }

  uint32_t fFill;
  uint32_t fEdge;
};

// One line of help text in the interface font.
class HelpText : public UIView {
 public:
  HelpText(const char* text, uint32_t color)
      : UIView(kViewDraws, 0, 0, 0, 0, 0, 0), fText(text ? text : ""), fColor(color) {}

  void ComputePreferredSize() override {
    float size = UIScaledFontSize(1);
    float w = std::ceil(UIStringWidth(fText.Text(), size));
    float h = std::ceil(UILineHeight(size));
    float weight = 0, alignment = 0;
    GetSizeLimits(nullptr, nullptr, nullptr, nullptr, &weight, &alignment);
    SetSizeLimits(w, w, h, h, weight, alignment);
    SetPreferredSize(w, h);
  }

  void Draw(PBitmap& canvas) override {
    float size = UIScaledFontSize(1);
    float line = UILineHeight(size);
    UIDrawString(canvas, fText.Text(), Frame().left, Frame().top + std::round(line * 0.78f), size,
                 fColor);
  }

 private:
  PString fText;
  uint32_t fColor;
};

}  // namespace

UIHelpPopup::UIHelpPopup(UIWindowBase* window, PPoint point, const char* text, UIView* content)
    : fWindow(window) {
  ColorManager* colors = ColorManager::Current();
  uint32_t background = colors ? colors->ResolveColor(kHelpBackgroundRole) : kNoManagerBackground;
  fText = colors ? colors->ResolveColor(kHelpTextRole) : kNoManagerText;
  uint32_t opaque = background | 0xff000000;
  fFill = BlendColors(opaque, 0x20ffffff);
  fOpacity = float(background >> 24) / 255.0f;

  auto* panel = new HelpPanel(fFill, opaque);
  if (text) {
    panel->AddChild(new HelpText(text, fText));
    panel->SetInsets(12, 10, 12, 10);
  } else if (content) {
    if (UIView* parent = content->Parent()) parent->RemoveChild(content, false);
    panel->AddChild(content);
  }
  panel->UpdateSizeLimits();
  float width = 0, height = 0;
  panel->GetPreferredSize(&width, &height);
  panel->ResizeTo(width, height, false);
  panel->Layout(width, height);
  fPanel = panel;

  PRect bounds = window->Bounds();
  if (point.x < 0) point.x = 0;
  if (point.y < 0) point.y = 0;
  if (point.x + width > bounds.Width()) point.x = bounds.Width() - width;
  if (point.y + height > bounds.Height()) point.y = bounds.Height() - height;
  fPosition = point;

  PPoint place = point;
  fLayer = window->AddLayer(panel, place, 0, 0x418, 0, false, window->LayerMask(), 0);
  if (!fLayer) {
    delete panel;
    fPanel = nullptr;
    return;
  }
  fPosition = place;
  PRect rect(place.x, place.y, place.x + width, place.y + height);
  window->AnimateLayer(fLayer, CurrentClock().SystemTime(), kFadeTime, true, 0, fOpacity, false,
                       false, rect, rect, false, false, false);
}

void UIHelpPopup::Close(bool at_once) {
  if (!fLayer || !fWindow->HasLayer(fLayer)) {
    fLayer = nullptr;
    return;
  }
  if (at_once) {
    fWindow->RemoveLayer(fLayer, true);
  } else {
    float from = fLayer->opacity;
    fWindow->AnimateLayerFade(fLayer, kFadeTime, true, from, 0, false, false, PRect(), PRect(),
                              true, true, false);
  }
  fLayer = nullptr;
  fPanel = nullptr;
}
