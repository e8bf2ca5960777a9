/*
 * Presents a single split slider as three values that share out its maximum. The child slider
 * holds the values, and the setters and getters only pass through to it. Changes come back through
 * SliderChanged, which finds the control by the slider's user data, calls the event function and
 * then refills and posts the stored message.
 */
#include "ui/values/UISliderControl.h"

#include "framework/app/PMessage.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/detail/SliderLooks.h"
#include "ui/values/UILabeledSlider.h"

namespace {

constexpr int32_t kOrientationVertical = 2;
// Masks off the second-knob bit for the event function: 0x81 arrives there as 1. The posted
// message keeps the whole code.
constexpr int32_t kKnobBits = 0x7f;

void SetFloatItem(PMessage& message, const char* name, float value) {
  // The same message is reused for each event, so the old item goes first and one value per name
  // remains.
  message.RemoveName(name);
  message.AddFloat(name, value);
}

}  // namespace

UISliderControl::UISliderControl(float width, const char* label, const char* second_format,
                                 float minimum, float maximum, const PMessage* message)
    : UIView(PRect(0, 0, 1, 1), nullptr, 0, 1, 6000, 1, 6000, -2, 0), fMaximum(maximum) {
  SetOrientation(kOrientationVertical);
  const float frame_width = Frame().Width();
  // A frame narrower than 40 counts as not laid out and falls back to 260. The `width` argument
  // goes to the slider alone.
  fWidth = frame_width < 40 ? 260 : frame_width;
  fSlider = new UILabeledSlider(width, nullptr, "", minimum, maximum, nullptr, nullptr, nullptr,
                                nullptr, 0);
  fSlider->SetLabel(label, second_format);
  fSlider->SetUserData(this);
  fSlider->SetCallback(&UISliderControl::SliderChanged);
  fSlider->SetLook(kSliderLookRightColor, 0, 0);
  fSlider->split_mode = true;
  AddChild(fSlider);
  if (message) {
    // A private copy, since SliderChanged rewrites its items.
    fMessage = std::make_unique<PMessage>(*message);
    fMessage->AddPointer("slidercontrol", this);
  }
}

UISliderControl::~UISliderControl() {
  // Tokens expire before the event function and whatever it captured are destroyed.
  ExpireLiveness();
  event_function = nullptr;
}

void UISliderControl::SetValue(float value) {
  fSlider->SetValue(value, 3);
}

void UISliderControl::SetSecondValue(float value) {
  fSlider->SetSecondValue(value, 3);
}

float UISliderControl::Value() const {
  return fSlider->Value();
}

float UISliderControl::SecondValue() const {
  return fSlider->SecondValue();
}

float UISliderControl::RemainderValue() const {
  // With a maximum of 100, a first value of 20 and a second of 30 leave 50.
  return fMaximum - Value() - SecondValue();
}

void UISliderControl::SetRangeMode(bool on) {
  fSlider->SetRangeMode(on);
}

void UISliderControl::SetValues(float a, float b) {
  fSlider->SetValues(a, b);
}

float UISliderControl::RangeStart() const {
  return fSlider->FirstValue();
}

float UISliderControl::RangeEnd() const {
  return fSlider->SecondValue();
}

void UISliderControl::SliderChanged(UILabeledSlider* slider, int32_t code, float, int32_t) {
  auto* control = static_cast<UISliderControl*>(slider->UserData());
  if (!control) return;
  // Taken before the call, because the event function may delete the control. The function is
  // called through a copy, so it may also replace itself while running.
  AliveToken alive = control->Liveness();
  if (EventFunction function = control->event_function) {
    function(control, code & kKnobBits);
    if (alive.expired()) return;
  }
  if (!control->Window() || !control->fMessage) return;
  PMessage& message = *control->fMessage;
  if (slider->IsRangeMode()) {
    SetFloatItem(message, "value1", slider->FirstValue());
    SetFloatItem(message, "value1max", slider->SecondValue());
  } else {
    // Read once for both items, so the three posted values add up to the maximum.
    const float first = control->Value();
    SetFloatItem(message, "value1", first);
    SetFloatItem(message, "value2", slider->SecondValue());
    SetFloatItem(message, "value3", control->fMaximum - first - slider->SecondValue());
  }
  message.RemoveName("event");
  message.AddInt32("event", code);
  PostControlMessage(control, message, control->OwnerWindow());
}

void UISliderControl::ComputePreferredSize() {
  float w = 0, h = 0;
  fSlider->ComputePreferredSize();
  fSlider->GetPreferredSize(&w, &h);
  // The slider decides the height only; the width was settled in the constructor.
  SetPreferredSize(fWidth, h);
  ApplySizeRules();
}

void UISliderControl::SetEnabled(bool enabled) {
  fSlider->SetEnabled(enabled);
}
