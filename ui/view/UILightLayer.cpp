/*
 * Keeps a tree of layers that can hang below a view or another layer. All frames in a tree share
 * one coordinate space, so moving a layer also shifts its children. A layer owns its children;
 * adding and removing them runs AttachTree or DetachTree, which hand the window down the subtree
 * and send the attach and detach calls. Hide counts include those of the ancestors, and hiding or
 * showing a layer adds the change to its whole subtree.
 */
#include "ui/view/UILightLayer.h"

#include <cmath>
#include <cstdint>

#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

// An edge toward zero, within the int16 range (NaN as 0).
int16_t Edge(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -32768.0) return INT16_MIN;
  if (value >= 32767.0) return INT16_MAX;
  return int16_t(value);
}

// Halves go up: 2.5 gives 3 and -2.5 gives -2. The result stays a double so that Edge can still
// saturate it.
double RoundToPixel(float value) {
  return std::floor(double(value) + 0.5);
}

}  // namespace

UILightLayer::UILightLayer(uint32_t flags, const PRect& frame) : fFlags(flags) {
  AssignFrame(frame);
}

UILightLayer::~UILightLayer() {
  fState &= uint8_t(~kEnabled);
  if (fChildren) {
    // Each delete frees the child's own subtree in turn. No DetachedFromWindow is sent from here;
    // TakeOutChild and RemoveAllChildren run DetachTree before they delete.
    for (int32_t i = 0; i < fChildren->CountItems(); i++) delete fChildren->ItemAt(i);
    fChildren.reset();
  }
}

// --- Virtual operations ---

void UILightLayer::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (!(fFlags & kWheelToParent) || fParent == nullptr) return;
  // fParent is not null here, so if it is not a view, ParentLayer() returns a layer.
  if (UIView* view = ParentView())
    view->MouseWheel(point, delta, modifiers);
  else
    ParentLayer()->MouseWheel(point, delta, modifiers);
}

PString UILightLayer::HelpTextAt(PPoint, UILightLayer** source) {
  if (source != nullptr) *source = nullptr;
  return PString();
}

void UILightLayer::MoveTo(PPoint point, bool invalidate) {
  if (point.x == fLeft && point.y == fTop) return;
  PRect old_area = Frame();
  int32_t width = fRight - fLeft;
  int32_t height = fBottom - fTop;
  int32_t old_left = fLeft;
  int32_t old_top = fTop;
  fLeft = Edge(RoundToPixel(point.x));
  fTop = Edge(RoundToPixel(point.y));
  // The far edges come from the rounded near ones, which keeps the size whole: a width of 50 moved
  // to 10.4 spans 10 to 60. Only saturation at the int16 limit can shorten it.
  fRight = Edge(double(fLeft) + width);
  fBottom = Edge(double(fTop) + height);
  PRect new_area = Frame();
  int32_t dx = fLeft - old_left;
  int32_t dy = fTop - old_top;
  // Children follow by the rounded distance, not the requested one, so their offset to this layer
  // stays the same.
  if ((dx != 0 || dy != 0) && fChildren) {
    for (int32_t i = 0; i < fChildren->CountItems(); i++) {
      UILightLayer* child = fChildren->ItemAt(i);
      // Children may reach outside this frame, so the areas to repaint grow by the child frames
      // before and after the move.
      old_area = old_area.Union(child->Frame());
      child->MoveTo(PPoint(float(child->fLeft + dx), float(child->fTop + dy)), invalidate);
      new_area = new_area.Union(child->Frame());
    }
  }
  if (invalidate && fWindow && (fFlags & kDraws)) {
    PRect both = old_area.Union(new_area);
    // One rectangle is used when it covers less than the two apart. A 10 by 10 layer moved 2 to
    // the right needs about 120 pixels against 200; moved by 100 it would need 1100, so both
    // places are repainted separately.
    if (int64_t(both.PixelArea()) < int64_t(old_area.PixelArea()) + new_area.PixelArea()) {
      fWindow->Invalidate(both, 0, nullptr);
    } else {
      fWindow->Invalidate(old_area, 0, nullptr);
      fWindow->Invalidate(new_area, 0, nullptr);
    }
  }
}

