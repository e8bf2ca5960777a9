#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIButtons.h"

class PDataItem;
class PStyledText;

// Style flags of the number boxes.
constexpr int32_t kNumberBoxContinuous = 0x01;  // change function also during repeat and drag
constexpr int32_t kNumberBoxNoSingleClickEdit = 0x04;  // button look: only a double click edits
constexpr int32_t kNumberBoxNoFreeDrag = 0x10;         // button look: other buttons do not drag
constexpr int32_t kNumberBoxCustomText = 0x20;         // value-to-text and text-to-value functions
constexpr int32_t kNumberBoxTextLook = 0x40;  // plain text with a hover colour, dragged vertically
constexpr int32_t kNumberBoxSystemFont = 0x80;  // text look: the default font, not the compact one
constexpr int32_t kNumberBoxPlural = 0x100;     // "s" after the unit unless the value is 1
constexpr int32_t kNumberBoxLineGap = 0x200;    // text look: the line's top gap counts

// A number with an optional unit that the user changes with the arrows
// (auto-repeat), a free drag with the other buttons, the wheel or by typing
// into the window's edit overlay; in the text look a vertical drag replaces
// the arrows. Every stored value is rounded to the quantum and clamped into
// the range, then written to the bound variable and data item. The change
// function is called for each change by the user (during repeat and drag
// only with kNumberBoxContinuous), the commit function once when a gesture
// ends.
//
// Thread: the window's looper thread under the window lock. Typed text
// arrives on the thread that closes the overlay and is carried to the
// looper, where it is applied only while the box is still in its window.
template <typename T, typename Self>
class UINumberBoxBase : public UIButton {
 public:
  using ChangeFunction = std::function<void(Self*)>;
  using ValueToText = std::function<PString(T)>;
  using TextToValue = std::function<T(const PString&)>;

  // Range 0..1, quantum 1, increment 1, value 0, format "%d", no unit,
  // nothing bound; label "100000" until the builder sets the real one.
  explicit UINumberBoxBase(int32_t style_flags);
  ~UINumberBoxBase() override;

  // Rounds to the quantum, clamps into the range (either order; NaN goes to
  // the low end), writes the bound data item and variable and relabels.
  // Never calls the change or commit function.
  void SetValue(T value);
  // The bound data item's value when one is bound, else the value field.
  T Value() const;
  // The value rounded to the increment, then one increment up or down.
  void Increment();
  void Decrement();
  // Rounds the value field to a multiple of the step (0 counts as 1).
  void RoundValueToStep(T step);
  static T RoundToStep(T value, T step);
  // The label for a value: custom text, formatted number, blank and unit
  // (with "s" under kNumberBoxPlural when the value is not 1).
  PString ValueText(T value) const;
  // The longer of the texts of the maximum and the minimum (the maximum's
  // on a tie).
  PString WidestValueText() const;
  static PString FormatValue(const PString& format, T value);
  // The text of the value alone, as the edit overlay starts with it.
  PString EditText() const;
  // The edit overlay's completion, on the looper thread: a confirmed,
  // non-empty text is read (the text-to-value function, else the leading
  // number, a hundredth of it under the percent formats) and set, then the
  // change and commit functions are called. Otherwise it only redraws.
  void ParseText(const PString& text, bool confirmed);

  void SetChangeCallback(ChangeFunction function) { fChange = std::move(function); }
  void SetCommitFunction(ChangeFunction function) { fCommit = std::move(function); }
  bool HasChangeCallback() const { return bool(fChange); }
  // Calls the change function (a copy: it may replace itself or delete the box).
  void ValueChangedByUser();
  void Committed();

  int32_t StyleFlags() const { return fStyle; }
  bool IsHoverMarked() const { return fHover; }

  // --- View operations ---
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseUp(PPoint point) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;

  // A release only puts out the lit spin arrow: the press has done all the
  // work, so none of the button's release handling runs. Shared with the
  // setting number fields.
  static void ReleaseSpin(UIButton* button);

  // Edge colour roles: at rest, and while a drag or the text entry runs.
  static constexpr uint32_t kRestingEdge = kRoleTextFieldBorder;
  static constexpr uint32_t kActiveEdge = kRoleTextFieldBorderEditing;
  // Text colour roles of the text look.
  static constexpr uint32_t kHoverText = kRoleSelectionActive;
  static constexpr uint32_t kRestingText = kRoleButtonText;

  T min = 0;
  T max = 1;
  T rounding_step = 1;  // the quantum
  T increment = 1;
  PString format{"%d"};
  PString unit;
  T* bound_variable = nullptr;     // not owned
  PDataItem* data_item = nullptr;  // not owned
  ValueToText value_to_text;
  TextToValue text_to_value;

 private:
  bool HasCustomText() const;
  // 100 under the percent formats, else 1.
  double DisplayFactor() const;
  T FromReal(double value) const;
  bool StillShown(const AliveToken& alive) const;
  // The text look's font, retained for the caller.
  PFont* TextFont() const;
  void DragText(PPoint point, int32_t modifiers);
  void RepeatArrow(bool up);
  void FreeDrag();
  void OpenTextEntry();
  void WheelPause(bool clear_arrow);

  int32_t fStyle;
  T fValue = 0;
  bool fHover = false;
  ChangeFunction fChange;
  ChangeFunction fCommit;
  std::unique_ptr<PStyledText> fValueText;
  // Cleared with the box; what runs later (timers, typed text) holds a weak
  // reference and gives up once it is gone.
  int32_t fWheelTimerId;
};

// An int32 number box.
class UINumberBox : public UINumberBoxBase<int32_t, UINumberBox> {
 public:
  using UINumberBoxBase::UINumberBoxBase;
  int32_t IntValue() const { return Value(); }
};

// A float number box: the same design over a float.
class UIFloatNumberBox : public UINumberBoxBase<float, UIFloatNumberBox> {
 public:
  using UINumberBoxBase::UINumberBoxBase;
};

// An unsigned 32-bit field (the date editor's fields): the arithmetic runs
// in 64 bits and saturates at 0 and 2^32 - 1 before the range clamp, so a
// step below 0, a typed "-5" or a typed value past 2^32 never wraps.
class UINumericField : public UINumberBoxBase<uint32_t, UINumericField> {
 public:
  using UINumberBoxBase::UINumberBoxBase;
  void StepUp() { Increment(); }
  void StepDown() { Decrement(); }
  void ApplyText(const PString& text, bool confirmed) { ParseText(text, confirmed); }
};

extern template class UINumberBoxBase<int32_t, UINumberBox>;
extern template class UINumberBoxBase<float, UIFloatNumberBox>;
extern template class UINumberBoxBase<uint32_t, UINumericField>;
