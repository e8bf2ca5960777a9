#pragma once

#include <cstdint>
#include <functional>

#include "ui/view/UIView.h"

class UIButton;
class UILabeledSlider;

// Accent codes of the note-on velocity; 0..127 are explicit velocities.
constexpr int8_t kAccentStrong = -1;
constexpr int8_t kAccentMedium = -2;
constexpr int8_t kAccentWeak = -3;

// The note-on velocity as one of three accents (weak, medium, strong) or an
// explicit velocity from a slider: a row of three accent buttons, a
// "Velocity:" toggle and the velocity slider. Every choice by the user goes
// to the change function; the owner reads CurrentValue().
//
// Thread: the window's looper thread under the window lock.
class UIAccentSelector : public UIView {
 public:
  using ChangeFunction = std::function<void(UIAccentSelector*)>;

  UIAccentSelector(int8_t value, ChangeFunction change);
  ~UIAccentSelector() override;

  // Stores the value, sets the marks and moves the slider silently; no
  // change function.
  void SetValue(int8_t value);
  int8_t CurrentValue() const { return fValue; }
  // The velocity the slider shows for a value: the value itself, 127, 100
  // or 80 for the accents, 0 for any other negative value.
  static float PresetVelocity(int8_t value);

  UIButton* AccentButton(int8_t code) const;
  UIButton* VelocityButton() const { return fVelocity; }
  UILabeledSlider* Slider() const { return fSlider; }

  // A row measured from its children.
  void ComputePreferredSize() override { UpdateSizeLimits(); }

 private:
  void SetMarks();
  void AccentPressed(int8_t code);
  void VelocityPressed();
  void SliderEvent();
  void Changed();

  ChangeFunction fChange;
  int8_t fValue;
  UIButton* fWeak = nullptr;
  UIButton* fMedium = nullptr;
  UIButton* fStrong = nullptr;
  UIButton* fVelocity = nullptr;
  UILabeledSlider* fSlider = nullptr;
};
