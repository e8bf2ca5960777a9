#include "ui/values/UILabeledSlider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/app/PMessage.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorSpace.h"
#include "graphics/raster/FillModes.h"
#include "graphics/raster/Gradients.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorRoles.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/values/SliderLooks.h"
#include "ui/values/SliderPairFormat.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kSliderViewFlags = 0x48;
constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierCtrl = 2;
constexpr float kRightDragScale = 0.02f;       // the right button drags 50 times finer
constexpr uint32_t kRightPartRole =
    kRoleSliderSelectedRange | 0xbe6;  // the selected-range role, hue shifted

uint32_t HalveAlpha(uint32_t color) {
  return (color & 0x00ffffffu) | (((color >> 24) / 2) << 24);
}

uint32_t WithAlpha(uint32_t color, uint32_t alpha) {
  return (color & 0x00ffffffu) | (alpha << 24);
}

// Into the range given in either order; NaN goes to the low end.
float Clamped(float value, float low, float high) {
  const float a = std::min(low, high), b = std::max(low, high);
  if (std::isnan(value)) return a;
  return std::min(std::max(value, a), b);
}

}  // namespace

UILabeledSlider::UILabeledSlider(float width, const char* label, const char* format, float minimum,
                                 float maximum, const char* left, const char* middle,
                                 const char* right, const PMessage* message, int32_t style_flags)
    : UIBackgroundPanel(kRoleWindowBackground) {
  Build(width, label, format, minimum, maximum, left, middle, right, message, style_flags);
}

UILabeledSlider::UILabeledSlider(const char* label, const char* format, float minimum,
                                 float maximum, const char* left, const char* middle,
                                 const char* right, int32_t style_flags)
    : UIBackgroundPanel(kRoleWindowBackground) {
  Build(260, label, format, minimum, maximum, left, middle, right, nullptr, style_flags);
}

void UILabeledSlider::Build(float width, const char* label, const char* format, float minimum,
                            float maximum, const char* left, const char* middle, const char* right,
                            const PMessage* message, int32_t style_flags) {
  SetFlags(Flags() | kSliderViewFlags);
  SetSizeLimits(-1, -1, -1, -1, -2, Alignment());
  fFormat = format ? format : "";
  if (label && *label) {
    fLabelText = label;
    if (fLabelText.EndsWithText(":"))
      fLabelText += " ";
    else if (!fLabelText.EndsWithText(" "))
      fLabelText += ": ";
  }
  fLabelText += fFormat;
  SetSideTexts(left, middle, right);
  fMinimum = minimum;
  fMaximum = maximum;
  fWidth = width < 40 ? 260 : width;
  fStyle = style_flags;
  // The texts retain the fonts they use; these references are ours.
  PFontRef value_font((fStyle & kSliderSmallText) ? PFontManager::FontByName("system", 0, 6, 0)
                                                  : PFontManager::DefaultFont());
  PFontRef default_font(PFontManager::DefaultFont());
  fValueText = std::make_unique<PStyledText>("a", value_font.Get(), 0xff000000);
  fMinMaxText = std::make_unique<PStyledText>("a", default_font.Get(), 0xff000000);
  fSecondText = std::make_unique<PStyledText>("a", default_font.Get(), 0xff000000);
  fHeight = PFontManager::LineHeight(&fTopGap, nullptr);
  fTopGap = std::floor(fTopGap);
  if (message) {
    fMessage = std::make_unique<PMessage>(*message);
    fMessage->AddPointer("slidercontrol", this);
  }
}

UILabeledSlider::~UILabeledSlider() {
  ExpireLiveness();
}

void UILabeledSlider::SetSideTexts(const char* left, const char* middle, const char* right) {
  fLeft = left ? left : "";
  fMiddle = middle ? middle : "";
  fRight = right ? right : "";
  Invalidate(false);
}

void UILabeledSlider::SetBarColors(uint32_t selected, uint32_t background) {
  fSelected = selected;
  fBackground = background;
  Invalidate(false);
}

void UILabeledSlider::SetFixedHeight(float height) {
  fHeight = height;
  fFixedHeight = true;
  fTopGap = std::floor((height - float(fValueText->Height())) / 2);
}

