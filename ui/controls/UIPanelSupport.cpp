/*
 * Colour words are resolved here, and a window is moved or resized while button bit 1 stays down.
 * RunWindowDrag polls the pointer, applies the whole travel since the press to the starting frame,
 * and sleeps through ModalPause. That pause gives the window lock up, so other threads can use the
 * window between polls, and its answer ends the drag.
 */
#include "ui/controls/detail/UIPanelSupport.h"

#include <algorithm>
#include <cmath>

#include "framework/app/PClock.h"
#include "ui/color/ColorManager.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

uint32_t ResolvePanelColor(uint32_t word, uint32_t fallback) {
  // Zero and ARGB words pass through unchanged; 1 to 0xffffff goes to the manager, or becomes the
  // fallback when there is none.
  if (word == 0 || word > 0xffffff) return word;
  ColorManager* manager = ColorManager::Current();
  return manager ? manager->ResolveColor(word) : fallback;
}

bool ModalPause(UIWindowBase* window, int64_t microseconds) {
  PLock& lock = window->Locker();
  int32_t held = lock.IsLockedByCaller() ? lock.NestingCount() : 0;
  // The lock nests, so each level the caller holds must go before the sleep; one left over would
  // keep other threads out.
  for (int32_t i = 0; i < held; i++) lock.Unlock();
  SnoozeMicroseconds(microseconds);
  if (held == 0) return window->IsAlive();
  // A refusal returns with the lock still released.
  if (!window->MayLock()) return false;
  for (int32_t i = 0; i < held; i++) lock.Lock();
  return window->IsAlive();
}

namespace {

PPoint ToScreen(PPoint point, PPoint window_corner, float scale) {
  PPoint corner(std::floor(window_corner.x * scale + 0.5f),
                std::floor(window_corner.y * scale + 0.5f));
  return PPoint(point.x + corner.x, point.y + corner.y);
}

}  // namespace

void RunWindowDrag(UIWindowBase* window, PPoint press, WindowDrag kind, int64_t period) {
  if (!window) return;
  const PRect start = window->Frame();
  const float scale = window->PixelScale() > 0 ? window->PixelScale() : 1;
  const PPoint origin = ToScreen(press, start.LeftTop(), scale);
  window->RaiseTrackingDepth();
  SetCursorKind(kind == WindowDrag::kResize ? 3 : 6, window);
  PPoint last = origin;
  for (;;) {
    PPoint pointer;
    uint32_t buttons = 0;
    window->GetMouse(&pointer, &buttons);
    if (!(buttons & 1)) break;
    // The window corner of the start: the pointer is read relative to the
    // window, which moves under it during a move.
    PPoint now = ToScreen(pointer, window->Frame().LeftTop(), scale);
    if (now != last) {
      last = now;
      // Travel is in screen pixels and frames are in window units: 30 pixels at scale 2 move the
      // edge by 15.
      float dx = (now.x - origin.x) / scale;
      float dy = (now.y - origin.y) / scale;
      if (kind == WindowDrag::kResize) {
        float min_w = 1, max_w = 100000, min_h = 1, max_h = 100000;
        window->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
        // Limits the window was never given read as negative.
        if (min_w < 1) min_w = 1;
        if (min_h < 1) min_h = 1;
        if (max_w < min_w) max_w = 100000;
        if (max_h < min_h) max_h = 100000;
        float w = std::min(std::max(start.Width() + dx, min_w), max_w);
        float h = std::min(std::max(start.Height() + dy, min_h), max_h);
        window->ResizeTo(w, h, true);
        window->Invalidate(window->Bounds(), 1, nullptr);
      } else {
        window->MoveTo(PPoint(start.left + dx, start.top + dy));
      }
    }
    if (!ModalPause(window, period)) {
      window->LowerTrackingDepth();
      return;
    }
  }
  SetCursorKind(0, window);
  window->LowerTrackingDepth();
}
