#pragma once

#include <cstdint>

#include "ui/view/UIView.h"

// Style bits of UIButtonGroup.
enum UIButtonGroupStyle : int32_t {
  kButtonGroupWrapMask = 0x3,  // 0 one row; 1, 2 and 3 wrap (minimum width rules differ)
  kButtonGroupFlatSelected = 0x4,
  kButtonGroupCompact = 0x8,
};

// The row of buttons ("buttongrp") that shows the choices of a value-choice
// control: the owner adds one UIButton per choice; the group styles them
// alike (radio or toggle, segment ends, edges, fonts) at every size pass and
// places them left to right, wrapping into further rows. It draws nothing
// and handles no mouse events: the buttons fire and the owner listens.
// Enabling or disabling the group does the same to every button.
//
// Thread: the window's looper thread under the window lock.
class UIButtonGroup : public UIView {
 public:
  // The group's own layout orientation.
  static constexpr int32_t kLayout = 106;

  UIButtonGroup(int32_t style, bool exclusive, bool exclusive_flags, int32_t horizontal_spacing,
                int32_t vertical_spacing, float nominal_width, bool radio_option,
                bool keep_extra_width);
  ~UIButtonGroup() override;

  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;
  void SetEnabled(bool enabled) override;

  // Applies the group's look to every child button.
  void StyleButtons();
  // Places the buttons in rows within `width`; true when the height found
  // differs from the measured one (measure again).
  bool PlaceButtons(float width);

  int32_t Style() const { return fStyle; }
  bool IsExclusive() const { return fExclusive; }
  float MeasuredHeight() const { return fMeasuredHeight; }
  float NominalWidth() const { return fNominalWidth; }

 private:
  int32_t fStyle;
  bool fExclusive;
  bool fExclusiveFlags;
  int32_t fHorizontalSpacing;
  int32_t fVerticalSpacing;
  float fNominalWidth;
  float fMeasuredHeight = 0;
  bool fRadioOption;
  bool fKeepExtraWidth;
};
