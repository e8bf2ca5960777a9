/*
 * Keeps a slider's one or two values in step with the knob positions on its bar, and builds and
 * places the texts that show them. A value and its knob fraction are always stored as a pair, so
 * whatever changes one derives the other through the scale. During a drag, TrackKnob turns pointer
 * positions into fractions, MoveKnob applies them, and the derived slider is told through a step
 * callback before the redraw. The texts come from format strings kept in the label. The two-value
 * forms are made on first use and dropped when the label changes.
 */
#include "ui/values/UISliderBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/detail/SliderLooks.h"
#include "ui/values/SliderPairFormat.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/values/UILabeledSlider.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kSliderViewFlags = 0x48;
// Directive characters handed over for the second text's pair format. The label's own pair format
// uses the set given to the constructor.
constexpr const char* kSecondPairChars = ".0123dflu";
constexpr float kFineDragScale = 0.02f;  // the right button drags 50 times finer

// Expects a resolved ARGB colour, not a role id. The division rounds down, so alpha 255 becomes
// 127.
uint32_t HalveAlpha(uint32_t color) {
  return WithAlpha(color, int32_t(color >> 24) / 2);
}

}  // namespace

UISliderBase::UISliderBase(const char* label, const char* format, float minimum, float maximum,
                           const char* left, const char* middle, const char* right,
                           int32_t style_flags, const char* pair_chars)
    : UIBackgroundPanel(kRoleWindowBackground),
      fMinimum(minimum),
      fMaximum(maximum),
      fStyle(style_flags),
      fPairChars(pair_chars) {
  SetFlags(Flags() | kSliderViewFlags);
  SetSizeLimits(-1, -1, -1, -1, -2, Alignment());
  fFormat = format ? format : "";
  // "Gain" and "Gain:" both end up as "Gain: " before the format, while a label already ending in
  // a space is left as it is. With a null or empty label the text is the format alone.
  if (label && *label) {
    fLabelText = label;
    if (fLabelText.EndsWithText(":"))
      fLabelText += " ";
    else if (!fLabelText.EndsWithText(" "))
      fLabelText += ": ";
  }
  fLabelText += fFormat;
  SetSideTexts(left, middle, right);
  // The texts retain the fonts they use; these references are ours.
  PFontRef value_font((fStyle & kSliderSmallText) ? PFontManager::FontByName("system", 0, 6, 0)
                                                  : PFontManager::DefaultFont());
  PFontRef font(PFontManager::DefaultFont());
  fValueText = std::make_unique<PStyledText>("a", value_font.Get(), 0xff000000);
  // The "a" and the black are placeholders: DrawSecondText and DrawSideTexts set string and colour
  // before each drawing.
  fSecondText = std::make_unique<PStyledText>("a", font.Get(), 0xff000000);
  fEndText = std::make_unique<PStyledText>("a", font.Get(), 0xff000000);
}

UISliderBase::~UISliderBase() = default;

float UISliderBase::Value() const {
  // The label decides, not the constructor's format, so SetLabel can change the rounding. 2.5
  // gives 3 and -2.5 gives -2. FirstValue stays unrounded.
  if (fLabelText.ContainsText("%.0f")) return std::floor(fFirst + 0.5f);
  return fFirst;
}

void UISliderBase::SetRange(float minimum, float maximum) {
  fMinimum = minimum;
  fMaximum = maximum;
}

void UISliderBase::SetSideTexts(const char* left, const char* middle, const char* right) {
  fLeft = left ? left : "";
  fMiddle = middle ? middle : "";
  fRight = right ? right : "";
  Invalidate(false);
}

void UISliderBase::SetBarColors(uint32_t selected, uint32_t background) {
  fSelected = selected;
  fBackground = background;
  Invalidate(false);
}

void UISliderBase::SetLabel(const char* label, const char* second_format) {
  fLabelText = label ? label : "";
  fSecondFormat = second_format ? second_format : "";
  // The pair formats are made from these on the next drawing.
  fPairFormat = PString();
  fSecondPairFormat = PString();
  Invalidate(false);
}

// --- Scale ---

float UISliderBase::Clamped(float value) const {
  const float low = std::min(fMinimum, fMaximum), high = std::max(fMinimum, fMaximum);
  // NaN has to be caught first: its comparisons are all false, so std::max and std::min would hand
  // it through.
  if (std::isnan(value)) return low;
  return std::min(std::max(value, low), high);
}

float UISliderBase::FractionOf(float value) const {
  const float span = fMaximum - fMinimum;
  // Works on a reversed scale too: 2.5 on a scale from 10 to 0 gives -7.5 / -10 = 0.75. A value
  // outside the scale gives a fraction outside 0..1. The test for an empty scale avoids dividing
  // by zero.
  return span == 0 ? 1 : (value - fMinimum) / span;
}

float UISliderBase::ClampFraction(float fraction) {
  return std::isnan(fraction) ? 0 : std::min(std::max(fraction, 0.0f), 1.0f);
}