float UILabeledSlider::Value() const {
  if (fLabelText.ContainsText("%.0f")) return std::floor(fValue + 0.5f);
  return fValue;
}

void UILabeledSlider::SetFraction(float fraction) {
  fKnob = std::isnan(fraction) ? 0 : std::min(std::max(fraction, 0.0f), 1.0f);
  fValue = fMinimum + (fMaximum - fMinimum) * fKnob;
}

void UILabeledSlider::SetValue(float value, int32_t mode) {
  fValue = Clamped(value, fMinimum, fMaximum);
  if (mode & 1) {
    const float range = fMaximum - fMinimum;
    fKnob = range == 0 ? 1 : std::min(std::max((fValue - fMinimum) / range, 0.0f), 1.0f);
  }
  if (mode != 3) PostEvent(kSliderEventRelease);
  Invalidate(false);
}

void UILabeledSlider::PostEvent(int32_t event) {
  if (!fMessage || !Window()) return;
  PMessage copy(*fMessage);
  copy.AddFloat("value", Value());
  copy.AddInt32("event", event);
  PostControlMessage(this, copy, OwnerWindow());
}

// Function, callback and message each get their event; `all` false: the
// first of them that exists alone (the release).
void UILabeledSlider::Notify(int32_t function_event, int32_t message_event, bool all) {
  AliveToken alive = Liveness();
  if (event_function) {
    EventFunction function = event_function;  // it may replace itself
    function(this, function_event);
    if (!all) return;
    if (!StillShown(alive)) return;
  }
  if (plain_callback) {
    plain_callback(this, function_event, fValue, -1);
    if (!all) return;
    if (!StillShown(alive)) return;
  }
  PostEvent(message_event);
}

bool UILabeledSlider::StillShown(const AliveToken& alive) const {
  const bool flag = !alive.expired();
  if (!flag) return false;
  UIWindowBase* window = Window();
  return !window || window->ContainsView(this);
}

PString UILabeledSlider::ShownText() const {
  if (!IsEnabled()) {
    const char* colon = std::strchr(fLabelText.Text(), ':');
    if (colon) {
      PString text;
      text.SetToLength(fLabelText.Text(), int32_t(colon - fLabelText.Text()));
      return text;
    }
  }
  return FormatSliderValue(fLabelText.Text(), fValue);
}

// --- Drawing ---

