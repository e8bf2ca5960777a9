#pragma once

// The value-choice helpers that look into the control's button group, a
// private view of this library: for this library's own tests.

#include <cstdint>
#include <vector>

#include "tests/ui/controls/ValueChoiceSupport.h"
#include "ui/controls/detail/UIButtonGroup.h"

// How many of the control's content views are on screen (not hidden in it).
template <class C>
int32_t VisibleContent(const C* control) {
  int32_t n = 0;
  const UIView* views[3] = {control->ButtonGroup(), control->MenuField(), control->CheckBox()};
  for (const UIView* v : views)
    if (v && !v->IsHiddenIn(control)) n++;
  return n;
}

// Values of the group's buttons, as 0/1.
template <class C>
std::vector<int32_t> ButtonValues(const C* control) {
  std::vector<int32_t> values;
  if (UIButtonGroup* group = control->ButtonGroup())
    for (int32_t i = 0; i < group->CountChildren(); i++)
      values.push_back(static_cast<UIButton*>(group->ChildAt(i))->Value());
  return values;
}
