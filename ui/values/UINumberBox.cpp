/*
 * Implements number boxes for int32_t, float and uint32_t from one template, drawn as a button
 * with spin arrows or, in the text look, as plain text. Arrows, wheel, drags and typed text lead
 * to SetValue, which rounds, clamps, stores and relabels but does not call the change function.
 * The gesture code calls that itself and then the commit function when the gesture is over. Both
 * functions may destroy the box or take it out of its window, so a liveness token taken beforehand
 * is checked before members are used again. With a data item attached, the value is read from the
 * item and not from fValue.
 */
#include "ui/values/UINumberBox.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "framework/app/PDataItem.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/detail/NumberBoxGestures.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/view/FormatValue.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr uint64_t kWheelPause = 50000;  // µs between a wheel step and its commit
constexpr int32_t kModifierShift = 1;
constexpr int32_t kTransitExited = 3;

// Each box has a timer id of its own, so two boxes wheeled in turn do not
// cancel each other's commit.
int32_t NextWheelTimerId() {
  // The counter is atomic, so boxes built on different threads still get different ids. Only its
  // low 16 bits are used, so ids repeat after 65536 boxes.
  static std::atomic<int32_t> next{0};
  return int32_t(0x4e420000 | (next.fetch_add(1) & 0xffff));
}

bool IsPercentFormat(const PString& format) {
  return PercentFormatDigits(format.Text()) >= 0;
}

}  // namespace

template <typename T, typename Self>
UINumberBoxBase<T, Self>::UINumberBoxBase(int32_t style_flags)
    : UIButton("100000", nullptr, nullptr), fStyle(style_flags), fWheelTimerId(NextWheelTimerId()) {
  SetBehavior(kButtonBoxSpansFrame);
  SetKind(kButtonKindSpinField);
  SetFlags((Flags() & ~uint32_t(kViewMinWidthFollowsContent)) | kViewMinHeightFollowsContent);
  SetBackgroundColor(kRoleTextField);
  SetColors(kRestingEdge, 1, 0);
  SetShadings(0, 0);
  // fValueText exists only in the text look, so code that uses it must stay behind the same style
  // test.
  if (fStyle & kNumberBoxTextLook) {
    PFontRef font(TextFont());
    fValueText = std::make_unique<PStyledText>("0", font.Get(), 0xff000000);
    // The text look shows hover from the pointer's transits.
    SetFlags(Flags() | kViewTracksPointer);
  }
}

template <typename T, typename Self>
UINumberBoxBase<T, Self>::~UINumberBoxBase() {
  // Wheel timers and text edits still pending hold tokens of this box; once expired, their
  // closures return without using it.
  ExpireLiveness();
}

template <typename T, typename Self>
PFont* UINumberBoxBase<T, Self>::TextFont() const {
  return (fStyle & kNumberBoxSystemFont) ? PFontManager::DefaultFont()
                                         : PFontManager::CompactFont();
}

