#include "ui/values/UIRangeSlider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/raster/Blits.h"
#include "graphics/raster/FillModes.h"
#include "graphics/raster/Gradients.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorRoles.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/values/SliderLooks.h"
#include "ui/values/SliderPairFormat.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/values/UILabeledSlider.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kRightPartRole = 0xe50bde;  // the selected-range role, hue shifted
constexpr uint32_t kSliderViewFlags = 0x48;
constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierCtrl = 2;
constexpr float kRightDragScale = 0.02f;   // the right button drags 50 times finer
constexpr float kShiftDragScale = 0.001f;  // a thousand pixels span the scale

uint32_t WithAlpha(uint32_t color, uint32_t alpha) {
  return (color & 0x00ffffffu) | (alpha << 24);
}

uint32_t HalveAlpha(uint32_t color) {
  return WithAlpha(color, (color >> 24) / 2);
}

float Clamped(float value, float a, float b) {
  const float low = std::min(a, b), high = std::max(a, b);
  if (std::isnan(value)) return low;
  return std::min(std::max(value, low), high);
}

float Clamp01(float f) {
  if (std::isnan(f)) return 0;
  return std::min(std::max(f, 0.0f), 1.0f);
}

}  // namespace

UIRangeSlider::UIRangeSlider(const char* label, const char* format, float minimum, float maximum,
                             const char* left, const char* middle, const char* right,
                             int32_t style_flags)
    : UIBackgroundPanel(kRoleWindowBackground),
      fMinimum(minimum),
      fMaximum(maximum),
      fStyle(style_flags) {
  SetFlags(Flags() | kSliderViewFlags);
  SetSizeLimits(-1, -1, -1, -1, -2, Alignment());
  fFormat = format ? format : "";
  SetLabel(nullptr, nullptr);
  if (label && *label) {
    fLabelText = label;
    if (fLabelText.EndsWithText(":"))
      fLabelText += " ";
    else if (!fLabelText.EndsWithText(" "))
      fLabelText += ": ";
  }
  fLabelText += fFormat;
  SetSideTexts(left, middle, right);
  PFontRef value_font((fStyle & kSliderSmallText) ? PFontManager::FontByName("system", 0, 6, 0)
                                                  : PFontManager::DefaultFont());
  PFontRef font(PFontManager::DefaultFont());
  fValueText = std::make_unique<PStyledText>("a", value_font.Get(), 0xff000000);
  fSecondText = std::make_unique<PStyledText>("a", font.Get(), 0xff000000);
  fEndText = std::make_unique<PStyledText>("a", font.Get(), 0xff000000);
  thickness = PFontManager::LineHeight(&fTopGap, nullptr);
  fTopGap = std::floor(fTopGap);
}

UIRangeSlider::~UIRangeSlider() {
  ExpireLiveness();
}

float UIRangeSlider::FractionOf(float value) const {
  const float span = fMaximum - fMinimum;
  return span == 0 ? 1 : (value - fMinimum) / span;
}

void UIRangeSlider::Report(int32_t event) {
  if (EventFunction function = event_function) function(this, event);
}

void UIRangeSlider::SetValue(float value, int32_t mode) {
  fFirst = Clamped(value, fMinimum, fMaximum);
  if (mode & 1) fKnob1 = FractionOf(fFirst);
  AliveToken alive = Liveness();
  if (mode != 3) Report(1);
  if (!alive.expired()) Invalidate(false);
}

float UIRangeSlider::Value() const {
  if (fLabelText.ContainsText("%.0f")) return std::floor(fFirst + 0.5f);
  return fFirst;
}

void UIRangeSlider::SetSecondValue(float value, int32_t mode) {
  fStyle |= kRangeSliderRangeMode;
  const float v = Clamped(value, fMinimum, fMaximum);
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
  auto clamp = [&](float v) {
    if (std::isnan(v)) v = fMinimum;
    v = std::max(v, fMinimum);
    return std::min(v, fMaximum);
  };
  a = clamp(a);
  b = clamp(b);
  a = std::min(a, b);
  if (a != fFirst) {
    fFirst = a;
    fKnob1 = FractionOf(a);
  }
  if (b != fSecond) {
    fSecond = b;
    fKnob2 = FractionOf(b);
  }
  Invalidate(false);
}