void UILabeledSlider::Draw(PBitmap& canvas) {
  uint32_t selected = ResolveControlColor(fSelected);
  uint32_t background = ResolveControlColor(fBackground);
  uint32_t edge = ResolveControlColor(kRoleSliderEdge);
  const int32_t rounding = ResolveControlMetric(kRoleSliderRounding);
  const bool enabled = IsEnabled();
  if (!enabled) {
    selected = HalveAlpha(selected);
    background = HalveAlpha(background);
    edge = HalveAlpha(edge);
  }
  const PRect frame = Frame();
  const float w = frame.Width();
  const float knob = std::floor(w * fKnob + 0.4f);
  const float knob2 = (fRangeMode || split_mode) ? std::floor(w * fKnob2 + 0.4f) : knob;
  const PRect bar(frame.left, frame.top, frame.left + w, frame.top + fHeight);
  DrawFrameBox(&canvas, bar, 0, 0, rounding, background, 0, false, false);
  if (look == kSliderLookFilled && fRangeMode) {
    // The bar shows the selected colour from its left end to the second knob.
    const PRect saved = canvas.bounds;
    const float e = knob2 <= knob ? knob + 2 : knob2;
    const PRect parts[2][2] = {
        {PRect(saved.left, saved.top, std::min(saved.right, frame.left + knob), saved.bottom),
         PRect(frame.left, bar.top, std::min(frame.left + knob + rounding, frame.right),
               bar.bottom)},
        {PRect(std::max(saved.left, frame.left + knob), saved.top,
               std::min(saved.right, frame.left + e), saved.bottom),
         PRect(std::max(frame.left + knob - rounding, frame.left), bar.top,
               std::min(frame.left + e + rounding, frame.right), bar.bottom)}};
    for (const auto& part : parts) {
      if (part[0].right <= part[0].left) continue;
      canvas.bounds = part[0];
      DrawFrameBox(&canvas, part[1], 0, 0, rounding, selected, 0, false, false);
    }
    canvas.bounds = saved;
    DrawFrameBox(&canvas, bar, 1, edge, rounding, 0, 0, false, false);
  } else if (look > kSliderLookGrey) {
    DrawFurtherLook(canvas, bar, knob, knob2, selected, background);
    if (look == kSliderLookRightColor)
      DrawFrameBox(&canvas, bar, 1, edge, rounding, 0, 0, false, false);
  } else if (look == kSliderLookFilled) {
    const PRect saved = canvas.bounds;
    PRect clip = canvas.bounds;
    clip.right = std::min(clip.right, frame.left + knob);
    canvas.bounds = clip;
    if (clip.right > clip.left) {
      const PRect filled(frame.left, bar.top, std::min(frame.left + knob + rounding, frame.right),
                         bar.bottom);
      DrawFrameBox(&canvas, filled, 0, 0, rounding, selected, 0, false, false);
    }
    canvas.bounds = saved;
    DrawFrameBox(&canvas, bar, 1, edge, rounding, 0, 0, false, false);
  } else if (look == kSliderLookHue) {
    float hue = 0;
    for (float x = frame.left + 1; x < frame.left + 1 + w; x++, hue += 255.0f / w) {
      uint8_t r = 0, g = 0, b = 0;
      HsvToRgb(uint8_t(std::min(hue, 255.0f)), uint8_t(look_saturation), uint8_t(look_brightness),
               &r, &g, &b);
      const uint32_t color = 0xff000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
      FillRect(canvas, PRect(x, bar.top + 1, x + 1, bar.bottom - 1), kFillCopy, color);
    }
  } else if (look == kSliderLookGrey) {
    const PRect inside(bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1);
    FillGradient(canvas, inside, PPoint(inside.left, inside.top), 0xff000000,
                 PPoint(inside.right, inside.top), 0xffffffff);
  }
  if (look != kSliderLookFilled && !(fStyle & kSliderNoKnobMarker)) {
    const float x = frame.left + 1 + knob;
    FillRect(canvas, PRect(x, bar.top + 1, x + 1, bar.bottom - 1), kFillCopy, 0xff000000);
    FillRect(canvas, PRect(x - 1, bar.top + 2, x, bar.bottom - 2), kFillCopy, 0xff666666);
    if (fRangeMode) {
      const float x2 = frame.left + 1 + knob2;
      FillRect(canvas, PRect(x2, bar.top + 1, x2 + 1, bar.bottom - 1), kFillCopy, 0xff000000);
      FillRect(canvas, PRect(x2 + 1, bar.top + 2, x2 + 2, bar.bottom - 2), kFillCopy, 0xff666666);
    } else {
      FillRect(canvas, PRect(x + 1, bar.top + 2, x + 2, bar.bottom - 2), kFillCopy, 0xff666666);
    }
  }

  uint32_t text_color = look == kSliderLookHue ? 0xff000000 : ResolveControlColor(kRoleSliderText);
  uint32_t end_color =
      look == kSliderLookHue ? 0xff000000 : ResolveControlColor(min_max_text_color);
  if (!enabled) end_color = WithAlpha(end_color, 0x60);
  if (pending_font) {
    fValueText->SetFont(pending_font);
    fMinMaxText->SetFont(pending_font);
    pending_font = nullptr;
  }
  const float text_top = bar.top + fTopGap;
  float left_reserve = 24;
  fMinMaxText->SetColor(end_color);
  if (fLeft.Length() > 0) {
    fMinMaxText->SetString(fLeft);
    fMinMaxText->Draw(canvas, PPoint(frame.left + 4, text_top));
    left_reserve = std::max(24.0f, float(fMinMaxText->Width()) + 8);
  }
  if (fRight.Length() > 0) {
    fMinMaxText->SetString(fRight);
    fMinMaxText->Draw(canvas, PPoint(frame.right - 4 - float(fMinMaxText->Width()), text_top));
  }
  fValueText->SetString(ValueTextNow());
  if (fSecondFormat.Length() > 0 && enabled) {
    const float right_reserve =
        fRight.Length() > 0 ? std::max(24.0f, float(fMinMaxText->Width()) + 8) : 0;
    fSecondText->SetColor(text_color);
    fSecondText->SetString(SecondShownText());
    fSecondText->Draw(
        canvas, PPoint(frame.right - 4 - float(fSecondText->Width()) - right_reserve, text_top));
  }
  if (!enabled) {
    fValueText->SetColor(WithAlpha(text_color, 0x60));
    fValueText->Draw(canvas, PPoint(frame.left + 4 + left_reserve, text_top));
  } else if (!(fStyle & kSliderNoValueText)) {
    fValueText->SetColor(text_color);
    const float y = (fStyle & kSliderSmallText) ? bar.top - 1 : text_top;
    fValueText->Draw(canvas, PPoint(frame.left + 4 + left_reserve, y));
  }
}

