/*
 * Surrounds a target view with an optional frame line and two scroll bars and keeps their
 * positions in step. A bar's mode of 0 hides it, 1 puts it at the top or left, and 2 at the bottom
 * or right. Sizes are gathered in UpdateSizeLimits, which measures the target and adds the bars
 * and frame; positions are handed out by LayoutContents, reached from Layout, SetBarMode and Draw.
 * In frame mode the layout does not resize the target but shifts it by its scroll offset behind a
 * clip rectangle, so Draw lays out again when that offset has changed.
 */
#include <algorithm>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"
#include "ui/window/UIWindowBase.h"

namespace {

// "Window background" with the contrast modifier: a faint line that shows on
// dark and light themes alike.
constexpr uint32_t kFrameLine = kRoleWindowBackground | 0xd28;

}  // namespace

UIScrollView::UIScrollView(int32_t flags, const char* name, int32_t horizontal_mode,
                           int32_t vertical_mode, UIView* target, UIFrameView* frame_view)
    : UIView(PRect(0, 0, 1, 1), name, 0xc0, 1, 6000, 1, 6000, 0, 0),
      fHMode(horizontal_mode),
      fVMode(vertical_mode),
      fFlags(flags),
      fTarget(target) {
  SetOrientation(kScrollLayout);
  fFrameView = frame_view;
  if (!fFrameView) {
    uint32_t l = 0, t = 0, r = 0, b = 0;
    // The first matching flag decides the sides. With none set, no frame view is made and
    // FrameWidth is 0.
    if (flags & kFrameLeftTopBottom)
      l = t = b = kFrameLine;
    else if (flags & kFrameLeftTopRight)
      l = t = r = kFrameLine;
    else if (flags & kFrameLeftTop)
      l = t = kFrameLine;
    else if (flags & kFrameAll)
      l = t = r = b = kFrameLine;
    if (l | t | r | b) fFrameView = new UIFrameView(1, l, t, r, b);
  }
  if (fFrameView) {
    fFrameView->SetFlags(fFrameView->Flags() | kViewPassThrough);
    // A frame view or target that already has a window or parent stays where it is; only a free
    // one becomes a child here.
    if (!fFrameView->Window() && !fFrameView->Parent()) AddChild(fFrameView);
  }
  const PRect own = Frame();
  // Both bars are created even for mode 0, so the other methods can use them without a null check;
  // an unused bar is just hidden.
  fHBar = new UIScrollBar(own, "hscrollbar", 0, target, 16);
  fVBar = new UIScrollBar(own, "vscrollbar", 1, target, 16);
  AddChild(fHBar);
  AddChild(fVBar);
  if (target && !target->Window() && !target->Parent()) AddChild(target);
  if (fHMode == 0) fHBar->Hide();
  if (fVMode == 0) fVBar->Hide();
  if (flags & kFrameMode) {
    fHBar->SetFrameMode(true);
    fVBar->SetFrameMode(true);
  }
  if (target) target->SetScrollBars(fHMode ? fHBar : nullptr, fVMode ? fVBar : nullptr);
}

UIScrollView::~UIScrollView() = default;

void UIScrollView::SetBarMode(bool vertical, int32_t mode) {
  int32_t& current = vertical ? fVMode : fHMode;
  if (mode == current) return;
  UIScrollBar* bar = vertical ? fVBar : fHBar;
  const int32_t old = current;
  current = mode;
  // Show is called only when leaving mode 0. A change between 1 and 2 merely moves a bar that is
  // already visible, which the layout below does.
  if (mode == 0)
    bar->Hide();
  else if (old == 0)
    bar->Show();
  if (fTarget) fTarget->SetScrollBars(fHMode ? fHBar : nullptr, fVMode ? fVBar : nullptr);
  LayoutContents(Frame());
  Invalidate(false);
}

void UIScrollView::SetScrollFlags(int32_t flags) {
  fFlags = flags;
  if (flags & kFrameMode) {
    fHBar->SetFrameMode(true);
    fVBar->SetFrameMode(true);
  }
}

