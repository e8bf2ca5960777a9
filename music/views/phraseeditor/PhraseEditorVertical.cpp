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

constexpr int16_t kHighestUserBottom = 96;
constexpr int32_t kCtrlKey = 2;
constexpr int32_t kAltKey = 4;
constexpr int32_t kVerticalResizeCursor = 2;
constexpr int64_t kColumnDragPoll = 40000;  // µs
constexpr float kWheelDirection = 4.0f;

float StepIn(float h) {
  if (h <= 0.2f) return 0.25f;
  if (h <= 0.25f) return 0.5f;
  if (h <= 0.5f) return 1.0f;
  return h + 1;
}

float StepOut(float h) {
  if (h <= 0.25f) return 0.2f;
  if (h <= 0.5f) return 0.25f;
  if (h <= 1.0f) return 0.5f;
  return h - 1;
}

}  // namespace

void UIPhraseEditor::ZoomRows(int32_t steps) {
  float h = user_row_height >= 0 ? user_row_height : row_height;
  for (int32_t i = 0; i < std::abs(steps); i++) h = steps > 0 ? StepIn(h) : StepOut(h);
  h = std::max(h, float(min_row_height));
  h = std::min(h, float(max_row_height));
  user_row_height = h;
  const float height = Frame().Height();
  const float a = height / h;
  const float b = height / row_height;
  row_height = h;
  ScrollByPixels(int32_t((a - b) * -0.5f * h));
}

void UIPhraseEditor::ScrollByPixels(int32_t p) {
  const float h = row_height;
  int32_t q = int32_t(float(p) / h);
  if (h >= 1) {
    const int32_t H = int32_t(h);
    const int32_t r = p - H * q;
    if (r != 0) {
      int32_t v = vertical_offset - r;
      if (r > 0) {
        while (v < 0) {
          v += H;
          q += 1;
        }
        vertical_offset = v;
      } else {
        vertical_offset = v % H;
        q -= v / H;
      }
    }
  }
  const int32_t u = user_bottom_note;
  if (u == 0 || q + u > kHighestUserBottom) vertical_offset = 0;
  const int16_t n = int16_t(q + (u >= 0 ? u : bottom_note));
  user_row_height = h;
  if (n < 0) {
    user_bottom_note = 0;
    vertical_offset = 0;
  } else {
    user_bottom_note = std::min(n, kHighestUserBottom);
  }
}

void UIPhraseEditor::ScrollByRows(int32_t rows) {
  const int16_t m = int16_t(rows + (user_bottom_note >= 0 ? user_bottom_note : bottom_note));
  if (m < 0) {
    vertical_offset = 0;
    user_bottom_note = 0;
  } else {
    user_bottom_note = std::min(m, kHighestUserBottom);
  }
  user_row_height = row_height;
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
  wheel_accelerator.Update(direction, window, [this, alive](int64_t) {
    if (alive.expired() || !wheel_accelerator.Advance()) return false;
    return WheelScrollStep();
  });
}

bool UIPhraseEditor::WheelScrollStep() {
  UIWindowBase* window = EffectiveWindow();
  // While another thread holds the lock bound (a modal loop, say) this
  // step is skipped rather than run unlocked.
  if (window != nullptr && window->Locker().IsBoundElsewhere()) return true;
  if (window != nullptr && !window->Lock()) return false;
  const float v = wheel_accelerator.Speed() + wheel_remainder;
  const float n = std::floor(v + 0.5f);
  wheel_remainder = v - n;
  const int16_t bottom = user_bottom_note;
  const int32_t offset = vertical_offset;
  ScrollByPixels(int32_t(n));
  FitNoteRange();
  Invalidate(false);
  const bool moved = user_bottom_note != bottom || vertical_offset != offset;
  if (!moved) {
    wheel_accelerator.Reset();
    wheel_remainder = 0;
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
  user_row_height = -1.0f;
  user_bottom_note = -1;
  refit_pending = 1;
  Invalidate(false);
  FitNoteRange();
}
