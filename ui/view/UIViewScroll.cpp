// The scroll state of a view: the step form (content in units) and the
// frame form (content in pixels) share one record.

#include <cmath>

#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

// The record is made on first write and stays owned by the view, so callers get a borrowed pointer
// that is never null. The plain queries go through OwnScrollState and handle null instead, so
// asking about scrolling allocates nothing.
UIViewScrollState* UIView::MakeScrollState() {
  std::unique_ptr<UIViewScrollState>& scroll = MakeRare().scroll;
  if (!scroll) scroll = std::make_unique<UIViewScrollState>();
  return scroll.get();
}

// Climbs one level at most, even if the parent carries the flag too, and answers the view itself
// when there is no parent. The frame form and the bar accessors bypass this and use the view's own
// record.
UIView* UIView::ScrollOwner() const {
  if ((fFlags & kViewDropsChildren) && fParent) return fParent;
  return const_cast<UIView*>(this);
}

// Without a record the steps are left untouched, so callers must give them a value beforehand. Any
// of the pointers may be null.
void UIView::GetScrollRange(PRect* content, float* step_x, float* step_y) const {
  const UIViewScrollState* s = ScrollOwner()->OwnScrollState();
  if (!s) {
    if (content) *content = PRect(0, 0, -1, -1);
    return;
  }
  if (content) *content = s->content;
  if (step_x) *step_x = s->step_x;
  if (step_y) *step_y = s->step_y;
}

// Answers the visible part in content units and, on the way, writes the clamped offset back. With
// a frame width of 100, no margins, a step of 10, an offset of 45 and content ending at 50, the
// right edge would be 55, so the offset drops to 40.
PRect UIView::ScrollBounds() {
  UIViewScrollState* s = ScrollOwner()->OwnScrollState();
  if (!s) return PRect(0, 0, -1, -1);
  if (!s->content.IsValid()) return s->content;
  float right = s->offset.x + (fFrame.Width() - (s->margin_left + s->margin_right)) / s->step_x;
  float bottom = s->offset.y + (fFrame.Height() - (s->margin_top + s->margin_bottom)) / s->step_y;
  if (right > s->content.right) {
    s->offset.x -= right - s->content.right;
    right = s->content.right;
  }
  if (bottom > s->content.bottom) {
    s->offset.y -= bottom - s->content.bottom;
    bottom = s->content.bottom;
  }
  // The near edge is clamped last, so content shorter than the view rests at its start: content 0
  // to 5 in a view of 10 units first gets offset -5, then 0.
  if (s->offset.x < s->content.left) s->offset.x = s->content.left;
  if (s->offset.y < s->content.top) s->offset.y = s->content.top;
  return PRect(s->offset.x, s->offset.y, right, bottom);
}

PPoint UIView::ScrollOffset() const {
  const UIViewScrollState* s = ScrollOwner()->OwnScrollState();
  return s ? s->offset : PPoint();
}

// Insets this view's own frame by the owner's margins; the scroll offset plays no part.
PRect UIView::ScrolledFrame() const {
  const UIViewScrollState* s = ScrollOwner()->OwnScrollState();
  if (!s) return fFrame;
  return PRect(fFrame.left + s->margin_left, fFrame.top + s->margin_top,
               fFrame.right - s->margin_right, fFrame.bottom - s->margin_bottom);
}

void UIView::ScrollTo(PPoint point, bool clamp) {
  UIViewScrollState* s = ScrollOwner()->MakeScrollState();
  PPoint old = s->offset;
  // Rounds to whole units with halves going up: 2.5 becomes 3 and -2.5 becomes -2.
  s->offset = PPoint(std::floor(point.x + 0.5f), std::floor(point.y + 0.5f));
  // Called for its write to the offset; the rectangle it returns is not needed.
  if (clamp) ScrollBounds();
  // Compared after clamping, so a scroll against the end that moves nothing redraws no bar and
  // leaves the help open.
  if (s->offset.x != old.x || s->offset.y != old.y) {
    if (s->horizontal_bar) s->horizontal_bar->Invalidate(false);
    if (s->vertical_bar) s->vertical_bar->Invalidate(false);
    // Pop-up help belongs to what was under the pointer before the scroll.
    UIWindowBase* window = Window();
    if (window && window->IsHelpShown()) window->CloseHelp(false);
  }
}