void UILightLayer::ResizeTo(float width, float height, bool invalidate) {
  if (width == float(fRight - fLeft) && height == float(fBottom - fTop)) return;
  PRect old_frame = Frame();
  double w = RoundToPixel(width);
  double h = RoundToPixel(height);
  // A negative or NaN size fails this test and leaves that edge where it was. The left-top corner
  // stays fixed and the children are not touched.
  if (w >= 0) fRight = Edge(fLeft + w);
  if (h >= 0) fBottom = Edge(fTop + h);
  if (invalidate && fWindow && (fFlags & kDraws))
    fWindow->Invalidate(old_frame.Union(Frame()), 0, nullptr);
}

void UILightLayer::Hide() {
  fHideCount++;
  // The subtree counts the hide as well, so a child hidden on its own stays hidden after this
  // layer is shown again.
  PropagateHideDelta(this, 1);
  if (fHideCount == 1 && fWindow) Invalidate(false);
}

void UILightLayer::Show() {
  fHideCount--;
  PropagateHideDelta(this, -1);
  // Two calls of Hide need two of Show; until the count is back at 0 there is nothing to lay out
  // or repaint.
  if (fHideCount != 0) return;
  // Such a layer is left out of CountShownChildren while hidden, so the parent view must lay out
  // again to make room for it.
  if ((fFlags & kCollapsesWhenHidden) && ParentView() != nullptr)
    UIView::InvalidateLayout(ParentView(), 0, PPoint());
  if (fWindow) Invalidate(false);
}

void UILightLayer::SetEnabled(bool enabled) {
  // Only this layer changes; SetEnabledTree also reaches the children.
  if (enabled == IsEnabled()) return;
  if (enabled)
    fState |= kEnabled;
  else
    fState &= uint8_t(~kEnabled);
  if (fWindow) Invalidate(false);
}

bool UILightLayer::Contains(PPoint point) const {
  // The right and bottom edges are outside, so two layers that share an edge never both contain
  // the same point.
  return fLeft <= point.x && point.x < fRight && fTop <= point.y && point.y < fBottom;
}

// --- Tree ---

bool UILightLayer::Refuses(const UILightLayer* child) const {
  if (child == nullptr || child->fParent != nullptr) return true;
  // The layer itself or the top of its own tree would make a cycle.
  for (const UILightLayer* up = this; up != nullptr; up = up->ParentLayer())
    if (up == child) return true;
  return false;
}

void UILightLayer::Insert(UILightLayer* child, int32_t index, bool silently) {
  // A refused child is not reported and still belongs to the caller.
  if (Refuses(child)) return;
  UIWindowBase* window = fWindow;
  bool locked = window && window->Lock();
  if (!fChildren) fChildren = std::make_unique<TList<UILightLayer>>();
  // An index of -1 or one past the last child appends.
  if (index < 0 || index >= fChildren->CountItems())
    fChildren->AddItem(child);
  else
    fChildren->AddItem(child, index);
  // The silent path sends no AddedToParent, leaves the child's hide count alone and sets the
  // parent only after attaching. On the normal path the hide count and parent are in place before
  // AddedToParent and AttachedToWindow run.
  if (silently) {
    AttachTree(child, window);
    child->fParent = this;
  } else {
    // This replaces the child's own count: a layer hidden before being added to a shown parent
    // goes from 1 to 0. Hide it after adding.
    child->SetHideCount(fHideCount);
    child->fParent = this;
    child->AddedToParent();
    AttachTree(child, window);
  }
  if (locked) window->Unlock();
  if (child->fWindow) child->fWindow->Invalidate(child->Frame(), 0, nullptr);
}

void UILightLayer::AddChild(UILightLayer* child, int32_t index) {
  Insert(child, index, false);
}

void UILightLayer::AddChildSilently(UILightLayer* child, int32_t index) {
  Insert(child, index, true);
}

void UILightLayer::AddChildren(std::initializer_list<UILightLayer*> children) {
  // Null entries are skipped, so a caller may list optional children directly.
  for (UILightLayer* child : children)
    if (child != nullptr) AddChild(child, -1);
}

