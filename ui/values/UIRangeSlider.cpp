/*
 * Draws and operates a slider bar with one knob, or with two in range mode, and sends changes to
 * one event function. Each knob is kept as a fraction of the scale (fKnob1, fKnob2) beside its
 * value (fFirst, fSecond); the bar is drawn from the fractions, while the main text comes from the
 * values. MouseDown hands a press to the range drag, the plain drag or the typed entry, and each
 * of these updates the value and reports it. The event function may delete the slider, so code
 * that goes on after Report takes a Liveness token before the call and tests it afterwards.
 */
#include "ui/values/UIRangeSlider.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/FillModes.h"
#include "graphics/raster/Gradients.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/values/detail/SliderLooks.h"
#include "ui/values/SliderPairFormat.h"
#include "ui/values/UILabeledSlider.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kRightPartRole =
    kRoleSliderSelectedRange | 0xbde;  // the selected-range role, hue shifted
constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierCtrl = 2;
constexpr float kShiftDragScale = 0.001f;  // a thousand pixels span the scale

}  // namespace

UIRangeSlider::UIRangeSlider(const char* label, const char* format, float minimum, float maximum,
                             const char* left, const char* middle, const char* right,
                             int32_t style_flags)
    : UISliderBase(label, format, minimum, maximum, left, middle, right, style_flags,
                   kRangeSliderValueChars) {
  // A first thickness, so that Bar() is usable before layout; ComputePreferredSize measures again
  // unless fixed_thickness is set.
  thickness = MeasureLine();
}

UIRangeSlider::~UIRangeSlider() {
  // Expires the tokens still held by a running drag or setter, which then return without touching
  // the slider.
  ExpireLiveness();
}

void UIRangeSlider::Report(int32_t event) {
  // Calls a copy, so the function may replace event_function or delete the slider while it runs.
  // An empty function is skipped.
  if (EventFunction function = event_function) function(this, event);
}

// Bit 0 of the mode moves the knob along with the value, and mode 3 does so without a report. With
// mode 0 or 2 the value changes and is reported, but the knob stays where it was.
void UIRangeSlider::SetValue(float value, int32_t mode) {
  fFirst = Clamped(value);
  if (mode & 1) fKnob1 = FractionOf(fFirst);
  AliveToken alive = Liveness();
  if (mode != 3) Report(1);
  if (!alive.expired()) Invalidate(false);
}

void UIRangeSlider::SetSecondValue(float value, int32_t mode) {
  fStyle |= kRangeSliderRangeMode;
  const float v = Clamped(value);
  // Compares after clamping, so repeated requests beyond the range stay quiet once the value sits
  // at the limit. Range mode is already on by then.
  if (v == fSecond) return;
  fSecond = v;
  // Measured from the left, as the mouse, SetValues and drawing measure it.
  if (mode & 1) fKnob2 = FractionOf(v);
  AliveToken alive = Liveness();
  if (mode != 3) Report(1 | kRangeSliderSecondKnob);
  if (!alive.expired()) Invalidate(false);
}

void UIRangeSlider::SetValues(float a, float b) {
  fStyle |= kRangeSliderRangeMode;
  PlaceValues(a, b);
}

// What the two numbers mean depends on the look: the hue look passes them to the ramp, the
// two-colour look fills with them as colours, and the level look replaces the first one whenever
// it draws.
void UIRangeSlider::SetLook(uint8_t look, int32_t first, int32_t second) {
  fLook = look;
  fLookFirst = first;
  fLookSecond = second;
  Invalidate(false);
}

void UIRangeSlider::SetFraction(float fraction) {
  fKnob1 = fraction;
  fFirst = fMinimum + (fMaximum - fMinimum) * fraction;
  Invalidate(false);
}

// The bar lies along the frame's left or top edge. MouseDown tests against this rectangle, so a
// press in the rest of a thicker frame does nothing.
PRect UIRangeSlider::Bar() const {
  const PRect f = Frame();
  return IsVertical() ? PRect(f.left, f.top, f.left + thickness, f.bottom)
                      : PRect(f.left, f.top, f.right, f.top + thickness);
}

PString UIRangeSlider::ShownText() {
  // Two equal values collapse into the single text.
  return IsRangeMode() && fFirst != fSecond ? PairText() : SingleText();
}

PString UIRangeSlider::SecondShownText() {
  // Outside range mode the second value mirrors the first: on a scale from 0 to 100 with the knob
  // at 0.3 it is 70.
  return SecondText(IsRangeMode() && fFirst != fSecond,
                    IsRangeMode() ? fSecond : fMinimum + (fMaximum - fMinimum) * (1 - fKnob1));
}

