// The scroll bar's presses, pointer moves and wheel, and the smooth scroll
// that the wheel drives on the window's animation thread.

#include <algorithm>
#include <cmath>

#include "framework/app/PClock.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIScrolling.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// One held arrow step is spaced by five slices, since 50000 / 10000 = 5. StepScroll reads the
// buttons again after each slice, so a release is noticed within about 10 ms instead of after the
// whole gap.
constexpr int64_t kStepRepeat = 50000;  // µs between held arrow steps
constexpr int64_t kSlice = 10000;       // µs of each wait slice

}  // namespace

void UIScrollBar::InvalidateBarAndTarget() {
  Invalidate(false);
  if (fTarget) fTarget->Invalidate(false);
}

// Moves the target, and then the linked view, to x along the bar's axis. The linked view starts
// from its own offset, so its position across the bar is not copied from the target. In frame mode
// a tick sets the linked offset directly, as it does the target's, while presses and drags go
// through ScrollTo.
void UIScrollBar::ApplyOffset(float x, bool from_tick) {
  if (!fTarget) return;
  PPoint offset = WithAlong(fTarget->ScrollOffset(), x);
  if (fFrameMode)
    fTarget->SetScrollOffset(offset);
  else
    fTarget->ScrollTo(offset, true);
  InvalidateBarAndTarget();
  if (fLinked) {
    PPoint linked = WithAlong(fLinked->ScrollOffset(), x);
    if (from_tick && fFrameMode)
      fLinked->SetScrollOffset(linked);
    else
      fLinked->ScrollTo(linked, true);
    fLinked->Invalidate(false);
  }
}

// Without a window, held stays 0, which ends the caller's drag loop. For the right button the
// distance from the press is scaled: pressed at 100 with the pointer at 150, the result is 100 +
// 50 * 0.1 = 105. The buttons argument is the one from the press, so the scale stays the same for
// the whole drag.
PPoint UIScrollBar::ReadPointer(PPoint press, int32_t buttons, uint32_t* held) {
  PPoint pointer;
  *held = 0;
  if (UIWindowBase* window = Window()) window->GetMouse(&pointer, held);
  // The right button moves a tenth as fast.
  if (buttons == 2)
    pointer =
        PPoint(press.x + (pointer.x - press.x) * 0.1f, press.y + (pointer.y - press.y) * 0.1f);
  return pointer;
}

// Changes the speed and leaves the scrolling itself to SmoothScrollStep. A positive delta pushes
// the speed towards negative values, that is towards the start, and both directions are capped at
// kSpeedLimit. Calls closer together than kWheelGap are dropped, including those StepScroll makes.
void UIScrollBar::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  const int64_t now = SystemTimeMicroseconds();
  if (now - fLastWheel < kWheelGap) return;
  fLastWheel = now;
  if (delta > 0)
    fSpeed = std::max(fSpeed - kWheelStep, -kSpeedLimit);
  else
    fSpeed = std::min(fSpeed + kWheelStep, kSpeedLimit);
  // A running task picks up the new speed on its next step; starting a second one would scroll
  // twice per period.
  if (fTask) return;
  UIWindowBase* window = Window();
  if (!window) return;
  // Stored before the task starts, because a step falls back on this window for its lock when
  // Window() returns null.
  fTaskWindow = window;
  fTask = window->RunTimed(0, [this](int64_t) { return SmoothScrollStep(); });
  if (!fTask) fTaskWindow = nullptr;
}

