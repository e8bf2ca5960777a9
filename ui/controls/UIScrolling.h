#pragma once

#include <cstdint>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "ui/view/UIView.h"

class UIFrameView;

// The host's zoom handler of a scroll bar: the new content length, the start
// as a fraction, the user data, and which: 0 the end handle moved, 1 the
// start handle, 2 the knob's double-click fit or restore.
using ScrollBarZoomCallback = void (*)(float length, float start, void* user_data, int32_t which);

// The scroll bar: shows and changes the scroll position of its target (never
// owned). Offset mode (the default): the target keeps a scroll range and
// offset and is scrolled with ScrollTo. Frame mode: the target's frame is the
// whole content, its scroll range the viewport, and the bar moves it with
// SetScrollOffset. Lengths "along" are widths of a horizontal bar and heights
// of a vertical one.
//
// Threads: the window's looper thread under the window lock, like every
// view. The wheel's smooth scroll runs as a task on the window's animation
// thread, which holds the window lock while it runs; the bar cancels the
// task when it is destroyed.
class UIScrollBar : public UIView {
 public:
  enum : int32_t {
    kDoubleClickJumps = 0x1,
    kZoomHandles = 0x2,
    kAutoCollapse = 0x8,
    kDragInvalidatesWindow = 0x10,
  };
  static constexpr int64_t kWheelGap = 12000;  // µs between counted wheel events
  static constexpr float kWheelStep = 4;
  static constexpr float kSpeedLimit = 50;
  static constexpr float kDecay = 0.5f;

  // `vertical` is 0 for a horizontal bar, 1 for a vertical one.
  UIScrollBar(const PRect& frame, const char* name, int32_t vertical, UIView* target,
              float min_knob_length);
  ~UIScrollBar() override;

  UIView* Target() const { return fTarget; }
  void SetTarget(UIView* target) { fTarget = target; }
  UIView* LinkedView() const { return fLinked; }
  void SetLinkedView(UIView* view) { fLinked = view; }
  bool IsVertical() const { return fVertical != 0; }
  float Thickness() const { return fThickness; }
  void SetThickness(float thickness);
  // 1 while collapsed, else the thickness; scroll views lay out with it.
  float EffectiveThickness() const;
  bool IsCollapsed() const { return fCollapsed; }
  void SetSteps(float a, float b, float c);
  void GetSteps(float* a, float* b, float* c) const;
  void SetRepeatDelays(int32_t drag_period, int32_t page_period, int32_t first_page_delay);
  void GetRepeatDelays(int32_t* drag_period, int32_t* page_period, int32_t* first_page_delay) const;
  int32_t StyleFlags() const { return fStyle; }
  void SetStyleFlags(int32_t flags) { fStyle = flags; }
  bool IsFrameMode() const { return fFrameMode; }
  void SetFrameMode(bool on) { fFrameMode = on; }
  void SetZoomCallback(ScrollBarZoomCallback callback, void* user_data);

  // Position and visible proportion, each 0 to 1. An empty range counts as
  // all visible.
  void GetPosition(float* position, float* proportion);
  bool IsAllVisible();
  PRect KnobRect();
  PRect ArrowRect(int32_t which) const { return which == 0 ? fArrow1 : fArrow2; }
  PRect TrackRect() const { return fTrack; }
  void SaveScrollState();
  void RestoreScrollState();

  // One arrow step, repeated while a button is held.
  void StepScroll(float delta, int32_t modifiers);
  // One tick of the smooth scroll after the decay; true to go on.
  bool SmoothScrollTick();
  // The decay and the tick: what the animation task runs each step.
  bool SmoothScrollStep();
  float Speed() const { return fSpeed; }
  bool IsSmoothScrolling() const { return fTask != 0; }

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void ComputePreferredSize() override;

