// The layer stack of a window: adding, moving and removing layers, drawing
// them from their caches, and the hit tests that route clicks, help and
// drops through them before the root view.

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/app/PClock.h"
#include "framework/app/PContext.h"
#include "framework/app/PMessage.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowTasks.h"

namespace {

// Sent by LayerDrag to the view's owner window once a drag is over; the message carries the record
// under "layer".
constexpr uint32_t kLayerMovedWhat = 0x6c61794d;  // 'layM'

}  // namespace

// Puts view on the stack and returns its new record, or null when view is null or the lock cannot
// be had; the view then still belongs to the caller, which is why FlashRect and ShowNotice delete
// it. On success the record lives until RemoveLayerLocked or AnimateLayerStep deletes it. point is
// input and result: it comes back as the layer's top left corner after placement and clamping.
UIWindowBase::LayerRecord* UIWindowBase::AddLayer(UIView* view, PPoint& point, float opacity,
                                                  int32_t flags, int32_t placement, bool fit,
                                                  int32_t mask, int64_t user_value) {
  if (!view || !Lock()) return nullptr;
  auto* record = new LayerRecord;
  record->view = view;
  record->opacity = opacity;
  record->mask = mask;
  // A layer made for the mask now shown is tied to the current key as well, so a later SetLayerKey
  // with another key takes it out of view through IsLayerInView.
  if (mask != 0 && mask == fLayerMask) record->key = fLayerKey;
  record->user_value = user_value;
  record->flags = flags;

  // The stack is kept in three bands, bottom to top: plain layers, kLayerAbove, kLayerOnTop. A new
  // layer goes to the upper end of its own band. With [plain, above, on top], a new plain layer
  // gets index 1, an above layer index 2 and an on-top layer index 3.
  size_t place = fLayers.size();
  if (!(flags & kLayerOnTop)) {
    for (size_t i = 0; i < fLayers.size(); i++) {
      int32_t other = fLayers[i]->flags;
      bool above = (flags & kLayerAbove) ? (other & kLayerOnTop) != 0
                                         : (other & (kLayerAbove | kLayerOnTop)) != 0;
      if (above) {
        place = i;
        break;
      }
    }
  }
  fLayers.insert(fLayers.begin() + ptrdiff_t(place), record);

  // MoveTree below adds point to the frames of the tree, so the view has to start at the origin.
  // ShowNotice, for one, has already moved its panel to the target; without this reset the offset
  // would be added to that position.
  view->MoveTo(PPoint(0, 0), false);
  if (fit) {
    view->UpdateSizeLimits();
    float w, h;
    view->GetPreferredSize(&w, &h);
    view->ResizeTo(w, h, false);
  }
  PRect frame = view->Frame();
  view->Layout(frame.Width(), frame.Height());
  // Read again because Layout may have changed the size, and the placement below has to work with
  // the size that will be drawn.
  frame = view->Frame();

  PRect root = fRoot ? fRoot->Frame() : Bounds();
  // Bit 0x08 makes point the bottom edge and 0x01 the right edge: a 100 by 50 view with placement
  // 0x09 at (300, 200) lands at (200, 150). Bits 0x80, 0x100, 0x200 and 0x400 switch off the
  // clamps at the bottom, right, left and top.
  if (placement & 0x08) point.y -= frame.Height();
  if (placement & 0x01) point.x -= frame.Width();
  if (!(placement & 0x80) && point.y + frame.Height() > root.bottom)
    point.y = root.bottom - frame.Height();
  if (!(placement & 0x100) && point.x + frame.Width() > root.right)
    point.x = root.right - frame.Width();
  // The left and top clamps come last, so a view larger than the root keeps its top left corner
  // visible: 1000 wide in a root ending at 800 gives x = -200 above, then 0 here.
  if (!(placement & 0x200) && point.x < 0) point.x = 0;
  if (!(placement & 0x400) && point.y < 0) point.y = 0;

  // Sets the window pointers of the tree too, so it has to come before the attach calls, whose
  // code may ask a view for its window.
  MoveTree(view, point);
  if (!view->IsAttached()) {
    view->SetAttachedFlag(true);
    view->AttachedToWindow(this);
  }
  for (int32_t i = 0; i < view->CountChildren(); i++) AttachTree(view->ChildAt(i), this);
  // The attach calls may have resized the view, so the redrawn area uses its size as it is now.
  frame = view->Frame();
  Invalidate(PRect(point.x, point.y, point.x + frame.Width(), point.y + frame.Height()), 0,
             nullptr);
  Unlock();
  return record;
}

// Shifts the frames of a whole tree by offset and points the views at this window. Frames in a
// tree share one coordinate system, which is why children get the same offset as their parent. The
// shift is relative: a second call moves the tree again.
void UIWindowBase::MoveTree(UIView* view, PPoint offset) {
  if (!view) return;
  view->SetWindowPointer(this);
  view->SetFrameDirect(view->Frame().OffsetCopy(offset));
  for (int32_t i = 0; i < view->CountChildren(); i++) MoveTree(view->ChildAt(i), offset);
}

