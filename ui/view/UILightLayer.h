#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"

class PBitmap;
class PMessage;
class UIView;
class UIWindowBase;

// A small view-like node: a rectangle in whole pixels, an owned list of
// child layers, the window that shows its tree, a hide count, an enabled
// flag and one caller-owned data pointer. The tree, visibility, moving and
// invalidation rules are those of UIView; names, help, hooks, size limits,
// layout and scroll state are left out.
//
// A layer's parent is another layer or a UIView (SetParentView); the wheel
// handed upwards and the ancestor searches continue into that view.
//
// Coordinates are canvas pixels of the window, from its top-left corner.
// Every frame edge is held in int16: callers keep layers within -32768 to
// 32767 (values outside are clamped to it).
//
// Threads: changed on the window's looper thread or under its view lock;
// only the tree operations take that lock themselves.
class UILightLayer {
 public:
  // State bits.
  static constexpr uint8_t kEnabled = 0x1;
  static constexpr uint8_t kAttached = 0x2;
  static constexpr uint8_t kParentIsView = 0x4;
  // Flag bits read here; each has the meaning of the view flag of its value.
  static constexpr uint32_t kNotCounted = 0x1;
  static constexpr uint32_t kDraws = 0x40;
  static constexpr uint32_t kCollapsesWhenHidden = 0x4000000;
  static constexpr uint32_t kWheelToParent = 0x80000000;

  // Each edge is truncated toward zero (10.7 gives 10, -0.5 gives 0).
  UILightLayer(uint32_t flags, const PRect& frame);
  // Deletes the children; does not leave the parent or the window (callers
  // take a layer out of its tree first) and never frees the user data.
  virtual ~UILightLayer();
  UILightLayer(const UILightLayer&) = delete;
  UILightLayer& operator=(const UILightLayer&) = delete;

  // --- Virtual operations (the base ones do nothing unless said) ---
  virtual void AddedToParent() {}
  virtual void AttachedToWindow(UIWindowBase* window) {}
  virtual void DetachedFromWindow() {}
  virtual void StyleChanged() {}
  virtual void Draw(PBitmap& canvas) {}
  virtual void DrawAfterChildren(PBitmap& canvas) {}
  virtual void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {}
  virtual void MouseUp(PPoint point) {}
  // transit: 1 inside, 2 entered, 3 exited.
  virtual void MouseMoved(PPoint point, int32_t transit, PMessage* drag) {}
  // With flag 0x80000000 the parent (layer or view) gets the wheel.
  virtual void MouseWheel(PPoint point, float delta, int32_t modifiers);
  virtual bool HitTest(PPoint point) { return true; }
  virtual void DragOver(PPoint point, PMessage* drag) {}
  virtual void WatchedMouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {}
  virtual void WatchedMouseUp(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {}
  // Whether the layer takes keyboard focus and whether it covers its frame
  // completely; the holder of the tree decides what it does with them.
  virtual bool WantsFocus() { return false; }
  virtual bool IsOpaque() { return false; }
  // Something was dropped on the layer at the point.
  virtual void DroppedAt(PPoint point) {}
  // The pop-up help at a point; `source`, when given, gets the layer that
  // gave it (null from the base).
  virtual PString HelpTextAt(PPoint point, UILightLayer** source);
  virtual void MoveTo(PPoint point, bool invalidate);
  virtual void ResizeTo(float width, float height, bool invalidate);
  virtual void Hide();
  virtual void Show();
  virtual void SetEnabled(bool enabled);
  virtual bool Contains(PPoint point) const;

  // --- Tree ---
  // AddChild refuses (changing nothing) null, a layer that has a parent, the
  // layer itself and any of its ancestors.
  void AddChild(UILightLayer* child, int32_t index = -1);
  // As AddChild, without AddedToParent and keeping the child's hide count.
  void AddChildSilently(UILightLayer* child, int32_t index = -1);
  void AddChildren(std::initializer_list<UILightLayer*> children);
  // 0 when done, -1 when refused (null, no children, not a child, the
  // window's view lock refused).
  int32_t DeleteChild(UILightLayer* child, bool relayout);
  // The child goes back to the caller, its frame unchanged.
  int32_t RemoveChild(UILightLayer* child, bool relayout);
  // The new layer takes the old one's place and frame; the old one goes back
  // to the caller. The new layer is refused as AddChild refuses a child.
  int32_t ReplaceChild(UILightLayer* old_child, UILightLayer* new_child, bool relayout);
  void RemoveAllChildren(bool relayout, bool destroy);
  // Take a child (or all) out without deleting, locking or invalidating.
  void DetachChild(UILightLayer* child);
  void DetachAllChildren();
  UILightLayer* ChildAt(int32_t index) const;
  int32_t IndexOfChild(const UILightLayer* layer) const;
  int32_t CountChildren() const;
  int32_t CountShownChildren() const;
  bool IsDescendant(const UILightLayer* layer) const;
  UIWindowBase* Window() const { return fWindow; }
  UILightLayer* ParentLayer() const;
  UIView* ParentView() const;
  // Hangs the layer under a view (null: under nothing). The view does not
  // own the layer: whoever holds the view keeps, draws and deletes it.
  void SetParentView(UIView* view);
  UIView* TopView() const;
  static void AttachTree(UILightLayer* layer, UIWindowBase* window);
  static void DetachTree(UILightLayer* layer);

  // --- Geometry and drawing ---
  PRect Frame() const;
  void SetFrame(const PRect& rect);
  // Stores the edges (truncated) without moving children or invalidating.
  void AssignFrame(const PRect& rect);
  void Invalidate(bool draw_now = false);
  void InvalidateRect(const PRect& rect, bool update, int32_t draw_now);
  static float ScaledUISize(float factor);

  // --- Visibility and state ---
  int32_t HideCount() const { return fHideCount; }
  void SetHideCount(int8_t count);
  static void PropagateHideDelta(UILightLayer* layer, int8_t delta);
  bool IsHidden() const;
  bool IsHiddenIn(const UILightLayer* ancestor = nullptr) const;
  bool IsEnabled() const { return (fState & kEnabled) != 0; }
  void SetEnabledTree(bool enabled);
  bool IsAttached() const { return (fState & kAttached) != 0; }
  uint8_t State() const { return fState; }
  uint32_t Flags() const { return fFlags; }
  void SetFlags(uint32_t flags) { fFlags = flags; }
  bool HasAncestorFlag(uint32_t mask) const;
  void SetUserData(void* data) { fUserData = data; }
  void* UserData() const { return fUserData; }

  // --- Mouse delivery ---
  void DispatchMouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers);
  void DispatchMouseUp(PPoint point);
  void DispatchMouseMoved(PPoint point, int32_t transit, PMessage* drag);
  void DispatchMouseWheel(PPoint point, float delta, int32_t modifiers);

 private:
  void Insert(UILightLayer* child, int32_t index, bool silently);
  bool Refuses(const UILightLayer* child) const;
  int32_t TakeOutChild(UILightLayer* child, bool relayout, bool destroy);
  void InvalidateFrameOf(const PRect& rect);

  UIWindowBase* fWindow = nullptr;
  void* fParent = nullptr;  // a UILightLayer, or a UIView under kParentIsView
  std::unique_ptr<TList<UILightLayer>> fChildren;
  void* fUserData = nullptr;
  uint32_t fFlags = 0;
  int16_t fLeft = 0, fTop = 0, fRight = 0, fBottom = 0;
  int8_t fHideCount = 0;
  uint8_t fState = kEnabled;
};
