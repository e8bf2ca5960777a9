// The timeline ruler's mouse: press routing, pointer shapes, the wheel, the
// zoom, scroll and width-zoom drags, the fits, the position drag and the
// loop-range drag.

#include <algorithm>
#include <cmath>

#include "framework/app/PClock.h"
#include "music/views/UITimelineRuler.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"
#include "ui/window/UIWindowTasks.h"

namespace {

// The wheel moves this far per event. By the 25th step the rest has shrunk to 128 × 0.8^24, about
// 0.6 pixel, so the final landing moves the view by a pixel at most.
constexpr float kWheelStepPixels = 128.0f;
constexpr int32_t kWheelSteps = 25;
constexpr float kWheelDecay = 0.8f;
constexpr float kFitMargin = 16.0f;
constexpr float kMinDragZoom = 16.0f;
constexpr float kZoomPerPixel = 0.005f;
constexpr float kEdgeZone = 32.0f;
// Pixels scrolled per pass for each pixel the pointer is inside the edge zone.
constexpr float kEdgeSpeed = 0.5f;
constexpr float kScrollDragSpeed = 0.25f;
constexpr int32_t kJumpGrid = 64;             // a sixteenth note
constexpr float kGrabTicksAtZoom1 = 3072.0f;  // 12 px
constexpr float kEdgeTicksAtZoom1 = 2048.0f;  // 8 px
constexpr float kNoEditorZoom = 64.0f;
constexpr float kHoverEdge = 8.0f;
constexpr int64_t kPoll = 10000;     // µs
constexpr int64_t kFastPoll = 4000;  // µs
constexpr int32_t kInvalidateDeferred = 3;

enum Cursor : int32_t {
  kCursorArrow = 0,
  kCursorResize = 1,
  kCursorMove = 3,
  kCursorPencil = 4,
  kCursorHand = 6,
};

}  // namespace

void UITimelineRuler::SetCursor(int32_t kind) {
  cursor_kind = kind;
  SetCursorKind(kind, RulerWindow());
}

// Covers the ruler, the editor and up to two views above the editor, because scrolling and zooming
// change the picture well outside the ruler band. Views that are missing are left out.
PRect UITimelineRuler::InvalidationArea() const {
  PRect r = Frame();
  auto add = [&r](const UIView* v) {
    if (v != nullptr) r = r.Union(v->Frame());
  };
  if (editor != nullptr) {
    add(editor);
    add(editor->Parent());
    if (editor->Parent() != nullptr) add(editor->Parent()->Parent());
  }
  return r;
}

void UITimelineRuler::InvalidateArea(const PRect& rect, int32_t mode) {
  if (UIWindowBase* w = RulerWindow()) w->Invalidate(rect, mode, this);
}

// The upper half of the band, right of the origin margin. The half is rounded down: a band from 0
// to 25 has its gesture zone end at 12. Presses elsewhere in the band move the position.
bool UITimelineRuler::InGestureZone(PPoint point) const {
  const PRect f = Frame();
  const PRect upper(f.left, f.top, f.right, std::floor((f.top + f.bottom) / 2));
  return upper.Contains(point) && point.x > Scroller()->Frame().left + origin_margin;
}

void UITimelineRuler::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (editor == nullptr) return;
  // A ruler with the fixed option has no zoom, scroll or range gestures, so a press anywhere on it
  // goes to the position drag.
  if (!InGestureZone(point) || (options & kOptFixed)) {
    TrackPositionDrag(point);
    return;
  }
  // The pop-up help promises an Alt-drag that moves the timeline.
  if (buttons == 1 && (modifiers & kModAlt) && !(modifiers & kModCtrl)) {
    TrackScrollDrag(point);
    return;
  }
  // With range editing, a single press of another button still zooms; without it, the test further
  // down sends such a press to the fit. A double click fits in both cases, unless it is a Ctrl
  // press of button 1, which edits the range.
  if (options & kOptRangeEditing) {
    if (buttons == 1 && (modifiers & kModCtrl))
      TrackRangeDrag(point, buttons, clicks, modifiers);
    else if (clicks <= 1)
      TrackZoomDrag(point);
    else
      AnimateFitToWidth();
    return;
  }
  if (clicks <= 1 && buttons == 1)
    TrackZoomDrag(point);
  else
    AnimateFitToWidth();
}