// Takes a layer off the stack and deletes its record; the caller holds the view lock. A record
// that is not on the stack is left alone without being read. With delete_view false the view is
// detached and passes back to the caller.
void UIWindowBase::RemoveLayerLocked(LayerRecord* record, bool delete_view) {
  auto it = std::find(fLayers.begin(), fLayers.end(), record);
  if (it == fLayers.end()) return;
  // Done before anything that may let go of the lock or run a callback: from here HasLayer answers
  // false for the record, and a nested removal of it returns at the check above.
  fLayers.erase(it);
  if (fTasks) fTasks->CancelLayer(record);
  // An open text edit ends with its text; its done function may take the
  // view lock itself, so the lock is let go meanwhile.
  if (fEditState.load() != 0) {
    // The lock may be held several times over by this thread, and one Unlock would not free it.
    // The holds are counted and taken again in the same number, so the callers' own Unlock calls
    // still match.
    int32_t held = 0;
    while (fViewLock.IsLockedByCaller()) {
      fViewLock.Unlock();
      held++;
    }
    EndNativeTextEdit(true);
    for (int32_t i = 0; i < held; i++) fViewLock.Lock();
  }
  if (UIView* view = record->view) {
    // The order matters: the frame is read and the callback runs while view and record still
    // exist, then the window drops its mouse references to the tree, and the deletes come last.
    Invalidate(view->Frame(), 0, nullptr);
    view->NotifyTree(kNotifyHide);
    if (record->close_callback) record->close_callback(record);
    ForgetMouseViewsIn(view);
    RemoveMouseWatcher(view);
    DetachTree(view);
    if (delete_view) delete view;
  }
  delete record;
}

// The removal runs whether or not Lock succeeds; Unlock is called just when the lock was taken
// here. RemoveAllLayers, RemoveTopLayer and CloseTransientLayer follow the same pattern.
void UIWindowBase::RemoveLayer(LayerRecord* record, bool delete_view) {
  if (!record) return;
  bool locked = Lock();
  RemoveLayerLocked(record, delete_view);
  if (locked) Unlock();
}

void UIWindowBase::RemoveAllLayers() {
  bool locked = Lock();
  while (!fLayers.empty()) RemoveLayerLocked(fLayers.back(), true);
  if (locked) Unlock();
}

void UIWindowBase::RemoveTopLayer(bool delete_view) {
  bool locked = Lock();
  if (!fLayers.empty()) RemoveLayerLocked(fLayers.back(), delete_view);
  if (locked) Unlock();
}

// Closes the top layer if it is modal and may be closed by a click inside or outside it. Only the
// top one is looked at, so a transient layer under another layer stays.
void UIWindowBase::CloseTransientLayer() {
  bool locked = Lock();
  if (!fLayers.empty()) {
    LayerRecord* top = fLayers.back();
    if ((top->flags & kLayerModal) &&
        (top->flags & (kLayerCloseOnClick | kLayerCloseOnOutsideClick)))
      RemoveLayerLocked(top, true);
  }
  if (locked) Unlock();
}

// The layer stays on the stack with opacity 0, which puts it below the 0.2 that IsEligible asks
// for, so it gets no clicks. Its task is cancelled because the next step of a running fade would
// write the opacity again.
void UIWindowBase::HideLayer(LayerRecord* record) {
  if (!record || !Lock()) return;
  if (HasLayer(record)) {
    record->opacity = 0;
    CancelLayerTask(record);
    if (record->view) {
      record->view->NotifyTree(kNotifyHide);
      Invalidate(record->view->Frame(), 0, nullptr);
    }
  }
  Unlock();
}

// Brings the layer to full opacity, whatever it had before HideLayer; a running animation is ended
// first so that it cannot overwrite the value.
void UIWindowBase::ShowLayer(LayerRecord* record) {
  if (!record || !Lock()) return;
  if (HasLayer(record)) {
    CancelLayerTask(record);
    record->opacity = 1;
    if (record->view) Invalidate(record->view->Frame(), 0, nullptr);
  }
  Unlock();
}

UIWindowBase::LayerRecord* UIWindowBase::TopLayer() {
  bool locked = Lock();
  LayerRecord* top = fLayers.empty() ? nullptr : fLayers.back();
  if (locked) Unlock();
  return top;
}

// Index 0 is the lowest layer. An index outside the stack gives null.
UIWindowBase::LayerRecord* UIWindowBase::LayerAt(int32_t index) {
  return index >= 0 && size_t(index) < fLayers.size() ? fLayers[size_t(index)] : nullptr;
}

int32_t UIWindowBase::CountLayers() {
  return int32_t(fLayers.size());
}

// Matches only the top view of a layer. FindLayer also accepts a view deeper in the tree.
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

// Compares pointers and never reads through record, so it can be asked about a record that may
// have been deleted since. LayerDrag and AnimateLayerStep depend on this.
bool UIWindowBase::HasLayer(const LayerRecord* record) {
  return record && std::find(fLayers.begin(), fLayers.end(), record) != fLayers.end();
}

bool UIWindowBase::IsInLayers(const UIView* view) {
  return FindLayer(view) != nullptr;
}

