#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PPoint.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIPanels.h"

class UILabeledSlider;
class UIWindowBase;

// The pop-over colour editor: hue, saturation, brightness and (optionally)
// transparency sliders over a packed value 0xAAHHSSVV. Each slider change
// writes its byte and hands the new packed value to the editor's own change
// function; no state is shared between editors.
//
// Thread: the window's looper thread; it lives as a window layer until the
// window (or its opener) removes it.
class ColorEditorPanel : public UIPopoverPanel {
 public:
  using ChangeFunction = std::function<void(uint32_t packed)>;

  // Builds the panel and shows it as a layer of the window with its pointer
  // tip at the point (kept inside the window). Null without a window.
  static ColorEditorPanel* Open(uint32_t packed, UIWindowBase* window, PPoint point,
                                bool saturation_and_brightness, bool transparency,
                                ChangeFunction change);

  uint32_t Packed() const { return fPacked; }
  // The slider of a byte: 16 hue, 8 saturation, 0 brightness, 24
  // transparency; null when not shown.
  UILabeledSlider* SliderOfByte(int32_t shift) const;

  static constexpr uint32_t kPanelColorRole = kRoleWindowBackground;  // "Window background"
  static constexpr uint32_t kFallbackColor = 0xff888888;
  static constexpr int32_t kLayerPlacement = 1412;

 private:
  ColorEditorPanel(uint32_t packed, bool saturation_and_brightness, bool transparency,
                   ChangeFunction change);
  void AddByteSlider(const char* label, int32_t shift, uint8_t look, const char* help);

  uint32_t fPacked;
  ChangeFunction fChange;
  UILabeledSlider* fSliders[4] = {};
};
