#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/SettingNumberValue.h"
#include "ui/controls/UIButtons.h"

// The numeric field of an options page: a spin button (kind 40) that shows
// a double or signed 64-bit value in its display format with an optional
// unit. The user changes the value with the arrows (auto-repeat), the wheel,
// a drag with any button but the left one, or by typing it into the
// window's edit overlay; the changed function is called after each of these
// gestures (after a repeat or a drag only once, at the release, and not when
// the arrows changed nothing).
//
// The creator sets minimum, maximum, step, increment, format and unit
// directly, makes WidestValueText the label, binds the variable, calls
// SetValue with its value and installs the changed function.
//
// Thread: the window's looper thread under the window lock, as the window
// dispatches events. Typed text arrives on the thread that closes the
// overlay and is carried to the looper before it touches the field; the
// wheel's highlight goes out on a looper timer. Both check that the field is
// still in its window first.
template <typename T>
class UISettingNumberField : public UIButton, private SettingNumberValue<T> {
  using Number = SettingNumberValue<T>;

 public:
  using ChangedFunction = std::function<void(UISettingNumberField*)>;

  // Range 0..1, step 1, increment 1, value 0, format "%d", no unit, nothing
  // bound; label "100000" until the creator sets the real one.
  explicit UISettingNumberField(int32_t options);
  ~UISettingNumberField() override;

  using Number::bound;  // written with every new value; not owned
  using Number::format;
  using Number::increment;
  using Number::maximum;
  using Number::minimum;
  using Number::step;
  using Number::unit;

  int32_t Options() const { return fOptions; }

  // Rounds to the step, clamps into the range, writes the bound variable and
  // shows the value. Never calls the changed function.
  void SetValue(T value);
  T Value() const { return Number::Value(); }
  // The value rounded to the increment, then one increment up or down.
  void StepUp();
  void StepDown();
  static PString FormatValue(const PString& format, T value) {
    return Number::FormatValue(format, value);
  }
  static T RoundToStep(T value, T step) { return Number::RoundToStep(value, step); }
  PString WidestValueText() const { return Number::WidestValueText(); }

  void SetChangedFunction(ChangedFunction function) { fChanged = std::move(function); }

  // The edit overlay's completion, on the looper thread: a committed,
  // readable number is set and reported; a cancelled edit, an empty text or
  // one that is not a number (trailing garbage included) only redraws.
  void EnterTypedValue(const PString& text, bool committed);

  // --- View operations ---
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseUp(PPoint point) override;
  // The button's hover handling never runs.
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override {}
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;

  // Edge colour roles: at rest, and while a drag or the text entry runs.
  static constexpr uint32_t kRestingEdge = kRoleTextFieldBorder;
  static constexpr uint32_t kActiveEdge = kRoleTextFieldBorderEditing;

 private:
  bool InContentBox(PPoint point) const;
  bool StillShown(const AliveToken& alive) const;
  void Relabel();
  void Changed();
  void RepeatArrow(bool up);
  void OpenTextEntry();
  void DragValue();
  T DraggedValue(T start, double delta) const;

  int32_t fOptions;
  ChangedFunction fChanged;
  int32_t fWheelTimerId;
};

extern template class UISettingNumberField<double>;
extern template class UISettingNumberField<int64_t>;

using UISettingDoubleField = UISettingNumberField<double>;
using UISettingInt64Field = UISettingNumberField<int64_t>;
