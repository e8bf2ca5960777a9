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
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kPanelColor = 0xf00000;    // "Window background"
constexpr uint32_t kEdgeRole = 0x880000;      // "Slider edge color"
constexpr uint32_t kRoundingRole = 0x870000;  // "Slider corner rounding"
constexpr uint32_t kTextRole = 0xe60000;      // "Slider text normal"
constexpr uint32_t kSliderViewFlags = 0x48;
constexpr int32_t kModifierShift = 1;
constexpr int32_t kModifierCtrl = 2;
constexpr float kRightDragScale = 0.02f;  // the right button drags 50 times finer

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
    : UIBackgroundPanel(kPanelColor) {
  Build(width, label, format, minimum, maximum, left, middle, right, message, style_flags);
}

UILabeledSlider::UILabeledSlider(const char* label, const char* format, float minimum,
                                 float maximum, const char* left, const char* middle,
                                 const char* right, int32_t style_flags)
    : UIBackgroundPanel(kPanelColor) {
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
  fHeight = PFontManager::LineHeight(&fTopGap, nullptr);
  fTopGap = std::floor(fTopGap);
  if (message) {
    fMessage = std::make_unique<PMessage>(*message);
    fMessage->AddPointer("slidercontrol", this);
  }
}

UILabeledSlider::~UILabeledSlider() {
  *fAlive = false;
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
  std::weak_ptr<bool> alive = fAlive;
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

bool UILabeledSlider::StillShown(const std::weak_ptr<bool>& alive) const {
  const std::shared_ptr<bool> flag = alive.lock();
  if (!flag || !*flag) return false;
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
  uint32_t edge = ResolveControlColor(kEdgeRole);
  const int32_t rounding = ResolveControlMetric(kRoundingRole);
  const bool enabled = IsEnabled();
  if (!enabled) {
    selected = HalveAlpha(selected);
    background = HalveAlpha(background);
    edge = HalveAlpha(edge);
  }
  const PRect frame = Frame();
  const float w = frame.Width();
  const float knob = std::floor(w * fKnob + 0.4f);
  const PRect bar(frame.left, frame.top, frame.left + w, frame.top + fHeight);
  DrawFrameBox(&canvas, bar, 0, 0, rounding, background, 0, false, false);
  if (look == kSliderLookFilled) {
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
    FillRect(canvas, PRect(x + 1, bar.top + 2, x + 2, bar.bottom - 2), kFillCopy, 0xff666666);
  }

  uint32_t text_color = look == kSliderLookHue ? 0xff000000 : ResolveControlColor(kTextRole);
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
  fValueText->SetString(ShownText());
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
    std::weak_ptr<bool> alive;
    ~Unbusy() {
      const std::shared_ptr<bool> flag = alive.lock();
      if (flag && *flag) slider->fBusy = false;
    }
  } unbusy{this, fAlive};
  const PRect frame = Frame();
  const float w = frame.Width();
  if (!(frame.left <= point.x && point.x < frame.left + w && frame.top <= point.y &&
        point.y < frame.top + fHeight))
    return;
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
  std::weak_ptr<bool> alive = fAlive;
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
  std::weak_ptr<bool> alive = fAlive;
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
  std::weak_ptr<bool> alive = fAlive;
  UILabeledSlider* self = this;
  BeginControlTextEdit(window, rect, FormatSliderValue(fFormat.Text(), fValue).Text(),
                       [window, alive, self](const PString& text, bool confirmed) {
                         window->RunLambda([window, alive, self, text, confirmed] {
                           const std::shared_ptr<bool> flag = alive.lock();
                           if (!flag || !*flag || !window->ContainsView(self)) return;
                           self->ApplyEditedText(text, confirmed);
                         });
                       });
}

void UILabeledSlider::ApplyEditedText(const PString& text, bool confirmed) {
  if (confirmed && text.Length() > 0) {
    fValue = Clamped(ParseValueText(text.Text(), fFormat.Text()), fMinimum, fMaximum);
    const float range = fMaximum - fMinimum;
    fKnob = range == 0 ? 1 : (fValue - fMinimum) / range;
    std::weak_ptr<bool> alive = fAlive;
    Invalidate(false);
    Notify(kSliderEventPress, kSliderEventPress, true);
    if (!StillShown(alive)) return;
  }
  Invalidate(false);
}