// Each out pointer may be null, and none is written when the result is null. The cache pointer
// leads into the record and ends with it.
UIView* UIWindowBase::LayerGeometry(LayerRecord* record, PPoint* position, float* opacity,
                                    PBitmap** cache, bool* modal) {
  if (!HasLayer(record) || !record->view) return nullptr;
  if (position) *position = record->view->Frame().LeftTop();
  if (opacity) *opacity = record->opacity;
  if (cache) *cache = &record->cache;
  if (modal) *modal = (record->flags & kLayerModal) != 0;
  return record->view;
}

int32_t UIWindowBase::LayerFlags(const LayerRecord* record) {
  return record ? record->flags : 0;
}

void UIWindowBase::SetLayerFlags(LayerRecord* record, int32_t flags) {
  if (record) record->flags = flags;
}

bool UIWindowBase::IsLayerAnimating(const LayerRecord* record) {
  return record ? record->animating : false;
}

// Asks for a redraw of the old and new places together, widened by 10 on each side. Moving a layer
// from x 100..200 to 120..220 redraws x 90..230. A move to the same place does nothing.
void UIWindowBase::MoveLayer(LayerRecord* record, PPoint point) {
  if (!HasLayer(record) || !record->view) return;
  PRect old = record->view->Frame();
  PRect moved = old;
  moved.MoveTo(point);
  if (moved == old) return;
  record->view->MoveTo(point, false);
  PRect area = old.Union(record->view->Frame());
  area.InsetBy(-10, -10);
  Invalidate(area, 1, nullptr);
}

// A negative width or height keeps that dimension, so (-1, 120) changes the height alone. The
// view's limits have the last word, which is why the redraw uses the frame read back from the
// view.
void UIWindowBase::ResizeLayer(LayerRecord* record, float width, float height) {
  if (!HasLayer(record) || !record->view) return;
  UIView* view = record->view;
  UIWindowBase* window = view->Window() ? view->Window() : this;
  bool locked = window->Lock();
  PRect old = view->Frame();
  PRect frame = old;
  if (width >= 0) frame.right = frame.left + width;
  if (height >= 0) frame.bottom = frame.top + height;
  view->ResizeClamped(frame.Width(), frame.Height());
  window->Invalidate(old.Union(view->Frame()), 0, nullptr);
  if (locked) window->Unlock();
}

void UIWindowBase::InvalidateLayerArea(LayerRecord* record, const PRect& rect) {
  if (!record || !record->view) return;
  UIWindowBase* window = record->view->Window() ? record->view->Window() : this;
  bool locked = window->Lock();
  window->Invalidate(record->view->Frame().Union(rect), 0, nullptr);
  if (locked) window->Unlock();
}

// Gives the record another view at the old view's top left corner and deletes the old view. If the
// record is not on the stack, neither view is touched.
void UIWindowBase::ReplaceLayerView(LayerRecord* record, UIView* view) {
  if (!view || !Lock()) return;
  if (HasLayer(record)) {
    UIView* old = record->view;
    PPoint position = old ? old->Frame().LeftTop() : PPoint();
    // As in AddLayer, the view goes to the origin first because MoveTree adds the position to its
    // frame.
    view->MoveTo(PPoint(0, 0), false);
    view->UpdateSizeLimits();
    view->ResizeClamped(view->Frame().Width(), view->Frame().Height());
    record->view = view;
    MoveTree(view, position);
    AttachTree(view, this);
    Invalidate(view->Frame(), 0, nullptr);
    if (old) {
      Invalidate(old->Frame(), 0, nullptr);
      ForgetMouseViewsIn(old);
      RemoveMouseWatcher(old);
      DetachTree(old);
      delete old;
    }
  }
  Unlock();
}

void UIWindowBase::SetLayerMask(int32_t mask) {
  if (mask == fLayerMask) return;
  fLayerMask = mask;
  InvalidateAll();
}

void UIWindowBase::SetLayerKey(int64_t key) {
  if (key == fLayerKey) return;
  fLayerKey = key;
  InvalidateAll();
}

bool UIWindowBase::IsLayerInView(const LayerRecord* record) const {
  // Mask 0 fits any window mask, otherwise one common bit is enough: layer mask 6 is in view under
  // window mask 2 but not under 1. Key 0 fits any key, another value must be equal.
  return record && (record->mask == 0 || (record->mask & fLayerMask) != 0) &&
         (record->key == 0 || record->key == fLayerKey);
}

void UIWindowBase::FlashRect(const PRect& rect, uint32_t color) {
  auto* view = new UIBackgroundPanel(color ? color : 0xff00ff00);
  view->SetFrameDirect(PRect(0, 0, rect.Width(), rect.Height()));
  PPoint point = rect.LeftTop();
  // Placement 0x780 is 0x80 + 0x100 + 0x200 + 0x400, so all four clamps are off and the panel
  // covers rect even where it reaches past the window. The fade below then removes the layer along
  // with the view.
  LayerRecord* record = AddLayer(view, point, 0.5f, 0x818, 0x780, false, 0, 0);
  if (!record) {
    delete view;
    return;
  }
  AnimateLayerFade(record, 2000000, true, 0.5f, 0, false, false, PRect(), PRect(), true, true,
                   false);
}

// --- Drawing from the cache ---