int32_t UILightLayer::TakeOutChild(UILightLayer* child, bool relayout, bool destroy) {
  if (child == nullptr || !fChildren) return -1;
  UIWindowBase* window = fWindow;
  // If the lock fails, nothing has been changed yet and the child stays in place.
  if (window && !window->Lock()) return -1;
  int32_t index = fChildren->IndexOf(child);
  if (index < 0) {
    if (window) window->Unlock();
    return -1;
  }
  // Detached first, while the parent and window are still set, so DetachedFromWindow can use both.
  DetachTree(child);
  fChildren->RemoveItemAt(index);
  child->fParent = nullptr;
  child->fWindow = nullptr;
  // Read before the delete, because the area is repainted after the child may be gone.
  PRect frame = child->Frame();
  if (destroy) delete child;
  if (relayout && window && !window->IsHidden()) window->RequestLayout(nullptr, 0, PPoint());
  if (window) {
    window->Invalidate(frame, 0, nullptr);
    window->Unlock();
  }
  return 0;
}

int32_t UILightLayer::DeleteChild(UILightLayer* child, bool relayout) {
  return TakeOutChild(child, relayout, true);
}

int32_t UILightLayer::RemoveChild(UILightLayer* child, bool relayout) {
  return TakeOutChild(child, relayout, false);
}

int32_t UILightLayer::ReplaceChild(UILightLayer* old_child, UILightLayer* new_child,
                                   bool relayout) {
  // A new layer that already has a parent would end up owned twice.
  if (old_child == nullptr || !fChildren || Refuses(new_child)) return -1;
  UIWindowBase* window = fWindow;
  if (window && !window->Lock()) return -1;
  int32_t index = fChildren->IndexOf(old_child);
  if (index < 0) {
    if (window) window->Unlock();
    return -1;
  }
  // The old child is detached but not deleted; it belongs to the caller afterwards.
  DetachTree(old_child);
  fChildren->ReplaceItem(index, new_child);
  old_child->fParent = nullptr;
  old_child->fWindow = nullptr;
  new_child->fParent = this;
  new_child->fWindow = window;
  // The edges are copied without MoveTo, so the new layer's own children are not shifted.
  new_child->fLeft = old_child->fLeft;
  new_child->fTop = old_child->fTop;
  new_child->fRight = old_child->fRight;
  new_child->fBottom = old_child->fBottom;
  AttachTree(new_child, window);
  if (relayout && window && !window->IsHidden()) window->RequestLayout(nullptr, 0, PPoint());
  if (window) {
    window->Invalidate(new_child->Frame(), 0, nullptr);
    window->Unlock();
  }
  return 0;
}

void UILightLayer::RemoveAllChildren(bool relayout, bool destroy) {
  if (!fChildren) return;
  UIWindowBase* window = fWindow;
  // Unlike in TakeOutChild, a failed lock does not stop the removal; it is only remembered so that
  // Unlock is not called without a lock.
  bool locked = window && window->Lock();
  if (window) {
    window->SetMouseDownView(nullptr);
    window->SetHoverView(nullptr);
  }
  // Taken first, so that a destructor looking at its parent finds no
  // half-emptied list.
  std::unique_ptr<TList<UILightLayer>> children = std::move(fChildren);
  for (int32_t i = 0; i < children->CountItems(); i++) {
    UILightLayer* child = children->ItemAt(i);
    DetachTree(child);
    child->fParent = nullptr;
    if (destroy) delete child;
  }
  children->MakeEmpty();
  fChildren = std::move(children);
  if (relayout && window && !window->IsHidden()) {
    window->RequestLayout(nullptr, 0, PPoint());
    Invalidate(false);
  }
  if (locked) window->Unlock();
}

// Neither deletes the child nor locks, lays out or repaints the window; a caller that needs these
// uses RemoveChild or DeleteChild.
void UILightLayer::DetachChild(UILightLayer* child) {
  if (child == nullptr || !fChildren) return;
  int32_t index = fChildren->IndexOf(child);
  if (index < 0) return;
  DetachTree(child);
  fChildren->RemoveItemAt(index);
  child->fParent = nullptr;
  child->fWindow = nullptr;
}

