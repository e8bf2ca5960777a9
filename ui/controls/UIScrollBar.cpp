// The scroll bar's value model, geometry, drawing and measuring; its mouse
// and wheel handling is in UIScrollBarInput.cpp.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/detail/UIPanelSupport.h"
#include "ui/controls/UIScrolling.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kWidthMetric = kRoleScrollbarWidth | 0xffff;

// The process-wide icons, rendered once at the first bar's thickness.
struct ScrollIcons {
  PBitmap* zoom = nullptr;
  PBitmap* arrows[4] = {};   // up, down, left, right
  PBitmap* pressed[4] = {};  // the same, pressed
};
ScrollIcons g_icons;
std::once_flag g_icons_once;

// Runs once per process, so the first bar's size and the colours of that moment serve the later
// bars too; DrawCentered puts the icons in the middle of buttons of other sizes.
void MakeIcons(int32_t side) {
  std::call_once(g_icons_once, [side] {
    uint32_t arrow = ResolvePanelColor(kRoleScrollbarArrow, 0xffc0c0c0);
    uint32_t pressed = ResolvePanelColor(kRoleSelectionActive, 0xff089efd);
    const uint32_t codes[4] = {FrameworkTag("arr^"), FrameworkTag("arrv"), FrameworkTag("arr<"),
                               FrameworkTag("arr>")};
    g_icons.zoom = RenderIcon(FrameworkTag("zoom"), arrow, side, side);
    for (int i = 0; i < 4; i++) {
      g_icons.arrows[i] = RenderIcon(codes[i], arrow, side, side);
      g_icons.pressed[i] = RenderIcon(codes[i], pressed, side, side);
    }
  });
}

// Some roles hold a plain number instead of a colour, so the resolved value is read as a signed
// integer. The fallback serves only when there is no manager; a resolved 0 is returned as 0.
float MetricOr(uint32_t role, float fallback) {
  ColorManager* manager = ColorManager::Current();
  return manager ? float(int32_t(manager->ResolveColor(role))) : fallback;
}

void DrawCentered(PBitmap& canvas, const PBitmap* icon, const PRect& box) {
  if (!icon || !icon->pixels) return;
  PRect r(0, 0, float(icon->width), float(icon->height));
  r = r.CenterIn(box);
  DrawBitmap(canvas, *icon, r, kDrawBlend);
}

constexpr uint32_t kScrollBarFlags =
    kViewTracksPointer | kViewWantsMouse | kViewDraws | kViewTakesSubtreeMouse;

}  // namespace

UIScrollBar::UIScrollBar(const PRect& frame, const char* name, int32_t vertical, UIView* target,
                         float min_knob_length)
    : UIView(frame, name, kScrollBarFlags, 1, 6000, 1, 6000, 0, 0),
      fTarget(target),
      fVertical(vertical ? 1 : 0),
      fMinKnob(min_knob_length) {
  // 0 asks for a size scaled with the UI, and other values outside 2 to 60, negative ones
  // included, become 16. This has to be settled before MakeIcons, which takes the thickness as its
  // icon size.
  float width = MetricOr(kWidthMetric, 16);
  if (width == 0)
    fThickness = std::floor(1.2f * ScaledUISize(1));
  else if (width < 2 || width > 60)
    fThickness = 16;
  else
    fThickness = width;
  MakeIcons(int32_t(fThickness));
}

UIScrollBar::~UIScrollBar() {
  StopSmoothScroll();
}

// Cancels on the window stored with the task, not on whichever window the bar has now. Clearing
// the fields leaves a second call with nothing to cancel.
void UIScrollBar::StopSmoothScroll() {
  if (fTask && fTaskWindow) fTaskWindow->CancelDelayedTask(fTask);
  fTask = 0;
  fTaskWindow = nullptr;
  fSpeed = 0;
  fRemainder = 0;
}

// Asks for a repaint but leaves the frame alone; the new value reaches the preferred size at the
// next ComputePreferredSize.
void UIScrollBar::SetThickness(float thickness) {
  fThickness = thickness;
  Invalidate(false);
}

// A collapsed bar still takes one pixel, which matches the strip that Collapse leaves. Without the
// auto collapse style the full thickness counts.
float UIScrollBar::EffectiveThickness() const {
  return (fStyle & kAutoCollapse) && fCollapsed ? 1 : fThickness;
}

void UIScrollBar::SetSteps(float a, float b, float c) {
  fSteps[0] = a;
  fSteps[1] = b;
  fSteps[2] = c;
}

