/*
 * Draws a level bar and turns clicks, drags and wheel steps into its value. ValueToFraction places
 * the knob, and FractionToValue leads back from a pointer position to a value, both on either a
 * linear or a decibel scale. Input stores the new value in the bar and in bound_value, then
 * reports it through event_function. Draw is where an outside change of bound_value is picked up,
 * so the mouse code starts from the value last drawn or set.
 */
#include "ui/values/DecibelBar.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/view/FormatValue.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kPixelSizeFont = 0x100;
constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierCtrl = 2;
constexpr int32_t kInvalidateMode = 3;
constexpr float kFineScale = 0.02f;       // Shift drags 50 times slower
constexpr float kWholeNumbersAbove = 20;  // scales wider than this keep whole values

// NaN, such as 0/0 from a bar without width, becomes 0, since min and max would not reliably
// remove it.
float Clamp01(float f) {
  if (std::isnan(f)) return 0;
  return std::min(std::max(f, 0.0f), 1.0f);
}

}  // namespace

// The floor itself counts as silence: with a floor of -60, -20 dB gives 0.1 but -60 dB gives
// exactly 0.
float DecibelsToLevel(float decibels, float floor) {
  return decibels > floor ? std::pow(10.0f, decibels * 0.05f) : 0.0f;
}

DecibelBar::DecibelBar() : modifier_keys(GetModifierKeys) {}

DecibelBar::~DecibelBar() = default;

float DecibelBar::ValueToFraction(float v) const {
  float fraction;
  if (decibel_mode) {
    // The scale's length in decibels. With a floor of -60 and a maximum of 1 it is 60, so a value
    // of 0.1 (-20 dB) lands at 40/60, about 0.67.
    const float top = std::max(20 * std::log10(maximum), floor) - floor;
    if (!(top > 0)) return 1;  // the maximum at or below the floor: no scale
    if (!(v > 0)) return 0;
    fraction = (std::max(20 * std::log10(v), floor) - floor) / top;
  } else {
    const float span = maximum - minimum;
    if (span == 0 || !std::isfinite(span)) return 1;
    // Not clamped: a value outside minimum..maximum gives a fraction outside 0..1.
    fraction = (v - minimum) / span;
  }
  return std::isnan(fraction) ? 0 : fraction;
}

float DecibelBar::FractionToValue(float f) const {
  if (!decibel_mode) return minimum + (maximum - minimum) * f;
  // Inverse of the decibel branch above; minimum plays no part. With a floor of -60 and a maximum
  // of 1, 0.5 means -30 dB, about 0.032, and 0 means a level of exactly 0.
  const float d = floor + (std::max(20 * std::log10(maximum), floor) - floor) * f;
  return d > floor ? std::pow(10.0f, d * 0.05f) : 0.0f;
}

PString DecibelBar::ValueText() const {
  // In decibel mode the format just switches the text on; its content is used on the linear scale
  // alone.
  if (value_format.Length() == 0) return PString();
  if (decibel_mode) {
    if (value > 0) return FormatString("%+.1f dB", double(std::max(20 * std::log10(value), floor)));
    return PString("-\xe2\x88\x9e dB");
  }
  return FormatSliderValue(value_format.Text(), value);
}

float DecibelBar::KnobX(const PRect& rect) const {
  const float fraction = ValueToFraction(value);
  // Rounds to a whole pixel: fraction 0.667 of a 200 pixel bar puts the knob 133 pixels from the
  // left.
  return rect.left + std::floor(fraction * rect.Width() + 0.5f);
}

bool DecibelBar::Draw(const PRect& rect, PBitmap& canvas) {
  const uint32_t background = ResolveControlColor(background_color);
  const uint32_t fill = ResolveControlColor(fill_color);
  const uint32_t text = ResolveControlColor(text_color);
  const int32_t rounding = ResolveControlMetric(kRoleSliderRounding);
  const uint32_t edge = ResolveControlColor(kRoleSliderEdge);
  DrawFrameBox(&canvas, rect, 0, 0, rounding, background, 0, false, false);
  if (bound_value) value = *bound_value;
  const float x = KnobX(rect);
  const PRect saved = canvas.bounds;
  // The fill is drawn up to one rounding wider than the value and cut at the knob by narrowing
  // canvas.bounds, so its right end stays straight instead of rounded. The bounds must be put back
  // before the edge is drawn.
  PRect clip = canvas.bounds;
  clip.right = std::min(clip.right, x);
  if (clip.right > clip.left) {
    canvas.bounds = clip;
    DrawFrameBox(&canvas,
                 PRect(rect.left, rect.top, std::min(x + rounding, rect.right), rect.bottom), 0, 0,
                 rounding, fill, 0, false, false);
    canvas.bounds = saved;
  }
  DrawFrameBox(&canvas, rect, 1, edge, rounding, 0, 0, false, false);
  // The text object is made on the first draw, with a font sized from that rectangle's height, and
  // reused afterwards.
  if (!fText) {
    PFontRef font(PFontManager::FontByName("system", kPixelSizeFont, -(rect.Height() - 2), 0));
    fText = std::make_unique<PStyledText>("slider", font.Get(), 0xff000000);
    fText->SetPlain(true);  // labels and values are never read as rich text
  }
  fText->SetColor(text);
  // Without a value format the label itself is the format and receives the value; if formatting
  // fails, the label is shown as it stands.
  if (value_format.Length() == 0) {
    PString whole;
    const FormatArgument argument = FormatArgument::Real(value);
    if (!FormatChecked(label.Text(), &argument, 1, &whole)) whole = label;
    fText->SetString(whole);
    fText->Draw(canvas, PPoint(rect.left + 3, rect.top));
    return true;
  }
  fText->SetString(ValueText());
  const float width = float(fText->Width());
  fText->Draw(canvas, PPoint(rect.right - 3 - width, rect.top));
  clip = canvas.bounds;
  // The label is cut three pixels before the value text starts, so a long label can't run into it.
  clip.right = std::min(clip.right, rect.right - 4 - width - 2);
  if (clip.right > clip.left) {
    canvas.bounds = clip;
    fText->SetString(label);
    fText->Draw(canvas, PPoint(rect.left + 3, rect.top));
    canvas.bounds = saved;
  }
  return true;
}