void UILightLayer::DetachAllChildren() {
  if (!fChildren) return;
  for (int32_t i = 0; i < fChildren->CountItems(); i++) {
    UILightLayer* child = fChildren->ItemAt(i);
    DetachTree(child);
    child->fParent = nullptr;
    child->fWindow = nullptr;
  }
  fChildren->MakeEmpty();
}

UILightLayer* UILightLayer::ChildAt(int32_t index) const {
  return fChildren ? fChildren->ItemAt(index) : nullptr;
}

int32_t UILightLayer::IndexOfChild(const UILightLayer* layer) const {
  return fChildren && layer ? fChildren->IndexOf(layer) : -1;
}

int32_t UILightLayer::CountChildren() const {
  return fChildren ? fChildren->CountItems() : 0;
}

int32_t UILightLayer::CountShownChildren() const {
  int32_t count = 0;
  for (int32_t i = 0; i < CountChildren(); i++) {
    const UILightLayer* child = fChildren->ItemAt(i);
    if (child->fFlags & kNotCounted) continue;
    // A count above this layer's means the child was hidden on its own. With this layer at 1, a
    // child at 1 is hidden only through it and still counts, while one at 2 does not.
    if ((child->fFlags & kCollapsesWhenHidden) && child->fHideCount > fHideCount) continue;
    count++;
  }
  return count;
}

bool UILightLayer::IsDescendant(const UILightLayer* layer) const {
  if (layer == nullptr || CountChildren() == 0) return false;
  // The direct children are checked before any subtree is searched. A layer is not its own
  // descendant.
  if (fChildren->IndexOf(layer) >= 0) return true;
  for (int32_t i = 0; i < fChildren->CountItems(); i++)
    if (fChildren->ItemAt(i)->IsDescendant(layer)) return true;
  return false;
}

UILightLayer* UILightLayer::ParentLayer() const {
  // fParent holds either a layer or a view, and kParentIsView tells which. The cast is valid only
  // under the right flag, so the parent should be read through ParentLayer and ParentView.
  return (fState & kParentIsView) ? nullptr : static_cast<UILightLayer*>(fParent);
}

UIView* UILightLayer::ParentView() const {
  return (fState & kParentIsView) ? static_cast<UIView*>(fParent) : nullptr;
}

void UILightLayer::SetParentView(UIView* view) {
  if (ParentLayer() != nullptr) return;  // a layer's child stays in its tree
  fParent = view;
  if (view != nullptr)
    fState |= kParentIsView;
  else
    fState &= uint8_t(~kParentIsView);
}

UIView* UILightLayer::TopView() const {
  // Climbs to the first layer that sits in a view and lets that view answer; a tree without a view
  // gives null.
  for (const UILightLayer* layer = this; layer != nullptr; layer = layer->ParentLayer())
    if (UIView* view = layer->ParentView()) return view->TopView();
  return nullptr;
}

void UILightLayer::AttachTree(UILightLayer* layer, UIWindowBase* window) {
  if (layer == nullptr) return;
  layer->fWindow = window;
  // fWindow is already set when AttachedToWindow runs, but IsAttached is still false. A layer
  // attached earlier gets no second call, though its children are still visited.
  if (!layer->IsAttached() && window != nullptr) {
    layer->AttachedToWindow(window);
    layer->fState |= kAttached;
  }
  for (int32_t i = 0; i < layer->CountChildren(); i++)
    AttachTree(layer->fChildren->ItemAt(i), window);
}

void UILightLayer::DetachTree(UILightLayer* layer) {
  if (layer == nullptr) return;
  if (layer->IsAttached()) {
    // Called while fWindow and kAttached are still set, so an override can still reach the window.
    // A parent is told before its children.
    layer->DetachedFromWindow();
    layer->fState &= uint8_t(~kAttached);
  }
  layer->fWindow = nullptr;
  for (int32_t i = 0; i < layer->CountChildren(); i++) DetachTree(layer->fChildren->ItemAt(i));
}

// --- Geometry and drawing ---

PRect UILightLayer::Frame() const {
  return PRect(fLeft, fTop, fRight, fBottom);
}