bool UIScrollBar::SmoothScrollStep() {
  // The speed is also changed by the window's thread (wheel, arrows) under
  // the window's lock: the step takes the same lock before it reads it.
  UIWindowBase* window = Window() ? Window() : fTaskWindow;
  bool took = false;
  if (window && !window->Locker().IsBoundElsewhere()) {
    window->Locker().Lock();
    took = true;
  }
  bool go_on = false;
  // The speed counts as spent when one more decay would carry it past zero and reverse the scroll.
  // With a decay of 2, a speed of 1.5 stops here, while exactly 2 becomes 0, gets one last tick
  // and stops on the next step.
  const bool slowed_to_rest =
      fSpeed == 0 || (fSpeed < 0 && fSpeed + kDecay > 0) || (fSpeed > 0 && fSpeed - kDecay < 0);
  if (slowed_to_rest) {
    fSpeed = 0;
    fRemainder = 0;
    // Clearing the handle lets the next wheel event start a new task; left set, MouseWheel would
    // only change the speed and nothing would move.
    fTask = 0;
    fTaskWindow = nullptr;
  } else {
    fSpeed += fSpeed < 0 ? kDecay : -kDecay;
    go_on = SmoothScrollTick();
  }
  if (took) window->Locker().Unlock();
  return go_on;
}

// Called with the window's lock held (or the window bound to this thread).
bool UIScrollBar::SmoothScrollTick() {
  bool go_on = false;
  if (fTarget) {
    const PPoint offset = fTarget->ScrollOffset();
    PRect range;
    fTarget->GetScrollRange(&range, nullptr, nullptr);
    const float along = Along(offset);
    // The fraction lost to rounding is carried into the next tick, so slow speeds do not drift.
    // From offset 10 with speed 2.4 the sum is 12.4: the view goes to 12 and 0.4 is kept for the
    // next sum.
    float x = along + fSpeed + fRemainder;
    bool stop = false, apply = true;
    // A frame-mode offset runs from 0 to the part of the target that does not fit the range: a
    // target of 500 in a range of 200 gives 0 to 300. Otherwise the limits come from the range's
    // own coordinates.
    const float low = fFrameMode ? 0 : Start(range);
    const float high = fFrameMode ? std::max(Length(fTarget->Frame()) - Length(range), 0.0f)
                                  : End(range) - Length(Frame());
    if (x < low) {
      stop = true;
      // Already resting at the low end, so the views are not moved or redrawn again.
      if (along + fRemainder == low) apply = false;
      x = low;
    } else if (x > high) {
      stop = true;
      x = high;
    } else {
      float whole = std::floor(x + 0.5f);
      fRemainder = x - whole;
      x = whole;
    }
    if (apply) ApplyOffset(x, true);
    go_on = !stop;
  }
  // Reached at either end of the range and also when there is no target. The state is reset as in
  // SmoothScrollStep, so a later wheel event starts from rest.
  if (!go_on) {
    fTask = 0;
    fTaskWindow = nullptr;
    fSpeed = 0;
    fRemainder = 0;
  }
  return go_on;
}

// Takes one step at once, then repeats while a button is held. The sign is flipped because
// MouseWheel treats a positive delta as a move towards the start. It returns as soon as the bar
// has left the window, so the caller has to check ContainsView before touching members again.
void UIScrollBar::StepScroll(float delta, int32_t modifiers) {
  MouseWheel(PPoint(0, 0), -delta, modifiers);
  UIWindowBase* window = Window();
  if (!window) return;
  for (;;) {
    PPoint pointer;
    uint32_t held = 0;
    window->GetMouse(&pointer, &held);
    if (!held) return;
    MouseWheel(PPoint(0, 0), -delta, modifiers);
    for (int64_t waited = 0; waited < kStepRepeat && held; waited += kSlice) {
      if (!ModalPause(window, kSlice) || !window->ContainsView(this)) return;
      window->GetMouse(&pointer, &held);
    }
  }
}

// Returns false when the target already rests at that end and nothing was moved. The target must
// not be null; MouseDown checks this before calling.
bool UIScrollBar::JumpToEnd(bool end) {
  PRect range;
  fTarget->GetScrollRange(&range, nullptr, nullptr);
  const float offset = Along(fTarget->ScrollOffset());
  float x;
  if (!end) {
    x = fFrameMode ? 0 : Start(range);
    if (fFrameMode ? offset <= 0 : offset == x) return false;
  } else {
    const float page = Length(fFrameMode ? fTarget->Frame() : fTarget->ScrolledFrame());
    if (fFrameMode) {
      x = std::max(page - Length(range), 0.0f);
      if (offset == x) return false;
    } else {
      x = End(range) - page;
      // Content shorter than the page gives an x before the start: a range of 0 to 300 with a page
      // of 500 gives -200. Resting at the start then counts as being at the end.
      if (offset == std::max(x, Start(range))) return false;
    }
  }
  ApplyOffset(x, false);
  Invalidate(false);
  return true;
}

