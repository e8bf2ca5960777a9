// The least form of the window's mouse routing: presses, releases, moves and
// the wheel reach the views under the pointer on the window's thread.

#include "framework/app/PMessage.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

void UIWindowBase::QueueMouseDown(int32_t x, int32_t y, int32_t modifiers, int32_t clicks,
                                  int32_t buttons) {
  RunLambda([this, x, y, modifiers, clicks, buttons] {
    RouteMouseDown(PPoint(float(x), float(y)), modifiers, clicks, buttons > 2 ? 2 : buttons);
  });
}

void UIWindowBase::QueueMouseUp(int32_t x, int32_t y) {
  RunLambda([this, x, y] { RouteMouseUp(PPoint(float(x), float(y))); });
}

void UIWindowBase::HandleMouseMoved(int32_t x, int32_t y, PMessage* drag) {
  RunLambda([this, x, y] { RouteMouseMoved(PPoint(float(x), float(y)), nullptr); });
}

void UIWindowBase::HandleWheel(int32_t x, int32_t y, int32_t modifiers, float delta) {
  RunLambda(
      [this, x, y, modifiers, delta] { RouteWheel(PPoint(float(x), float(y)), modifiers, delta); });
}

void UIWindowBase::RouteMouseDown(PPoint point, int32_t modifiers, int32_t clicks,
                                  int32_t buttons) {
  if (!Lock()) return;
  UIView* target = FindTarget(point, false, true);
  fMouseDownView = target;
  if (target) target->DispatchMouseDown(point, buttons, clicks, modifiers);
  for (UIView* watcher : std::vector<UIView*>(fMouseDownWatchers))
    if (ContainsView(watcher)) watcher->WatchedMouseDown(point, buttons, clicks, modifiers);
  Unlock();
}

void UIWindowBase::RouteMouseUp(PPoint point) {
  if (!Lock()) return;
  UIView* view = fMouseDownView;
  fMouseDownView = nullptr;
  if (view && ContainsView(view)) view->DispatchMouseUp(point);
  for (UIView* watcher : std::vector<UIView*>(fMouseUpWatchers))
    if (ContainsView(watcher)) watcher->WatchedMouseUp(point, 0, -1, 0);
  Unlock();
}

void UIWindowBase::RouteMouseMoved(PPoint point, PMessage* drag) {
  if (!Lock()) return;
  UIView* hover = FindTarget(point, true, false);
  if (hover != fHoverView) {
    if (fHoverView && ContainsView(fHoverView)) fHoverView->DispatchMouseMoved(point, 3, drag);
    fHoverView = hover;
    if (hover) hover->DispatchMouseMoved(point, 2, drag);
  } else if (hover) {
    hover->DispatchMouseMoved(point, 1, drag);
  }
  for (UIView* watcher : std::vector<UIView*>(fMouseMovedWatchers))
    if (ContainsView(watcher) && watcher->IsEnabled()) watcher->DragOver(point, drag);
  Unlock();
}

void UIWindowBase::RouteWheel(PPoint point, int32_t modifiers, float delta) {
  if (!Lock()) return;
  if (UIView* target = FindTarget(point, false, true))
    target->DispatchMouseWheel(point, delta, modifiers);
  Unlock();
}
