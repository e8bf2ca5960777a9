/*
 * Moves the border between the two siblings next to the divider in its parent's child list.
 * MouseDown records both neighbours' sizes at the press, polls the pointer until the buttons are
 * released and passes the total travel to DragBy. DragBy clamps that travel to the neighbours'
 * limits, then places the preceding view, the divider and the following view in that order.
 */
#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr int64_t kTrackPeriod = 20000;  // µs between pointer reads while dragging
// The size rule a pinned width is written to (fixed width = the value).
constexpr int16_t kFixedWidthRule = 0x0D01;

constexpr uint32_t kDividerFlags =
    kViewTracksPointer | kViewWantsMouse | kViewDraws | kViewCollapsesWhenHidden;

}  // namespace

// The thickness is a quarter of the scaled unit, rounded, but at least 4: a unit of 20 gives 5, a
// unit of 12 gives 3 and is raised to 4.
UISplitDivider::UISplitDivider(int32_t flags)
    : UIView(PRect(0, 0, 100, 100), nullptr, kDividerFlags, 1, 6000, 1, 6000, 0, 0),
      fFlags(flags),
      fThickness(std::max(std::floor(0.25f * ScaledUISize(1) + 0.5f), 4.0f)) {
  SetSizeLimits(0, 6000, 0, 6000, 0, 0);
}

UISplitDivider::~UISplitDivider() {
  preceding_length_callback = nullptr;
  following_length_callback = nullptr;
}

int32_t UISplitDivider::ResizeCursor() const {
  return (fFlags & kHorizontal) ? 2 : 1;
}

// Order in the parent's child list, not position on screen, decides the neighbours: step -1 is the
// sibling before, 1 the one after.
UIView* UISplitDivider::Neighbour(int32_t step) const {
  UIView* parent = Parent();
  if (!parent) return nullptr;
  return parent->ChildAt(parent->IndexOfChild(this) + step);
}

void UISplitDivider::ComputePreferredSize() {
  if (fFlags & kHorizontal) {
    SetMeasuredLimits(1, 6000, fThickness, fThickness);
    SetPreferredSize(100, fThickness);
  } else if (fFlags & kVertical) {
    SetMeasuredLimits(fThickness, fThickness, 1, 6000);
    SetPreferredSize(fThickness, 100);
  }
}

void UISplitDivider::Draw(PBitmap& canvas) {
  const uint32_t background = ResolvePanelColor(kRoleWindowBackground);
  const uint32_t selection = ResolvePanelColor(kRoleSelectionActive, 0xff089efd);
  uint32_t color;
  if (fDragging)
    color = selection;
  else if (fHovered)
    color = BlendColors(background, (selection & 0xffffff) | 0x80000000);
  else
    color = BlendColors(background, 0x20ffffff);
  FillRect(canvas, Frame(), 0, color);
}

void UISplitDivider::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  if (!(fFlags & (kCursorOnEnter | kHighlight))) return;
  if (transit == 2) {
    if (fFlags & kHighlight) {
      fHovered = true;
      Invalidate(false);
    }
    if (fFlags & kCursorOnEnter) SetCursorKind(ResizeCursor(), Window());
  } else if (transit == 3) {
    fHovered = false;
    if (fFlags & kCursorOnEnter) SetCursorKind(0, Window());
    Invalidate(false);
  }
}