// Sorts a press into zoom handle, arrow, knob or track, testing in that order, and stays in the
// matching loop until release. Those loops let the window run between polls, so fTracking turns
// away a second press that arrives meanwhile.
void UIScrollBar::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (fTracking || !fTarget) return;
  UIWindowBase* window = Window();
  fTracking = true;
  if (!fKnobFrozen) fKnob = KnobRect();
  const float t = fThickness;
  // Each zoom handle is as long as the bar is thick, cut to the knob. With a thickness of 16 and a
  // knob from 20 to 100, the start zone is 20 to 36 and the end zone 84 to 100. On a knob shorter
  // than 16 the zones coincide, and the end handle wins.
  PRect end_zone = fKnob, start_zone = fKnob;
  if (fVertical) {
    end_zone.top = std::max(fKnob.top, fKnob.bottom - t);
    start_zone.bottom = std::min(fKnob.bottom, fKnob.top + t);
  } else {
    end_zone.left = std::max(fKnob.left, fKnob.right - t);
    start_zone.right = std::min(fKnob.right, fKnob.left + t);
  }
  if ((fStyle & kZoomHandles) && fKnob.Contains(point) &&
      (end_zone.Contains(point) || start_zone.Contains(point))) {
    DragZoomHandle(point, buttons, !end_zone.Contains(point));
  } else if (fArrow1.IsValid() && fArrow1.Width() > 0 && fArrow1.Contains(point)) {
    if (clicks == 2 && (fStyle & kDoubleClickJumps)) {
      JumpToEnd(false);
    } else {
      fArrow1Pressed = true;
      Invalidate(false);
      StepScroll(-1.0f, modifiers);
      if (window && !window->ContainsView(this)) return;
      fArrow1Pressed = false;
      Invalidate(false);
    }
  } else if (fArrow2.IsValid() && fArrow2.Width() > 0 && fArrow2.Contains(point)) {
    if (clicks == 2 && (fStyle & kDoubleClickJumps)) {
      JumpToEnd(true);
    } else {
      fArrow2Pressed = true;
      Invalidate(false);
      StepScroll(1.0f, modifiers);
      if (window && !window->ContainsView(this)) return;
      fArrow2Pressed = false;
      Invalidate(false);
    }
  } else if (fKnob.Contains(point)) {
    fKnobPressed = true;
    Invalidate(false);
    if (clicks >= 2 && fZoomCallback) {
      float position, proportion;
      GetPosition(&position, &proportion);
      // A double click toggles the zoom: if everything is already shown and a state was saved,
      // that state is restored; otherwise the state is saved and the whole length is shown. The
      // last callback argument is 2 here, 1 for the start handle and 0 for the end handle.
      if (position == 0 && proportion == 1 && fSavedState) {
        RestoreScrollState();
        float length = Length(fSavedRange);
        fZoomCallback(length, length > 0 ? Along(fSavedOffset) / length : 0, fZoomUserData, 2);
      } else {
        SaveScrollState();
        float length = Length(fFrameMode ? fTarget->Frame() : fTarget->ScrolledFrame());
        fZoomCallback(length, 0, fZoomUserData, 2);
      }
      // The callback is outside code and may have taken the bar out of the window, so no member is
      // touched before this check.
      if (window && !window->ContainsView(this)) return;
      fKnobPressed = false;
      Invalidate(false);
    } else {
      DragKnob(point, buttons);
      if (window && !window->ContainsView(this)) return;
    }
  } else if (fTrack.Contains(point)) {
    PageTrack(point, buttons);
    if (window && !window->ContainsView(this)) return;
  }
  fTracking = false;
}