void UILabeledSlider::ComputePreferredSize() {
  if (!fFixedHeight) {
    fHeight = PFontManager::LineHeight(&fTopGap, nullptr);
    fTopGap = std::floor(fTopGap);
  }
  SetPreferredSize(fWidth, fHeight);
  SetMeasuredLimits(-1, -1, fHeight, fHeight);
  ApplySizeRules();
}

// --- Pointer ---

void UILabeledSlider::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if ((fStyle & kSliderPassive) || fBusy) return;
  fBusy = true;
  struct Unbusy {
    UILabeledSlider* slider;
    AliveToken alive;
    ~Unbusy() {
      const bool flag = !alive.expired();
      if (flag) slider->fBusy = false;
    }
  } unbusy{this, Liveness()};
  const PRect frame = Frame();
  const float w = frame.Width();
  if (!(frame.left <= point.x && point.x < frame.left + w && frame.top <= point.y &&
        point.y < frame.top + fHeight))
    return;
  if (fRangeMode || split_mode) {
    TwoKnobMouse(point, buttons, clicks);
    return;
  }
  if (clicks >= 2) {
    OpenEditor();
    return;
  }
  if (modifiers & kModifierCtrl)
    SetFraction(buttons == 2 ? 1.0f : 0.0f);
  else if (buttons == 2)
    SetFraction(0.5f);
  else
    SetFraction((point.x - frame.left - 1) / w);
  AliveToken alive = Liveness();
  Notify(kSliderEventPress, kSliderEventPress, true);
  if (!StillShown(alive)) return;
  Invalidate(false);

  UIWindowBase* window = Window();
  if (!window) return;
  // The right button moves the knob from where it stands, 50 times finer.
  const bool fine = buttons == 2;
  const float start_knob = fKnob * w;
  window->TrackMouse(
      [&](PPoint pointer) {
        if (!StillShown(alive)) return;
        const float fraction = fine ? (start_knob + (pointer.x - point.x) * kRightDragScale) / w
                                    : (pointer.x - frame.left - 1) / w;
        SetFraction(fraction);
        Notify(kSliderEventDrag, kSliderEventDrag, true);
        if (StillShown(alive)) Invalidate(false);
      },
      true);
  if (!StillShown(alive)) return;
  Notify(kSliderEventRelease, kSliderEventRelease, false);
}

void UILabeledSlider::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (fStyle & kSliderPassive) return;
  const float scale = (modifiers & kModifierShift) ? 0.00025f : 1.0f / 300;
  SetFraction(fKnob + delta * scale);
  AliveToken alive = Liveness();
  Notify(kSliderEventPress, kSliderEventRelease, true);
  if (StillShown(alive)) Invalidate(false);
}

// --- Typed values ---

void UILabeledSlider::OpenEditor() {
  UIWindowBase* window = Window();
  const PRect frame = Frame();
  InvalidateRect(PRect(frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1), false, 0);
  const PRect inset(frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2);
  const float left = inset.left + std::floor((inset.Width() - 64) / 2);
  const PRect rect(left, inset.top, left + 64, inset.bottom);
  AliveToken alive = Liveness();
  UILabeledSlider* self = this;
  BeginControlTextEdit(window, rect, FormatSliderValue(fFormat.Text(), fValue).Text(),
                       [window, alive, self](const PString& text, bool confirmed) {
                         window->RunLambda([window, alive, self, text, confirmed] {
                           const bool flag = !alive.expired();
                           if (!flag || !window->ContainsView(self)) return;
                           self->ApplyEditedText(text, confirmed);
                         });
                       });
}