void UITimelineRuler::MouseMoved(PPoint point, int32_t /*transit*/, PMessage* /*drag*/) {
  UIWindowBase* window = RulerWindow();
  uint32_t held = 0;
  if (window != nullptr) {
    PPoint ignored;
    window->GetMouse(&ignored, &held);
  }
  if (!InGestureZone(point)) {
    // While a button is held the pointer shape is left alone, since a drag that began in the zone
    // may have set its own.
    if (held == 0) SetCursor(kCursorArrow);
    return;
  }
  const int32_t keys = GetModifierKeys();
  if ((options & kOptRangeEditing) && (keys & kModCtrl)) {
    // With no range to grab, or during a press, the pencil announces that a new range would be
    // drawn.
    if (held != 0 || range_enabled == nullptr || !*range_enabled || *range_start >= *range_end) {
      SetCursor(kCursorPencil);
      return;
    }
    const float xs = TickToX(*range_start);
    const float xe = TickToX(*range_end);
    // The edges are tested before the inside, so the first 8 pixels within the range also resize,
    // as in TrackRangeDrag. With edges at 100 and 200, x = 106 resizes, 120 moves and 210 draws a
    // new range.
    if (std::fabs(point.x - xs) <= kHoverEdge || std::fabs(point.x - xe) <= kHoverEdge)
      SetCursor(kCursorResize);
    else if (point.x > xs && point.x < xe)
      SetCursor(kCursorHand);
    else
      SetCursor(kCursorPencil);
    return;
  }
  if (held == 0) SetCursor(kCursorMove);
}

// ---- wheel ----

void UITimelineRuler::MouseWheel(PPoint /*point*/, float delta, int32_t /*modifiers*/) {
  UIView* scroller = Scroller();
  // The step starts from the present offset, not from the target of a scroll still running, so
  // quick wheel events replace one another instead of adding up.
  const float c = scroller->ScrollOffset().x;
  PRect range;
  scroller->GetScrollRange(&range, nullptr, nullptr);
  const float m = range.Width() - scroller->Frame().Width();
  // Only the sign of the delta counts; its size does not change the distance.
  float target = delta >= 0 ? c + kWheelStepPixels : c - kWheelStepPixels;
  target = std::max(target, 0.0f);
  target = std::min(target, m);
  StartWheelScroll(target, c);
}

// Glides to the target by closing a fifth of the remaining distance per step. From 0 to 128 the
// remainders are 128, 102.4 and 81.92, which puts the view at 0, 26 and 47. The first step
// therefore stays at the start.
void UITimelineRuler::StartWheelScroll(float target, float current) {
  UIWindowBase* window = RulerWindow();
  // Lands on a whole pixel; used both by the last step and when no animation could be started.
  auto finish = [this, target] {
    UIView* s = Scroller();
    s->ScrollTo(PPoint(std::floor(target), s->ScrollOffset().y), true);
    InvalidateArea(InvalidationArea(), kInvalidateDeferred);
  };
  // The wheel and the animated fit share one task slot, so either one stops the other. Two running
  // at once would pull the scroll offset to different places.
  if (animation_task != 0 && animation_window != nullptr)
    animation_window->CancelDelayedTask(animation_task);
  animation_task = 0;
  // The steps run on the window's animation thread, so the looper goes on
  // at once; without one the scroll lands where it ends.
  auto steps = std::make_shared<int32_t>(0);
  // The steps run after this function has returned and their callback's captures are constant, so
  // the count and the remaining distance live behind shared pointers.
  auto d = std::make_shared<float>(target - current);
  const AliveToken token = Liveness();
  const int64_t id =
      window != nullptr
          ? window->RunTimed(0,
                             [=, this](int64_t) {
                               // The token is tested before any member is touched, because the
                               // ruler may be gone when a step comes due.
                               if (token.expired()) return false;
                               UIView* s = Scroller();
                               if (*steps >= kWheelSteps) {
                                 finish();
                                 animation_task = 0;
                                 return false;
                               }
                               s->ScrollTo(PPoint(target - std::floor(*d), s->ScrollOffset().y),
                                           true);
                               InvalidateArea(InvalidationArea(), kInvalidateDeferred);
                               *d *= kWheelDecay;
                               ++*steps;
                               return true;
                             })
          : 0;
  // An id of 0 covers both a missing window and a task that did not start; the view then jumps
  // straight to the target.
  if (id == 0) {
    finish();
    return;
  }
  animation_task = id;
  // Kept with the id, so that a later cancel goes to the window that runs the task, even if the
  // ruler has since moved to another one.
  animation_window = window;
}

