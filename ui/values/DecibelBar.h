#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"

class PBitmap;
class PStyledText;
class UIWindowBase;

// Event codes of the decibel bar.
constexpr int32_t kDecibelEventChange = 0;   // a click without drag, a drag step
constexpr int32_t kDecibelEventPress = 1;    // the press that moved the knob to the pointer
constexpr int32_t kDecibelEventRelease = 2;  // the release after a change, each wheel step

// A level bar drawn by its owner into a rectangle of the owner's: a filled
// bar with a label at the left and the value at the right, set by clicking,
// dragging and the wheel. In decibel mode the bar runs logarithmically from
// the floor to the maximum level and the value (a linear level, 1 = 0 dB)
// shows as "%+.1f dB". The owner fills the fields.
//
// Thread: the window's thread. MouseDown is entered and left holding the
// window lock as the caller held it; only the tracking loop runs without it.
class DecibelBar {
 public:
  using EventFunction = std::function<void(DecibelBar*, int32_t event, float value)>;

  DecibelBar();
  ~DecibelBar();

  bool Draw(const PRect& rect, PBitmap& canvas);
  // Modifier keys are read from `modifier_keys` (the keyboard's state).
  bool MouseDown(const PRect& rect, UIWindowBase* window, PPoint point, int32_t buttons,
                 int32_t clicks);
  bool MouseWheel(const PRect& rect, UIWindowBase* window, float amount);

  // 0..1; 1 when the scale is empty (the owner's fault), 0 for NaN.
  float ValueToFraction(float value) const;
  float FractionToValue(float fraction) const;
  // The text at the right end for the value (empty without a value format).
  PString ValueText() const;

  float floor = -60;
  float value = 0;
  float minimum = 0;
  float maximum = 1;
  uint32_t background_color = kRoleSliderBackground;
  uint32_t fill_color = kRoleSliderSelectedRange;
  uint32_t text_color = kRoleSliderText;
  float* bound_value = nullptr;          // not owned
  bool decibel_mode = false;
  PString label;
  PString value_format;
  EventFunction event_function;
  // The modifier mask (1 Shift, 2 Ctrl) at the moment it is asked.
  std::function<int32_t()> modifier_keys;

 private:
  void SetFromFraction(float fraction, bool whole);
  void Report(int32_t event);
  float KnobX(const PRect& rect) const;

  std::unique_ptr<PStyledText> fText;
};

// The linear level of a decibel value: 10^(d/20) above the floor, else 0.
float DecibelsToLevel(float decibels, float floor);