void UIWindowBase::RenderIntoCache(UIView* view, PBitmap& cache) {
  // The view draws before its children, so they end up on top of it, later ones over earlier ones.
  if (view->Flags() & kViewDraws) view->Draw(cache);
  PRect saved = cache.bounds;
  bool narrow = (view->Flags() & kViewDragClip) != 0;
  for (int32_t i = 0; i < view->CountChildren(); i++) {
    UIView* child = view->ChildAt(i);
    if (child->IsHidden()) continue;
    // A view with kViewDragClip limits its children to its own frame. The intersection starts from
    // the bounds handed in, so nested views can only narrow further, and the restore after each
    // child keeps its changes from the next one.
    if (narrow) cache.bounds = saved.Intersection(view->Frame());
    RenderIntoCache(child, cache);
    cache.bounds = saved;
  }
}

void UIWindowBase::RenderLayerCache(LayerRecord* record, const PRect& rect) {
  UIView* view = record->view;
  PRect frame = view->Frame();
  if (!frame.Intersection(rect).IsValid()) return;
  int32_t width = frame.IntegerWidth();
  int32_t height = frame.IntegerHeight();
  if (width <= 0 || height <= 0) return;
  int64_t needed = int64_t(width) * height;
  // Capacity is counted in pixels and gets 10 spare in both directions, so small growth needs no
  // new memory. A 100 by 50 layer allocates 110 * 60 = 6600; at 105 by 62 it needs 6510 and still
  // fits. The memory is not given back when the layer shrinks.
  if (record->cache_capacity < needed) {
    record->cache_capacity = (width + 10) * (height + 10);
    record->cache.Reset(PRect(0, 0, float(width + 10), float(height + 10)), 4);
  }
  // The cache keeps its memory; its geometry follows the layer's frame.
  record->cache.SetGeometry(frame, frame, 4, record->cache.pixels);
  RenderIntoCache(view, record->cache);
}

// Carries out the layouts put off through layout_pending. An anchored layer that reaches below the
// window is pushed up or shortened while its pointer stays at the same height.
void UIWindowBase::PerformLayerLayouts() {
  PRect bounds = Bounds();
  for (size_t i = 0; i < fLayers.size(); i++) {
    LayerRecord* record = fLayers[i];
    if (!record->layout_pending || !record->view) continue;
    UIView* view = record->view;
    auto* anchor =
        (record->flags & kLayerAnchored) ? dynamic_cast<UIPointerAnchor*>(view) : nullptr;
    // Read before the resize, because the tip is needed as it was on screen to put the pointer
    // back there afterwards.
    PPoint tip = anchor ? anchor->PointerTip() : PPoint();
    PRect old = view->Frame();
    if (record->keep_preferred)
      view->ResizeClamped(-1, -1);
    else
      view->ResizeClamped(old.Width(), old.Height());
    float min_w, max_w, min_h, max_h;
    view->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    PRect fresh = old;
    // The old size brought within the view's limits; fresh keeps the old top left corner until the
    // anchor code moves it.
    float w = std::min(std::max(old.Width(), min_w), max_w);
    float h = std::min(std::max(old.Height(), min_h), max_h);
    fresh.right = fresh.left + w;
    fresh.bottom = fresh.top + h;
    if (anchor) {
      int32_t side = anchor->PointerSide();
      // With the pointer on the left or right, the panel moves up until its bottom meets the
      // window's, and the pointer slides down by as much. Old top 500, tip 40 down, height 200,
      // window bottom 600: the tip was at 540, the top becomes 400, and the pointer moves by 540 -
      // (40 + 400) = 100.
      if ((side == 0 || side == 2) && old.bottom > bounds.bottom) {
        float tip_height = old.top + tip.y;
        fresh.top = bounds.bottom - fresh.Height();
        fresh.bottom = bounds.bottom;
        view->MoveTo(fresh.LeftTop(), false);
        PPoint new_tip = anchor->PointerTip();
        anchor->MovePointerY(tip_height - (new_tip.y + fresh.top));
      } else if (side == 1 && (record->flags & kLayerShrinkToWindow) &&
                 view->Frame().bottom > bounds.bottom) {
        // A panel below its anchor cannot move up without covering it, so it loses the height that
        // hangs over the window's edge.
        PRect f = view->Frame();
        view->ResizeClamped(f.Width(), f.Height() - (f.bottom - bounds.bottom));
      }
    }
    Invalidate(view->Frame().Union(fresh), 1, nullptr);
    record->layout_pending = false;
    record->keep_preferred = false;
  }
}

// --- Hit testing ---

bool UIWindowBase::IsEligible(const LayerRecord* record) const {
  // Decides whether a layer takes part in hit tests. A negative opacity_change marks a fade-out,
  // so a closing layer stops taking clicks at its first step, while one that fades in from 0
  // starts once it reaches 0.2.
  return record->opacity >= 0.2f && !(record->opacity_change < 0) &&
         !(record->flags & kLayerPassThrough) &&
         IsLayerInView(record) && record->view;
}