// ---- fits ----

void UITimelineRuler::AnimateFitToWidth() {
  if (editor == nullptr) return;
  const int32_t span = editor->Geometry().VisibleEnd() - editor->Geometry().VisibleStart();
  // An empty range would divide by zero below.
  if (span == 0) return;
  UIView* scroller = Scroller();
  const float available = scroller->Frame().Width() - OriginOffset() - kFitMargin;
  // Zoom is pixels per 256 ticks. 8192 ticks in 1000 pixels give 31.25, which becomes 31; 512000
  // ticks in 800 pixels give 0.4, which rounding down would turn into 0.
  const float z = 256.0f / float(span) * available;
  // Whole pixels a quarter, but a long span's fraction below 1 stays.
  fit_target_zoom = z >= 1 ? std::floor(z) : z;
  // The animation's state sits in members, since each step picks up where the one before left off.
  fit_zoom = editor->Geometry().Zoom();
  fit_scroll = scroller->ScrollOffset().x;
  fit_target_scroll = 0;
  UIWindowBase* window = RulerWindow();
  if (animation_task != 0 && animation_window != nullptr)
    animation_window->CancelDelayedTask(animation_task);
  animation_task = 0;
  const AliveToken token = Liveness();
  const int64_t id = window != nullptr ? window->RunTimed(0,
                                                          [this, token](int64_t) {
                                                            if (token.expired()) return false;
                                                            const bool more = FitAnimationStep();
                                                            if (!more) animation_task = 0;
                                                            return more;
                                                          })
                                       : 0;
  if (id == 0) {
    // Without a timer the same steps run back to back until the zoom arrives.
    while (FitAnimationStep()) {
    }
    return;
  }
  animation_task = id;
  animation_window = window;
}

// One step of the fit; answers whether another is needed. Only the zoom is eased: the scroll
// offset stays where it was until the last step puts it at the target.
bool UITimelineRuler::FitAnimationStep() {
  if (editor == nullptr) return false;
  EaseTowards(fit_zoom, fit_target_zoom);
  bool more = true;
  // Easing only comes close, so the last bit is snapped to make the final zoom exact and to end
  // the animation.
  if (NearlyEqual(fit_zoom, fit_target_zoom)) {
    fit_zoom = fit_target_zoom;
    fit_scroll = fit_target_scroll;
    more = false;
  }
  editor->SetHorizontalZoom(fit_zoom);
  UIView* scroller = Scroller();
  scroller->ScrollTo(PPoint(fit_scroll, 0), false);
  UIView* area = scroller->Parent() != nullptr ? scroller->Parent() : scroller;
  area->InvalidateRect(area->Frame(), true, 0);
  return more;
}

// The fit at once, without animation. The zoom is not rounded here: the 31.25 that
// AnimateFitToWidth would cut to 31 is used as it is.
void UITimelineRuler::FitToWidth() {
  if (editor == nullptr) return;
  const int32_t span = editor->Geometry().VisibleEnd() - editor->Geometry().VisibleStart();
  if (span == 0) return;
  UIView* scroller = Scroller();
  const float available = scroller->Frame().Width() - OriginOffset() - kFitMargin;
  editor->SetHorizontalZoom(256.0f / float(span) * available);
  scroller->ScrollTo(PPoint(0, 0), false);
  UIView* area = scroller->Parent() != nullptr ? scroller->Parent() : scroller;
  area->Invalidate(false);
}

// ---- drags ----

