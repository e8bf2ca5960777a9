/*
 * Shows a popover of byte sliders that edit one packed 32-bit colour. Each slider owns eight bits
 * of fPacked, found by its shift; a move rewrites just those bits and hands the whole colour to
 * the change function. Open builds the panel, sizes it, fits it into the window around its pointer
 * tip and adds it as a layer, in that order, because the fitting needs the final size.
 */
#include "ui/values/detail/ColorEditorPanel.h"

#include <cmath>

#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/UILabeledSlider.h"
#include "ui/window/UIWindowBase.h"

namespace {

int32_t SliderIndex(int32_t shift) {
  return shift / 8;  // 0 brightness, 1 saturation, 2 hue, 3 transparency
}

// A role colour whose top byte is zero counts as unset and gives way to the fallback.
uint32_t PanelColor() {
  const uint32_t color = ResolveControlColor(ColorEditorPanel::kPanelColorRole);
  return (color >> 24) ? color : ColorEditorPanel::kFallbackColor;
}

}  // namespace

ColorEditorPanel::ColorEditorPanel(uint32_t packed, bool saturation_and_brightness,
                                   bool transparency, ChangeFunction change)
    : UIPopoverPanel(PanelColor(), 0), fPacked(packed), fChange(std::move(change)) {
  SetPointer(0, 0.5f, 12);
  border_color = ResolveControlColor(kRoleModalEdge);
  border_width = ResolveControlMetric(kRoleModalEdgeWidth);
  corner_radius = ResolveControlMetric(kRoleModalRounding);
  SetOrientation(2);
  SetSpacing(4);
  SetInsets(18, 6, 6, 6);
  AddByteSlider("Hue", 16, kSliderLookHue, "Set hue");
  if (saturation_and_brightness) {
    AddByteSlider("Saturation", 8, kSliderLookFilled, "Set saturation");
    AddByteSlider("Brightness", 0, kSliderLookGrey, "Set brightness");
  }
  if (transparency) AddByteSlider("Transparency", 24, kSliderLookFilled, "Set transparency");
}

void ColorEditorPanel::AddByteSlider(const char* label, int32_t shift, uint8_t look,
                                     const char* help) {
  auto* slider = new UILabeledSlider(256, label, "%.0f", 0, 255, "0", nullptr, "255", nullptr, 0);
  slider->look = look;
  if (look == kSliderLookHue) {
    slider->look_saturation = 128;
    slider->look_brightness = 206;
  }
  slider->SetHelpText(help);
  // The start value is set before the handler is attached, so opening the panel doesn't report a
  // change.
  slider->SetValue(float((fPacked >> shift) & 0xff), 3);
  slider->event_function = [this, shift](UILabeledSlider* s, int32_t) {
    // The fraction is cut off, not rounded: with shift 8, a slider at 200.7 gives 200 (0xC8) and
    // turns 0x00804020 into 0x0080C820.
    const uint32_t byte = uint32_t(std::fmax(0, std::fmin(255, std::trunc(s->Value()))));
    fPacked = (fPacked & ~(0xffu << shift)) | (byte << shift);
    if (ChangeFunction change = fChange) change(fPacked);
  };
  fSliders[SliderIndex(shift)] = slider;
  AddChild(slider);
}

UILabeledSlider* ColorEditorPanel::SliderOfByte(int32_t shift) const {
  // The mask keeps the index within the four slots; a shift of 32 wraps round to slot 0.
  return fSliders[SliderIndex(shift) & 3];
}

ColorEditorPanel* ColorEditorPanel::Open(uint32_t packed, UIWindowBase* window, PPoint point,
                                         bool saturation_and_brightness, bool transparency,
                                         ChangeFunction change) {
  if (!window) return nullptr;
  auto* panel =
      new ColorEditorPanel(packed, saturation_and_brightness, transparency, std::move(change));
  panel->UpdateSizeLimits();
  float w = 0, h = 0;
  panel->GetPreferredSize(&w, &h);
  panel->ResizeTo(w, h, false);
  const PRect bounds = window->Bounds();
  if (point.y < 0) point.y = 0;
  PPoint at = point.Subtract(panel->PointerTip());
  // Moves the target point up with the panel: with a bottom of 600, a height of 200 and at.y of
  // 450, both rise by 50.
  if (at.y + h > bounds.bottom) {
    point.y -= at.y + h - bounds.bottom;
    at.y = point.y - panel->PointerTip().y;
  }
  // The panel stays inside the window; its pointer slides along its edge so
  // the tip still points at the point.
  if (at.x < bounds.left)
    panel->MovePointerX(at.x - bounds.left);
  else if (at.x + w > bounds.right)
    panel->MovePointerX(at.x + w - bounds.right);
  at = point.Subtract(panel->PointerTip());
  panel->MoveTo(at, false);
  panel->Layout(w, h);
  // A refused layer leaves the panel with this function, which deletes it and answers null.
  if (!window->AddLayer(panel, at, 1, kLayerPlacement, 0, false, window->LayerMask(), 0)) {
    delete panel;
    return nullptr;
  }
  window->InvalidateAll();
  return panel;
}