// Travel and both lengths are measured from the press, not from the previous call. A pointer that
// overshoots a limit and comes back therefore leaves no accumulated error.
bool UISplitDivider::DragBy(PPoint travel, PPoint preceding, PPoint following) {
  UIView* before = Neighbour(-1);
  UIView* after = Neighbour(1);
  // A divider at either end of its parent has nothing to move.
  if (!before || !after) return false;
  for (int axis = 0; axis < 2; axis++) {
    const bool x = axis == 0;
    if (!(fFlags & (x ? kVertical : kHorizontal))) continue;
    float d = x ? travel.x : travel.y;
    const float preceding_length = x ? preceding.x : preceding.y;
    const float following_length = x ? following.x : following.y;
    float b_min, b_max, a_min, a_max;
    if (x) {
      before->GetInitialLimits(&b_min, &b_max, nullptr, nullptr);
      after->GetInitialLimits(&a_min, &a_max, nullptr, nullptr);
    } else {
      before->GetInitialLimits(nullptr, nullptr, &b_min, &b_max);
      after->GetInitialLimits(nullptr, nullptr, &a_min, &a_max);
    }
    // With lengths 200 and 300, limits 50 to 300 before and 250 to 1000 after, a travel of 150 is
    // first cut to 100 by the preceding maximum, then to 50 by the following minimum, giving 250
    // and 250. The following view is clamped last, so its limits win when the two sets conflict.
    d = std::min(std::max(d, b_min - preceding_length), b_max - preceding_length);
    d = std::max(std::min(d, following_length - a_min), following_length - a_max);

    auto pin = [&](UIView* view, float length, bool pinned,
                   const std::function<void(float)>& callback) {
      float w, h;
      view->GetPreferredSize(&w, &h);
      view->SetPreferredSize(x ? length : w, x ? h : length);
      if (!pinned) return;
      // Minimum and maximum along the axis become the same number, so the dragged length holds in
      // later layouts. A fixed-width size rule carries its own value and has to be updated as
      // well.
      if (x) {
        view->SetMeasuredLimits(length, length, -1, -1);
        if (view->SizeRuleCode(0) == kFixedWidthRule) view->SetSizeRuleValue(0, length);
      } else {
        view->SetMeasuredLimits(-1, -1, length, length);
      }
      if (callback) callback(length);
    };
    auto relayout = [&](UIView* view) {
      UIWindowAutoLock lock(Window(), false);
      const PRect f = view->Frame();
      view->Layout(f.Width(), f.Height());
    };

    const float new_before = preceding_length + d;
    PRect bf = before->Frame();
    if (x)
      bf.right = bf.left + new_before;
    else
      bf.bottom = bf.top + new_before;
    before->SetFrameDirect(bf);
    pin(before, new_before, (fFlags & kPinPreceding) != 0, preceding_length_callback);
    relayout(before);

    PRect own = Frame();
    if (x) {
      own.left = bf.right;
      own.right = own.left + fThickness;
    } else {
      own.top = bf.bottom;
      own.bottom = own.top + fThickness;
    }
    SetFrameDirect(own);

    // What one side gains the other loses, so the sum of the two lengths stays as it was at the
    // press. The far edge of the following view stays put and its near edge moves.
    const float new_after = following_length - d;
    PRect af = after->Frame();
    if (x)
      af.left = af.right - new_after;
    else
      af.top = af.bottom - new_after;
    after->SetFrameDirect(af);
    pin(after, new_after, (fFlags & kPinFollowing) != 0, following_length_callback);
    relayout(after);
  }
  return true;
}

void UISplitDivider::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  UIWindowBase* window = Window();
  UIView* before = Neighbour(-1);
  UIView* after = Neighbour(1);
  if (!window || !before || !after) return;
  fDragging = true;
  Invalidate(false);
  if (!(fFlags & kCursorOnEnter)) SetCursorKind(ResizeCursor(), window);
  const PPoint preceding(before->Frame().Width(), before->Frame().Height());
  const PPoint following(after->Frame().Width(), after->Frame().Height());
  window->RaiseTrackingDepth();
  PPoint last = point;
  for (;;) {
    PPoint pointer;
    uint32_t held = 0;
    window->GetMouse(&pointer, &held);
    if (!held) break;
    if (pointer != last) {
      last = pointer;
      DragBy(PPoint(pointer.x - point.x, pointer.y - point.y), preceding, following);
      window->Invalidate(Parent()->Frame(), 0, nullptr);
    }
    // The divider may have left the window during the pause. This exit uses just the local window
    // pointer, and still balances RaiseTrackingDepth.
    if (!ModalPause(window, kTrackPeriod) || !window->ContainsView(this)) {
      window->LowerTrackingDepth();
      return;
    }
  }
  window->LowerTrackingDepth();
  if (!(fFlags & kCursorOnEnter)) SetCursorKind(0, window);
  fDragging = false;
  Invalidate(false);
}