void UITimelineRuler::TrackZoomDrag(PPoint press) {
  UIWindowBase* window = RulerWindow();
  if (editor == nullptr || window == nullptr) return;
  const float zoom0 = editor->Geometry().Zoom();
  SetCursor(kCursorMove);
  UIView* scroller = Scroller();
  const float off = std::trunc(press.x - scroller->Frame().left - OriginOffset());
  // The tick under the press. 100 pixels from the origin, scrolled by 300 at zoom 64, it is 400 ×
  // 256 / 64 = 1600.
  const float anchor = std::trunc(std::trunc((off + scroller->ScrollOffset().x) * 256) / zoom0);
  // NAN differs from every number, so the first pass is never skipped as unchanged.
  float last_dx = NAN, last_dy = NAN;
  window->TrackMouseWith([&](PPoint pointer) -> int64_t {
    const float dx = std::trunc(pointer.x - press.x);
    const float dy = std::trunc(pointer.y - press.y);
    if (dx == last_dx && dy == last_dy) return kPoll;
    last_dx = dx;
    last_dy = dy;
    // Each pass starts from the zoom at the press, so rounding does not pile up and returning the
    // pointer restores the zoom. 200 pixels down doubles it, 100 up halves it.
    float z = ((pointer.y - press.y) * kZoomPerPixel + 1) * zoom0;
    // The upper limit is applied last, so it wins should it be lower than the minimum.
    z = std::min(std::max(z, kMinDragZoom), float(editor->Geometry().MaxZoom()));
    // Offset and zoom belong together; updates stay off between the two changes, so that no
    // picture mixes the new offset with the old zoom.
    window->SetUpdatesEnabled(false, false);
    // A refused lock does not stop the pass (the looper's own lock is held).
    const bool locked = window->Lock();
    UIView* s = Scroller();
    // Keeps the pressed tick under the pointer. Tick 1600 at zoom 128 lies at 800; less the 100 of
    // the press the offset is 700, and a sideways move shifts it by dx. It stops at 0, where the
    // tick can no longer follow.
    const float x = std::max(std::floor(anchor * z / 256 + 0.5f) - off - dx, 0.0f);
    s->ScrollTo(PPoint(x, s->ScrollOffset().y), false);
    editor->SetHorizontalZoom(z);
    if (locked) window->Unlock();
    window->SetUpdatesEnabled(true, true);
    return kPoll;
  });
  SetCursor(kCursorArrow);
}

void UITimelineRuler::TrackScrollDrag(PPoint press) {
  UIWindowBase* window = RulerWindow();
  if (window == nullptr) return;
  SetCursor(kCursorResize);
  UIView* scroller = Scroller();
  float c = scroller->ScrollOffset().x;
  PRect range;
  scroller->GetScrollRange(&range, nullptr, nullptr);
  const float m = range.Width() - scroller->Frame().Width();
  window->TrackMouseWith([&](PPoint pointer) -> int64_t {
    // The distance from the press sets a speed, not a place: held 40 pixels to the right, the view
    // goes on by 10 pixels in each pass.
    const float step = (pointer.x - press.x) * kScrollDragSpeed;
    if (step != 0) {
      // The unrounded offset is kept in c so that small steps add up: at 1 pixel from the press
      // the view moves once in four passes. The outer maximum holds the offset at 0 when the
      // content is narrower than the frame.
      c = std::max(0.0f, std::min(c + step, m));
      scroller->ScrollTo(PPoint(std::floor(c), scroller->ScrollOffset().y), true);
      InvalidateArea(InvalidationArea(), kInvalidateDeferred);
    }
    return kFastPoll;
  });
  InvalidateArea(InvalidationArea(), 0);
  ApplyCursor(window);
}

void UITimelineRuler::TrackWidthZoomDrag(PPoint press) {
  UIWindowBase* window = RulerWindow();
  if (editor == nullptr || window == nullptr) return;
  SetCursor(kCursorResize);
  const float zoom0 = editor->Geometry().Zoom();
  UIView* scroller = Scroller();
  const float off = std::trunc(press.x - scroller->Frame().left - OriginOffset());
  // The pressed tick, found as in TrackZoomDrag. Here it stays at the place of the press and does
  // not follow the pointer sideways.
  const float anchor = std::trunc(std::trunc((off + scroller->ScrollOffset().x) * 256) / zoom0);
  const PRect area = editor->Parent() != nullptr ? editor->Parent()->Frame() : Frame();
  float last_dx = NAN;
  window->TrackMouseWith([&](PPoint pointer) -> int64_t {
    const float dx = std::trunc(pointer.x - press.x);
    if (dx == last_dx) return kFastPoll;
    last_dx = dx;
    // One percent of the starting zoom per pixel: 100 pixels right doubles it, 50 left halves it.
    // From 100 left on the result is zero or less and the minimum takes over.
    float z = (dx + 100) * zoom0 * 0.01f;
    z = std::min(std::max(z, kMinDragZoom), float(editor->Geometry().MaxZoom()));
    // At either limit a moving pointer no longer changes the zoom, and the scroll and repaint are
    // skipped.
    if (z != editor->Geometry().Zoom()) {
      const float x = std::max(std::floor(anchor * z / 256 + 0.5f) - off, 0.0f);
      scroller->ScrollTo(PPoint(x, scroller->ScrollOffset().y), true);
      editor->SetHorizontalZoom(z);
      InvalidateArea(area, kInvalidateDeferred);
    }
    return kFastPoll;
  });
  ApplyCursor(window);
}

