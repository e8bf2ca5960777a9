#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "ui/window/UIWindowBase.h"

class UIView;

// Pointer shapes: 0 arrow, 1 horizontal resize, 2 vertical resize, 3 move,
// 4 pencil, 5 wait, 6 hand, 7 eraser. Any thread; off the main thread the
// window carries the request to it (and must not be null). Answers whether
// a shape was set now (false off the main thread, or for an unknown kind).
bool SetCursorKind(int32_t kind, UIWindowBase* window);
// Sets the cursor that was current before the last SetCursorKind again.
void ApplyCursor(UIWindowBase* window);
// (0, 0, w, h) of the display that shows the window (display 0 for null);
// (0, 0, 1920, 1200) when SDL cannot tell.
PRect DisplayBounds(UIWindowBase* window);
// The pixel scale assumed before a renderer exists.
float PlatformScale();

// An accelerating scroll driven by the mouse wheel, stepped on the window's
// animation thread. The speed is one float written by Update (the window's
// thread) and read by the step function (the animation thread).
class WheelAccelerator {
 public:
  static constexpr float kSpeedLimit = 50.0f;
  static constexpr float kWheelStep = 4.0f;
  static constexpr float kModeStep = 0.25f;
  static constexpr float kDecayStep = 0.5f;
  static constexpr int64_t kMinGap = 12000;  // µs between wheel updates

  using StepFunction = std::function<bool(int64_t)>;

  void Reset();
  void Update(float delta, UIWindowBase* window, StepFunction step);
  void Start(int32_t mode, UIWindowBase* window, StepFunction step);
  void Stop();
  // One step: answers whether the scroll goes on.
  bool Advance();

  float Speed() const { return fSpeed.load(); }
  int32_t Mode() const { return fMode; }
  bool IsRunning() const { return fTask != 0; }

 private:
  void StartTask(UIWindowBase* window, StepFunction step);

  int64_t fTask = 0;
  UIWindowBase* fWindow = nullptr;
  int32_t fMode = 0;  // 0 decay, 1 speed down, 2 speed up
  std::atomic<float> fSpeed{0};
  int64_t fLastUpdate = INT64_MIN / 2;
};

// The scoped view lock with update suspension. Locked() tells whether the
// lock was taken: when it was refused (a dead window, or a lock bound to
// another thread) the caller must not change views.
class UIWindowAutoLock {
 public:
  UIWindowAutoLock(UIWindowBase* window, bool redraw);
  ~UIWindowAutoLock();
  UIWindowAutoLock(const UIWindowAutoLock&) = delete;
  UIWindowAutoLock& operator=(const UIWindowAutoLock&) = delete;
  bool Locked() const { return fLocked; }
  explicit operator bool() const { return fLocked; }

 private:
  UIWindowBase* fWindow;
  bool fRedraw;
  bool fLocked = false;
};

// Update suspension without the lock.
class UIWindowUpdateSuspension {
 public:
  explicit UIWindowUpdateSuspension(UIWindowBase* window);
  ~UIWindowUpdateSuspension();
  UIWindowUpdateSuspension(const UIWindowUpdateSuspension&) = delete;
  UIWindowUpdateSuspension& operator=(const UIWindowUpdateSuspension&) = delete;

 private:
  UIWindowBase* fWindow;
};

// A floating text bubble shown as a layer (flags 0x818: on top, pass-through,
// clicks go on). Placement 0: the point is the top-left; 1: centred
// horizontally on the point; 2: centred with its bottom at the point.
class UITextBubble {
 public:
  UITextBubble(UIWindowBase* window, PPoint point, const char* text, uint32_t panel_color,
               uint32_t text_color, int32_t placement, int32_t inset);
  ~UITextBubble();
  void Close();
  void SetText(const char* text, uint32_t panel_color, uint32_t text_color);
  void MoveTo(PPoint point);
  void SetTextColor(uint32_t color);
  UIWindowBase::LayerRecord* Layer() const { return fLayer; }
  UIView* Panel() const { return fPanel; }

 private:
  PPoint Place(PPoint point) const;
  void Measure();

  UIWindowBase* fWindow;
  UIView* fPanel = nullptr;
  class BubbleLabel* fLabel = nullptr;
  UIWindowBase::LayerRecord* fLayer = nullptr;
  int32_t fPlacement;
  int32_t fInset;
};