void UIScrollBar::GetSteps(float* a, float* b, float* c) const {
  if (a) *a = fSteps[0];
  if (b) *b = fSteps[1];
  if (c) *c = fSteps[2];
}

void UIScrollBar::SetRepeatDelays(int32_t drag_period, int32_t page_period,
                                  int32_t first_page_delay) {
  fDragPeriod = drag_period;
  fPagePeriod = page_period;
  fFirstPageDelay = first_page_delay;
}

void UIScrollBar::GetRepeatDelays(int32_t* drag_period, int32_t* page_period,
                                  int32_t* first_page_delay) const {
  if (drag_period) *drag_period = fDragPeriod;
  if (page_period) *page_period = fPagePeriod;
  if (first_page_delay) *first_page_delay = fFirstPageDelay;
}

void UIScrollBar::SetZoomCallback(ScrollBarZoomCallback callback, void* user_data) {
  fZoomCallback = callback;
  fZoomUserData = user_data;
}

// Gives the scroll place and the visible share, both held between 0 and 1; either pointer may be
// null. Without a target or a usable range the answer is 0 and 1, which means all is visible.
void UIScrollBar::GetPosition(float* position, float* proportion) {
  float pos = 0, prop = 1;
  if (fTarget) {
    PRect range;
    fTarget->GetScrollRange(&range, nullptr, nullptr);
    if (!fFrameMode) {
      PRect visible = fTarget->ScrollBounds();
      float range_length = Length(range);
      // An empty or missing range is all visible (no division by it).
      if (range.IsValid() && visible.IsValid() && range_length > 0) {
        // A range of 0 to 1000 seen from 200 to 450 gives a proportion of 0.25 and a position of
        // 200 / 750, about 0.27. The divisor is the distance that can be scrolled, so position 1
        // is reached when the end of the range comes into view.
        float visible_length = Length(visible);
        prop = visible_length / range_length;
        if (visible_length < range_length)
          pos = (Start(visible) - Start(range)) / (range_length - visible_length);
      }
    } else {
      // In frame mode the roles are swapped: the range is a piece lying inside the target's frame.
      // A range of 50 to 150 in a frame of 0 to 400 gives 0.25 and 50 / 300, about 0.17.
      PRect frame = fTarget->Frame();
      float frame_length = Length(frame);
      if (range.IsValid() && frame_length > 0) {
        float range_length = Length(range);
        prop = range_length / frame_length;
        if (range_length < frame_length)
          pos = std::max((Start(range) - Start(frame)) / (frame_length - range_length), 0.0f);
      }
    }
  }
  if (position) *position = std::min(std::max(pos, 0.0f), 1.0f);
  if (proportion) *proportion = std::min(std::max(prop, 0.0f), 1.0f);
}

bool UIScrollBar::IsAllVisible() {
  float proportion;
  GetPosition(nullptr, &proportion);
  return proportion >= 1;
}

// Measures the arrow rectangles stored by Draw, so those must be set first. With 200 pixels
// between the arrows, proportion 0.25 and position 0.5, the knob is 50 long and starts
// floor(75.499) = 75 pixels after the first arrow.
PRect UIScrollBar::KnobRect() {
  float position, proportion;
  GetPosition(&position, &proportion);
  const PRect f = Frame();
  const float arrow1 = Length(fArrow1), arrow2 = Length(fArrow2);
  const float available = Length(f) - arrow1 - arrow2;
  // The knob is at least as long as the bar is thick, or a huge range would shrink it to nothing.
  // Position is spread over the space the knob leaves free, so 1 puts its end against the second
  // arrow.
  float length = std::max(available * proportion, fThickness);
  float start = std::floor((available - length) * position + 0.499f);
  length = std::floor(length + 0.499f);
  if (fVertical)
    return PRect(f.right - fThickness, f.top + arrow1 + start, f.right,
                 f.top + arrow1 + start + length);
  return PRect(f.left + arrow1 + start, f.bottom - fThickness, f.left + arrow1 + start + length,
               f.bottom);
}

void UIScrollBar::SaveScrollState() {
  if (!fTarget) return;
  fTarget->GetScrollRange(&fSavedRange, nullptr, nullptr);
  fSavedOffset = fTarget->ScrollOffset();
  fSavedState = true;
}

// Writes the saved values back without looking at fSavedState, so SaveScrollState has to come
// first.
void UIScrollBar::RestoreScrollState() {
  if (!fTarget) return;
  if (fFrameMode) {
    fTarget->SetScrollRect(fSavedRange, 1, 1);
    fTarget->SetScrollOffset(fSavedOffset);
  } else {
    fTarget->SetScrollRange(fSavedRange, 1, 1, true);
    fTarget->ScrollTo(fSavedOffset, true);
  }
}

