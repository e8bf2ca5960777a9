/*
 * Shows a help popup as a layer in a window: the constructor builds a rounded panel around a text
 * or a given view, keeps it inside the window and fades it in, and Close removes it at once or
 * fades it out. The window is used again by Close, so it must outlive an open popup.
 */
#include "ui/window/detail/UIHelpBubble.h"

#include <algorithm>
#include <cmath>

#include "framework/app/PClock.h"
#include "framework/support/PString.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UIView.h"

namespace {

constexpr uint32_t kNoManagerBackground = 0xff91ccea;
constexpr uint32_t kNoManagerText = 0xff000000;
constexpr uint32_t kBorderColor = 0x80ffffff;

}  // namespace

UIHelpPopup::UIHelpPopup(UIWindowBase* window, PPoint point, const char* text, UIView* content)
    : fWindow(window) {
  ColorManager* colors = ColorManager::Current();
  uint32_t background = colors ? colors->ResolveColor(kRoleHelpBackground) : kNoManagerBackground;
  fText = colors ? colors->ResolveColor(kRoleHelpText) : kNoManagerText;
  // The panel is painted opaque and the background's alpha becomes the opacity of the whole layer,
  // text included: alpha 0x80 gives 128 / 255, about 0.5.
  uint32_t opaque = background | 0xff000000;
  fFill = BlendColors(opaque, 0x20ffffff);
  fOpacity = float(background >> 24) / 255.0f;

  auto* panel = new UIRoundedPanel(fFill, 0);
  // The two-colour form's second colour: the edge in the opaque background.
  panel->second_color = opaque;
  panel->corner_radius = 6;
  panel->border_style = 2;
  panel->border_color = kBorderColor;
  panel->SetOrientation(2);
  if (text) {
    panel->AddChild(new UILabel(text, nullptr, fText, true));
    panel->SetInsets(12, 10, 12, 10);
  } else if (content) {
    // A view can have one parent, so the content leaves its old one before joining the panel.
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
  // The size must be known by now. With a width of 100 in a window 800 wide, x = 750 moves to 700.
  if (point.x + width > bounds.Width()) point.x = bounds.Width() - width;
  if (point.y + height > bounds.Height()) point.y = bounds.Height() - height;
  fPosition = point;

  PPoint place = point;
  fLayer = window->AddLayer(panel, place, 0, 0x418, 0, false, window->LayerMask(), 0);
  if (!fLayer) {
    // Without a layer nothing else holds the panel, so it is freed here.
    delete panel;
    fPanel = nullptr;
    return;
  }
  fPosition = place;
  PRect rect(place.x, place.y, place.x + width, place.y + height);
  // Start and end rectangles are the same, so only the opacity changes.
  window->AnimateLayer(fLayer, CurrentClock().SystemTime(), kFadeTime, true, 0, fOpacity, false,
                       false, rect, rect, false, false, false);
}

void UIHelpPopup::Close(bool at_once) {
  // The window may have dropped the layer already, so the pointer is checked before it is read.
  if (!fLayer || !fWindow->HasLayer(fLayer)) {
    fLayer = nullptr;
    return;
  }
  if (at_once) {
    fWindow->RemoveLayer(fLayer, true);
  } else {
    // Starting from the current opacity avoids a jump when the popup closes while still fading in.
    float from = fLayer->opacity;
    fWindow->AnimateLayerFade(fLayer, kFadeTime, true, from, 0, false, false, PRect(), PRect(),
                              true, true, false);
  }
  fLayer = nullptr;
  fPanel = nullptr;
}
