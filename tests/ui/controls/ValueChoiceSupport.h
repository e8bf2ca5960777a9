#pragma once

// Helpers shared by the value-choice tests.

#include <gtest/gtest.h>

#include "tests/ui/support/ControlKit.h"
#include "ui/controls/detail/UIButtonGroup.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/menu/UIMenu.h"

// Measures and lays the control out at `width` as the window's layout pass
// does, until it stops asking for another round. Holds the window lock.
inline void Relayout(ControlKit& kit, UIView* view, float width) {
  ASSERT_TRUE(kit.window.Lock());
  bool again = true;
  for (int32_t pass = 0; again && pass < 20; pass++) {
    view->UpdateSizeLimits();
    float height;
    view->GetPreferredSize(nullptr, &height);
    view->ResizeTo(width, height, false);
    again = view->Layout(width, height);
  }
  kit.window.Unlock();
  EXPECT_FALSE(again) << "layout kept asking for another round";
}

// The centre of a view's frame.
inline PPoint Centre(const UIView* view) {
  const PRect f = view->Frame();
  return PPoint(float(int32_t((f.left + f.right) / 2)), float(int32_t((f.top + f.bottom) / 2)));
}

// Inside the menu field's box, where a press opens its menu.
inline PPoint MenuPoint(UIMenuField* field) {
  const PRect c = field->ContentRect();
  return PPoint(float(int32_t((c.left + c.right) / 2)), float(int32_t((c.top + c.bottom) / 2)));
}

// How many of the control's content views are on screen (not hidden in it).
template <class C>
int32_t VisibleContent(const C* control) {
  int32_t n = 0;
  const UIView* views[3] = {control->ButtonGroup(), control->MenuField(), control->CheckBox()};
  for (const UIView* v : views)
    if (v && !v->IsHiddenIn(control)) n++;
  return n;
}

// Values of the group's buttons and marks of the menu's items, as 0/1.
template <class C>
std::vector<int32_t> ButtonValues(const C* control) {
  std::vector<int32_t> values;
  if (UIButtonGroup* group = control->ButtonGroup())
    for (int32_t i = 0; i < group->CountChildren(); i++)
      values.push_back(static_cast<UIButton*>(group->ChildAt(i))->Value());
  return values;
}

template <class C>
std::vector<int32_t> ItemMarks(const C* control) {
  std::vector<int32_t> marks;
  if (UIMenuField* field = control->MenuField())
    for (int32_t i = 0; i < field->Menu()->CountItems(); i++)
      marks.push_back(field->Menu()->ItemAt(i)->IsMarked() ? 1 : 0);
  return marks;
}

// Adds the control to the kit's root at the point, unmeasured (the first
// size pass builds its content), then lays it out at `width`.
template <class C>
C* Place(ControlKit& kit, C* control, PPoint at, float width) {
  if (!kit.window.Lock()) return control;
  kit.root->AddChild(control);
  control->MoveTo(at, false);
  kit.window.Unlock();
  Relayout(kit, control, width);
  return control;
}
