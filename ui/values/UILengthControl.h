#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class PStyledText;

// Style flag of the length control: "s" after the text unless the value is
// 1 or -1.
constexpr int32_t kLengthPlural = 0x1;

// One integer shown as plain text with a unit from its printf format
// ("%d Bar"), changed by a vertical drag, the wheel or typing after a double
// click. Every change reaches the change function once, through SetValue.
//
// Thread: the window's looper thread under the window lock; typed text is
// carried to the looper and applied only while the control is shown.
class UILengthControl : public UIView {
 public:
  using ChangeFunction = std::function<void(UILengthControl*)>;

  UILengthControl(int32_t first_bound = 0, int32_t second_bound = 100, int32_t step = 1,
                  const char* format = "%d", int32_t style_flags = 0);
  ~UILengthControl() override;

  // Clamps into the range (either order), relabels, asks for a layout and
  // calls the change function.
  void SetValue(int32_t value);
  int32_t Value() const { return fValue; }
  PString TextFor(int32_t value) const;
  PString ShownText() const;
  // The rectangle every hit test uses: the frame's left-top, the text's width.
  PRect TextRect() const;
  // The edit overlay's completion, on the looper thread.
  void ApplyEditedText(const PString& text, bool confirmed);
  bool IsHoverMarked() const { return fHover; }

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;

  ChangeFunction change_function;

 private:
  int32_t Clamped(int64_t value) const;
  void Drag(PPoint point, int32_t modifiers);
  void OpenEditor();

  int32_t fValue = 0;
  int32_t fFirst, fSecond, fStep, fStyle;
  PString fFormat;
  std::unique_ptr<PStyledText> fText;
  bool fHover = false;
};