void DecibelBar::SetFromFraction(float fraction, bool whole) {
  float v = FractionToValue(fraction);
  // On a scale of 0 to 100, fraction 0.337 becomes 33; a scale of 0 to 1 keeps its fractions.
  if (whole && maximum - minimum > kWholeNumbersAbove) v = std::floor(v);
  value = v;
  if (bound_value) *bound_value = v;
}

void DecibelBar::Report(int32_t event) {
  // Calls a copy, so the handler may replace event_function while it runs.
  if (EventFunction function = event_function) function(this, event, value);
}

bool DecibelBar::MouseDown(const PRect& rect, UIWindowBase* window, PPoint point, int32_t buttons,
                           int32_t clicks) {
  const float noted = value;
  const int32_t modifiers = modifier_keys ? modifier_keys() : 0;
  const float width = rect.Width();
  auto invalidate = [&] {
    if (window) window->Invalidate(rect, kInvalidateMode, nullptr);
  };
  if (decibel_mode && clicks >= 2) {
    value = 1;
    if (bound_value) *bound_value = 1;
  } else if (buttons == 1 && (modifiers & kModifierCtrl)) {
    SetFromFraction(0, false);
  } else if (buttons == 1) {
    // The value a drag is measured against: the one before the press with Shift, the one the press
    // set otherwise. The release is reported just when the value ends up different from it.
    float last = noted;
    if (modifiers & kModifierShift) {
      // A Shift press leaves the value alone and anchors the fine drag at the knob, not at the
      // pointer.
      point.x = KnobX(rect);
    } else {
      SetFromFraction(Clamp01((point.x - rect.left) / width), true);
      Report(kDecibelEventPress);
      invalidate();
      last = value;
    }
    if (!window) return true;
    // Only the tracking loop runs without the window lock; the caller gets
    // it back as it held it.
    const bool held = window->Locker().IsLockedByCaller();
    if (held) window->Unlock();
    bool anchored = (modifiers & kModifierShift) != 0;
    PPoint anchor = point;
    window->TrackMouse(
        [&](PPoint q) {
          const int32_t now = modifier_keys ? modifier_keys() : 0;
          if (now & kModifierShift) {
            // Shift pressed in mid-drag anchors at the current pointer. From an anchor of 100, a
            // pointer at 150 counts as 101. Letting go of Shift drops the anchor, and the knob
            // follows the pointer directly again.
            if (!anchored) {
              anchor.x = q.x;
              anchored = true;
            }
            q = PPoint(anchor.x + (q.x - anchor.x) * kFineScale,
                       anchor.y + (q.y - anchor.y) * kFineScale);
          } else {
            anchored = false;
          }
          SetFromFraction(Clamp01((q.x - rect.left) / width), true);
          Report(kDecibelEventChange);
          invalidate();
        },
        true);
    if (held) window->Lock();
    if (value != last) Report(kDecibelEventRelease);
    return true;
  } else {
    // Other buttons jump to the middle, or with Ctrl to the top, as Ctrl with button 1 jumps to
    // the bottom. These jumps skip the rounding to whole values: the middle of 0 to 25 is 12.5.
    SetFromFraction((modifiers & kModifierCtrl) ? 1.0f : 0.5f, false);
  }
  Report(kDecibelEventChange);
  invalidate();
  return true;
}

bool DecibelBar::MouseWheel(const PRect& rect, UIWindowBase* window, float amount) {
  const float span = maximum - minimum;
  // The step is in units of the value, so in decibel mode it is 0.05 of linear level, not of a
  // decibel. Just the sign of amount counts, and zero steps up.
  const float step = decibel_mode ? 0.05f : (span >= 2 ? 1.0f : 0.01f);
  float v = amount >= 0 ? value + step : value - step;
  if (span > kWholeNumbersAbove) v = std::floor(v);
  // Sorting the ends keeps the clamp valid when minimum is above maximum.
  const float low = std::min(minimum, maximum), high = std::max(minimum, maximum);
  v = std::isnan(v) ? low : std::min(std::max(v, low), high);
  value = v;
  if (bound_value) *bound_value = v;
  if (window) window->Invalidate(rect, kInvalidateMode, nullptr);
  Report(kDecibelEventRelease);
  return true;
}