// Fill the slots from the front: layout stops at the first null, so a view behind a gap is not
// placed. The space kept for them is fAccessoryWidth, not the sum of their widths.
void UIScrollView::SetAccessoryViews(UIView* a, UIView* b, UIView* c) {
  fAccessories[0] = a;
  fAccessories[1] = b;
  fAccessories[2] = c;
  for (UIView* view : fAccessories)
    if (view) AddChild(view);
}

void UIScrollView::SetLinkedView(UIView* view, bool vertical) {
  (vertical ? fVBar : fHBar)->SetLinkedView(view);
}

UIView* UIScrollView::LinkedView(bool vertical) const {
  return (vertical ? fVBar : fHBar)->LinkedView();
}

float UIScrollView::FrameWidth() const {
  return fFrameView ? float(fFrameView->Thickness()) : 0;
}

// What remains for the target inside the frame line and bars. With a frame from 0 to 300, a line
// of 1 and bars of 16 at the bottom and right, it runs from 1 to 283 both ways.
PRect UIScrollView::ContentRect() const {
  PRect r = Frame();
  const float b = FrameWidth();
  r.InsetBy(b, b);
  const float th = fHBar->EffectiveThickness(), tv = fVBar->EffectiveThickness();
  if (fHMode == 1) r.top += th;
  if (fHMode == 2) r.bottom -= th;
  if (fVMode == 1) r.left += tv;
  if (fVMode == 2) r.right -= tv;
  return r;
}

// A target with an orientation arranges its own children, so it needs a Layout call as well as the
// new size. The target must not be null.
void UIScrollView::ResizeTarget(float width, float height) {
  fTarget->ResizeTo(width, height, false);
  if (fTarget->Orientation() != 0) fTarget->Layout(width, height);
}

