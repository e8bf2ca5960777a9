#include "ui/controls/UISettingNumberField.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "graphics/text/PFontManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/detail/NumberBoxGestures.h"
#include "ui/values/UINumberBox.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr int64_t kWheelHighlight = 50000;  // µs the wheel keeps its arrow lit

// Each field has a timer id of its own, so two fields wheeled in turn do not
// cancel each other's highlight.
int32_t NextWheelTimerId() {
  static std::atomic<int32_t> next{0};
  return int32_t(0x4e460000 | (next.fetch_add(1) & 0xffff));
}

}  // namespace

template <typename T>
UISettingNumberField<T>::UISettingNumberField(int32_t options)
    : UIButton("100000", nullptr, nullptr), fOptions(options), fWheelTimerId(NextWheelTimerId()) {
  SetBehavior(kButtonBoxSpansFrame);
  SetKind(kButtonKindSpinField);
  // The minimum width no longer follows the label; the minimum height does.
  SetFlags((Flags() & ~uint32_t(kViewMinWidthFollowsContent)) | kViewMinHeightFollowsContent);
  SetBackgroundColor(kRoleTextField);
  SetColors(kRestingEdge, 1, 0);
  SetShadings(0, 0);
}

template <typename T>
UISettingNumberField<T>::~UISettingNumberField() {
  ExpireLiveness();
}

template <typename T>
void UISettingNumberField<T>::SetValue(T value) {
  Number::SetValue(value);
  Relabel();
}

template <typename T>
void UISettingNumberField<T>::StepUp() {
  Number::StepUp();
  Relabel();
}

template <typename T>
void UISettingNumberField<T>::StepDown() {
  Number::StepDown();
  Relabel();
}

template <typename T>
void UISettingNumberField<T>::Relabel() {
  SetLabel(Number::Text(), true);
}

template <typename T>
void UISettingNumberField<T>::Changed() {
  // A copy: the function may replace itself or delete the field.
  if (ChangedFunction function = fChanged) function(this);
}

template <typename T>
bool UISettingNumberField<T>::StillShown(const AliveToken& alive) const {
  if (alive.expired()) return false;
  UIWindowBase* window = Window();
  return !window || window->ContainsView(this);
}

template <typename T>
bool UISettingNumberField<T>::InContentBox(PPoint point) const {
  return InSpinLabelBox(this, point);
}

// --- Typed values ---

template <typename T>
void UISettingNumberField<T>::EnterTypedValue(const PString& text, bool committed) {
  T typed = 0;
  if (!committed || text.Length() == 0 || !Number::ParseTyped(text.Text(), &typed)) {
    Invalidate(false);
    return;
  }
  AliveToken alive = Liveness();
  SetValue(typed);
  Changed();
  if (StillShown(alive)) Invalidate(false);
}

template <typename T>
void UISettingNumberField<T>::OpenTextEntry() {
  UIWindowBase* window = Window();
  const PRect frame = Frame();
  const PRect grown(frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1);
  SetColors(kActiveEdge, 1, 0);
  Invalidate(false);
  InvalidateRect(grown, false, 0);

  const PRect rect = SpinEditRect(frame);
  // The overlay ends on the main thread, where the window lock may be bound
  // to the looper: the text is carried to the looper and only applied there,
  // so a value is never reported without having been set.
  AliveToken alive = Liveness();
  UISettingNumberField* self = this;
  BeginControlTextEdit(window, rect, FormatValue(format, Value()).Text(),
                       [window, alive, self](const PString& text, bool committed) {
                         window->RunLambda([window, alive, self, text, committed] {
                           if (alive.expired() || !window->ContainsView(self)) return;
                           self->EnterTypedValue(text, committed);
                         });
                       });
  if (!StillShown(alive)) return;
  SetColors(kRestingEdge, 1, 0);
  InvalidateRect(grown, false, 0);
}

// --- Pointer ---

