#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PString.h"
#include "ui/values/UISliderBase.h"

// Style flags of the range slider beyond those of the labelled slider
// (kSliderSmallText, kSliderPassive, kSliderNoValueText).
constexpr int32_t kRangeSliderVertical = 0x20;
constexpr int32_t kRangeSliderRangeMode = 0x40;

// Event codes: 0 drag step, 1 press / typed / set, 2 release / wheel; the
// second knob adds this in range mode.
constexpr int32_t kRangeSliderSecondKnob = 0x80;

// A slider bar, horizontal or vertical (filling from the bottom), with an
// optional second knob bounding a range. All changes go to the event
// function.
//
// Thread: the window's looper thread under the window lock; typed text is
// carried to the looper and applied only while the slider is shown.
class UIRangeSlider : public UISliderBase {
 public:
  using EventFunction = std::function<void(UIRangeSlider*, int32_t event)>;

  UIRangeSlider(const char* label, const char* format, float minimum, float maximum,
                const char* left, const char* middle, const char* right, int32_t style_flags);
  ~UIRangeSlider() override;

  void SetValue(float value, int32_t mode);
  // Switches range mode on; the knob is measured from the left end.
  void SetSecondValue(float value, int32_t mode);
  // Both values (range mode on), the smaller first; no notice.
  void SetValues(float a, float b);
  void SetLook(uint8_t look, int32_t first, int32_t second);
  void SetFraction(float fraction);
  float Fraction() const { return fKnob1; }
  float SecondFraction() const { return fKnob2; }
  bool IsVertical() const { return fStyle & kRangeSliderVertical; }
  bool IsRangeMode() const { return fStyle & kRangeSliderRangeMode; }
  // The value text drawn now (enabled).
  PString ShownText();
  PString SecondShownText();
  // The edit overlay's completion, on the looper thread.
  void ApplyEditedText(const PString& text, bool confirmed);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;

  EventFunction event_function;
  bool fixed_thickness = false;
  float thickness = 0;

 private:
  void Report(int32_t event);
  PRect Bar() const;
  void PressKnob(bool second, float fraction);
  void RangeMouse(PPoint point, int32_t buttons, AliveToken alive);
  void PlainMouse(PPoint point, int32_t buttons, int32_t modifiers, AliveToken alive);
  void OpenEditor();

  uint8_t fLook = 0;
  int32_t fLookFirst = 0, fLookSecond = 0;
  float fLength = 260;
};
