#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "ui/controls/UIButtons.h"

class PDataItem;

// An integer value shown as a button label: a value kept within a range and
// on a rounding step, shown in a format with an optional unit, written to a
// bound variable and a bound data item whenever it is set.
//
// Thread: the window's looper thread (SetValue relabels the button, which
// locks the window itself).
class UINumberBox : public UIButton {
 public:
  using ChangeCallback = std::function<void(UINumberBox*)>;

  // min 0, max 1, step 1, increment 1, value 0, format "%d", no unit, nothing
  // bound, no change callback; the label starts as "100000".
  explicit UINumberBox(int32_t style_flags);
  ~UINumberBox() override;

  // A release only puts out the lit spin arrow: the press has done all the
  // work, so none of the button's release handling runs.
  void MouseUp(PPoint point) override;
  // The same for any spin button (the setting number fields share it).
  static void ReleaseSpin(UIButton* button);

  // Rounds to the step (a remainder below half the step goes toward zero, a
  // larger or equal one away from it; a step of 0 counts as 1), clamps into
  // the range (either bound may be the larger), writes the bound data item
  // and variable and, for style 0, shows the value.
  void SetValue(int32_t value);
  int32_t IntValue() const { return fIntValue; }
  // The longer of the texts of the max and min values (the max's on a tie).
  PString WidestValueText() const;
  // The value as shown: the format, then a blank and the unit when set.
  PString ValueText(int32_t value) const;

  // Replaces the change callback (an empty one removes it).
  void SetChangeCallback(ChangeCallback callback);
  // Called by the box's user interactions after the user changed the value.
  void ValueChangedByUser();
  bool HasChangeCallback() const { return bool(fChange); }

  int32_t StyleFlags() const { return fStyle; }

  int32_t min = 0;
  int32_t max = 1;
  int32_t rounding_step = 1;
  int32_t increment = 1;
  PString format{"%d"};
  PString unit;
  int32_t* bound_variable = nullptr;  // not owned
  PDataItem* data_item = nullptr;     // not owned

 private:
  int32_t fStyle;
  int32_t fIntValue = 0;
  ChangeCallback fChange;
};
