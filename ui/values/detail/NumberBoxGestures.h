#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"

class UIButton;
class UIWindowBase;

// The gestures the spin controls share (number boxes and setting number
// fields): arrow repeat, free drag, the edit overlay's place, the arrow zone.

// Runs `step` at once, then, while the window reports the button held, after
// 200 ms and each wait 10 ms shorter, never under 50 ms (steps at 0, 200,
// 390, 570 ms ...). The loop lets go of the window lock while it waits:
// `still_shown` is asked before each later step. Without a window only the
// first step runs.
void RepeatSpinArrow(UIWindowBase* window, const std::function<bool()>& still_shown,
                     const std::function<void()>& step);

// The fraction of the value range a free drag has moved: sideways 0.005 per
// pixel (right raises), else vertically 0.0005 per pixel (up raises).
double FreeDragFraction(PPoint start, PPoint pointer);

// The edit overlay's rectangle over a spin control: the frame inset by 2
// vertically, at least a text line (+4) high, centred on the frame.
PRect SpinEditRect(const PRect& frame);

// Whether the point lies in the button's label box (left and top inclusive).
bool InSpinLabelBox(const UIButton* button, PPoint point);

// Which arrow a point in the label box presses: 1 upper, 2 lower, 0 none
// (outside the arrow zone at the right end of the label box or the frame).
int32_t SpinArrowAt(const UIButton* button, PPoint point);

// Spin arrows lit by the value-button look.
constexpr int32_t kSpinArrowNone = 0;
constexpr int32_t kSpinArrowUp = 1;
constexpr int32_t kSpinArrowDown = 2;