// Scrolls the scroller when x lies in its left or right edge zone; answers
// whether it scrolled.
static bool EdgeScroll(UIView* scroller, float origin_offset, float x) {
  const PRect f = scroller->Frame();
  const float l = f.left + origin_offset + kEdgeZone;
  const float r = f.right - kEdgeZone;
  // The speed grows with the depth in the zone. With the right edge at 1000 the zone starts at
  // 968: x = 980 scrolls 6 pixels, while 969 rounds down to 0 and counts as not scrolled.
  float by = 0;
  if (x < l)
    by = -std::floor((l - x) * kEdgeSpeed);
  else if (x > r)
    by = std::floor((x - r) * kEdgeSpeed);
  if (by == 0) return false;
  const PPoint o = scroller->ScrollOffset();
  scroller->ScrollTo(PPoint(o.x + by, o.y), true);
  return true;
}

void UITimelineRuler::TrackPositionDrag(PPoint press) {
  int32_t t = XToTick(press.x);
  const float zoom = editor != nullptr ? editor->Geometry().Zoom() : kNoEditorZoom;
  // The 12 pixels in ticks: 48 at zoom 64, since 48 × 64 / 256 = 12.
  const int32_t grab = int32_t(kGrabTicksAtZoom1 / zoom);
  // Taken in 64 bits, so that two far-apart ticks cannot overflow the difference.
  const int64_t d = int64_t(t) - position;
  UIWindowBase* window = RulerWindow();
  // A press away from the position mark jumps to the nearest sixteenth and starts no drag; 100
  // goes to 128. A press on the mark falls through and drags without snapping.
  if (!(d > -grab && d < grab) || editor == nullptr || window == nullptr) {
    SetPosition(SnapTickNearest(t, kJumpGrid), true, false);
    return;
  }
  SetPosition(t, true, false);
  int32_t prev = t;
  // Off while the pointer leads, and it must be set again after the drag.
  page_turning = false;
  editor->PrepareAudition();
  window->TrackMouseWith([&](PPoint pointer) -> int64_t {
    UIView* scroller = Scroller();
    if (EdgeScroll(scroller, OriginOffset(), pointer.x)) {
      PRect range;
      float sx = 1, sy = 1;
      scroller->GetScrollRange(&range, &sx, &sy);
      scroller->SetScrollRange(range, 1, 1, true);
    }
    // Converted after the edge scroll, so a pointer resting in the edge zone keeps moving through
    // the ticks, up to the end of the visible range.
    t = std::clamp(XToTick(pointer.x), editor->Geometry().VisibleStart(),
                   editor->Geometry().VisibleEnd());
    SetPosition(t, true, false);
    // Covers the stretch since the last pass, so a fast drag leaves out none of the ticks it
    // crosses.
    editor->AuditionRange(prev, t);
    prev = t;
    InvalidateArea(InvalidationArea(), kInvalidateDeferred);
    return kPoll;
  });
  SetPosition(t, false, false);
  page_turning = true;
}