void UILabeledSlider::ApplyEditedText(const PString& text, bool confirmed) {
  if (confirmed && text.Length() > 0) {
    fValue = Clamped(ParseValueText(text.Text(), fFormat.Text()), fMinimum, fMaximum);
    const float range = fMaximum - fMinimum;
    fKnob = range == 0 ? 1 : (fValue - fMinimum) / range;
    AliveToken alive = Liveness();
    Invalidate(false);
    Notify(kSliderEventPress, kSliderEventPress, true);
    if (!StillShown(alive)) return;
  }
  Invalidate(false);
}

// --- Two knobs ---

void UILabeledSlider::SetRangeMode(bool on) {
  fRangeMode = on;
  Invalidate(false);
}

void UILabeledSlider::SetRange(float minimum, float maximum) {
  fMinimum = minimum;
  fMaximum = maximum;
}

void UILabeledSlider::SetSecondValue(float value, int32_t mode) {
  const float v = Clamped(value, fMinimum, fMaximum);
  if (v == fSecond) return;
  fSecond = v;
  if (mode & 1) {
    const float range = fMaximum - fMinimum;
    fKnob2 = range == 0 ? 1 : (fMaximum - v) / range;
  }
  if (mode != 3 && fMessage && Window()) {
    PMessage copy(*fMessage);
    copy.AddFloat("value2", fSecond);
    copy.AddInt32("event", kSliderEventRelease);
    PostControlMessage(this, copy, OwnerWindow());
  }
  Invalidate(false);
}

void UILabeledSlider::SetValues(float a, float b) {
  auto clamp = [&](float v) {
    if (std::isnan(v)) v = fMinimum;
    return std::min(std::max(v, fMinimum), fMaximum);
  };
  a = clamp(a);
  b = clamp(b);
  a = std::min(a, b);
  const float range = fMaximum - fMinimum;
  if (a != fValue) {
    fValue = a;
    fKnob = range == 0 ? 1 : (a - fMinimum) / range;
  }
  if (b != fSecond) {
    fSecond = b;
    fKnob2 = range == 0 ? 1 : (b - fMinimum) / range;
  }
  Invalidate(false);
}

void UILabeledSlider::SetLook(uint8_t new_look, int32_t first, int32_t second) {
  look = new_look;
  look_saturation = first;
  look_brightness = second;
  Invalidate(false);
}

void UILabeledSlider::SetLabel(const char* label, const char* second_format) {
  fLabelText = label ? label : "";
  fSecondFormat = second_format ? second_format : "";
  fPairFormat = PString();
  fSecondPairFormat = PString();
  Invalidate(false);
}

PString UILabeledSlider::ValueTextNow() {
  if (IsEnabled() && fRangeMode && fValue != fSecond) {
    if (fPairFormat.Length() == 0)
      fPairFormat = MakeSliderPairFormat(fLabelText.Text(), kLabeledSliderValueChars);
    return FormatSliderPair(fPairFormat.Text(), fValue, fSecond);
  }
  return ShownText();
}

PString UILabeledSlider::SecondShownText() {
  if (fSecondFormat.Length() == 0) return PString();
  if (fRangeMode && fValue != fSecond) {
    if (fSecondPairFormat.Length() == 0)
      fSecondPairFormat = MakeSliderPairFormat(fSecondFormat.Text(), kLabeledSliderSecondChars);
    return FormatSliderPair(fSecondPairFormat.Text(), fMaximum - fSecond, fMaximum - fValue);
  }
  const float v = split_mode ? fSecond : fMinimum + (fMaximum - fMinimum) * (1 - fKnob);
  return FormatSliderValue(fSecondFormat.Text(), v);
}