// Works from the rectangle passed in, because Layout hands over a new size that Frame() need not
// show yet.
void UIScrollView::LayoutContents(const PRect& rect) {
  UIWindowBase* window = Window();
  // The lock is taken only where the window allows it, and the result is remembered so that the
  // unlock at the end matches.
  const bool locked = window && window->MayLock() && window->Lock();
  PRect r = rect;
  if (fFrameView) {
    fFrameView->MoveTo(r.LeftTop(), false);
    fFrameView->ResizeTo(r.Width(), r.Height(), false);
    const float b = FrameWidth();
    r.InsetBy(b, b);
  }
  const float th = fHBar->EffectiveThickness(), tv = fVBar->EffectiveThickness();
  const float m = std::max(th, tv), a = fAccessoryWidth;
  const bool square = (fFlags & kSquareCorner) != 0;
  const bool frame_mode = (fFlags & kFrameMode) != 0;
  const float w = r.Width(), h = r.Height();
  if (frame_mode && fTarget) {
    PRect c = r;
    if (fHMode == 1) c.top += th;
    if (fHMode == 2) c.bottom -= th;
    if (fVMode == 1) c.left += tv;
    if (fVMode == 2) c.right -= tv;
    // The target keeps its full size in frame mode, so this rectangle limits it to the space
    // between the bars.
    fTarget->SetScrollRect(c, 1, 1);
  }
  // The target's corner; a frame-mode target is drawn shifted by its offset.
  auto place_target = [&](float x, float y) {
    if (!fTarget) return;
    // For a corner at x = 10 and an offset of 30 the target is moved to -20, which brings its
    // point 30 to the corner.
    if (frame_mode) {
      PPoint offset = fTarget->ScrollOffset();
      x -= offset.x;
      y -= offset.y;
    }
    fTarget->MoveTo(PPoint(x, y), false);
  };
  auto size_target = [&](float tw, float tt) {
    if (fTarget && !frame_mode) ResizeTarget(tw, tt);
  };
  // Both modes in one number: 20 is a bottom bar alone, 2 a right bar alone, and 21 a bottom bar
  // with a left one. Combinations with both bars fall to the default case.
  const int32_t modes = fHMode * 10 + fVMode;
  switch (modes) {
    case 0:
      place_target(r.left, r.top);
      size_target(w, h);
      break;
    case 10:
      fHBar->MoveTo(PPoint(r.left, r.top), false);
      fHBar->ResizeTo(w, th, false);
      place_target(r.left, r.top + th);
      size_target(w, h - th);
      break;
    case 20:
      // A bottom bar starts after the accessory width, and with kSquareCorner also stops short of
      // the right edge, leaving the corner free.
      fHBar->MoveTo(PPoint(r.left + a, r.bottom - th), false);
      fHBar->ResizeTo(w - a - (square ? th : 0), th, false);
      place_target(r.left, r.top);
      size_target(w, h - th);
      break;
    case 1:
      fVBar->MoveTo(PPoint(r.left, r.top), false);
      fVBar->ResizeTo(tv, h, false);
      place_target(r.left + tv, r.top);
      size_target(w - tv, h);
      break;
    case 2:
      fVBar->MoveTo(PPoint(r.right - tv, r.top), false);
      fVBar->ResizeTo(tv, h - (square ? tv : 0), false);
      place_target(r.left, r.top);
      size_target(w - tv, h);
      break;
    default: {
      if (fHMode == 1 && fVMode == 1) {
        fHBar->MoveTo(PPoint(r.left + tv, r.top), false);
        fVBar->MoveTo(PPoint(r.left, r.top + th), false);
        place_target(r.left + tv, r.top + th);
      } else if (fHMode == 1) {
        fHBar->MoveTo(PPoint(r.left, r.top), false);
        fVBar->MoveTo(PPoint(r.right - tv, r.top + th), false);
        place_target(r.left, r.top + th);
      } else if (fVMode == 1) {
        fHBar->MoveTo(PPoint(r.left + tv, r.bottom - th), false);
        fVBar->MoveTo(PPoint(r.left, r.top), false);
        place_target(r.left + tv, r.top);
      } else {
        fHBar->MoveTo(PPoint(r.left + a, r.bottom - th), false);
        fVBar->MoveTo(PPoint(r.right - tv, r.top), false);
        place_target(r.left, r.top);
      }
      size_target(w - tv, h - th);
      // The square corner uses the thicker of the two bars for both cuts. With bars of 16 and 12,
      // each stops 16 short, so the gap is equally long both ways.
      fVBar->ResizeTo(tv, h - (square ? m : th), false);
      fHBar->ResizeTo(w - a - (square ? m : tv), th, false);
      break;
    }
  }
  // Accessories sit in a row to the left of a bottom bar, 2 pixels apart: a first one 20 wide puts
  // the second 22 further right.
  if (fHMode == 2) {
    float x = r.left;
    const float y = r.bottom - th;
    for (int i = 0; i < 3 && fAccessories[i]; i++) {
      fAccessories[i]->MoveTo(PPoint(x, y), true);
      x += fAccessories[i]->Frame().Width() + 2;
    }
  }
  if (locked) window->Unlock();
}

bool UIScrollView::Layout(float width, float height) {
  if (Orientation() != kScrollLayout) return false;
  const PRect f = Frame();
  LayoutContents(PRect(f.left, f.top, f.left + width, f.top + height));
  return false;
}

