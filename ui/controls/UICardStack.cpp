/*
 * Keeps a set of child views of which the selected one is shown and fills the stack's frame.
 * Selection goes through Select, which stores the card in fCurrent and sets the visibility of the
 * children; measuring and layout then deal with fCurrent alone and ignore the hidden cards.
 */
#include <algorithm>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"

namespace {

constexpr int32_t kCardStackLayout = 108;

}  // namespace

UICardStack::UICardStack()
    : UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0) {
  SetOrientation(kCardStackLayout);
}

UICardStack::~UICardStack() = default;

void UICardStack::Select(UIView* card) {
  // A null card hides every child. Show and Hide are called just where the state differs, so
  // selecting the same card again changes no visibility.
  fCurrent = card;
  for (int32_t i = 0; i < CountChildren(); i++) {
    UIView* child = ChildAt(i);
    const bool hidden = child->IsHiddenIn(this);
    if (child == card) {
      if (hidden) child->Show();
    } else if (!hidden) {
      child->Hide();
    }
  }
  InvalidateLayout();
}

void UICardStack::SelectIndex(int32_t index) {
  if (UIView* card = ChildAt(index)) Select(card);
}

void UICardStack::SelectView(UIView* view) {
  if (!view || CountChildren() == 0 || IndexOfChild(view) < 0) return;
  Select(view);
}

int32_t UICardStack::CurrentIndex() const {
  return fCurrent ? IndexOfChild(fCurrent) : -1;
}

void UICardStack::DeleteAt(int32_t index) {
  DeleteView(ChildAt(index));
}

void UICardStack::DeleteView(UIView* view) {
  if (!view || IndexOfChild(view) < 0) return;
  // Cleared before the deletion so that fCurrent can't point at a deleted view. No other card
  // takes its place: CurrentIndex gives -1 until the next Select.
  if (view == fCurrent) fCurrent = nullptr;
  DeleteChild(view, true);
}

void UICardStack::Draw(PBitmap& canvas) {
  if (CountChildren() == 0) FillRect(canvas, Frame(), 0, ResolvePanelColor(kRoleWindowBackground));
}

bool UICardStack::Layout(float width, float height) {
  UIView* card = fCurrent;
  if (!card || IndexOfChild(card) < 0) return false;
  if (card->Layout(width, height)) return true;
  const PRect f = Frame();
  card->MoveTo(f.LeftTop(), false);
  if (card->Orientation() != 0 && card->Layout(width, height)) {
    // Also accepts limits in the wrong order: 50 between 100 and 20 stays 50.
    auto clamp = [](float v, float low, float high) {
      return low <= high ? std::min(std::max(v, low), high) : std::min(std::max(v, high), low);
    };
    // The card may change its limits while it is laid out, so they are measured again before each
    // retry; ten passes bound the loop.
    for (int pass = 0; pass < 10; pass++) {
      card->UpdateSizeLimits();
      float min_w, max_w, min_h, max_h;
      card->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
      if (!card->Layout(clamp(width, min_w, max_w), clamp(height, min_h, max_h))) break;
    }
  }
  card->MoveTo(f.LeftTop(), false);
  card->ResizeTo(f.Width(), f.Height(), false);
  return false;
}

void UICardStack::UpdateSizeLimits() {
  if (CountChildren() == 0) fCurrent = nullptr;
  if (!fCurrent || IndexOfChild(fCurrent) < 0) return;
  fCurrent->UpdateSizeLimits();
  float min_w, max_w, min_h, max_h, w, h;
  fCurrent->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  fCurrent->GetPreferredSize(&w, &h);
  SetMeasuredLimits(min_w, max_w, min_h, max_h);
  SetPreferredSize(w, h);
}