void UILabeledSlider::DrawFurtherLook(PBitmap& canvas, PRect bar, float k1, float k2,
                                      uint32_t selected, uint32_t background) {
  const float left = bar.left + 1;
  switch (look) {
    case kSliderLookGrooved:
      DrawGroovedSegment(canvas, left, left + k1, bar.top, bar.bottom, background);
      if (fRangeMode)
        DrawGroovedSegment(canvas, left + k1, left + k2, bar.top, bar.bottom, selected);
      if (fRangeMode || !split_mode || k2 <= k1)
        DrawGroovedSegment(canvas, left + std::max(k1, k2), bar.right - 1, bar.top, bar.bottom,
                           background);
      else
        DrawGroovedSegment(canvas, left + k2, bar.right - 1, bar.top, bar.bottom, background);
      break;
    case kSliderLookLevel:
      look_saturation = int32_t(LevelLookColor(fKnob));
      [[fallthrough]];
    case kSliderLookTwoColor:
      FillRect(canvas, PRect(left, bar.top + 1, left + k1, bar.bottom - 1), kFillCopy,
               uint32_t(look_saturation));
      FillRect(canvas, PRect(left + k1, bar.top + 1, bar.right - 1, bar.bottom - 1), kFillCopy,
               uint32_t(look_brightness));
      break;
    case kSliderLookRightColor: {
      const int32_t rounding = ResolveControlMetric(kRoleSliderRounding);
      const PRect saved = canvas.bounds;
      PRect clip = saved;
      clip.right = std::min(clip.right, bar.left + k1);
      if (clip.right > clip.left) {
        canvas.bounds = clip;
        DrawFrameBox(
            &canvas,
            PRect(bar.left, bar.top, std::min(bar.left + k1 + rounding, bar.right), bar.bottom), 0,
            0, rounding, selected, 0, false, false);
      }
      clip = saved;
      clip.left = std::max(clip.left, bar.left + k2);
      if (clip.right > clip.left) {
        canvas.bounds = clip;
        DrawFrameBox(
            &canvas,
            PRect(std::max(bar.left + k2 - rounding, bar.left), bar.top, bar.right, bar.bottom), 0,
            0, rounding, ResolveControlColor(kRightPartRole), 0, false, false);
      }
      canvas.bounds = saved;
      break;
    }
    default:
      break;
  }
}

void UILabeledSlider::MoveKnob(bool second, float fraction) {
  KnobPair pair{fValue, fSecond, fKnob, fKnob2};
  if (fRangeMode)
    MoveRangeKnob(pair, second, fraction, fMinimum, fMaximum, minimum_gap);
  else
    MoveSplitKnob(pair, second, fraction, fMinimum, fMaximum);
  fValue = pair.first;
  fSecond = pair.second;
  fKnob = pair.knob1;
  fKnob2 = pair.knob2;
}

void UILabeledSlider::NotifyKnob(int32_t code, bool second) {
  AliveToken alive = Liveness();
  const int32_t event = code | (second ? kSliderSecondKnob : 0);
  if (EventFunction function = event_function) {
    function(this, event);
    if (!StillShown(alive)) return;
  }
  if (plain_callback) plain_callback(this, event, second ? fSecond : fValue, -1);
}

void UILabeledSlider::PostPair(int32_t event) {
  if (!fMessage || !Window()) return;
  PMessage copy(*fMessage);
  copy.AddFloat("value", fValue);
  copy.AddFloat(fRangeMode ? "valuemax" : "value2", fSecond);
  copy.AddInt32("event", event);
  PostControlMessage(this, copy, OwnerWindow());
}