void UIView::InvalidateScrollBars(const PRect& old_content, const PRect& new_content) {
  UIViewScrollState* s = ScrollOwner()->OwnScrollState();
  if (!s) return;
  if (s->horizontal_bar &&
      (old_content.left != new_content.left || old_content.right != new_content.right))
    s->horizontal_bar->Invalidate(false);
  if (s->vertical_bar &&
      (old_content.top != new_content.top || old_content.bottom != new_content.bottom))
    s->vertical_bar->Invalidate(false);
}

void UIView::SetScrollRange(const PRect& content, float step_x, float step_y, bool invalidate) {
  UIViewScrollState* s = ScrollOwner()->MakeScrollState();
  // Copied before it is overwritten, because both redraw decisions below compare old with new.
  PRect old = s->content;
  s->content = content;
  s->step_x = step_x;
  s->step_y = step_y;
  // Shorter content can leave the old offset past the end, so it is pulled back before anything is
  // redrawn.
  ScrollBounds();
  if (invalidate && old != content && fWindow) Invalidate(false);
  InvalidateScrollBars(old, content);
}

// Works in pixels on the view's own record, without steps or margins. A frame width of 300 with
// content of 200 gives a limit of 100, so an offset of 150 becomes 100.
void UIView::ClampScrollFrameForm() {
  UIViewScrollState* s = OwnScrollState();
  if (!s || !s->content.IsValid()) return;
  float limit_x = fFrame.Width() - s->content.Width();
  float limit_y = fFrame.Height() - s->content.Height();
  if (s->offset.x > limit_x) s->offset.x = std::max(limit_x, 0.0f);
  if (s->offset.y > limit_y) s->offset.y = std::max(limit_y, 0.0f);
}

void UIView::SetScrollOffset(PPoint point) {
  MakeScrollState()->offset = point;
  ClampScrollFrameForm();
}

void UIView::SetScrollRect(const PRect& content, float step_x, float step_y) {
  UIViewScrollState* s = MakeScrollState();
  PRect old = s->content;
  s->content = content;
  s->step_x = step_x;
  s->step_y = step_y;
  ClampScrollFrameForm();
  Invalidate(false);
  if (s->horizontal_bar && (old.left != content.left || old.right != content.right))
    s->horizontal_bar->Invalidate(false);
  if (s->vertical_bar && (old.top != content.top || old.bottom != content.bottom))
    s->vertical_bar->Invalidate(false);
}

// The bars are plain pointers in this view's own record, and null stands for no bar.
void UIView::SetScrollBars(UIView* horizontal, UIView* vertical) {
  UIViewScrollState* s = MakeScrollState();
  s->horizontal_bar = horizontal;
  s->vertical_bar = vertical;
}

UIView* UIView::ScrollBar(bool vertical) const {
  const UIViewScrollState* scroll = OwnScrollState();
  if (!scroll) return nullptr;
  return vertical ? scroll->vertical_bar : scroll->horizontal_bar;
}

// The rectangle carries four insets, not a position. Nothing is clamped or redrawn here; the next
// ScrollBounds call takes the new margins into account.
void UIView::SetScrollMargins(const PRect& margins) {
  UIViewScrollState* s = ScrollOwner()->MakeScrollState();
  s->margin_left = margins.left;
  s->margin_top = margins.top;
  s->margin_right = margins.right;
  s->margin_bottom = margins.bottom;
}

void UIView::SetScrollContent(const PRect& content) {
  ScrollOwner()->MakeScrollState()->content = content;
}