// --- Drawing ---

void UIRangeSlider::Draw(PBitmap& canvas) {
  const bool enabled = IsEnabled();
  const auto [selected, background, edge] = ResolveBarColors(fLook == kSliderLookFilled);
  const int32_t rounding = ResolveControlMetric(kRoleSliderRounding);
  const PRect f = Frame();
  const bool vertical = IsVertical();
  const float length = vertical ? f.Height() : f.Width();
  // Rounds to a whole pixel, with the step up at 0.6: 10.5 gives 10 and 10.7 gives 11.
  const float k1 = std::floor(length * fKnob1 + 0.4f);
  // Without a range k2 equals k1, so the right-hand segments below start directly at the first
  // knob.
  const float k2 = IsRangeMode() ? std::floor(length * fKnob2 + 0.4f) : k1;
  const PRect bar = Bar();
  DrawFrameBox(&canvas, bar, 0, 0, rounding, background, 0, false, false);
  const PRect saved = canvas.bounds;
  // Draws a rounded box through a narrower clip. Callers extend the box past the knob by the
  // corner rounding, so the clip cuts those corners off and the fill ends straight there. The
  // early return comes before the bounds change, so they are restored on both paths.
  auto clipped_box = [&](PRect clip, PRect box, uint32_t color) {
    clip = PRect(std::max(clip.left, saved.left), std::max(clip.top, saved.top),
                 std::min(clip.right, saved.right), std::min(clip.bottom, saved.bottom));
    if (clip.Width() <= 0 || clip.Height() <= 0) return;
    canvas.bounds = clip;
    DrawFrameBox(&canvas, box, 0, 0, rounding, color, 0, false, false);
    canvas.bounds = saved;
  };
  switch (fLook) {
    case kSliderLookFilled:
      if (vertical) {
        clipped_box(
            PRect(bar.left, bar.bottom - k1, bar.right, bar.bottom),
            PRect(bar.left, std::max(bar.bottom - k1 - rounding, bar.top), bar.right, bar.bottom),
            selected);
      } else if (IsRangeMode()) {
        // Keeps a strip two pixels wide visible when the knobs meet.
        const float e = k1 >= k2 ? k1 + 2 : k2;
        clipped_box(PRect(f.left + k1, bar.top, f.left + e, bar.bottom),
                    PRect(std::max(f.left + k1 - rounding, f.left), bar.top,
                          std::min(f.left + e + rounding, bar.right), bar.bottom),
                    selected);
      } else {
        clipped_box(PRect(f.left, bar.top, f.left + k1, bar.bottom),
                    PRect(f.left, bar.top, std::min(f.left + k1 + rounding, bar.right), bar.bottom),
                    selected);
      }
      // The edge goes on last, so the fill cannot cover it.
      DrawFrameBox(&canvas, bar, 1, edge, rounding, 0, 0, false, false);
      break;
    case kSliderLookHue:
      DrawHueRamp(canvas, std::clamp(f.left, 0.0f, 6000.0f) + 1, length, bar.top, bar.bottom,
                  fLookFirst, fLookSecond);
      break;
    // Like the hue ramp, this look ignores both knob positions; the value shows in the texts
    // alone.
    case kSliderLookGrey: {
      const PRect inside(bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1);
      FillGradient(canvas, inside, PPoint(inside.left, inside.top), 0xff000000,
                   PPoint(inside.right, inside.top), 0xffffffff);
      break;
    }
    case kSliderLookGrooved:
      DrawGroovedSegment(canvas, f.left + 1, f.left + 1 + k1, bar.top, bar.bottom, background);
      if (IsRangeMode())
        DrawGroovedSegment(canvas, f.left + 1 + k1, f.left + 1 + k2, bar.top, bar.bottom, selected);
      DrawGroovedSegment(canvas, f.left + 1 + k2, bar.right - 1, bar.top, bar.bottom, background);
      break;
    case kSliderLookLevel:
      // Derives the left colour from the knob position, overwriting the one given to SetLook, then
      // shares the two-colour drawing.
      fLookFirst = int32_t(LevelLookColor(fKnob1));
      [[fallthrough]];
    case kSliderLookTwoColor:
      FillRect(canvas, PRect(f.left + 1, bar.top + 1, f.left + 1 + k1, bar.bottom - 1), kFillCopy,
               uint32_t(fLookFirst));
      FillRect(canvas, PRect(f.left + 1 + k1, bar.top + 1, bar.right - 1, bar.bottom - 1),
               kFillCopy, uint32_t(fLookSecond));
      break;
    case kSliderLookRightColor:
      // The selected colour fills the part left of the first knob here, not the part between the
      // knobs as in the grooved look.
      DrawGroovedSegment(canvas, f.left + 1, f.left + 1 + k1, bar.top, bar.bottom, selected);
      if (IsRangeMode())
        DrawGroovedSegment(canvas, f.left + 1 + k1, f.left + 1 + k2, bar.top, bar.bottom,
                           background);
      DrawGroovedSegment(canvas, f.left + 1 + k2, bar.right - 1, bar.top, bar.bottom,
                         ResolveControlColor(kRightPartRole));
      break;
    default:
      break;
  }

  // Texts.
  const bool hue = fLook == kSliderLookHue;
  uint32_t end_color = hue ? 0xff000000 : ResolveControlColor(kRoleSliderEndText);
  const uint32_t text_color = hue ? 0xff000000 : ResolveControlColor(kRoleSliderText);
  if (!enabled) end_color = WithAlpha(end_color, 0x60);
  const float text_top = bar.top + TopGap();
  float left_reserve, right_reserve;
  // Must run before the value texts: it fills in both reserves, which are uninitialised until then
  // and keep those texts clear of the side texts.
  DrawSideTexts(canvas, f.left, bar.right, text_top, end_color, &left_reserve, &right_reserve);
  PStyledText& value_text = ValueTextObject();
  if (!enabled) {
    value_text.SetString(DisabledText());
    value_text.SetColor(WithAlpha(text_color, 0x60));
    value_text.Draw(canvas, PPoint(f.left + 4 + left_reserve, text_top));
    return;
  }
  value_text.SetColor(text_color);
  if (vertical) {
    // Fits the font to a fixed sample, so its size does not jump as the value gains or loses
    // digits.
    value_text.SetString(PString("100"));
    PFontRef fitted(
        PFontManager::GrowTextToFit(&value_text, int32_t(f.Width()), int32_t(f.Height())));
    value_text.SetString(ShownText());
    const float x = f.left + std::floor((f.Width() - float(value_text.Width())) / 2);
    const float y = f.top + std::floor((f.Height() - float(value_text.Height())) / 2);
    value_text.Draw(canvas, PPoint(x, y));
  } else if (!(fStyle & kSliderNoValueText)) {
    value_text.SetString(ShownText());
    const float y = (fStyle & kSliderSmallText) ? bar.top - 1 : text_top;
    value_text.Draw(canvas, PPoint(f.left + 4 + left_reserve, y));
  }
  // Also reached for a vertical bar and under kSliderNoValueText, which suppresses just the first
  // text.
  const PString second = SecondShownText();
  if (second.Length() > 0)
    DrawSecondText(canvas, bar.right, text_top, text_color, right_reserve, second);
}