void UIRangeSlider::SetRange(float minimum, float maximum) {
  fMinimum = minimum;
  fMaximum = maximum;
}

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

void UIRangeSlider::SetLabel(const char* label, const char* second_format) {
  fLabelText = label ? label : "";
  fSecondFormat = second_format ? second_format : "";
  // The pair formats are made from these on the next drawing.
  fPairFormat = PString();
  fSecondPairFormat = PString();
  Invalidate(false);
}

void UIRangeSlider::SetSideTexts(const char* left, const char* middle, const char* right) {
  fLeft = left ? left : "";
  fMiddle = middle ? middle : "";
  fRight = right ? right : "";
  Invalidate(false);
}

void UIRangeSlider::SetBarColors(uint32_t selected, uint32_t background) {
  fSelected = selected;
  fBackground = background;
  Invalidate(false);
}

PRect UIRangeSlider::Bar() const {
  const PRect f = Frame();
  return IsVertical() ? PRect(f.left, f.top, f.left + thickness, f.bottom)
                      : PRect(f.left, f.top, f.right, f.top + thickness);
}

PString UIRangeSlider::ShownText() {
  if (IsRangeMode() && fFirst != fSecond) {
    if (fPairFormat.Length() == 0)
      fPairFormat = MakeSliderPairFormat(fLabelText.Text(), kRangeSliderValueChars);
    return FormatSliderPair(fPairFormat.Text(), fFirst, fSecond);
  }
  return FormatSliderValue(fLabelText.Text(), fFirst);
}

PString UIRangeSlider::SecondShownText() {
  if (fSecondFormat.Length() == 0) return PString();
  if (IsRangeMode() && fFirst != fSecond) {
    if (fSecondPairFormat.Length() == 0)
      fSecondPairFormat = MakeSliderPairFormat(fSecondFormat.Text(), kRangeSliderSecondChars);
    return FormatSliderPair(fSecondPairFormat.Text(), fMaximum - fSecond, fMaximum - fFirst);
  }
  const float v = IsRangeMode() ? fSecond : fMinimum + (fMaximum - fMinimum) * (1 - fKnob1);
  return FormatSliderValue(fSecondFormat.Text(), v);
}

// --- Drawing ---

void UIRangeSlider::Draw(PBitmap& canvas) {
  const bool enabled = IsEnabled();
  uint32_t background = ResolveControlColor(fBackground);
  uint32_t selected = ResolveControlColor(fSelected);
  uint32_t edge = ResolveControlColor(kRoleSliderEdge);
  const int32_t rounding = ResolveControlMetric(kRoleSliderRounding);
  if (!enabled) {
    background = HalveAlpha(background);
    selected = HalveAlpha(selected);
    if (fLook == kSliderLookFilled) edge = HalveAlpha(edge);
  }
  const PRect f = Frame();
  const bool vertical = IsVertical();
  const float length = vertical ? f.Height() : f.Width();
  const float k1 = std::floor(length * fKnob1 + 0.4f);
  const float k2 = IsRangeMode() ? std::floor(length * fKnob2 + 0.4f) : k1;
  const PRect bar = Bar();
  DrawFrameBox(&canvas, bar, 0, 0, rounding, background, 0, false, false);
  const PRect saved = canvas.bounds;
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
      DrawFrameBox(&canvas, bar, 1, edge, rounding, 0, 0, false, false);
      break;
    case kSliderLookHue:
      DrawHueRamp(canvas, std::clamp(f.left, 0.0f, 6000.0f) + 1, length, bar.top, bar.bottom,
                  fLookFirst, fLookSecond);
      break;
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
      fLookFirst = int32_t(LevelLookColor(fKnob1));
      [[fallthrough]];
    case kSliderLookTwoColor:
      FillRect(canvas, PRect(f.left + 1, bar.top + 1, f.left + 1 + k1, bar.bottom - 1), kFillCopy,
               uint32_t(fLookFirst));
      FillRect(canvas, PRect(f.left + 1 + k1, bar.top + 1, bar.right - 1, bar.bottom - 1),
               kFillCopy, uint32_t(fLookSecond));
      break;
    case kSliderLookRightColor:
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
  const float text_top = bar.top + fTopGap;
  float left_reserve = 24, right_reserve = 0;
  fEndText->SetColor(end_color);
  if (fLeft.Length() > 0) {
    fEndText->SetString(fLeft);
    fEndText->Draw(canvas, PPoint(f.left + 4, text_top));
    left_reserve = std::max(24.0f, float(fEndText->Width()) + 8);
  }
  if (fRight.Length() > 0) {
    fEndText->SetString(fRight);
    fEndText->Draw(canvas, PPoint(bar.right - 4 - float(fEndText->Width()), text_top));
    right_reserve = std::max(24.0f, float(fEndText->Width()) + 8);
  }
  if (!enabled) {
    const char* colon = std::strchr(fLabelText.Text(), ':');
    PString text;
    if (colon)
      text.SetToLength(fLabelText.Text(), int32_t(colon - fLabelText.Text()));
    else
      text = FormatSliderValue(fLabelText.Text(), fFirst);
    fValueText->SetString(text);
    fValueText->SetColor(WithAlpha(text_color, 0x60));
    fValueText->Draw(canvas, PPoint(f.left + 4 + left_reserve, text_top));
    return;
  }
  fValueText->SetColor(text_color);
  if (vertical) {
    fValueText->SetString(PString("100"));
    PFontRef fitted(
        PFontManager::GrowTextToFit(fValueText.get(), int32_t(f.Width()), int32_t(f.Height())));
    fValueText->SetString(ShownText());
    const float x = f.left + std::floor((f.Width() - float(fValueText->Width())) / 2);
    const float y = f.top + std::floor((f.Height() - float(fValueText->Height())) / 2);
    fValueText->Draw(canvas, PPoint(x, y));
  } else if (!(fStyle & kSliderNoValueText)) {
    fValueText->SetString(ShownText());
    const float y = (fStyle & kSliderSmallText) ? bar.top - 1 : text_top;
    fValueText->Draw(canvas, PPoint(f.left + 4 + left_reserve, y));
  }
  const PString second = SecondShownText();
  if (second.Length() > 0) {
    fSecondText->SetColor(text_color);
    fSecondText->SetString(second);
    fSecondText->Draw(
        canvas, PPoint(bar.right - 4 - float(fSecondText->Width()) - right_reserve, text_top));
  }
}