// Moves the bar's inner edge by the thickness less one and gives the same amount to the scroll
// view's target, or takes it back, so that together they fill the same space. At thickness 16 the
// change is 15 pixels. Each call shifts the frame again, so Draw calls it only when fCollapsed has
// to change.
void UIScrollBar::Collapse(bool collapse) {
  const float grow = fThickness - 1;
  PRect f = Frame();
  if (fVertical)
    f.left += collapse ? grow : -grow;
  else
    f.top += collapse ? grow : -grow;
  SetFrameDirect(f);
  fCollapsed = collapse;
  auto* view = dynamic_cast<UIScrollView*>(Parent());
  UIView* target = view ? view->Target() : nullptr;
  if (!target) return;
  const PRect t = target->Frame();
  const float delta = collapse ? grow : -grow;
  if (fVertical)
    target->ResizeTo(t.Width() + delta, t.Height(), true);
  else
    target->ResizeTo(t.Width(), t.Height() + delta, true);
}

void UIScrollBar::Draw(PBitmap& canvas) {
  // Each draw checks again whether everything fits. Frame() is read further down because
  // Collapse(false) has just widened the bar here.
  if (fStyle & kAutoCollapse) {
    if (IsAllVisible()) {
      if (!fCollapsed) Collapse(true);
      return;
    }
    if (fCollapsed) Collapse(false);
  }
  uint32_t background = ResolvePanelColor(kRoleScrollbarBackground, 0xff2a2a2a);
  const uint32_t knob = ResolvePanelColor(kRoleScrollbarKnob, 0xff5a5a5a);
  const uint32_t hover = ResolvePanelColor(kRoleScrollbarKnobHover, 0xff6a6a6a);
  const uint32_t drag = ResolvePanelColor(kRoleScrollbarKnobDrag, 0xff7a7a7a);
  const float strength = MetricOr(kRoleScrollbarBevel, 2);
  if (!IsEnabled() && Window()) background = BlendColors(background, Window()->DisabledTint());
  // The strength scales the bevel's alpha; a large one saturates rather
  // than wrapping round to a faint line.
  const uint32_t alpha = uint32_t(std::min(std::max(25.0f * strength, 0.0f), 255.0f));
  const uint32_t dark = BlendColors(background, alpha << 24);
  const uint32_t light = BlendColors(background, (alpha << 24) | 0xffffff);
  const float t = fThickness;

  const PRect f = Frame();
  // The track keeps to the right or bottom edge, even if the frame is wider than the thickness.
  fTrack = fVertical ? PRect(f.right - t, f.top, f.right, f.bottom)
                     : PRect(f.left, f.bottom - t, f.right, f.bottom);
  const PRect& k = fTrack;
  FillRect(canvas, k, 0, background);
  FillRect(canvas, PRect(k.left, k.top, k.right, k.top + 1), 0, dark);
  FillRect(canvas, PRect(k.left, k.bottom - 1, k.right, k.bottom), 0, dark);
  FillRect(canvas, PRect(k.left, k.top, k.left + 1, k.bottom), 0, dark);
  FillRect(canvas, PRect(k.right - 1, k.top, k.right, k.bottom), 0, dark);
  if (fVertical) {
    fArrow1 = PRect(k.left, k.top, k.right, k.top + t);
    fArrow2 = PRect(k.left, k.bottom - t, k.right, k.bottom);
  } else {
    fArrow1 = PRect(k.left, k.top, k.left + t, k.bottom);
    fArrow2 = PRect(k.right - t, k.top, k.right, k.bottom);
  }

  if (IsEnabled()) {
    // Comes after the arrow rectangles are set, as KnobRect measures them. While fKnobFrozen is
    // set the last rectangle stays, whatever the target's position.
    if (!fKnobFrozen) fKnob = KnobRect();
    const uint32_t color = fKnobPressed ? drag : fKnobHovered ? hover : knob;
    const PRect& b = fKnob;
    if (fVertical)
      FillRect(canvas, PRect(b.left + 1, b.top + 1, b.right - 1, b.bottom - 1), 0, color);
    else
      FillRect(canvas, PRect(b.left - 1, b.top + 1, b.right + 1, b.bottom - 1), 0, color);
    if ((fStyle & kZoomHandles) && g_icons.zoom) {
      float side = fVertical ? b.Width() : b.Height();
      if (fVertical) {
        DrawCentered(canvas, g_icons.zoom, PRect(b.left, b.top, b.right, b.top + side));
        DrawCentered(canvas, g_icons.zoom, PRect(b.left, b.bottom - side, b.right, b.bottom));
      } else {
        DrawCentered(canvas, g_icons.zoom, PRect(b.left, b.top, b.left + side, b.bottom));
        DrawCentered(canvas, g_icons.zoom, PRect(b.right - side, b.top, b.right, b.bottom));
      }
    }
  }

  auto line = [&](float l, float tp, float r, float bt, uint32_t c) {
    FillRect(canvas, PRect(l, tp, r, bt), 0, c);
  };
  const PRect& a1 = fArrow1;
  const PRect& a2 = fArrow2;
  if (!fVertical) {
    // The button lies one pixel inside the track's outline, with two dark lines on the side facing
    // the knob.
    PRect r(a1.left + 1, a1.top + 1, a1.right, a1.bottom - 1);
    line(r.right - 1, r.top, r.right, r.bottom + 1, dark);
    line(r.right - 2, r.top, r.right - 1, r.bottom, dark);
    line(r.left, r.bottom - 1, r.right, r.bottom, dark);
    line(r.left, r.top, r.right - 1, r.top + 1, light);
    line(r.left, r.top, r.left + 1, r.bottom, light);
    r = PRect(a2.left, a2.top + 1, a2.right - 1, a2.bottom - 1);
    // Repaints the button's ground, covering knob pixels that reach into it.
    FillRect(canvas, r, 0, background);
    line(r.left, r.top, r.left + 1, r.bottom, dark);
    line(r.right - 1, r.top, r.right, r.bottom, dark);
    line(r.left + 1, r.bottom - 1, r.right, r.bottom, dark);
    line(r.left + 1, r.top, r.right - 1, r.top + 1, light);
    line(r.left + 1, r.top, r.left + 2, r.bottom, light);
  } else {
    PRect r(a1.left + 1, a1.top + 1, a1.right - 1, a1.bottom);
    line(r.left, r.bottom - 1, r.right, r.bottom, dark);
    line(r.right - 1, r.top, r.right, r.bottom - 1, dark);
    line(r.left, r.bottom - 2, r.right, r.bottom - 1, dark);
    line(r.left, r.top, r.right - 1, r.top + 1, light);
    line(r.left, r.top, r.left + 1, r.bottom - 1, light);
    r = PRect(a2.left + 1, a2.top, a2.right - 1, a2.bottom - 1);
    FillRect(canvas, r, 0, background);
    line(r.left, r.top, r.right, r.top + 1, dark);
    line(r.right - 1, r.top + 1, r.right, r.bottom, dark);
    line(r.left, r.bottom - 1, r.right, r.bottom, dark);
    line(r.left, r.top + 1, r.right - 1, r.top + 2, light);
    line(r.left, r.top + 1, r.left + 1, r.bottom, light);
  }
  // The icon arrays hold up, down, left, right, so a horizontal bar starts at 2.
  const int first = fVertical ? 0 : 2;
  DrawCentered(canvas, fArrow1Pressed ? g_icons.pressed[first] : g_icons.arrows[first], a1);
  DrawCentered(canvas, fArrow2Pressed ? g_icons.pressed[first + 1] : g_icons.arrows[first + 1], a2);
}

