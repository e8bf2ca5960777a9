// Vertical view control of the piano roll: row zoom in fixed steps, scrolling
// by pixels or rows, the accelerated wheel and the name-column drag.

#include <algorithm>
#include <cmath>

#include "framework/app/PClock.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

int PhraseEditorWheelInvert = 0;

namespace {

constexpr int32_t kCtrlKey = 2;
constexpr int32_t kAltKey = 4;
constexpr int32_t kVerticalResizeCursor = 2;
constexpr int64_t kColumnDragPoll = 40000;  // µs
constexpr float kWheelDirection = 4.0f;

}  // namespace

void UIPhraseEditor::ZoomRows(int32_t steps) {
  geometry_.ZoomRows(steps, Frame().Height());
}

void UIPhraseEditor::ScrollByPixels(int32_t p) {
  geometry_.ScrollByPixels(p);
}

void UIPhraseEditor::ScrollByRows(int32_t rows) {
  geometry_.ScrollByRows(rows);
}

void UIPhraseEditor::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  const float d = PhraseEditorWheelInvert != 0 ? -delta : delta;
  if (modifiers & (kCtrlKey | kAltKey))
    ZoomRows(d >= 0 ? 1 : -1);
  else
    WheelScroll(d >= 0 ? -kWheelDirection : kWheelDirection);
  FitNoteRange();
  Invalidate(false);
}

void UIPhraseEditor::WheelScroll(float direction) {
  // Without a window the speed still follows the wheel; nothing steps it.
  UIWindowBase* window = EffectiveWindow();
  AliveToken alive = Liveness();
  mouse_.Wheel().Update(direction, window, [this, alive](int64_t) {
    if (alive.expired() || !mouse_.Wheel().Advance()) return false;
    return WheelScrollStep();
  });
}

bool UIPhraseEditor::WheelScrollStep() {
  UIWindowBase* window = EffectiveWindow();
  // While another thread holds the lock bound (a modal loop, say) this
  // step is skipped rather than run unlocked.
  if (window != nullptr && window->Locker().IsBoundElsewhere()) return true;
  if (window != nullptr && !window->Lock()) return false;
  const float n = mouse_.TakeWheelPixels();
  const int16_t bottom = geometry_.UserBottomNote();
  const int32_t offset = geometry_.VerticalOffset();
  ScrollByPixels(int32_t(n));
  FitNoteRange();
  Invalidate(false);
  const bool moved = geometry_.UserBottomNote() != bottom || geometry_.VerticalOffset() != offset;
  if (!moved) {
    mouse_.ResetWheel();
  }
  if (window != nullptr) window->Unlock();
  return moved;
}

void UIPhraseEditor::NameColumnPress(PPoint point, int32_t buttons, int32_t clicks) {
  UIWindowBase* window = EffectiveWindow();
  if (buttons == 1 && clicks <= 1 && window != nullptr) {
    SetCursorKind(kVerticalResizeCursor, window);
    PPoint pointer;
    uint32_t held = 0;
    window->GetMouse(&pointer, &held);
    float last_y = pointer.y;
    window->TrackMouseWith([&](PPoint now) -> int64_t {
      if (now.y != last_y) {
        const float dy = now.y - last_y;
        if (GetModifierKeys() & (kCtrlKey | kAltKey))
          ZoomRows(dy > 0 ? -1 : 1);
        else
          ScrollByPixels(int32_t(dy));
        FitNoteRange();
        Invalidate(false);
        last_y = now.y;
      }
      return kColumnDragPoll;
    });
    ApplyCursor(window);
    return;
  }
  geometry_.ForgetUserRows();
  Invalidate(false);
  FitNoteRange();
}
