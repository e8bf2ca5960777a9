#pragma once

// Helpers shared by the value-choice tests, of this library and of the
// libraries above (which may not see its private headers: the button
// group's helpers are in ButtonGroupSupport.h).

#include <gtest/gtest.h>

#include "tests/ui/support/ControlKit.h"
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

// Marks of the menu's items, as 0/1.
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