template <typename T>
void UISettingNumberField<T>::RepeatArrow(bool up) {
  UIWindowBase* window = Window();
  const T old_value = Value();
  spin_highlight = up ? 1 : 2;
  AliveToken alive = Liveness();
  auto step_once = [this, up] {
    if (up)
      StepUp();
    else
      StepDown();
    Invalidate(true);
  };
  // The loop lets go of the window lock while it waits, so the field may
  // be gone when it comes back.
  RepeatSpinArrow(
      window, [&] { return StillShown(alive); }, step_once);
  if (!StillShown(alive)) return;
  spin_highlight = 0;
  if (Value() != old_value) Changed();
  if (StillShown(alive)) Invalidate(false);
}

template <typename T>
T UISettingNumberField<T>::DraggedValue(T start, double delta) const {
  if constexpr (std::is_same_v<T, double>) {
    return start + delta * (maximum - minimum);
  } else {
    // Extended precision holds every 64-bit integer, so the start value
    // comes back unchanged at no movement and the range may be the whole
    // 64-bit span.
    const long double range = (long double)maximum - (long double)minimum;
    const long double value = std::trunc((long double)start + (long double)delta * range);
    if (value >= 9223372036854775807.0L) return INT64_MAX;
    if (value <= -9223372036854775808.0L) return INT64_MIN;
    return int64_t(value);
  }
}

template <typename T>
void UISettingNumberField<T>::DragValue() {
  UIWindowBase* window = Window();
  SetColors(kActiveEdge, 1, 0);
  Invalidate(false);
  if (!window) return;
  SetCursorKind(1, window);
  PPoint start;
  window->GetMouse(&start, nullptr);
  const T start_value = Value();
  AliveToken alive = Liveness();
  // Moving right or up raises the value: 200 pixels across or 2000 up span
  // the whole range.
  window->TrackMouse(
      [&](PPoint pointer) {
        if (!StillShown(alive)) return;
        SetValue(DraggedValue(start_value, FreeDragFraction(start, pointer)));
      },
      true);
  SetCursorKind(0, window);
  if (!StillShown(alive)) return;
  SetColors(kRestingEdge, 1, 0);
  Invalidate(false);
  Changed();
}

template <typename T>
void UISettingNumberField<T>::MouseDown(PPoint point, int32_t buttons, int32_t clicks,
                                        int32_t modifiers) {
  if (!InContentBox(point)) return;
  SetControlTracking(Window(), true);
  if (buttons != 1) {
    DragValue();
    return;
  }
  const int32_t arrow = SpinArrowAt(this, point);
  if (arrow == kSpinArrowNone) {
    OpenTextEntry();
    return;
  }
  RepeatArrow(arrow == kSpinArrowUp);
}

template <typename T>
void UISettingNumberField<T>::MouseUp(PPoint point) {
  UINumberBox::ReleaseSpin(this);
}

template <typename T>
void UISettingNumberField<T>::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (!InContentBox(point)) return;
  UIWindowBase* window = Window();
  SetControlTracking(window, true);
  if (delta > 0) {
    spin_highlight = 1;
    Invalidate(false);
    StepUp();
  } else if (delta < 0) {
    spin_highlight = 2;
    Invalidate(false);
    StepDown();
  }
  AliveToken alive = Liveness();
  Changed();
  if (!window || !StillShown(alive)) return;
  // The lit arrow goes out on the looper after a pause, without holding the
  // looper up for it; a later wheel step starts the pause again.
  UISettingNumberField* self = this;
  window->TimerService()->RemoveId(fWheelTimerId);
  window->AddLooperTimer(
      [window, alive, self] {
        if (alive.expired() || !window->ContainsView(self)) return;
        self->spin_highlight = 0;
        self->Invalidate(false);
      },
      fWheelTimerId, uint64_t(kWheelHighlight), 0, 1);
}

template class UISettingNumberField<double>;
template class UISettingNumberField<int64_t>;