void UIRangeSlider::ComputePreferredSize() {
  if (!fixed_thickness) {
    thickness = PFontManager::LineHeight(&fTopGap, nullptr);
    fTopGap = std::floor(fTopGap);
  }
  if (IsVertical()) {
    SetPreferredSize(thickness, fLength);
    SetMeasuredLimits(thickness, thickness, -1, -1);
  } else {
    SetPreferredSize(fLength, thickness);
    SetMeasuredLimits(-1, -1, thickness, thickness);
  }
  ApplySizeRules();
}

// --- Pointer ---

void UIRangeSlider::PressKnob(bool second, float fraction) {
  KnobPair pair{fFirst, fSecond, fKnob1, fKnob2};
  MoveRangeKnob(pair, second, fraction, fMinimum, fMaximum, minimum_gap);
  fFirst = pair.first;
  fSecond = pair.second;
  fKnob1 = pair.knob1;
  fKnob2 = pair.knob2;
}

void UIRangeSlider::RangeMouse(PPoint point, int32_t buttons, AliveToken alive) {
  const PRect f = Frame();
  const float w = f.Width() - 2;
  const float m = point.x - f.left - 1;
  const bool second = !(std::fabs((fKnob1 - 0.001f) * w - m) <= std::fabs(fKnob2 * w - m));
  const int32_t knob = second ? kRangeSliderSecondKnob : 0;
  PressKnob(second, Clamp01(w > 0 ? m / w : 0));
  Report(1 | knob);
  if (alive.expired()) return;
  Invalidate(false);
  const float noted_first = fFirst, noted_second = fSecond;
  UIWindowBase* window = Window();
  if (!window) return;
  const bool fine = buttons == 2;
  const float start = (second ? fKnob2 : fKnob1) * w;
  float last_x = point.x;
  window->TrackMouse(
      [&](PPoint pointer) {
        if (alive.expired() || pointer.x == last_x) return;
        last_x = pointer.x;
        const float at =
            fine ? start + (pointer.x - point.x) * kRightDragScale : pointer.x - f.left - 1;
        PressKnob(second, Clamp01(w > 0 ? at / w : 0));
        Report(0 | knob);
        if (alive.expired()) return;
        if (fKnob2 < fKnob1) {
          // Crossed: the other knob is carried along.
          if (second) {
            fKnob1 = fKnob2;
            fFirst = fMinimum + (fMaximum - fMinimum) * fKnob1;
            Report(0);
          } else {
            fKnob2 = fKnob1;
            fSecond = fMinimum + (fMaximum - fMinimum) * fKnob2;
            Report(kRangeSliderSecondKnob);
          }
          if (alive.expired()) return;
        }
        Invalidate(false);
      },
      true);
  if (alive.expired()) return;
  if (fFirst != noted_first || fSecond != noted_second) Report(2 | knob);
}

