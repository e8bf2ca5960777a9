/*
 * Turns mouse input on a number box into steps, drag fractions and hit results. The two hit tests
 * place the button's content box in the coordinates of its frame and compare the pointer with
 * that. Nothing is kept between calls: a held arrow lives inside one RepeatSpinArrow call, which
 * counts its waits in locals.
 */
#include "ui/values/detail/NumberBoxGestures.h"

#include <algorithm>
#include <cmath>

#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int64_t kFirstRepeatWait = 200000;  // µs before the second step
constexpr int64_t kRepeatWaitStep = 10000;    // each later wait is this much shorter
constexpr int64_t kShortestRepeatWait = 50000;

}  // namespace

void RepeatSpinArrow(UIWindowBase* window, const std::function<bool()>& still_shown,
                     const std::function<void()>& step) {
  // The first step comes at once, even when the button was already let go
  // by the time the press is handled.
  step();
  if (!window) return;
  int64_t wait = kFirstRepeatWait;
  bool first = true;
  // The first callback makes no step, since the press already made one; it only returns the 200 ms
  // wait. Later callbacks return 190 ms, 180 ms and so on down to 50 ms.
  window->TrackMouseWith([&](PPoint) {
    if (!first && still_shown()) step();
    first = false;
    const int64_t this_wait = wait;
    wait = std::max(wait - kRepeatWaitStep, kShortestRepeatWait);
    return this_wait;
  });
}

// The longer axis decides, and a tie counts as vertical. 10 pixels right give 0.05, 10 pixels up
// only 0.005.
double FreeDragFraction(PPoint start, PPoint pointer) {
  const float dx = pointer.x - start.x, dy = pointer.y - start.y;
  return std::fabs(dx) > std::fabs(dy) ? double(dx) * 0.005 : -double(dy) * 0.0005;
}

PRect SpinEditRect(const PRect& frame) {
  PRect rect(frame.left, frame.top + 2, frame.right, frame.bottom - 2);
  const float wanted = PFontManager::TextHeight(nullptr) + 4;
  if (rect.Height() < wanted) {
    rect.top -= std::floor((wanted - rect.Height()) / 2);
    rect.bottom = rect.top + wanted;
  }
  return rect;
}

bool InSpinLabelBox(const UIButton* button, PPoint point) {
  float x = 0, top = 0, width = 0, height = 0;
  button->GetContentBox(&x, &top, &width, &height);
  const PRect frame = button->Frame();
  const float left = frame.left + x, box_top = frame.top + top;
  return left <= point.x && point.x < left + width && box_top <= point.y &&
         point.y < box_top + height;
}

int32_t SpinArrowAt(const UIButton* button, PPoint point) {
  float x = 0, top = 0, width = 0, height = 0;
  button->GetContentBox(&x, &top, &width, &height);
  const PRect frame = button->Frame();
  const float arrows = height - 4;
  // Only x decides whether an arrow is hit, and y merely picks the half, so the caller must know
  // that the point is on the button.
  const bool arrow_zone =
      point.x > frame.left + x + width - arrows || point.x > frame.right - arrows;
  if (!arrow_zone) return kSpinArrowNone;
  return point.y < frame.top + top + std::floor(height / 2) ? kSpinArrowUp : kSpinArrowDown;
}
