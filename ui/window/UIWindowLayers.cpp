// The layer stack of a window.

#include <algorithm>

#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowTasks.h"

UIWindowBase::LayerRecord* UIWindowBase::LayerOfView(const UIView* view) {
  for (LayerRecord* record : fLayers)
    if (record->view == view) return record;
  return nullptr;
}

UIWindowBase::LayerRecord* UIWindowBase::FindLayer(const UIView* view) {
  for (size_t i = fLayers.size(); i-- > 0;)
    if (IsInViewTree(view, fLayers[i]->view)) return fLayers[i];
  return nullptr;
}

void UIWindowBase::RemoveLayerLocked(LayerRecord* record, bool delete_view) {
  auto it = std::find(fLayers.begin(), fLayers.end(), record);
  if (it == fLayers.end()) return;
  fLayers.erase(it);
  if (UIView* view = record->view) {
    Invalidate(view->Frame(), 0, nullptr);
    view->NotifyTree(kNotifyHide);
    if (record->close_callback) record->close_callback(record);
    ForgetMouseViewsIn(view);
    DetachTree(view);
    if (delete_view) delete view;
  }
  delete record;
}

void UIWindowBase::RenderLayerCache(LayerRecord* record, const PRect& rect) {}

void UIWindowBase::PerformLayerLayouts() {}