void UIScrollBar::ComputePreferredSize() {
  const float e = EffectiveThickness();
  float target_max_w = 6000, target_max_h = 6000;
  // Across the bar the preferred size is its thickness; along it the target's length is taken, or
  // 64 without a target.
  float along = 64;
  if (fTarget) {
    fTarget->GetSizeLimits(nullptr, &target_max_w, nullptr, &target_max_h);
    along = Length(fTarget->Frame());
  }
  if (fVertical)
    SetPreferredSize(e, along);
  else
    SetPreferredSize(along, e);
  const uint32_t flags = Flags();
  // A limit stays at -1 unless its flag is set. The least length of 3 * e leaves room for two
  // square arrow buttons and the shortest knob: 48 for a thickness of 16.
  float min_w = -1, max_w = -1, min_h = -1, max_h = -1;
  if (flags & kViewMinWidthFollowsContent) min_w = fVertical ? e : 3 * e;
  if (flags & kViewMinHeightFollowsContent) min_h = fVertical ? 3 * e : e;
  if (flags & kViewMaxWidthFollowsContent) max_w = fVertical ? e : target_max_w;
  if (flags & kViewMaxHeightFollowsContent) max_h = fVertical ? target_max_h : e;
  SetMeasuredLimits(min_w, max_w, min_h, max_h);
  ApplySizeRules();
}
