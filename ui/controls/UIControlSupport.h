#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"

class PContext;
class PMessage;
class PTimerService;
class UIView;
class UIWindowBase;

// What the controls share about colours, windows and reporting.

// A colour value by the toolkit's rule: 0 and values above 0xffffff are
// ARGB; a role id (0xRR0000 colour, 0xRRffff metric, low 12 bits a modifier)
// is resolved through the colour manager, or, without one, from the fixed
// defaults of the roles the controls use. Called at every draw.
uint32_t ResolveControlColor(uint32_t value);
// A metric role (0xRR0000 or 0xRRffff) as a number.
int32_t ResolveControlMetric(uint32_t role);

// The colour as a disabled control draws it: blended with the window's
// disabled tint at the window's disabled alpha (tint 0, alpha 0x80 without
// a window).
uint32_t DisabledControlColor(const UIView* view, uint32_t color);
int32_t DisabledControlAlpha(const UIView* view);

// The window's view lock taken for a control: only when the view is in a
// window whose lock is not bound to another thread. Taken() tells whether
// it holds the lock; Refused() whether a window exists but refused it.
class ControlLock {
 public:
  explicit ControlLock(const UIView* view);
  ~ControlLock();
  ControlLock(const ControlLock&) = delete;
  ControlLock& operator=(const ControlLock&) = delete;
  bool Taken() const { return fTaken; }
  bool Refused() const { return fRefused; }

 private:
  UIWindowBase* fWindow = nullptr;
  bool fTaken = false;
  bool fRefused = false;
};

// Posts a copy of the message through the view's window looper; the target
// becomes `target` only when the message has neither target nor callback.
// False when the view is in no window.
bool PostControlMessage(const UIView* view, PMessage& message, PContext* target);

// The pointer-tracking flag of the window (keeps pop-up help from starting
// while a control follows the pointer). The window keeps no such flag yet:
// until it does this records nothing.
void SetControlTracking(UIWindowBase* window, bool tracking);
// While a button is held: true once the pointer moved more than 5 pixels or
// 1.2 s passed; false when the buttons are released first. Polls the
// window's pointer every 4 ms on the framework clock.
bool DetectControlDrag(UIWindowBase* window);

// The window's text-edit overlay as the controls open it: over `rect` with
// `text`; `done` gets the final text and whether it was committed, on the
// thread that closes the overlay. A process-wide function opens it (the
// window layer installs one, tests install a scripted one); without one
// nothing opens and false is answered.
using ControlTextEditDone = std::function<void(const PString& text, bool committed)>;
using ControlTextEditFunction = std::function<bool(UIWindowBase* window, const PRect& rect,
                                                   const char* text, ControlTextEditDone done)>;
void SetControlTextEditFunction(ControlTextEditFunction function);
bool BeginControlTextEdit(UIWindowBase* window, const PRect& rect, const char* text,
                          ControlTextEditDone done);

// Line metrics of the default interface font.
float ControlLineHeight(float* top_offset = nullptr);