// Finds the deepest view at point that fits the request: a drop code, a pointer tracker
// (with_flag_2), a click taker, or any view. out_depth gets the depth of the result, or -1 if
// there is none. The caller holds the lock.
UIView* UIWindowBase::TreeHit(PPoint point, PPoint offset, UIView* view, int32_t depth,
                              int32_t* out_depth, bool with_flag_2, bool click,
                              uint32_t drop_code) {
  if (!view) return nullptr;
  UIView* result = nullptr;
  int32_t result_depth = -1;
  if (view->Contains(point) && !IsHidden()) {
    uint32_t flags = view->Flags();
    bool accept = true;
    if (click && (flags & kViewWantsMouse) && (flags & kViewAsksHitTest))
      accept = view->HitTest(point);
    // For a drop only the view's four codes count. Without a match the view is no result itself,
    // but its children are still searched.
    if (drop_code != 0) {
      const uint32_t* codes = std::as_const(*view).AcceptedDropCodes();
      for (int i = 0; i < 4; i++)
        if (codes[i] == drop_code) {
          result = view;
          result_depth = depth;
        }
    } else if (!(with_flag_2 && !(flags & kViewTracksPointer))) {
      bool takes_clicks =
          accept && (flags & kViewWantsMouse) && !view->IsHidden() && view->IsEnabled();
      if (!click || takes_clicks) {
        // A view of orientation 6 decides by its items whether the point is on it; if not, its
        // children can still be hit.
        if (view->Orientation() != 6 || view->ItemHitTest(point)) {
          if (click && (flags & kViewWantsMouse) &&
              ((flags & kViewTakesSubtreeMouse) || view->HasAncestorFlag(kViewTakesSubtreeMouse))) {
            // Such a view, or a view anywhere below one, takes the click at once. Depth 10000
            // beats any real depth and makes the callers' loops stop at their own check for it.
            if (out_depth) *out_depth = 10000;
            return view;
          }
          result = view;
          result_depth = depth;
        }
      }
    }
  }
  UIChildWalk children(view, PRect(point.x, point.y, point.x + 1, point.y + 1));
  for (int32_t i = 0; i < children.Count(); i++) {
    UIView* child = children.At(i);
    if (!child->Contains(point) || child->IsHidden()) continue;
    int32_t child_depth = -1;
    UIView* hit =
        TreeHit(point, offset, child, depth + 1, &child_depth, with_flag_2, click, drop_code);
    if (hit) {
      // A hit in a child is deeper than the view itself and replaces it. Between children of equal
      // depth the later one wins.
      if (child_depth >= result_depth) {
        result = hit;
        result_depth = child_depth;
      }
      if (child_depth >= 10000) break;
      if (child->Flags() & kViewStopsSearch) break;
    } else if (!(child->Flags() & kViewPassThrough)) {
      // The child covers the point without taking it, so the children after it are not reached
      // unless it is marked kViewPassThrough.
      break;
    }
  }
  if (out_depth) *out_depth = result_depth;
  return result;
}

// Unlike TreeHit, no child blocks its siblings here: all visible children at the point are
// searched and the deepest view with kViewWantsHelp wins, the later one on a tie.
UIView* UIWindowBase::DeepestHelpView(PPoint point, UIView* view, int32_t depth,
                                      int32_t* out_depth) {
  if (!view || IsHidden() || !view->Contains(point)) return nullptr;
  UIView* result = (view->Flags() & kViewWantsHelp) ? view : nullptr;
  int32_t result_depth = result ? depth : -1;
  UIChildWalk children(view, PRect(point.x, point.y, point.x + 1, point.y + 1));
  for (int32_t i = 0; i < children.Count(); i++) {
    UIView* child = children.At(i);
    if (!child->Contains(point) || child->IsHidden()) continue;
    int32_t d = -1;
    if (UIView* hit = DeepestHelpView(point, child, depth + 1, &d); hit && d >= result_depth) {
      result = hit;
      result_depth = d;
    }
  }
  if (out_depth) *out_depth = result_depth;
  return result;
}

// Fills two indices, each -1 for none: modal_index is the highest modal layer, eligible or not;
// stop_index is the highest eligible layer that has a hit or contains the point. A null result
// with a stop_index means the layer covers the point but nothing in it takes the event.
UIView* UIWindowBase::ScanLayers(PPoint point, bool with_flag_2, bool click, int32_t* stop_index,
                                 int32_t* modal_index) {
  UIView* hit = nullptr;
  *stop_index = -1;
  *modal_index = -1;
  for (size_t i = fLayers.size(); i-- > 0;) {
    if (fLayers[i]->flags & kLayerModal) {
      *modal_index = int32_t(i);
      break;
    }
  }
  for (size_t i = fLayers.size(); i-- > 0;) {
    LayerRecord* record = fLayers[i];
    if (!IsEligible(record)) continue;
    int32_t depth = -1;
    hit = TreeHit(point, PPoint(), record->view, 0, &depth, with_flag_2, click, 0);
    if (hit || record->view->Contains(point)) {
      *stop_index = int32_t(i);
      break;
    }
  }
  return hit;
}