// Edits the owner's range in place through the three pointers, so its values change during the
// drag; on_range_changed, when set, reports the steps. The place of the press selects an edge, the
// whole range or a new range.
void UITimelineRuler::TrackRangeDrag(PPoint press, int32_t /*buttons*/, int32_t /*clicks*/,
                                     int32_t modifiers) {
  UIWindowBase* window = RulerWindow();
  if (editor == nullptr || window == nullptr || range_enabled == nullptr ||
      range_start == nullptr || range_end == nullptr)
    return;
  bool& on = *range_enabled;
  int32_t& s = *range_start;
  int32_t& e = *range_end;
  const int32_t g = snap_grid != nullptr ? *snap_grid : 0;
  auto changed = [this] {
    if (on_range_changed) on_range_changed();
  };
  const int32_t t0 = SnapTickNearest(XToTick(press.x), g);
  // The 8 pixels in ticks, 32 at zoom 64.
  const int32_t edge = int32_t(kEdgeTicksAtZoom1 / editor->Geometry().Zoom());
  enum Mode { kNew, kEnd, kStart, kMove } mode = kNew;
  // The range as it was before the press changes anything; a move is measured from it.
  int32_t s0 = s, e0 = e;
  bool cursor_set = true;
  // The start edge is tested first and wins where both grab zones overlap. In a range from 0 to 40
  // with 32 ticks of reach, a press at 20 takes the start.
  if (on && s < e && s - edge < t0 && t0 < s + edge) {
    s = t0;
    mode = kStart;
    SetCursor(kCursorResize);
  } else if (on && s < e && e - edge < t0 && t0 < e + edge) {
    e = t0;
    mode = kEnd;
    SetCursor(kCursorResize);
  } else if (on && s < e && s + edge <= t0 && t0 <= e - edge) {
    mode = kMove;
    SetCursor(kCursorHand);
  } else if (on && s < e && (modifiers & kModShift)) {
    // Edges and inside are already handled, so the press lies outside the range and stretches the
    // edge on its side.
    if (t0 < s) {
      s = t0;
      mode = kStart;
    } else {
      e = t0;
      mode = kEnd;
    }
    SetCursor(kCursorResize);
    changed();
    InvalidateArea(Frame(), kInvalidateDeferred);
  } else if (on && s < e) {
    // Both ends meet at the press; the range stays empty until the first move gives it a
    // direction.
    s = e = t0;
    mode = kNew;
    SetCursor(kCursorPencil);
    InvalidateArea(Frame(), kInvalidateDeferred);
  } else if (!on || s == e) {
    s = e = t0;
    on = true;
    mode = kNew;
    SetCursor(kCursorPencil);
  } else {
    cursor_set = false;  // on with start after end: nothing changes
  }
  float last_x = NAN;
  bool scrolled = false;
  window->TrackMouseWith([&](PPoint pointer) -> int64_t {
    const float x = std::trunc(pointer.x);
    // After an edge scroll a resting pointer lies over another tick, so the pass must go on
    // although x is the same.
    if (x == last_x && !scrolled) return kPoll;
    last_x = x;
    scrolled = EdgeScroll(Scroller(), OriginOffset(), pointer.x);
    const int32_t t =
        std::clamp(SnapTickNearest(XToTick(pointer.x), g), editor->Geometry().VisibleStart(),
                   editor->Geometry().VisibleEnd());
    switch (mode) {
      // The first tick off the press decides which end is being dragged; the other end stays at
      // the press.
      case kNew:
        on = true;
        if (t > t0) {
          e = t;
          mode = kEnd;
          changed();
        } else if (t < t0) {
          s = t;
          mode = kStart;
          changed();
        }
        break;
      case kEnd:
        // Pulled past the start, the pointer takes over the start edge, so the ends never swap
        // order. The other case does the same in the opposite direction.
        if (t < s) {
          s = t;
          mode = kStart;
        } else {
          e = t;
          on = true;
        }
        changed();
        break;
      case kStart:
        if (t > e) {
          e = t;
          on = true;
          mode = kEnd;
        } else {
          s = t;
        }
        changed();
        break;
      case kMove:
        // Offsets from the original ends keep the length: 256 to 512 pressed at 300 and dragged to
        // 364 becomes 320 to 576.
        s = s0 + (t - t0);
        e = e0 + (t - t0);
        changed();
        break;
    }
    InvalidateArea(Frame(), kInvalidateDeferred);
    return kPoll;
  });
  if (cursor_set) SetCursor(kCursorArrow);
  // A moved range can reach below 0, and clipping then shortens it: -64 to 192 becomes 0 to 192.
  s = std::max(s, 0);
  e = std::max(e, 0);
  // A press that drew no length leaves the range off. The final state is reported even if the
  // pointer never moved.
  on = s < e;
  changed();
}