void UIScrollBar::DragKnob(PPoint press, int32_t buttons) {
  UIWindowBase* window = Window();
  const PRect frame = Frame();
  const float arrows = Length(fArrow1) + Length(fArrow2);
  // With less than half a pixel of travel there is nothing to drag, and the division by travel
  // below would blow up.
  if (!window || Length(frame) - arrows - Length(fKnob) < 0.5f) {
    fKnobPressed = false;
    Invalidate(false);
    return;
  }
  PRect range0;
  fTarget->GetScrollRange(&range0, nullptr, nullptr);
  const float page = Length(fFrameMode ? fTarget->Frame() : fTarget->ScrolledFrame());
  // Where the knob was gripped, measured from its start; keeping it constant stops the knob from
  // jumping to the pointer.
  const float grab = Along(press) - Start(fKnob);
  PPoint last = press;
  uint32_t held = 0;
  PPoint pointer = ReadPointer(press, buttons, &held);
  while (held) {
    if (pointer != last && Along(pointer) - Start(fKnob) != grab) {
      last = pointer;
      const float travel = Length(Frame()) - arrows - Length(KnobRect());
      if (travel >= 0.5f) {
        // The fraction of the travel covered. For a frame from 0 to 200, arrows of 16 and a knob
        // of 40, travel is 128; a knob start wanted at 80 gives (80 - 16) / 128 = 0.5.
        const float f = ((Along(pointer) - grab) - (Start(Frame()) + Length(fArrow1))) / travel;
        PRect range;
        // The range is read again because it may change during the drag, while the result is still
        // held within the limits from the press.
        fTarget->GetScrollRange(&range, nullptr, nullptr);
        float x;
        if (fFrameMode) {
          x = (page - Length(range)) * f;
          x = std::min(std::max(x, 0.0f), std::max(page - Length(range0), 0.0f));
        } else {
          x = (Length(range) - page) * f + Start(range);
          x = std::max(std::min(x, End(range0) - page), Start(range0));
        }
        const PPoint now = fTarget->ScrollOffset();
        if (WithAlong(now, x) != now) {
          window->DisableUpdates();
          ApplyOffset(x, false);
          window->EnableUpdates();
          if (fStyle & kDragInvalidatesWindow) {
            window->Invalidate(window->Bounds(), 0, nullptr);
          } else {
            window->Invalidate(Frame(), 0, nullptr);
            window->Invalidate(fTarget->Frame(), 0, nullptr);
          }
        }
        fKnob = KnobRect();
      }
    }
    if (!ModalPause(window, fDragPeriod) || !window->ContainsView(this)) return;
    pointer = ReadPointer(press, buttons, &held);
  }
  fKnobPressed = false;
  Invalidate(false);
}