// Finds the view for a pointer event. With click set it also acts on the stack: it may close
// layers, raise one, or run a whole drag before it returns. A null result means that no view gets
// the event.
UIView* UIWindowBase::FindTarget(PPoint point, bool with_flag_2, bool click) {
  if (!Lock()) return nullptr;
  int32_t stop = -1, modal = -1;
  UIView* hit = ScanLayers(point, with_flag_2, click, &stop, &modal);
  LayerRecord* covering = stop >= 0 ? fLayers[size_t(stop)] : nullptr;
  LayerRecord* top_modal = modal >= 0 ? fLayers[size_t(modal)] : nullptr;
  auto end = [this](UIView* result) {
    Unlock();
    return result;
  };
  // The event lies outside the highest modal layer. Its flags are copied first because the removal
  // below deletes the record.
  if (top_modal && top_modal != covering) {
    int32_t mflags = top_modal->flags;
    if (click && (mflags & kLayerCloseOnOutsideClick) && !(mflags & kLayerModalRun)) {
      bool lowest = modal == 0;
      RemoveLayerLocked(top_modal, true);
      // The click reaches the root view only if the closed layer allows it and was the lowest on
      // the stack; otherwise closing the layer uses it up.
      if (!((mflags & kLayerClickGoesOn) && lowest)) return end(nullptr);
      hit = nullptr;
      covering = nullptr;
    } else if ((covering && (covering->flags & kLayerModal)) || !click) {
      // goes on
    } else {
      // Reached by a click that no modal layer covers, while the top modal layer either does not
      // close on outside clicks or belongs to a modal run.
      if (mflags & kLayerCloseOnOutsideClick) {
        bool removed_modal = false;
        // Walking down by index stays valid, since a removal shifts only the layers above. The
        // walk takes further closable modal layers with it and ends at the first layer that is not
        // modal below top_modal.
        for (size_t i = fLayers.size(); i-- > 0;) {
          LayerRecord* record = fLayers[i];
          if ((record->flags & kLayerModal) && (record->flags & kLayerCloseOnOutsideClick)) {
            if (record == top_modal) removed_modal = true;
            RemoveLayerLocked(record, true);
            continue;
          }
          if (removed_modal && !(record->flags & kLayerModal)) break;
        }
      }
      if (!(mflags & kLayerClickGoesOn)) return end(nullptr);
      hit = nullptr;
      covering = nullptr;
    }
  }
  if (covering) {
    // For a mere pointer query the covering layer's answer is final, even null, so views under a
    // layer do not react through it.
    if (!click) return end(hit);
    if ((covering->flags & kLayerRaiseOnClick) && covering != fLayers.back()) {
      fLayers.erase(std::find(fLayers.begin(), fLayers.end(), covering));
      fLayers.push_back(covering);
      Invalidate(covering->view->Frame(), 0, nullptr);
    }
    if (covering->flags & kLayerCloseOnClick) {
      RemoveLayerLocked(covering, true);
      return end(nullptr);
    }
    if (hit) return end(hit);
    // A click on a part of the layer that no view claims starts a drag; it goes on until the
    // button is released.
    if (covering->flags & (kLayerMovable | kLayerResizable)) LayerDrag(covering);
    return end(nullptr);
  }
  if (!hit) hit = TreeHit(point, PPoint(), fRoot, 0, nullptr, with_flag_2, click, 0);
  return end(hit);
}

// Follows the pointer in a loop of its own until the main button is up, moving or resizing the
// layer. The caller holds the lock, which is let go for a moment in each round.
void UIWindowBase::LayerDrag(LayerRecord* record) {
  UIView* view = record->view;
  PPoint start;
  uint32_t buttons = 0;
  GetMouse(&start, &buttons);
  PRect frame = view->Frame();
  float w0 = frame.Width(), h0 = frame.Height();
  // The resize grip is the last 16 by 16 square at the bottom right: with a frame ending at (300,
  // 200) it spans x 284 up to 300 and y 184 up to 200, the end values excluded.
  bool resizing = (record->flags & kLayerResizable) && start.x >= frame.right - 16 &&
                  start.x < frame.right && start.y >= frame.bottom - 16 && start.y < frame.bottom;
  fTrackingDepth.fetch_add(1);
  bool cursor_set = false;
  bool notified = false;
  if (resizing) cursor_set = true;  // the platform form shows the move cursor
  PPoint last = start;
  PPoint origin = frame.LeftTop();
  while (buttons & 1) {
    PPoint pointer;
    GetMouse(&pointer, &buttons);
    if (!(buttons & 1)) break;
    if (pointer != last) {
      cursor_set = true;
      if (!notified) {
        view->NotifyTree(kNotifyDrag);
        notified = true;
      }
      if (resizing) {
        float min_w, max_w, min_h, max_h;
        view->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
        // Computed from the starting size rather than from the last step, so clamped steps do not
        // add up. With w0 = 200, a start at 290 and the pointer at 320, the width is 230.
        float w = std::min(std::max(pointer.x + w0 - start.x, min_w), max_w);
        float h = std::min(std::max(pointer.y + h0 - start.y, min_h), max_h);
        PRect old = view->Frame();
        view->ResizeClamped(w, h);
        InvalidateLayerArea(record, old);
      } else {
        MoveLayer(record, PPoint(origin.x + pointer.x - start.x, origin.y + pointer.y - start.y));
      }
      last = pointer;
    }
    // Let the main thread draw the moving layer.
    Unlock();
    CurrentClock().Sleep(10000);
    if (!Lock()) {
      fTrackingDepth.fetch_sub(1);
      return;
    }
    // The layer may have been removed while the lock was free. After that neither record nor view
    // may be used, hence this check and the one after the loop.
    if (!HasLayer(record)) break;
  }
  // A press in the resize grip reports even without motion, because cursor_set is already true; a
  // move reports only if the pointer left its starting place.
  if (cursor_set && HasLayer(record)) {
    if (PContext* owner = view->OwnerWindow()) {
      PMessage moved(kLayerMovedWhat);
      moved.AddPointer("layer", record);
      owner->DeliverMessage(&moved, false, 0);
    }
    if (resizing && record->resize_callback) record->resize_callback(record);
  }
  fTrackingDepth.fetch_sub(1);
}

