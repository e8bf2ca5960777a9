/*
 * Shows one integer as text and turns wheel steps, vertical drags and typed text into calls of
 * SetValue, which clamps, stores, relabels and tells the change function. New values reach Clamped
 * as 64-bit integers, so large sums and huge typed numbers are cut to the bounds before they
 * narrow to 32 bits. Presses, the wheel and hover share TextRect, so the part of the frame to the
 * right of the text does not react. The change function may destroy the control, so code that
 * continues after it checks a liveness token first.
 */
#include "ui/values/UILengthControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/view/FormatValue.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr uint32_t kLengthViewFlags =
    kViewTracksPointer | kViewWantsMouse | kViewWantsHelp | kViewDraws;
constexpr int32_t kModifierShift = 1;
constexpr int32_t kTransitExited = 3;

}  // namespace

UILengthControl::UILengthControl(int32_t first_bound, int32_t second_bound, int32_t step,
                                 const char* format, int32_t style_flags)
    : UIView(kLengthViewFlags, 1, 6000, 1, 6000, -2, 0),
      fFirst(first_bound),
      fSecond(second_bound),
      fStep(step),
      fStyle(style_flags),
      fFormat(format ? format : "%d") {
  PFontRef font(PFontManager::CompactFont());
  fText = std::make_unique<PStyledText>("0", font.Get(), 0xff000000);
  fText->SetPlain(true);
  FixToPreferredSize();
}

// Pending edit completions hold tokens of this control; expiring them makes those closures return
// without touching it.
UILengthControl::~UILengthControl() {
  ExpireLiveness();
}

int32_t UILengthControl::Clamped(int64_t value) const {
  const int64_t low = std::min(fFirst, fSecond), high = std::max(fFirst, fSecond);
  return int32_t(std::clamp(value, low, high));
}

// The "s" goes after the whole formatted text: with "%d Bar", 4 gives "4 Bars" and -1 gives "-1
// Bar".
PString UILengthControl::TextFor(int32_t value) const {
  PString text = FormatValue(fFormat, value);
  if ((fStyle & kLengthPlural) && (fFormat.ContainsText("%d") || fFormat.ContainsText("%+d")) &&
      value != 1 && value != -1)
    text += "s";
  return text;
}

PString UILengthControl::ShownText() const {
  return PString(fText->Text());
}

PRect UILengthControl::TextRect() const {
  const PRect frame = Frame();
  return PRect(frame.left, frame.top, frame.left + float(fText->Width()), frame.bottom);
}

void UILengthControl::SetValue(int32_t value) {
  fValue = Clamped(value);
  fText->SetText(TextFor(fValue).Text());
  Invalidate(false);
  InvalidateLayout();
  // A copy is called, so the function may replace change_function or destroy the control while it
  // runs; nothing here touches a member afterwards.
  if (ChangeFunction function = change_function) function(this);
}

void UILengthControl::MouseWheel(PPoint point, float delta, int32_t) {
  if (!TextRect().Contains(point)) return;
  // The step is widened before it is negated or added, so a value near the 32-bit limit cannot
  // overflow.
  const int64_t next = int64_t(fValue) + (delta >= 0 ? fStep : -int64_t(fStep));
  SetValue(Clamped(next));
}

void UILengthControl::Drag(PPoint point, int32_t modifiers) {
  UIWindowBase* window = Window();
  if (!window) return;
  const double start = fValue;
  const bool fine = (modifiers & kModifierShift) != 0;
  AliveToken alive = Liveness();
  SetCursorKind(2, window);
  window->TrackMouse(
      [&](PPoint pointer) {
        if (alive.expired()) return;
        const double dy = double(point.y) - double(pointer.y);  // upwards positive
        // Each position is measured from the value at the press, so rounding does not add up. From
        // 10, ten pixels up give 12.5 and thus 12; with Shift they give 10.5 and thus 10.
        const double value = std::floor(fine ? start + dy * 0.05 : start + dy * 0.25);
        const int32_t next = Clamped(int64_t(std::clamp(value, -9e18, 9e18)));
        if (next != fValue) SetValue(next);
      },
      true);
  SetCursorKind(0, window);
}

void UILengthControl::OpenEditor() {
  UIWindowBase* window = Window();
  if (!window) return;
  const std::string shown = fText->Text();
  // Only the part before the first space is edited, "12" for "12 Bars"; without a space the whole
  // text is taken.
  const PString text(shown.substr(0, shown.find(' ')).c_str());
  AliveToken alive = Liveness();
  UILengthControl* self = this;
  BeginControlTextEdit(window, Frame(), text.Text(),
                       [window, alive, self](const PString& typed, bool confirmed) {
                         window->RunLambda([window, alive, self, typed, confirmed] {
                           if (alive.expired() || !window->ContainsView(self)) return;
                           self->ApplyEditedText(typed, confirmed);
                         });
                       });
}

void UILengthControl::ApplyEditedText(const PString& text, bool confirmed) {
  if (confirmed && text.Length() > 0) {
    ControlLock lock(this);
    if (lock.Refused()) return;  // the typed value is dropped, nothing is told
    double number = LeadingNumber(text.Text());
    // With a percent format a typed 250 becomes 2.5, which the truncation below stores as 2.
    if (PercentFormatDigits(fFormat.Text()) >= 0) number *= 0.01;
    // NaN read as 0 above; infinities and huge numbers go to the ends.
    AliveToken alive = Liveness();
    SetValue(Clamped(int64_t(std::clamp(std::trunc(number), -9e18, 9e18))));
    if (alive.expired()) return;
  }
  UIWindowBase* window = Window();
  if (window && !window->ContainsView(this)) return;
  Invalidate(false);
}

void UILengthControl::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (!TextRect().Contains(point)) return;
  if (clicks >= 2)
    OpenEditor();
  else
    Drag(point, modifiers);
}

void UILengthControl::MouseMoved(PPoint point, int32_t transit, PMessage*) {
  if (transit == 0) return;
  const bool was = fHover;
  if (transit == kTransitExited) {
    fHover = false;
    if (UIWindowBase* window = Window()) {
      uint32_t held = 0;
      window->GetMouse(nullptr, &held);
      // While a button is held the cursor stays, because a drag has set its own.
      if (held == 0) SetCursorKind(0, window);
    }
  } else {
    fHover = TextRect().Contains(point);
  }
  if (fHover != was) Invalidate(false);
}

void UILengthControl::Draw(PBitmap& canvas) {
  fText->SetColor(ResolveControlColor(fHover ? kRoleSelectionActive : kRoleButtonText));
  const PRect frame = Frame();
  fText->Draw(canvas, PPoint(frame.left, frame.top));
}

void UILengthControl::ComputePreferredSize() {
  int32_t width = 0;
  for (int32_t bound : {fFirst, fSecond}) {
    fText->SetText(TextFor(bound).Text());
    width = std::max(width, fText->Width());
  }
  // The loop borrowed fText for measuring both bounds, so the current value's text must be put
  // back.
  fText->SetText(TextFor(fValue).Text());
  SetPreferredSize(float(width), PFontManager::LineHeight());
  ApplySizeRules();
}