void UIScrollBar::DragZoomHandle(PPoint press, int32_t buttons, bool start_handle) {
  UIWindowBase* window = Window();
  if (!window) return;
  // While frozen, fKnob holds the dragged edges, and MouseDown does not replace it with the
  // computed rectangle.
  fKnobFrozen = true;
  const PRect knob0 = fKnob;
  const float edge0 = start_handle ? Start(knob0) : End(knob0);
  const float distance0 = Along(press) - edge0;
  PPoint last = press;
  uint32_t held = 0;
  PPoint pointer = ReadPointer(press, buttons, &held);
  while (held) {
    if (pointer != last &&
        Along(pointer) - (start_handle ? Start(fKnob) : End(fKnob)) != distance0) {
      last = pointer;
      const float moved = Along(pointer) - Along(press);
      float start = Start(fKnob), end = End(fKnob);
      if (start_handle) {
        // Worked out from the knob at the press, not from the last step, so clamping in one step
        // does not add up over the drag. The minimum length is applied first and the arrow limit
        // after it.
        start = Start(knob0) + moved;
        if (end - start < fMinKnob) start = end - fMinKnob;
        start = std::max(start, End(fArrow1));
      } else {
        end = End(knob0) + moved;
        if (end - start < fMinKnob) end = start + fMinKnob;
        end = std::min(end, Start(fArrow2));
      }
      if (fVertical) {
        fKnob.top = start;
        fKnob.bottom = end;
      } else {
        fKnob.left = start;
        fKnob.right = end;
      }
      const float available = Length(Frame()) - Length(fArrow1) - Length(fArrow2);
      const PRect visible = fFrameMode ? fTarget->Frame() : fTarget->ScrollBounds();
      const float knob_length = end - start;
      // The knob's share of the track gives the new content length. With 200 visible, 160
      // available and a knob of 40, the length is 200 * 160 / 40 = 800; a knob starting 40 past
      // the arrow gives position 40 / 160 = 0.25.
      if (fZoomCallback && available > 0 && knob_length > 0)
        fZoomCallback(std::floor(Length(visible) * available / knob_length + 0.5f),
                      (start - End(fArrow1)) / available, fZoomUserData, start_handle ? 1 : 0);
      if (!window->ContainsView(this)) return;
      window->Invalidate(Frame(), 0, nullptr);
      window->Invalidate(fTarget->Frame(), 0, nullptr);
    }
    if (!ModalPause(window, fDragPeriod) || !window->ContainsView(this)) return;
    pointer = ReadPointer(press, buttons, &held);
  }
  fKnobFrozen = false;
  Invalidate(false);
}

// Pages towards the pointer until the knob lies under it, then waits, and pages on if the pointer
// moves off the knob. The right button moves half a page.
void UIScrollBar::PageTrack(PPoint press, int32_t buttons) {
  UIWindowBase* window = Window();
  if (!window) return;
  PRect range0;
  fTarget->GetScrollRange(&range0, nullptr, nullptr);
  const float viewport = Length(fFrameMode ? fTarget->Frame() : fTarget->ScrolledFrame());
  const float page = buttons == 2 ? viewport / 2 : viewport;
  float x = Along(fTarget->ScrollOffset());
  float low, high;
  if (fFrameMode) {
    low = 0;
    high = std::max(Length(fTarget->Frame()) - Length(range0), 0.0f);
  } else {
    low = Start(range0);
    high = std::max(End(range0) - viewport, low);
  }
  bool first = true;
  PPoint pointer = press;
  // Starts as held so that even a quick click moves one page before the buttons are read.
  uint32_t held = 1;
  while (held) {
    const PRect knob = KnobRect();
    const float along = Along(pointer);
    if (along < Start(knob) || along >= End(knob)) {
      // The pointer is known to be outside the knob here, so being at or past its start means it
      // lies beyond the end.
      x += along >= Start(knob) ? page : -page;
      x = std::min(std::max(x, low), high);
      ApplyOffset(x, false);
      window->Invalidate(Frame(), 0, nullptr);
      window->Invalidate(fTarget->Frame(), 0, nullptr);
    }
    if (!ModalPause(window, first ? fFirstPageDelay : fPagePeriod) || !window->ContainsView(this))
      return;
    first = false;
    window->GetMouse(&pointer, &held);
  }
}

void UIScrollBar::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  if ((fStyle & kZoomHandles) && !drag) {
    const PRect knob = fKnob;
    bool handle = false;
    if (knob.Contains(point)) {
      float along = Along(point);
      // The same zones as in MouseDown, so the resize cursor shows where a press would take a
      // handle.
      handle = along >= std::max(Start(knob), End(knob) - fThickness) ||
               along < std::min(End(knob), Start(knob) + fThickness);
    }
    SetCursorKind(handle ? (fVertical ? 2 : 1) : 0, Window());
  }
  // Transit 3 counts as not over the knob, whatever the point says, which clears the hover
  // highlight.
  const bool over = transit != 3 && fKnob.Contains(point);
  if (over != fKnobHovered) {
    fKnobHovered = over;
    Invalidate(false);
  }
}