void UIRangeSlider::PlainMouse(PPoint point, int32_t buttons, int32_t modifiers, AliveToken alive) {
  const PRect f = Frame();
  const bool vertical = IsVertical();
  auto at = [&](PPoint p) {
    return vertical ? (f.bottom - p.y) / f.Height() : (p.x - f.left) / f.Width();
  };
  const float before = fFirst;
  const bool fine = (modifiers & kModifierShift) != 0;
  if (!fine) {
    float fraction;
    if (modifiers & kModifierCtrl)
      fraction = buttons == 2 ? 1 : 0;
    else if (buttons == 2)
      fraction = 0.5f;
    else
      fraction = at(point);
    fKnob1 = Clamp01(fraction);
    fFirst = fMinimum + (fMaximum - fMinimum) * fKnob1;
    Report(1);
    if (alive.expired()) return;
    Invalidate(false);
  }
  UIWindowBase* window = Window();
  if (!window) return;
  const float start = fKnob1;
  window->TrackMouse(
      [&](PPoint p) {
        if (alive.expired()) return;
        const float fraction =
            fine ? start + (vertical ? point.y - p.y : p.x - point.x) * kShiftDragScale : at(p);
        fKnob1 = Clamp01(fraction);
        fFirst = fMinimum + (fMaximum - fMinimum) * fKnob1;
        Report(0);
        if (!alive.expired()) Invalidate(false);
      },
      true);
  if (alive.expired()) return;
  if (fFirst != before) Report(2);
}

void UIRangeSlider::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if ((fStyle & kSliderPassive) || fBusy) return;
  const PRect bar = Bar();
  if (!(bar.left <= point.x && point.x < bar.right && bar.top <= point.y && point.y < bar.bottom))
    return;
  fBusy = true;
  AliveToken alive = Liveness();
  if (IsRangeMode())
    RangeMouse(point, buttons, alive);
  else if (clicks >= 2)
    OpenEditor();
  else
    PlainMouse(point, buttons, modifiers, alive);
  if (!alive.expired()) fBusy = false;
}

void UIRangeSlider::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (fStyle & kSliderPassive) return;
  const float scale = (modifiers & kModifierShift) ? 0.00025f : 1.0f / 300;
  fKnob1 = Clamp01(fKnob1 + delta * scale);
  fFirst = fMinimum + (fMaximum - fMinimum) * fKnob1;
  Invalidate(false);
  Report(2);
}

// --- Typed values ---

void UIRangeSlider::OpenEditor() {
  UIWindowBase* window = Window();
  if (!window) return;
  const PRect frame = Frame();
  const PRect inset(frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2);
  const float left = inset.left + std::floor((inset.Width() - 64) / 2);
  const PRect rect(left, inset.top, left + 64, inset.bottom);
  AliveToken alive = Liveness();
  UIRangeSlider* self = this;
  BeginControlTextEdit(window, rect, FormatSliderValue(fFormat.Text(), fFirst).Text(),
                       [window, alive, self](const PString& text, bool confirmed) {
                         window->RunLambda([window, alive, self, text, confirmed] {
                           if (alive.expired() || !window->ContainsView(self)) return;
                           self->ApplyEditedText(text, confirmed);
                         });
                       });
}

void UIRangeSlider::ApplyEditedText(const PString& text, bool confirmed) {
  if (confirmed && text.Length() > 0) {
    ControlLock lock(this);
    if (lock.Refused()) return;
    fFirst = Clamped(ParseValueText(text.Text(), fFormat.Text()), fMinimum, fMaximum);
    fKnob1 = FractionOf(fFirst);
    Invalidate(false);
    AliveToken alive = Liveness();
    Report(1);
    if (alive.expired()) return;
  }
  Invalidate(false);
}