// Searches the layers from the top, then the root view. A layer that contains the point, or a
// modal one outside a modal run, ends the search even without a help view.
UIView* UIWindowBase::HelpViewAt(PPoint point) {
  if (!Lock()) return nullptr;
  bool passed_modal_run = false;
  for (size_t i = fLayers.size(); i-- > 0;) {
    LayerRecord* record = fLayers[i];
    if (!IsEligible(record)) continue;
    bool modal = (record->flags & kLayerModal) != 0;
    bool modal_run = modal && (record->flags & kLayerModalRun);
    bool contains = record->view->Contains(point);
    UIView* help = DeepestHelpView(point, record->view, 0, nullptr);
    if (help) {
      // Below a layer of a modal run only another such layer may give help; a help view found in
      // any other layer ends the search with null.
      if (!passed_modal_run || modal_run) {
        Unlock();
        return help;
      }
      Unlock();
      return nullptr;
    }
    if (modal && !modal_run) {
      Unlock();
      return nullptr;
    }
    if (contains) {
      Unlock();
      return nullptr;
    }
    if (modal_run) passed_modal_run = true;
  }
  UIView* help = DeepestHelpView(point, fRoot, 0, nullptr);
  Unlock();
  return help;
}

// blocked tells two null results apart: true when a layer covers the point, false when the root
// view was searched. It is also true when a layer supplies the target.
UIView* UIWindowBase::DropTargetAt(PPoint point, uint32_t drop_code, bool* blocked) {
  if (blocked) *blocked = false;
  if (!Lock()) return nullptr;
  for (size_t i = fLayers.size(); i-- > 0;) {
    LayerRecord* record = fLayers[i];
    // Stricter than IsLayerInView: the masks must be equal, so a layer of mask 0 takes drops only
    // while the window's mask is 0 too.
    if (record->mask != fLayerMask || !IsEligible(record)) continue;
    UIView* hit = TreeHit(point, PPoint(), record->view, 0, nullptr, false, false, drop_code);
    if (hit) {
      if (blocked) *blocked = true;
      Unlock();
      return hit;
    }
    if (!(record->flags & kLayerPassThrough) && record->view->Contains(point)) {
      if (blocked) *blocked = true;
      Unlock();
      return nullptr;
    }
  }
  UIView* hit = TreeHit(point, PPoint(), fRoot, 0, nullptr, false, false, drop_code);
  Unlock();
  return hit;
}

// --- Timed tasks and layer animation ---

int64_t UIWindowBase::RunTimed(int64_t duration, std::function<bool(int64_t)> fn) {
  return RunTimedAt(CurrentClock().SystemTime(), duration, std::move(fn));
}

// Returns the task's id for CancelDelayedTask and HasTask, or 0 if the window cannot be locked or
// has no task list.
int64_t UIWindowBase::RunTimedAt(int64_t start, int64_t duration, std::function<bool(int64_t)> fn) {
  if (!MayLock() || !fTasks) return 0;
  return fTasks->Add(start, duration, std::move(fn));
}

int64_t UIWindowBase::AnimateLayerFade(LayerRecord* layer, int64_t duration, bool fade,
                                       float from_opacity, float to_opacity, bool move,
                                       bool resize_mode, const PRect& from_rect,
                                       const PRect& to_rect, bool remove, bool delete_view,
                                       bool ease_out) {
  return AnimateLayer(layer, CurrentClock().SystemTime(), duration, fade, from_opacity, to_opacity,
                      move, resize_mode, from_rect, to_rect, remove, delete_view, ease_out);
}

// Packs the animation into a record that the task list then owns; returns its id, or 0 if nothing
// was started. Several animations can be queued for one layer with different start times, as
// ShowMessage does.
int64_t UIWindowBase::AnimateLayer(LayerRecord* layer, int64_t start, int64_t duration, bool fade,
                                   float from_opacity, float to_opacity, bool move,
                                   bool resize_mode, const PRect& from_rect, const PRect& to_rect,
                                   bool remove, bool delete_view, bool ease_out) {
  if (!layer || !fTasks || !Lock()) return 0;
  auto record = std::make_unique<UIWindowTasks::AnimationRecord>();
  record->layer = layer;
  record->duration = duration;
  record->fade = fade;
  record->from_opacity = from_opacity;
  record->to_opacity = to_opacity;
  record->move = move;
  record->resize_mode = resize_mode;
  record->from_rect = from_rect;
  record->to_rect = to_rect;
  record->remove_at_end = remove;
  record->delete_view = delete_view;
  record->ease_out = ease_out;
  layer->animating = true;
  int64_t id = fTasks->AddAnimation(start, std::move(record));
  // With several animations queued this holds the last id only, which is why CancelLayerTask
  // cancels by layer and not by id.
  layer->task_id = id;
  Unlock();
  return id;
}

