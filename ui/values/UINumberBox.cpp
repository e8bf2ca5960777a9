#include "ui/values/UINumberBox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/app/PDataItem.h"
#include "ui/view/FormatValue.h"

UINumberBox::UINumberBox(int32_t style_flags)
    : UIButton("100000", nullptr, nullptr), fStyle(style_flags) {}

UINumberBox::~UINumberBox() = default;

void UINumberBox::MouseUp(PPoint point) {
  ReleaseSpin(this);
}

void UINumberBox::ReleaseSpin(UIButton* button) {
  if (button->spin_highlight == 0) return;
  button->spin_highlight = 0;
  button->Invalidate(false);
}

PString UINumberBox::ValueText(int32_t value) const {
  PString text = FormatValue(format, value);
  if (unit.Length() > 0) {
    text.AppendChar(' ');
    text.Append(unit);
  }
  return text;
}

PString UINumberBox::WidestValueText() const {
  PString high = ValueText(max);
  PString low = ValueText(min);
  return low.Length() > high.Length() ? low : high;
}

void UINumberBox::SetValue(int32_t value) {
  const int64_t step = rounding_step == 0 ? 1 : std::llabs(int64_t(rounding_step));
  int64_t v = value;
  const int64_t remainder = v % step;
  if (remainder != 0) {
    const int64_t magnitude = std::llabs(remainder);
    if (magnitude < step / 2)
      v -= remainder;
    else
      v += remainder > 0 ? step - magnitude : -(step - magnitude);
  }
  const int64_t low = std::min(min, max), high = std::max(min, max);
  if (v < low) v = low;
  if (v > high) v = high;
  fIntValue = int32_t(v);
  if (data_item) data_item->SetInt32(fIntValue);
  if (bound_variable) *bound_variable = fIntValue;
  if (fStyle == 0) SetLabel(ValueText(fIntValue), true);
}

void UINumberBox::SetChangeCallback(ChangeCallback callback) {
  fChange = std::move(callback);
}

void UINumberBox::ValueChangedByUser() {
  if (fChange) fChange(this);
}