void UIRangeSlider::ComputePreferredSize() {
  if (!fixed_thickness) thickness = MeasureLine();
  if (IsVertical()) {
    SetPreferredSize(thickness, fLength);
    // Both limits across the bar equal the thickness, which pins it in that direction.
    SetMeasuredLimits(thickness, thickness, -1, -1);
  } else {
    SetPreferredSize(fLength, thickness);
    SetMeasuredLimits(-1, -1, thickness, thickness);
  }
  ApplySizeRules();
}

// --- Pointer ---

void UIRangeSlider::RangeMouse(PPoint point, int32_t buttons, AliveToken alive) {
  const PRect f = Frame();
  // Leaves out a one-pixel border on each side. With a frame from 100 to 362, w is 260 and a press
  // at 231 gives m = 130, a fraction of 0.5.
  const float w = f.Width() - 2;
  const float m = point.x - f.left - 1;
  const bool second = NearerSecondKnob(w, m);
  const int32_t knob = second ? kRangeSliderSecondKnob : 0;
  MoveKnob(second, ClampFraction(w > 0 ? m / w : 0), false);
  Report(1 | knob);
  if (alive.expired()) return;
  Invalidate(false);
  // Noted after the press has moved the knob, so the release is reported only if the drag itself
  // changed a value. PlainMouse notes its value before the press, so there a plain click can also
  // end with event 2.
  const float noted_first = fFirst, noted_second = fSecond;
  // Each drag step reports the knob that moved, then the one carried along.
  if (!TrackKnob(
          point, f.left, w, second, buttons == 2, false, [&] { return !alive.expired(); },
          [&](KnobStep step) {
            // The carried knob is the other one, so its code is the opposite of the pressed
            // knob's. The result tells the tracking whether the slider still exists.
            if (step == KnobStep::kMoved) Report(0 | knob);
            if (step == KnobStep::kCarried) Report(second ? 0 : kRangeSliderSecondKnob);
            return !alive.expired();
          }))
    return;
  if (alive.expired()) return;
  if (fFirst != noted_first || fSecond != noted_second) Report(2 | knob);
}

