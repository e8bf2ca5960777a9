#pragma once

#include <cstdint>

#include "framework/support/PPoint.h"

class UIWindowBase;

// Colour words and window drags shared by the panels, the scroll view and
// the scroll bar.

// A literal colour (alpha byte set, or 0) comes back as it is; a role id is
// resolved through the colour manager, or becomes `fallback` when none exists.
uint32_t ResolvePanelColor(uint32_t word, uint32_t fallback = 0xff303030);

// Sleeps `microseconds` on the framework clock with the window's view lock
// let go (all the levels the caller holds), so that the main thread can draw
// while a modal loop waits; takes the lock again afterwards. Answers false
// when the window died meanwhile or the lock could not be taken back.
bool ModalPause(UIWindowBase* window, int64_t microseconds);

// The window move or resize that a press on a movable panel or a resize grip
// starts. Runs on the window's looper thread until the left button is up:
// every `period` microseconds it reads the pointer and, when it moved, moves
// the window by the travel or resizes it by the travel within the window's
// size limits. `press` is the press point in canvas pixels.
enum class WindowDrag { kMove, kResize };
void RunWindowDrag(UIWindowBase* window, PPoint press, WindowDrag kind, int64_t period);