// Measures the target first, then derives this view's own limits from it. A target without an
// orientation has its preferred size computed when this view's preferred width is negative;
// otherwise its current frame size is taken.
void UIScrollView::UpdateSizeLimits() {
  if (!fTarget) return;
  const bool frame_mode = (fFlags & kFrameMode) != 0;
  float own_w;
  GetPreferredSize(&own_w, nullptr);
  if (fTarget->Orientation() != 0) {
    fTarget->UpdateSizeLimits();
    // The layout does not size a frame-mode target, so it gets its preferred size here.
    if (frame_mode) {
      float w, h;
      fTarget->GetPreferredSize(&w, &h);
      fTarget->Layout(w, h);
      fTarget->ResizeTo(w, h, true);
    }
  } else {
    if (own_w < 0)
      fTarget->ComputePreferredSize();
    else
      fTarget->SetPreferredSize(fTarget->Frame().Width(), fTarget->Frame().Height());
    if (fTarget->CountChildren() > 0) fTarget->BoxMetrics(own_w < 0);
  }
  float min_w, max_w, min_h, max_h, i_min_w, i_max_w, i_min_h, i_max_h, w, h;
  fTarget->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  fTarget->GetInitialLimits(&i_min_w, &i_max_w, &i_min_h, &i_max_h);
  // The limits are narrowed to what both sources allow: minimums of 50 and 100 give 100, maximums
  // of 400 and 300 give 300.
  min_w = std::max(min_w, i_min_w);
  min_h = std::max(min_h, i_min_h);
  max_w = std::min(max_w, i_max_w);
  max_h = std::min(max_h, i_max_h);
  fTarget->SetMeasuredLimits(min_w, max_w, min_h, max_h);
  fTarget->GetPreferredSize(&w, &h);
  // The maximum is applied last and wins if the two conflict: a minimum of 120 with a maximum of
  // 100 gives 100.
  w = std::min(std::max(w, min_w), max_w);
  h = std::min(std::max(h, min_h), max_h);
  fTarget->SetPreferredSize(w, h);
  if (Orientation() == kScrollLayout) {
    if (frame_mode) {
      SetPreferredSize(w, h);
    } else {
      // Bars and frame are added on top of the target's size. A target 200 wide with a bar of 16
      // and a line of 1 needs 200 + 16 + 2 = 218.
      if (fVMode != 0) {
        const float tv = fVBar->EffectiveThickness();
        min_w += tv;
        max_w += tv;
        w += tv;
      }
      if (fHMode != 0) {
        const float th = fHBar->EffectiveThickness();
        min_h += th;
        max_h += th;
        h += th;
      }
      if (fFrameView) {
        const float e = 2 * FrameWidth();
        min_w += e;
        max_w += e;
        w += e;
        min_h += e;
        max_h += e;
        h += e;
      }
      SetMeasuredLimits(min_w, max_w, min_h, max_h);
      SetPreferredSize(w, h);
    }
  }
  ApplySizeRules();
}

void UIScrollView::Draw(PBitmap& canvas) {
  const PRect f = Frame();
  const float th = fHBar->EffectiveThickness(), tv = fVBar->EffectiveThickness();
  if (fCornerColor) {
    const uint32_t color = ResolvePanelColor(fCornerColor);
    if (fHMode && fVMode) {
      PRect corner;
      if (fHMode == 1 && fVMode == 1)
        corner = PRect(f.left, f.top, f.left + tv, f.top + th);
      else if (fHMode == 1)
        corner = PRect(f.right - tv, f.top, f.right, f.top + th);
      else if (fVMode == 1)
        corner = PRect(f.left, f.bottom - th, f.left + tv, f.bottom);
      else
        corner = PRect(f.right - tv - 2, f.bottom - th - 2, f.right, f.bottom);
      FillRect(canvas, corner, 0, color);
      if (grip) DrawResizeGrip(canvas, f.RightBottom());
    }
    if (fHMode && fAccessoryWidth > 0) {
      const float a = fAccessoryWidth;
      PRect area = fHMode == 1 ? PRect(f.left, f.top, f.left + a, f.top + th)
                               : PRect(f.left, f.bottom - th - 2, f.left + a + 2, f.bottom);
      FillRect(canvas, area, 0, color);
      // The fill has just painted over the accessory area, so the accessories are drawn again on
      // top.
      for (UIView* view : fAccessories)
        if (view) view->Draw(canvas);
    }
  }
  if (UIWindowBase* window = Window()) window->SetDragFeedback(ContentRect(), fTarget);
  if ((fFlags & kFrameMode) && fTarget) {
    PPoint offset = fTarget->ScrollOffset();
    // In frame mode scrolling just stores a new offset; the target is moved here, at the next
    // draw. Remembering the offset keeps later draws from repeating the layout.
    if (offset != fLastOffset) {
      LayoutContents(f);
      fLastOffset = offset;
    }
  }
}

void UIScrollView::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  UIWindowBase* window = Window();
  if (!grip || !window || !Frame().Contains(point)) return;
  // The window's own resize drag is preferred; RunWindowDrag does the work where the window cannot
  // start one.
  if (window->CanResizeDrag()) {
    window->BeginResizeDrag();
    return;
  }
  RunWindowDrag(window, point, WindowDrag::kResize, 50000);
}