void UILightLayer::SetFrame(const PRect& rect) {
  // MoveTo keeps the size and ResizeTo keeps the corner, so together they give the whole frame.
  // Children shift with the move, and no repaint is requested.
  MoveTo(rect.LeftTop(), false);
  ResizeTo(rect.Width(), rect.Height(), false);
}

void UILightLayer::AssignFrame(const PRect& rect) {
  // Edges are cut toward zero, not rounded as in MoveTo: 3.9 becomes 3 here and 4 there. Children
  // stay where they are.
  fLeft = Edge(rect.left);
  fTop = Edge(rect.top);
  fRight = Edge(rect.right);
  fBottom = Edge(rect.bottom);
}

void UILightLayer::Invalidate(bool draw_now) {
  if (fWindow) fWindow->Invalidate(Frame(), draw_now ? 1 : 0, nullptr);
}

void UILightLayer::InvalidateRect(const PRect& rect, bool update, int32_t draw_now) {
  if (!fWindow) return;
  fWindow->Invalidate(rect, draw_now, nullptr);
  if (update) fWindow->Reserved();
}

float UILightLayer::ScaledUISize(float factor) {
  return UIView::ScaledUISize(factor);
}

// --- Visibility and state ---

void UILightLayer::SetHideCount(int8_t count) {
  if (count == fHideCount) return;
  int8_t old = fHideCount;
  fHideCount = count;
  // Passing on the difference keeps the children's own hides: going from 0 to 2 turns a child at 1
  // into 3.
  PropagateHideDelta(this, int8_t(count - old));
  // Repaints only when the layer changes between shown (0 or less) and hidden (1 or more); going
  // from 1 to 3 changes nothing on screen.
  if (fWindow && ((old >= 1 && count <= 0) || (old <= 0 && count >= 1))) Invalidate(false);
}

void UILightLayer::PropagateHideDelta(UILightLayer* layer, int8_t delta) {
  if (layer == nullptr || delta == 0) return;
  for (int32_t i = 0; i < layer->CountChildren(); i++) {
    UILightLayer* child = layer->fChildren->ItemAt(i);
    // Written directly, so descendants do not each ask for a repaint; that is left to the layer
    // where the change began.
    child->fHideCount = int8_t(child->fHideCount + delta);
    PropagateHideDelta(child, delta);
  }
}

bool UILightLayer::IsHidden() const {
  // A layer without a window, or not yet attached, counts as hidden whatever its hide count.
  return !(fHideCount <= 0 && IsAttached() && fWindow != nullptr);
}

bool UILightLayer::IsHiddenIn(const UILightLayer* ancestor) const {
  if (ancestor == nullptr) ancestor = ParentLayer();
  // Compares counts to find a hide made below the ancestor, ignoring hides of the ancestor itself.
  // Without any ancestor the answer is false.
  return ancestor != nullptr && fHideCount > ancestor->fHideCount;
}

void UILightLayer::SetEnabledTree(bool enabled) {
  SetEnabled(enabled);
  for (int32_t i = 0; i < CountChildren(); i++) fChildren->ItemAt(i)->SetEnabledTree(enabled);
}

bool UILightLayer::HasAncestorFlag(uint32_t mask) const {
  // The layer's own flags are not tested. The climb goes through parent layers and passes the
  // question on at the first view.
  if (UIView* view = ParentView()) return view->HasAncestorFlag(mask);
  for (const UILightLayer* up = ParentLayer(); up != nullptr; up = up->ParentLayer()) {
    if (up->fFlags & mask) return true;
    if (UIView* view = up->ParentView()) return view->HasAncestorFlag(mask);
  }
  return false;
}

// --- Mouse delivery ---

void UILightLayer::DispatchMouseDown(PPoint point, int32_t buttons, int32_t clicks,
                                     int32_t modifiers) {
  // Only the press needs a window; the other deliveries below are passed on without one.
  if (fWindow) MouseDown(point, buttons, clicks, modifiers);
}

void UILightLayer::DispatchMouseUp(PPoint point) {
  MouseUp(point);
}

void UILightLayer::DispatchMouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  MouseMoved(point, transit, drag);
}

void UILightLayer::DispatchMouseWheel(PPoint point, float delta, int32_t modifiers) {
  MouseWheel(point, delta, modifiers);
}