template <typename T, typename Self>
T UINumberBoxBase<T, Self>::RoundToStep(T value, T step) {
  if constexpr (std::is_same_v<T, float>) {
    // fmod of an infinity is NaN, so non-finite values pass through unchanged. SetValue then sends
    // NaN to the low bound and infinities to the nearer end.
    if (!std::isfinite(value)) return value;
    const double d = step == 0 ? 1.0 : std::fabs(double(step));
    const double magnitude = std::fabs(double(value));
    const double r = std::fmod(magnitude, d);
    // Halves go away from zero, because the magnitude is rounded and the sign put back: with step
    // 5, -7.5 leaves a remainder of 2.5 and becomes -10.
    const double rounded = r >= d / 2 ? magnitude + (d - r) : magnitude - r;
    const float result = float(value < 0 ? -rounded : rounded);
    return result == 0 ? 0.0f : result;  // never -0
  } else {
    const int64_t step64 = step == 0 ? 1 : std::llabs(int64_t(step));
    int64_t v = value;
    const int64_t remainder = v % step64;
    // With step 10, 14 becomes 10 and -17 becomes -20. For int32_t, 2147483647 would go up to
    // 2147483650, which does not fit, so the check below steps back to 2147483640.
    if (remainder != 0) {
      const int64_t magnitude = std::llabs(remainder);
      if (magnitude < step64 / 2)
        v -= remainder;
      else
        v += remainder > 0 ? step64 - magnitude : -(step64 - magnitude);
    }
    // Beyond the type the multiple toward zero is kept.
    if (v > int64_t(std::numeric_limits<T>::max()) || v < int64_t(std::numeric_limits<T>::min()))
      v -= v > 0 ? step64 : -step64;
    return T(v);
  }
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::RoundValueToStep(T step) {
  fValue = RoundToStep(Value(), step);
}

// Rounds before clamping, so a bound that is no multiple of the step can still be reached: in a
// range of 0 to 95 with step 10, 97 rounds to 100 and ends at 95. A rounding step of 0 counts as
// 1, which leaves a float box with whole numbers. The bounds may be given in either order.
template <typename T, typename Self>
void UINumberBoxBase<T, Self>::SetValue(T value) {
  const T low = std::min(min, max), high = std::max(min, max);
  T v = RoundToStep(value, rounding_step);
  if constexpr (std::is_same_v<T, float>) {
    // NaN compares false with both bounds and would slip through the clamp below.
    if (std::isnan(v)) v = low;
  }
  if (v < low) v = low;
  if (v > high) v = high;
  fValue = v;
  if (data_item) {
    if constexpr (std::is_same_v<T, float>)
      data_item->SetFloat(v);
    else if constexpr (std::is_unsigned_v<T>)
      data_item->SetUInt32(v);
    else
      data_item->SetInt32(v);
  }
  if (bound_variable) *bound_variable = v;
  SetLabel(ValueText(v), true);
}

template <typename T, typename Self>
T UINumberBoxBase<T, Self>::Value() const {
  if (data_item) {
    if constexpr (std::is_same_v<T, float>)
      return data_item->Float();
    else if constexpr (std::is_unsigned_v<T>)
      return data_item->UInt32();
    else
      return data_item->Int32();
  }
  return fValue;
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::Increment() {
  // The value is first rounded to a multiple of the increment, then stepped: with increment 10, 14
  // goes to 20, but 17 rounds to 20 and goes to 30. For integers the sum is made in 64 bits and
  // held at the type's ends, so it cannot wrap before SetValue clamps it.
  const T base = RoundToStep(Value(), increment);
  if constexpr (std::is_same_v<T, float>)
    SetValue(base + increment);
  else
    SetValue(T(std::clamp<int64_t>(int64_t(base) + int64_t(increment),
                                   int64_t(std::numeric_limits<T>::min()),
                                   int64_t(std::numeric_limits<T>::max()))));
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::Decrement() {
  const T base = RoundToStep(Value(), increment);
  if constexpr (std::is_same_v<T, float>)
    SetValue(base - increment);
  else
    // Unsigned values stop at 0 rather than wrap to the top of the range.
    SetValue(T(std::clamp<int64_t>(int64_t(base) - int64_t(increment),
                                   int64_t(std::numeric_limits<T>::min()),
                                   int64_t(std::numeric_limits<T>::max()))));
}

template <typename T, typename Self>
bool UINumberBoxBase<T, Self>::HasCustomText() const {
  // Both functions or neither: a box missing one shows its format.
  return (fStyle & kNumberBoxCustomText) && value_to_text && text_to_value;
}

template <typename T, typename Self>
PString UINumberBoxBase<T, Self>::FormatValue(const PString& format, T value) {
  // Widened to 64 bits so that unsigned values above 2147483647 do not print as negative.
  if constexpr (std::is_unsigned_v<T>)
    return ::FormatValue(format, int64_t(value));
  else
    return ::FormatValue(format, value);
}

// Custom text is put in front of the formatted number, not in its place. The plural "s" follows
// every value but exactly 1, so unit "Bar" gives "0 Bars", "1 Bar" and "-1 Bars".
template <typename T, typename Self>
PString UINumberBoxBase<T, Self>::ValueText(T value) const {
  PString text;
  if (HasCustomText()) text = value_to_text(value);
  text += FormatValue(format, value);
  if (unit.Length() > 0) {
    text += " ";
    text += unit;
    if ((fStyle & kNumberBoxPlural) && value != T(1)) text += "s";
  }
  return text;
}

template <typename T, typename Self>
PString UINumberBoxBase<T, Self>::WidestValueText() const {
  PString high = ValueText(max);
  PString low = ValueText(min);
  // Compares character counts, not pixel widths; on a tie the text of max is taken.
  return low.Length() > high.Length() ? low : high;
}

// Leaves out the unit, and with custom text the formatted number too, so that ParseText gets back
// only what it can read.
template <typename T, typename Self>
PString UINumberBoxBase<T, Self>::EditText() const {
  if (HasCustomText()) return value_to_text(Value());
  return FormatValue(format, Value());
}

template <typename T, typename Self>
double UINumberBoxBase<T, Self>::DisplayFactor() const {
  return IsPercentFormat(format) ? 100.0 : 1.0;
}

// Converting a double that the integer type cannot hold is undefined in C++, so integers saturate
// first and NaN becomes the lower bound. Floats pass as they are, since SetValue handles NaN and
// infinities.
template <typename T, typename Self>
T UINumberBoxBase<T, Self>::FromReal(double value) const {
  if constexpr (std::is_same_v<T, float>) {
    return float(value);
  } else {
    if (std::isnan(value)) return std::min(min, max);
    if constexpr (std::is_unsigned_v<T>) {
      // Saturated at the type's ends (a typed "-5" is 0, not a wrap to the
      // top), then clamped into the range by SetValue.
      return T(std::clamp<int64_t>(TruncateSaturated64(value), 0,
                                   int64_t(std::numeric_limits<T>::max())));
    } else {
      return TruncateSaturated(value);
    }
  }
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::ValueChangedByUser() {
  // A copy is called, so the function may replace fChange or destroy the box while it runs.
  if (ChangeFunction function = fChange) function(static_cast<Self*>(this));
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::Committed() {
  if (ChangeFunction function = fCommit) function(static_cast<Self*>(this));
}

// The token must be tested before Window() reads the box, which may be gone. A live box without a
// window counts as shown, so its callbacks still run.
template <typename T, typename Self>
bool UINumberBoxBase<T, Self>::StillShown(const AliveToken& alive) const {
  const bool flag = !alive.expired();
  if (!flag) return false;
  UIWindowBase* window = Window();
  return !window || window->ContainsView(this);
}

// --- Typed values ---

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::ParseText(const PString& text, bool confirmed) {
  if (!confirmed || text.Length() == 0) {
    Invalidate(false);
    return;
  }
  T typed;
  if (HasCustomText()) {
    typed = text_to_value(text);
  } else {
    // Single precision, as typed values always were (double for unsigned
    // values, which single precision cannot hold whole); NaN and infinities
    // reach the clamp, which sends them to the ends.
    using Real = std::conditional_t<std::is_unsigned_v<T>, double, float>;
    Real number = Real(std::atof(text.Text()));
    // The user types what is displayed: 50 in a percent box is stored as 0.5.
    if (IsPercentFormat(format)) number *= Real(0.01);
    typed = FromReal(number);
  }
  AliveToken alive = Liveness();
  SetValue(typed);
  // A confirmed entry reports a change and a commit even if the value stayed the same.
  ValueChangedByUser();
  if (!StillShown(alive)) return;
  Committed();
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::OpenTextEntry() {
  UIWindowBase* window = Window();
  const PRect frame = Frame();
  const PRect grown(frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1);
  SetColors(kActiveEdge, 1, 0);
  InvalidateRect(grown, false, 0);
  // The overlay ends on the main thread, where the window lock may be bound
  // to the looper: the text is carried to the looper and only applied there.
  AliveToken alive = Liveness();
  UINumberBoxBase* self = this;
  BeginControlTextEdit(window, SpinEditRect(frame), EditText().Text(),
                       [window, alive, self](const PString& text, bool confirmed) {
                         window->RunLambda([window, alive, self, text, confirmed] {
                           const bool flag = !alive.expired();
                           if (!flag || !window->ContainsView(self)) return;
                           self->ParseText(text, confirmed);
                         });
                       });
  if (!StillShown(alive)) return;
  SetColors(kRestingEdge, 1, 0);
  InvalidateRect(grown, false, 0);
}

// --- Pointer ---

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::DragText(PPoint point, int32_t modifiers) {
  UIWindowBase* window = Window();
  if (!window) return;
  const double factor = DisplayFactor();
  // The drag counts in displayed units, so a quarter of a unit per pixel feels the same in a
  // percent box: 0.5 starts at 50, eight pixels up show 52, and 0.52 is stored. Each position is
  // measured from this start, so rounding does not add up.
  double start = double(Value()) * factor;
  if constexpr (!std::is_same_v<T, float>) start = std::trunc(start);
  SetCursorKind(2, window);
  AliveToken alive = Liveness();
  const bool fine = (modifiers & kModifierShift) != 0;  // a twentieth instead of a quarter
  window->TrackMouse(
      [&](PPoint pointer) {
        if (!StillShown(alive)) return;
        const double dy = double(point.y) - double(pointer.y);  // upwards positive
        double shown = fine ? start + dy * 0.05 : std::floor(start + dy * 0.25);
        double value = shown / factor;
        // Integer boxes drop the fraction in displayed units and again after the division; this
        // matters for fine drags, which are not floored above.
        if constexpr (!std::is_same_v<T, float>) value = std::trunc(std::trunc(shown) / factor);
        SetValue(FromReal(value));
        ValueChangedByUser();
      },
      true);
  SetCursorKind(0, window);
  if (!StillShown(alive)) return;
  Committed();
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::RepeatArrow(bool up) {
  UIWindowBase* window = Window();
  // Kept to tell whether the press changed anything: holding the up arrow at the upper bound ends
  // without a commit. In the continuous style each step reports a change, and a changed value is
  // reported once more at the end, before the commit.
  const T old_value = Value();
  spin_highlight = up ? kSpinArrowUp : kSpinArrowDown;
  AliveToken alive = Liveness();
  // The first function lets the repeat find out whether the box survived the last step, since a
  // continuous step may run a change function that removes it.
  RepeatSpinArrow(
      window, [&] { return StillShown(alive); },
      [&] {
        if (up)
          Increment();
        else
          Decrement();
        Invalidate(true);
        if (fStyle & kNumberBoxContinuous) ValueChangedByUser();
      });
  if (!StillShown(alive)) return;
  spin_highlight = kSpinArrowNone;
  if (Value() != old_value) {
    ValueChangedByUser();
    if (!StillShown(alive)) return;
    Committed();
  }
  if (StillShown(alive)) Invalidate(false);
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::FreeDrag() {
  UIWindowBase* window = Window();
  if (!window) return;
  SetColors(kActiveEdge, 1, 0);
  Invalidate(false);
  SetCursorKind(1, window);
  PPoint start;
  window->GetMouse(&start, nullptr);
  const double start_value = double(Value());
  // The difference is taken in double, because max minus min can overflow a 32-bit integer. A
  // fraction of 0.1 on a box from 0 to 1000 that started at 300 gives 400.
  const double range = double(max) - double(min);
  AliveToken alive = Liveness();
  // 200 pixels across or 2000 up span the whole range.
  window->TrackMouse(
      [&](PPoint pointer) {
        if (!StillShown(alive)) return;
        SetValue(FromReal(start_value + range * FreeDragFraction(start, pointer)));
        if (fStyle & kNumberBoxContinuous) ValueChangedByUser();
      },
      true);
  SetCursorKind(0, window);
  if (!StillShown(alive)) return;
  SetColors(kRestingEdge, 1, 0);
  Invalidate(false);
  // Unlike RepeatArrow, this reports the change and commits without comparing values, so a press
  // without movement is reported too.
  ValueChangedByUser();
  if (!StillShown(alive)) return;
  Committed();
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::MouseDown(PPoint point, int32_t buttons, int32_t clicks,
                                         int32_t modifiers) {
  // In the text look a single click with button mask 1 starts a drag, and any other press opens
  // the text entry.
  if (fStyle & kNumberBoxTextLook) {
    if (buttons == 1 && clicks == 1)
      DragText(point, modifiers);
    else
      OpenTextEntry();
    return;
  }
  if (!InSpinLabelBox(this, point)) return;
  SetControlTracking(Window(), true);
  if (buttons != 1) {
    if (!(fStyle & kNumberBoxNoFreeDrag)) FreeDrag();
    return;
  }
  // Arrows are tested before the text entry, so a quick second click on an arrow steps again
  // instead of opening the editor. Elsewhere a double click opens it in every style, a single
  // click only without kNumberBoxNoSingleClickEdit.
  const int32_t arrow = SpinArrowAt(this, point);
  if (arrow != kSpinArrowNone) {
    RepeatArrow(arrow == kSpinArrowUp);
    return;
  }
  if (clicks >= 2 || !(fStyle & kNumberBoxNoSingleClickEdit)) OpenTextEntry();
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::ReleaseSpin(UIButton* button) {
  if (button->spin_highlight == kSpinArrowNone) return;
  button->spin_highlight = kSpinArrowNone;
  button->Invalidate(false);
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::MouseUp(PPoint point) {
  ReleaseSpin(this);
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  if (!(fStyle & kNumberBoxTextLook) || transit == 0) return;
  const bool was = fHover;
  if (transit == kTransitExited) {
    fHover = false;
    uint32_t held = 0;
    if (UIWindowBase* window = Window()) {
      window->GetMouse(nullptr, &held);
      // With a button held the cursor is left alone, because DragText has set its own and restores
      // it when the drag ends.
      if (held == 0) SetCursorKind(0, window);
    }
  } else {
    fHover = Frame().Contains(point);
  }
  if (fHover != was) Invalidate(false);
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::WheelPause(bool clear_arrow) {
  UIWindowBase* window = Window();
  if (!window) return;
  // The commit waits on the looper's timer without holding the looper up;
  // a later wheel step starts the pause again, so a turn commits once.
  AliveToken alive = Liveness();
  UINumberBoxBase* self = this;
  // The pending timer with this box's id must go before the new one is added, or the earlier step
  // would still commit on its own.
  window->TimerService()->RemoveId(fWheelTimerId);
  window->AddLooperTimer(
      [window, alive, self, clear_arrow] {
        const bool flag = !alive.expired();
        if (!flag || !window->ContainsView(self)) return;
        if (clear_arrow) self->spin_highlight = kSpinArrowNone;
        self->Committed();
        // The commit function has just run and may have destroyed the box, so the token is checked
        // a second time before the repaint.
        const bool still = !alive.expired();
        if (still && window->ContainsView(self)) self->Invalidate(false);
      },
      fWheelTimerId, kWheelPause, 0, 1);
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  AliveToken alive = Liveness();
  if (fStyle & kNumberBoxTextLook) {
    if (!Frame().Contains(point)) return;
    if (delta >= 0)
      Increment();
    else
      Decrement();
    ValueChangedByUser();
    // Here the pause serves only the commit, so no timer is started without a commit function. The
    // arrow look below needs one in either case, since the timer also clears the highlighted
    // arrow.
    if (StillShown(alive) && fCommit) WheelPause(false);
    return;
  }
  if (!InSpinLabelBox(this, point)) return;
  SetControlTracking(Window(), true);
  if (delta > 0) {
    spin_highlight = kSpinArrowUp;
    Invalidate(false);
    Increment();
  } else if (delta < 0) {
    spin_highlight = kSpinArrowDown;
    Invalidate(false);
    Decrement();
  }
  ValueChangedByUser();
  if (StillShown(alive)) WheelPause(true);
}

// --- Drawing and size ---

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::Draw(PBitmap& canvas) {
  if (!(fStyle & kNumberBoxTextLook)) {
    UIButton::Draw(canvas);
    return;
  }
  PFontRef font(TextFont());
  fValueText->SetFont(font.Get());
  // The text comes from the label, which SetValue refreshes, so the drawing follows the last value
  // set through it. Font and colour are set again too, as hover changes the colour.
  fValueText->SetText(Label());
  fValueText->SetColor(ResolveControlColor(fHover ? kHoverText : kRestingText));
  const PRect frame = Frame();
  float top = frame.top;
  if ((fStyle & kNumberBoxSystemFont) && (fStyle & kNumberBoxLineGap)) {
    float gap = 0;
    PFontManager::LineHeight(&gap, font.Get());
    top += std::floor(gap);
  }
  fValueText->Draw(canvas, PPoint(frame.left, top));
}

template <typename T, typename Self>
void UINumberBoxBase<T, Self>::ComputePreferredSize() {
  if (!(fStyle & kNumberBoxTextLook)) {
    UIButton::ComputePreferredSize();
    return;
  }
  int32_t width = 0, height = 0;
  PFontRef font(TextFont());
  // Measured with the longer text of the two bounds rather than the current value, so the box
  // keeps its size while the value changes.
  PFontManager::StringWidth(WidestValueText().Text(), &width, &height, font.Get());
  float w = float(width), h = float(height);
  if ((fStyle & kNumberBoxLineGap) || !(fStyle & kNumberBoxSystemFont)) {
    float gap = 0;
    const float line = PFontManager::LineHeight(&gap, font.Get());
    // Text lower than a line is raised to the line height; otherwise the whole-pixel part of the
    // line gap is added.
    if (h < line)
      h = line;
    else
      h += std::floor(gap);
  }
  SetPreferredSize(w, h);
  const uint32_t flags = Flags();
  // Only limits whose flag says they follow the content get the measured size; the others are
  // passed as -1.
  SetMeasuredLimits((flags & kViewMinWidthFollowsContent) ? w : -1,
                    (flags & kViewMaxWidthFollowsContent) ? w : -1,
                    (flags & kViewMinHeightFollowsContent) ? h : -1,
                    (flags & kViewMaxHeightFollowsContent) ? h : -1);
  ApplySizeRules();
}

// The member definitions are in this source file, so each box type must be instantiated here or
// its users fail to link. A further value type also needs its own branches in SetValue and Value,
// which treat whatever is neither float nor unsigned as int32_t.
template class UINumberBoxBase<int32_t, UINumberBox>;
template class UINumberBoxBase<float, UIFloatNumberBox>;
template class UINumberBoxBase<uint32_t, UINumericField>;