void UILabeledSlider::TwoKnobMouse(PPoint point, int32_t buttons, int32_t clicks) {
  const PRect frame = Frame();
  const float w = frame.Width();
  const float m = point.x - frame.left - 1;
  const float at = w > 0 ? std::min(std::max(m / w, 0.0f), 1.0f) : 0;
  // Equal knobs: a press left of them takes the first, on or right the second.
  const bool second = !(std::fabs((fKnob - 0.001f) * w - m) <= std::fabs(fKnob2 * w - m));
  if (!fRangeMode && clicks >= 2) {
    OpenSplitEditor(second);
    return;
  }
  AliveToken alive = Liveness();
  MoveKnob(second, at);
  if (notice_flags & kNoticePress) {
    NotifyKnob(kSliderEventPress, second);
    if (!StillShown(alive)) return;
    PostPair(kSliderEventPress);
  }
  Invalidate(false);
  const float noted_first = fValue, noted_second = fSecond;
  UIWindowBase* window = Window();
  if (!window) return;
  const bool fine = buttons == 2;
  const float start = (second ? fKnob2 : fKnob) * w;
  float last_x = point.x;
  window->TrackMouse(
      [&](PPoint pointer) {
        if (!StillShown(alive) || pointer.x == last_x) return;
        last_x = pointer.x;
        const float x =
            fine ? start + (pointer.x - point.x) * kRightDragScale : pointer.x - frame.left - 1;
        MoveKnob(second, w > 0 ? std::min(std::max(x / w, 0.0f), 1.0f) : 0);
        if (notice_flags & kNoticeDrag) {
          NotifyKnob(kSliderEventDrag, second);
          if (!StillShown(alive)) return;
        }
        if (fKnob2 < fKnob && fRangeMode) {
          // Crossed: the other knob is carried along.
          const float range = fMaximum - fMinimum;
          if (second) {
            fKnob = fKnob2;
            fValue = fMinimum + range * fKnob;
          } else {
            fKnob2 = fKnob;
            fSecond = fMinimum + range * fKnob2;
          }
          if (notice_flags & kNoticeDrag) {
            NotifyKnob(kSliderEventDrag, !second);
            if (!StillShown(alive)) return;
          }
        }
        if (notice_flags & kNoticeDrag) PostPair(kSliderEventDrag);
        Invalidate(false);
      },
      true);
  if (!StillShown(alive)) return;
  if ((fValue == noted_first && fSecond == noted_second) || !(notice_flags & kNoticeRelease))
    return;
  const int32_t event = kSliderEventRelease | (second ? kSliderSecondKnob : 0);
  if (!fRangeMode && second) {
    // The split bar's second knob tells all three.
    if (EventFunction function = event_function) {
      function(this, event);
      if (!StillShown(alive)) return;
    }
    if (plain_callback) {
      plain_callback(this, event, fSecond, -1);
      if (!StillShown(alive)) return;
    }
    PostPair(kSliderEventRelease);
    return;
  }
  if (EventFunction function = event_function)
    function(this, event);
  else if (plain_callback)
    plain_callback(this, event, second ? fSecond : fValue, -1);
  else
    PostPair(kSliderEventRelease);
}

void UILabeledSlider::OpenSplitEditor(bool second) {
  UIWindowBase* window = Window();
  const PRect frame = Frame();
  const PRect inset(frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2);
  const float left = inset.left + std::floor((inset.Width() - 64) / 2);
  const PRect rect(left, inset.top, left + 64, inset.bottom);
  AliveToken alive = Liveness();
  UILabeledSlider* self = this;
  BeginControlTextEdit(window, rect,
                       FormatSliderValue(fFormat.Text(), second ? fSecond : fValue).Text(),
                       [window, alive, self, second](const PString& text, bool confirmed) {
                         window->RunLambda([window, alive, self, text, confirmed, second] {
                           const bool flag = !alive.expired();
                           if (!flag || !window->ContainsView(self)) return;
                           self->ApplyEditedSplitText(text, confirmed, second);
                         });
                       });
}

void UILabeledSlider::ApplyEditedSplitText(const PString& text, bool confirmed, bool second) {
  if (confirmed && text.Length() > 0) {
    ControlLock lock(this);
    if (lock.Refused()) return;
    const float v = Clamped(ParseValueText(text.Text(), fFormat.Text()), fMinimum, fMaximum);
    const float range = fMaximum - fMinimum;
    AliveToken alive = Liveness();
    int32_t event = kSliderEventPress;
    if (second) {
      event |= kSliderSecondKnob;
      if (v != fSecond) {
        fSecond = v;
        fKnob2 = range == 0 ? 1 : (fMaximum - v) / range;
      }
    } else {
      fValue = v;
      fKnob = range == 0 ? 1 : (v - fMinimum) / range;
    }
    Invalidate(false);
    if (EventFunction function = event_function) {
      function(this, event);
      if (!StillShown(alive)) return;
    }
    if (plain_callback) plain_callback(this, event, v, -1);
    if (!StillShown(alive)) return;
  }
  Invalidate(false);
}