void UISliderBase::PlaceFirstKnob(float fraction) {
  fKnob1 = ClampFraction(fraction);
  // Derived from the clamped fraction, so value and knob agree: 0.25 on 0..200 gives 50.
  fFirst = fMinimum + (fMaximum - fMinimum) * fKnob1;
}

void UISliderBase::PlaceValues(float a, float b) {
  auto clamp = [&](float v) {
    if (std::isnan(v)) v = fMinimum;
    return std::min(std::max(v, fMinimum), fMaximum);
  };
  a = clamp(a);
  b = clamp(b);
  // A first value above the second is lowered to it, not swapped: 8 and 3 on a 0..10 scale become
  // 3 and 3.
  a = std::min(a, b);
  // An unchanged value leaves its knob alone, so the fraction a drag stored is not replaced by one
  // computed back from the value.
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

void UISliderBase::MoveKnob(bool second, float fraction, bool split) {
  // The move is worked out on a copy of all four numbers and written back whole, because moving
  // one knob may shift the other as well. No redraw is asked for here; TrackKnob does that after
  // its last step.
  KnobPair pair{fFirst, fSecond, fKnob1, fKnob2};
  if (split)
    MoveSplitKnob(pair, second, fraction, fMinimum, fMaximum);
  else
    MoveRangeKnob(pair, second, fraction, fMinimum, fMaximum, minimum_gap);
  fFirst = pair.first;
  fSecond = pair.second;
  fKnob1 = pair.knob1;
  fKnob2 = pair.knob2;
}

bool UISliderBase::NearerSecondKnob(float width, float m) const {
  // The first knob is measured 0.001 of the width further left, which settles the tie when both
  // stand together. With both at 0.5 of 200 pixels they count as 99.8 and 100: a press at 99 is
  // 0.8 from the first and 1 from the second, so it takes the first; a press at 100 takes the
  // second.
  return !(std::fabs((fKnob1 - 0.001f) * width - m) <= std::fabs(fKnob2 * width - m));
}

void UISliderBase::CarryCrossedKnob(bool second_moved) {
  const float range = fMaximum - fMinimum;
  // The value is recomputed from the copied fraction. On 0..100 with the first knob at 0.4,
  // dragging the second to 0.3 brings the first to 0.3 and its value to 30.
  if (second_moved) {
    fKnob1 = fKnob2;
    fFirst = fMinimum + range * fKnob1;
  } else {
    fKnob2 = fKnob1;
    fSecond = fMinimum + range * fKnob2;
  }
}

bool UISliderBase::TrackKnob(PPoint point, float left, float width, bool second, bool fine,
                             bool split, const std::function<bool()>& shown,
                             const std::function<bool(KnobStep)>& step) {
  UIWindowBase* window = Window();
  if (!window) return false;
  // The knob's place in pixels at the press. Only fine dragging starts from it.
  const float start = (second ? fKnob2 : fKnob1) * width;
  float last_x = point.x;
  // The handler borrows this call's locals and both callbacks by reference, so it must not run
  // after TrackKnob has returned.
  window->TrackMouse(
      [&](PPoint pointer) {
        // `shown` is asked before any member is touched, since an earlier step may have removed
        // the slider. Purely vertical movement is ignored.
        if (!shown() || pointer.x == last_x) return;
        last_x = pointer.x;
        // Plain dragging puts the knob under the pointer, while fine dragging adds to where it
        // stood. From 100 pixels, a pointer moved by 50 gives 101, which on a 200-pixel bar is
        // 0.505.
        const float x =
            fine ? start + (pointer.x - point.x) * kFineDragScale : pointer.x - left - 1;
        MoveKnob(second, ClampFraction(width > 0 ? x / width : 0), split);
        // A false answer means the members are gone, so each step must return at once, before the
        // carry or the redraw. The listener hears of the move while range knobs may still be
        // crossed, then of the carry.
        if (!step(KnobStep::kMoved)) return;
        if (!split && fKnob2 < fKnob1) {
          CarryCrossedKnob(second);
          if (!step(KnobStep::kCarried)) return;
        }
        if (!step(KnobStep::kDone)) return;
        Invalidate(false);
      },
      true);
  return true;
}

// --- Texts ---

PString UISliderBase::SingleText() const {
  return FormatSliderValue(fLabelText.Text(), fFirst);
}

PString UISliderBase::DisabledText() const {
  // "Gain: %.2f" gives "Gain". A label without a colon has no part to cut off and shows its value
  // even when disabled.
  const char* colon = std::strchr(fLabelText.Text(), ':');
  if (!colon) return SingleText();
  PString text;
  text.SetToLength(fLabelText.Text(), int32_t(colon - fLabelText.Text()));
  return text;
}

PString UISliderBase::PairText() {
  // An empty format means it has not been made yet. SetLabel empties it, so a new label is picked
  // up here.
  if (fPairFormat.Length() == 0) fPairFormat = MakeSliderPairFormat(fLabelText.Text(), fPairChars);
  return FormatSliderPair(fPairFormat.Text(), fFirst, fSecond);
}

PString UISliderBase::SecondText(bool pair, float single) {
  if (fSecondFormat.Length() == 0) return PString();
  if (pair) {
    if (fSecondPairFormat.Length() == 0)
      fSecondPairFormat = MakeSliderPairFormat(fSecondFormat.Text(), kSecondPairChars);
    // The second value goes first because subtracting from the maximum reverses the order: 20 and
    // 70 of 100 read as 30 and 80.
    return FormatSliderPair(fSecondPairFormat.Text(), fMaximum - fSecond, fMaximum - fFirst);
  }
  return FormatSliderValue(fSecondFormat.Text(), single);
}

void UISliderBase::SetTextFont(PFont* font) {
  fValueText->SetFont(font);
  fEndText->SetFont(font);
}

float UISliderBase::MeasureLine() {
  // Overwrites the gap, so CentreTextIn has to be called after this to have effect. Rounding down
  // keeps the text on whole pixels.
  const float height = PFontManager::LineHeight(&fTopGap, nullptr);
  fTopGap = std::floor(fTopGap);
  return height;
}

void UISliderBase::CentreTextIn(float height) {
  // A 13-pixel text in a 20-pixel bar gets a gap of 3. A text taller than the bar gets a negative
  // gap and starts above it.
  fTopGap = std::floor((height - float(fValueText->Height())) / 2);
}

// --- Drawing ---

UISliderBase::BarColors UISliderBase::ResolveBarColors(bool halve_edge) const {
  // Role ids are resolved first, because halving the alpha only makes sense on an ARGB value.
  BarColors colors{ResolveControlColor(fSelected), ResolveControlColor(fBackground),
                   ResolveControlColor(kRoleSliderEdge)};
  if (!IsEnabled()) {
    colors.selected = HalveAlpha(colors.selected);
    colors.background = HalveAlpha(colors.background);
    if (halve_edge) colors.edge = HalveAlpha(colors.edge);
  }
  return colors;
}

void UISliderBase::DrawSideTexts(PBitmap& canvas, float left, float right, float top,
                                 uint32_t color, float* left_reserve, float* right_reserve) {
  *left_reserve = 24;
  *right_reserve = 0;
  // One text object serves both ends, so each width must be read before the next string replaces
  // it. The 8 added to a width is 4 pixels on either side: a 30-pixel text reserves 38, a 10-pixel
  // one still 24.
  fEndText->SetColor(color);
  if (fLeft.Length() > 0) {
    fEndText->SetString(fLeft);
    fEndText->Draw(canvas, PPoint(left + 4, top));
    *left_reserve = std::max(24.0f, float(fEndText->Width()) + 8);
  }
  if (fRight.Length() > 0) {
    fEndText->SetString(fRight);
    fEndText->Draw(canvas, PPoint(right - 4 - float(fEndText->Width()), top));
    *right_reserve = std::max(24.0f, float(fEndText->Width()) + 8);
  }
}

void UISliderBase::DrawSecondText(PBitmap& canvas, float right, float top, uint32_t color,
                                  float right_reserve, const PString& text) {
  fSecondText->SetColor(color);
  fSecondText->SetString(text);
  // With the right edge at 200, a text 30 wide and a reserve of 38, the text starts at 128.
  fSecondText->Draw(canvas, PPoint(right - 4 - float(fSecondText->Width()) - right_reserve, top));
}

// --- Pointer and typing ---

UISliderBase::BusyScope::BusyScope(UISliderBase* slider)
    : fSlider(slider), fAlive(slider->Liveness()) {
  // A plain flag, not a count: the first scope to end clears it, so scopes on one slider must not
  // be nested.
  fSlider->fBusy = true;
}

UISliderBase::BusyScope::~BusyScope() {
  if (!fAlive.expired()) fSlider->fBusy = false;
}

void UISliderBase::OpenValueEditor(float value, std::function<void(const PString&, bool)> apply) {
  UIWindowBase* window = Window();
  const PRect frame = Frame();
  const PRect inset(frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2);
  // For a frame from 0 to 200 the inset is 196 wide, (196 - 64) / 2 is 66, and the editor spans 68
  // to 132.
  const float left = inset.left + std::floor((inset.Width() - 64) / 2);
  const PRect rect(left, inset.top, left + 64, inset.bottom);
  AliveToken alive = Liveness();
  UISliderBase* self = this;
  BeginControlTextEdit(window, rect, FormatSliderValue(fFormat.Text(), value).Text(),
                       [window, alive, self, apply](const PString& text, bool confirmed) {
                         window->RunLambda([window, alive, self, apply, text, confirmed] {
                           // The token is asked first, as the raw pointer means nothing once it
                           // has expired. `apply` also runs for a cancelled edit and has to look
                           // at `confirmed` itself.
                           if (alive.expired() || !window->ContainsView(self)) return;
                           apply(text, confirmed);
                         });
                       });
}

float UISliderBase::TypedValue(const PString& text) const {
  // Read with the constructor's format, the one the editor was filled with, not with the directive
  // in the label.
  return Clamped(ParseValueText(text.Text(), fFormat.Text()));
}