// Starts at 0.8 whatever the current opacity is, and deletes both layer and view at the end, so
// the record must not be used after the fade.
void UIWindowBase::FadeOutLayer(LayerRecord* layer) {
  if (!HasLayer(layer)) return;
  AnimateLayerFade(layer, 500000, true, 0.8f, 0, false, false, PRect(), PRect(), true, true, false);
}

void UIWindowBase::CancelDelayedTask(int64_t id) {
  if (fTasks) fTasks->Cancel(id);
}

void UIWindowBase::CancelLayerTask(LayerRecord* layer) {
  if (fTasks && layer && fTasks->CancelLayer(layer)) {
    layer->animating = false;
    layer->task_id = 0;
  }
}

bool UIWindowBase::HasTask(int64_t id) {
  return fTasks && fTasks->Has(id);
}

int64_t UIWindowBase::FirstTask() {
  return fTasks ? fTasks->First() : 0;
}

int32_t UIWindowBase::CountTasks() {
  return fTasks ? fTasks->Count() : 0;
}

bool UIWindowBase::IsAnimationThreadRunning() {
  return fTasks && fTasks->ThreadRunning();
}

// One step of an animation: computes opacity and frame for the elapsed time and, on the last step,
// removes the layer or marks it as at rest. A false result means the animation is over.
bool UIWindowBase::AnimateLayerStep(void* data, int64_t elapsed) {
  auto* a = static_cast<UIWindowTasks::AnimationRecord*>(data);
  auto* layer = a ? static_cast<LayerRecord*>(a->layer) : nullptr;
  if (!layer) return false;
  if (!HasLayer(layer)) return true;
  if (!layer->view) return false;
  UIView* view = layer->view;
  a->step_count++;
  // A duration of 0 goes straight to the end values instead of dividing by zero; late steps are
  // held at 1 so the end is met exactly.
  float t = a->duration > 0 ? float(double(elapsed) / double(a->duration)) : 1.0f;
  if (t > 1) t = 1;
  PRect old = view->Frame();
  float old_opacity = layer->opacity;
  if (a->fade) {
    layer->opacity = a->from_opacity + (a->to_opacity - a->from_opacity) * t;
    // Only the sign matters to IsEligible: negative while the layer fades out.
    layer->opacity_change = a->to_opacity - a->from_opacity;
  }
  PRect rect = old;
  if (a->move) {
    // Easing out covers most of the way early: at half the time, 1 - 0.5 * 0.5 = 0.75 of the
    // distance is done.
    float m = a->ease_out ? 1 - (1 - t) * (1 - t) : t;
    // Adding 0.5 before the floor rounds to the nearest whole pixel: from 10 to 21 at m = 0.5
    // gives floor(16.0) = 16 for 15.5.
    auto lerp = [m](float from, float to) { return std::floor(from + 0.5f + (to - from) * m); };
    rect = PRect(lerp(a->from_rect.left, a->to_rect.left), lerp(a->from_rect.top, a->to_rect.top),
                 lerp(a->from_rect.right, a->to_rect.right),
                 lerp(a->from_rect.bottom, a->to_rect.bottom));
    view->MoveTo(rect.LeftTop(), false);
    if (a->resize_mode) {
      view->ResizeClamped(rect.Width(), rect.Height());
      InvalidateLayerArea(layer, old);
    } else {
      view->ResizeTo(rect.Width(), rect.Height(), false);
    }
  }
  if (elapsed >= a->duration) {
    if (a->remove_at_end) {
      // Worked out now because the view may be deleted below. A modal layer has the whole window
      // redrawn.
      PRect area = (layer->flags & kLayerModal) ? Bounds() : old.Union(view->Frame());
      // The task that runs this step is removed by the runner; the layer
      // goes now.
      auto it = std::find(fLayers.begin(), fLayers.end(), layer);
      if (it != fLayers.end()) {
        fLayers.erase(it);
        Invalidate(view->Frame(), 0, nullptr);
        view->NotifyTree(kNotifyHide);
        if (layer->close_callback) layer->close_callback(layer);
        ForgetMouseViewsIn(view);
        RemoveMouseWatcher(view);
        DetachTree(view);
        if (a->delete_view) delete view;
        delete layer;
      }
      // The layer is gone, so the animation record must not point to it any more; a further step
      // would return at the null check.
      a->layer = nullptr;
      Invalidate(area, 1, nullptr);
    } else {
      layer->animating = false;
      layer->task_id = 0;
    }
    return false;
  }
  // A step that changes nothing costs no redraw, such as the hold from 0.8 to 0.8 in ShowMessage.
  if (layer->opacity != old_opacity || view->Frame() != old)
    Invalidate(old.Union(view->Frame()), 1, nullptr);
  return true;
}