void UIRangeSlider::PlainMouse(PPoint point, int32_t buttons, int32_t modifiers, AliveToken alive) {
  const PRect f = Frame();
  const bool vertical = IsVertical();
  // Vertical bars count from the bottom: with the bottom at 300 and a height of 200, y = 250 gives
  // 0.25.
  auto at = [&](PPoint p) {
    return vertical ? (f.bottom - p.y) / f.Height() : (p.x - f.left) / f.Width();
  };
  const float before = fFirst;
  const bool fine = (modifiers & kModifierShift) != 0;
  // A press with shift neither moves the knob nor reports; the drag then works relative to its
  // position. From 0.4, fifty pixels to the right, or up on a vertical bar, give 0.45.
  if (!fine) {
    float fraction;
    // Ctrl jumps to an end, the maximum with button 2 and otherwise the minimum; button 2 alone
    // goes to the middle.
    if (modifiers & kModifierCtrl)
      fraction = buttons == 2 ? 1 : 0;
    else if (buttons == 2)
      fraction = 0.5f;
    else
      fraction = at(point);
    PlaceFirstKnob(fraction);
    Report(1);
    if (alive.expired()) return;
    Invalidate(false);
  }
  // Fetched after the report, since the event function may have taken the slider out of its
  // window.
  UIWindowBase* window = Window();
  if (!window) return;
  const float start = fKnob1;
  // The function captures locals by reference, so tracking has to finish before TrackMouse
  // returns.
  window->TrackMouse(
      [&](PPoint p) {
        if (alive.expired()) return;
        const float fraction =
            fine ? start + (vertical ? point.y - p.y : p.x - point.x) * kShiftDragScale : at(p);
        PlaceFirstKnob(fraction);
        Report(0);
        if (!alive.expired()) Invalidate(false);
      },
      true);
  if (alive.expired()) return;
  if (fFirst != before) Report(2);
}

void UIRangeSlider::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if ((fStyle & kSliderPassive) || IsBusy()) return;
  const PRect bar = Bar();
  if (!(bar.left <= point.x && point.x < bar.right && bar.top <= point.y && point.y < bar.bottom))
    return;
  // Held until the handler returns, so the IsBusy test above turns away a press that arrives
  // during a drag or a report.
  BusyScope busy(this);
  AliveToken alive = Liveness();
  // Range mode is tested first, so a double click there starts a drag instead of opening the
  // editor.
  if (IsRangeMode())
    RangeMouse(point, buttons, alive);
  else if (clicks >= 2)
    OpenEditor();
  else
    PlainMouse(point, buttons, modifiers, alive);
}

void UIRangeSlider::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (fStyle & kSliderPassive) return;
  // A delta of 1 moves 1/300 of the scale, or 1/4000 with shift. The wheel moves the first knob
  // even in range mode.
  const float scale = (modifiers & kModifierShift) ? 0.00025f : 1.0f / 300;
  PlaceFirstKnob(fKnob1 + delta * scale);
  Invalidate(false);
  // Comes last because the slider may be gone afterwards; no token is needed.
  Report(2);
}

// --- Typed values ---

void UIRangeSlider::OpenEditor() {
  if (!Window()) return;
  // The function holds a bare pointer to the slider, so it must not run once the slider is gone.
  OpenValueEditor(
      fFirst, [this](const PString& text, bool confirmed) { ApplyEditedText(text, confirmed); });
}

void UIRangeSlider::ApplyEditedText(const PString& text, bool confirmed) {
  if (confirmed && text.Length() > 0) {
    ControlLock lock(this);
    // A refused lock drops the typed text without a change, report or redraw.
    if (lock.Refused()) return;
    fFirst = TypedValue(text);
    fKnob1 = FractionOf(fFirst);
    Invalidate(false);
    AliveToken alive = Liveness();
    Report(1);
    if (alive.expired()) return;
  }
  // Cancelled or empty text arrives here directly and causes just a redraw.
  Invalidate(false);
}
