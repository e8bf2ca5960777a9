#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/view/UIView.h"

class PMessage;
class UILabeledSlider;

// One split-mode labelled slider presented as three values: the first
// counted from the left end, the second from the right end, the remainder
// between them. Every change of the slider becomes one event code for the
// event function (0 drag, 1 press or typed, 2 release) and a posted message
// with "value1", "value2", "value3" (range mode: "value1", "value1max") and
// "event" (the slider's code, 0x80 for the second knob).
//
// Thread: the window's looper thread under the window lock.
class UISliderControl : public UIView {
 public:
  using EventFunction = std::function<void(UISliderControl*, int32_t event)>;

  UISliderControl(float width, const char* label, const char* second_format, float minimum,
                  float maximum, const PMessage* message);
  ~UISliderControl() override;

  // Move the knobs silently.
  void SetValue(float value);
  void SetSecondValue(float value);
  float Value() const;
  float SecondValue() const;
  float RemainderValue() const;
  void SetRangeMode(bool on);
  void SetValues(float a, float b);
  float RangeStart() const;
  float RangeEnd() const;
  UILabeledSlider* Slider() const { return fSlider; }

  // The slider's plain callback.
  static void SliderChanged(UILabeledSlider* slider, int32_t code, float value, int32_t);

  void ComputePreferredSize() override;
  void SetEnabled(bool enabled) override;

  EventFunction event_function;

 private:
  UILabeledSlider* fSlider = nullptr;
  float fWidth = 260;
  float fMaximum;
  std::unique_ptr<PMessage> fMessage;
};
