/*
 * Edits a note-on velocity held as one signed byte, where 0 to 127 is the velocity itself and
 * three negative codes are accents. The constructor builds the buttons and the slider and ties
 * their callbacks to the private handlers. Each handler brings fValue and the marks up to date
 * before it calls the change function, so the owner can read the new value from inside that call.
 * SetValue makes the same update without the call.
 */
#include "ui/values/UIAccentSelector.h"

#include <cmath>

#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/UILabeledSlider.h"

namespace {

constexpr int32_t kOrientationHorizontal = 1;
constexpr float kIconScale = 0.8f;

}  // namespace

UIAccentSelector::UIAccentSelector(int8_t value, ChangeFunction change)
    : UIView(kOrientationHorizontal, nullptr, 0, 0), fChange(std::move(change)), fValue(value) {
  // The line height is floored before the integer halving, so 21.7 gives 21 and then a radius of
  // 10.
  const int32_t radius = int32_t(std::floor(ControlLineHeight())) / 2;
  struct Accent {
    const char* label;
    uint32_t icon;
    int8_t code;
    const char* help;
    // The address of the member that the loop below fills in, so the table can name a button
    // before it exists.
    UIButton** button;
  };
  const Accent accents[] = {
      {"Weak", FrameworkTag("weak"), kAccentWeak,
       "Weak accent:\na special velocity value that can be automated by the track "
       "[b]Expression[/b] variation.",
       &fWeak},
      {"Medium", FrameworkTag("medi"), kAccentMedium,
       "Medium accent:\na special velocity value that can be automated by the track "
       "[b]Expression[/b] variation.",
       &fMedium},
      {"Strong", FrameworkTag("stro"), kAccentStrong,
       "Strong accent:\na special velocity value that can be automated by the track "
       "[b]Expression[/b] variation.",
       &fStrong},
  };
  for (const Accent& a : accents) {
    auto* button = new UIButton(a.label, nullptr, nullptr);
    button->SetIcon(a.icon, a.icon, false, nullptr, 0, kIconScale, 0, 0);
    button->SetRoundedStyle(kRoleSvgButtonHover, radius);
    button->SetFlags(button->Flags() | kViewRadioMember);
    // Copied because the accents table is local to the constructor and is gone by the time of a
    // click.
    const int8_t code = a.code;
    button->click_function = [this, code](UIButton*) { AccentPressed(code); };
    *a.button = button;
  }
  fVelocity = new UIButton("Velocity:", nullptr, nullptr);
  fVelocity->SetBehavior(kButtonToggle);
  fVelocity->SetFlags(fVelocity->Flags() | kViewRadioMember);
  fVelocity->click_function = [this](UIButton*) { VelocityPressed(); };
  AddChildren({fWeak, fMedium, fStrong, fVelocity});
  for (const Accent& a : accents) (*a.button)->SetHelpString(a.help);

  fSlider = new UILabeledSlider(128, "Velocity", "%.0f", 0, 127, "0", "", "127", nullptr, 0);
  fSlider->SetSizeLimits(128, 256, 8, 200, 0, 0);
  fSlider->SetHelpString(
      "Set note on velocity.\nThe displayed velocity for strong, medium and weak accents\nshould "
      "be ignored, because it is the 'Expression' variation\nthat decides the velocity for "
      "strong/medium/weak accents.");
  fSlider->event_function = [this](UILabeledSlider*, int32_t) { SliderEvent(); };
  // Mode 3 moves the knob and posts no message.
  fSlider->SetValue(PresetVelocity(fValue), 3);
  AddChild(fSlider);
  SetMarks();
}

UIAccentSelector::~UIAccentSelector() {
  ExpireLiveness();
  fChange = nullptr;
}

float UIAccentSelector::PresetVelocity(int8_t value) {
  if (value >= 0) return value;
  switch (value) {
    case kAccentStrong:
      return 127;
    case kAccentMedium:
      return 100;
    case kAccentWeak:
      return 80;
    default:
      return 0;
  }
}

UIButton* UIAccentSelector::AccentButton(int8_t code) const {
  switch (code) {
    case kAccentStrong:
      return fStrong;
    case kAccentMedium:
      return fMedium;
    case kAccentWeak:
      return fWeak;
    default:
      return nullptr;
  }
}

void UIAccentSelector::SetMarks() {
  fWeak->SetValue(fValue == kAccentWeak);
  fMedium->SetValue(fValue == kAccentMedium);
  fStrong->SetValue(fValue == kAccentStrong);
  // A code below kAccentWeak, such as -5, leaves all four marks clear.
  fVelocity->SetValue(fValue >= 0);
}

void UIAccentSelector::SetValue(int8_t value) {
  fValue = value;
  SetMarks();
  fSlider->SetValue(PresetVelocity(value), 3);
}

void UIAccentSelector::Changed() {
  // The local copy keeps the callable alive if it replaces fChange or destroys the selector while
  // it runs.
  if (ChangeFunction function = fChange) function(this);
}

void UIAccentSelector::AccentPressed(int8_t code) {
  fValue = code;
  SetMarks();
  // A later press on the velocity toggle starts from this position: Medium, then the toggle, gives
  // 100.
  fSlider->SetValue(PresetVelocity(code), 3);
  Changed();
}

// The slider's value under "%.0f" is already whole; the cast keeps it in range.
static int8_t SliderVelocity(const UILabeledSlider* slider) {
  const float v = slider->Value();
  // The negated test also sends NaN to 0, which the cast could not represent.
  if (!(v >= 0)) return 0;
  return int8_t(std::fmin(v, 127.0f));
}

void UIAccentSelector::VelocityPressed() {
  fValue = SliderVelocity(fSlider);
  SetMarks();
  Changed();
}

void UIAccentSelector::SliderEvent() {
  // Moving the slider while an accent is marked switches to an explicit velocity. The marks are
  // set by hand because fValue still holds the accent code here.
  if (fVelocity->Value() == 0) {
    fStrong->SetValue(0);
    fMedium->SetValue(0);
    fWeak->SetValue(0);
    fVelocity->SetValue(1);
  }
  fValue = SliderVelocity(fSlider);
  Changed();
}