 private:
  float Along(PPoint p) const { return fVertical ? p.y : p.x; }
  float Start(const PRect& r) const { return fVertical ? r.top : r.left; }
  float End(const PRect& r) const { return fVertical ? r.bottom : r.right; }
  float Length(const PRect& r) const { return fVertical ? r.Height() : r.Width(); }
  PPoint WithAlong(PPoint p, float along) const {
    return fVertical ? PPoint(p.x, along) : PPoint(along, p.y);
  }
  void ApplyOffset(float x, bool from_tick);
  void InvalidateBarAndTarget();
  void Collapse(bool collapse);
  void StopSmoothScroll();
  void DragKnob(PPoint press, int32_t buttons);
  void DragZoomHandle(PPoint press, int32_t buttons, bool start_handle);
  void PageTrack(PPoint press, int32_t buttons);
  bool JumpToEnd(bool end);
  PPoint ReadPointer(PPoint press, int32_t buttons, uint32_t* held);

  UIView* fTarget;
  UIView* fLinked = nullptr;
  int32_t fVertical;
  float fThickness = 16;
  float fSteps[3] = {0.1f, 0.1f, 0};
  float fMinKnob;
  int32_t fDragPeriod = 50000;
  int32_t fPagePeriod = 100000;
  int32_t fFirstPageDelay = 200000;
  bool fTracking = false;
  int32_t fStyle = kDoubleClickJumps;
  PRect fArrow1{0, 0, 0, 0}, fArrow2{0, 0, 0, 0}, fKnob{0, 0, 0, 0}, fTrack{0, 0, 0, 0};
  bool fArrow1Pressed = false, fArrow2Pressed = false;
  bool fFrameMode = false;
  ScrollBarZoomCallback fZoomCallback = nullptr;
  void* fZoomUserData = nullptr;
  bool fKnobFrozen = false;
  bool fKnobHovered = false;
  bool fKnobPressed = false;
  bool fCollapsed = false;
  bool fSavedState = false;
  PRect fSavedRange{0, 0, 0, 0};
  PPoint fSavedOffset;
  int64_t fTask = 0;
  UIWindowBase* fTaskWindow = nullptr;
  float fSpeed = 0;
  float fRemainder = 0;
  int64_t fLastWheel = INT64_MIN / 2;
};

// Wraps one target with up to two scroll bars, an optional one-pixel frame,
// a corner square with the resize grip, and up to three accessory views
// beside the horizontal bar.
class UIScrollView : public UIView {
 public:
  enum : int32_t {
    kFrameMode = 0x1,
    kFrameLeftTopBottom = 0x2,
    kFrameLeftTopRight = 0x4,
    kFrameLeftTop = 0x8,
    kFrameAll = 0x10,
    kSquareCorner = 0x20,
  };
  static constexpr int32_t kScrollLayout = 7;

  // Modes: horizontal 0 none, 1 top, 2 bottom; vertical 0 none, 1 left,
  // 2 right. The target and a given frame view join the children when they
  // have no parent yet.
  UIScrollView(int32_t flags, const char* name, int32_t horizontal_mode, int32_t vertical_mode,
               UIView* target, UIFrameView* frame_view = nullptr);
  ~UIScrollView() override;

  UIScrollBar* ScrollBar(bool vertical) const { return vertical ? fVBar : fHBar; }
  int32_t BarMode(bool vertical) const { return vertical ? fVMode : fHMode; }
  void SetBarMode(bool vertical, int32_t mode);
  int32_t ScrollFlags() const { return fFlags; }
  void SetScrollFlags(int32_t flags);
  UIView* Target() const { return fTarget; }
  UIFrameView* FrameView() const { return fFrameView; }
  void SetCornerColor(uint32_t color) { fCornerColor = color; }
  void SetAccessoryViews(UIView* a, UIView* b, UIView* c);
  void SetAccessoryWidth(float width) { fAccessoryWidth = width; }
  void SetLinkedView(UIView* view, bool vertical);
  UIView* LinkedView(bool vertical) const;
  PRect ContentRect() const;
  void LayoutContents(const PRect& rect);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;

  bool grip = false;

 private:
  float FrameWidth() const;
  void ResizeTarget(float width, float height);

  int32_t fHMode;
  int32_t fVMode;
  int32_t fFlags;
  UIScrollBar* fHBar = nullptr;
  UIScrollBar* fVBar = nullptr;
  UIFrameView* fFrameView = nullptr;
  UIView* fTarget;
  uint32_t fCornerColor = 0;
  UIView* fAccessories[3] = {nullptr, nullptr, nullptr};
  float fAccessoryWidth = 0;
  PPoint fLastOffset{-1, -1};
};
