// Dragging rows out of a list, the insertion mark and drop target while a
// drag hovers, hover expansion, drops and moving rows.

#include <algorithm>
#include <cmath>

#include "framework/app/PMessage.h"
#include "framework/app/PTimerService.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIWindowBase.h"

// --- Starting a drag ---

void UIListView::StartDrag(UIListItem* row, PPoint point) {
  UIWindowBase* window = Window();
  if (!window || IndexOf(row) < 0) return;
  // The builders and callbacks below may delete the list. This token tells afterwards whether
  // members may still be touched.
  AliveToken alive = Liveness();
  Invalidate(true);
  PPoint now;
  uint32_t buttons = 0;
  window->GetMouse(&now, &buttons);
  // The drag goes on only while the button state is exactly 1. A release, or a second button held
  // as well, ends it before anything is built.
  if (buttons != 1) return;
  PMessage message(kListDragCode);
  PRect row_rect = row->RowRect();
  PBitmap image;
  image.width = int32_t(row_rect.Width());
  image.height = int32_t(row_rect.Height());
  image.bytes_per_pixel = 4;
  image.bounds = PRect(0, 0, float(image.width), float(image.height));
  bool owns = false;
  // The grab offset is measured from the row's left-top: a press at (30, 50) on a row at (10, 40)
  // gives (20, 10).
  PPoint offset(fLastMouseDown.x - row_rect.left, fLastMouseDown.y - row_rect.top);
  PBitmap* extra1 = nullptr;
  PBitmap* extra2 = nullptr;
  PList rows;
  if (fListFlags & kListDragsSelection)
    SelectedItems(&rows);
  else
    rows.AddItem(row);
  // One source fills the message: drag_builder wins over vetoing_drag_builder, and the item and
  // image callbacks run only when neither is set.
  if (drag_builder) {
    drag_builder(this, &rows, &message, &image, &owns, &offset, point);
  } else if (vetoing_drag_builder) {
    if (!vetoing_drag_builder(this, &rows, &message, &image, &extra1, &extra2, &owns, &offset,
                              point)) {
      // The extra bitmaps belong to this method once the builder has set them, so a veto frees
      // them here.
      delete extra1;
      delete extra2;
      return;
    }
  } else {
    for (int32_t i = 0; i < rows.CountItems(); i++) {
      auto* r = static_cast<UIListItem*>(rows.ItemAt(i));
      message.AddPointer("itemptr", r);
      if (fDragItemCallback) fDragItemCallback(this, r, &message);
    }
    // MouseMoved reads this pointer back to look for the insertion mark among the rows of that
    // parent first. A top-level row adds a null parent.
    if ((row->DragMode() & 3) == 2) message.AddPointer("under_parent", row->fParentRow);
    message.AddInt32("old_index", IndexOf(row));
    if (fDragImageCallback)
      fDragImageCallback(this, row, &image, &owns, &offset, point);
    else
      row->MakeDragImage(&image, &owns, &offset, point);
  }
  if (alive.expired()) return;
  // No builder supplied pixels, so the row is drawn into a bitmap of its own size. A row with no
  // width or height gets no image.
  if (!image.pixels && image.width > 0 && image.height > 0) {
    PRect frame(0, 0, float(image.width), float(image.height));
    image.Create(frame, 4);
    FillRect(image, frame, 1, 0xffffffff);
    if (window->Lock()) {
      // The row draws itself at the image's origin: its frame becomes the
      // image's, and the list moves by minus the row's left-top.
      UIView* view = row->RowView();
      PRect view_frame = view->Frame();
      PRect list_frame = Frame();
      // Keeps the view's place inside the row: a view at x 26 in a row at x 10 is drawn at x 16 of
      // the image.
      view->SetFrameDirect(
          frame.OffsetCopy(PPoint(view_frame.left - row_rect.left, view_frame.top - row_rect.top)));
      SetFrameDirect(list_frame.OffsetCopy(PPoint(-row_rect.left, -row_rect.top)));
      view->Draw(image);
      // Both frames go back before the unlock, so no other holder of the window lock sees the
      // temporary places.
      SetFrameDirect(list_frame);
      view->SetFrameDirect(view_frame);
      window->Unlock();
    }
  }
  // The message and image live on this stack frame, which works because the operation returns when
  // the drag has ended. From here on only locals are used, as the list may be gone by then.
  ListPointerOps().drag_message(window, &message, image.pixels ? &image : nullptr, offset, extra1,
                                extra2);
  delete extra1;
  delete extra2;
}

// --- Hovering drags ---

int32_t UIListView::RowNear(PPoint point, UIListItem* parent) const {
  // Tries the point itself, then 4 pixels lower, then 4 higher, so a pointer in the gap between
  // two rows still finds one, the lower row first. The result is negative if all three miss.
  int32_t r = RowAt(point, parent);
  if (r < 0) r = RowAt(PPoint(point.x, point.y + 4), parent);
  if (r < 0) r = RowAt(PPoint(point.x, point.y - 4), parent);
  return r;
}

void UIListView::InvalidateMark(int32_t index, bool below) {
  PRect frame = Frame();
  UIListItem* row = ItemAt(index);
  PRect area;
  // MouseMoved marks index 0 in an empty list, so there is no row to measure and the strip lies at
  // the list's top.
  if (!row) {
    area = PRect(frame.left, frame.top, frame.right, frame.top + std::max(fRowSpacing, 1.0f));
  } else {
    PRect r = RowRect(row);
    // The strip covers the gap plus one pixel of the row. With spacing 2, a mark below a row
    // ending at 40 covers 39 to 42, and one above a row starting at 40 covers 38 to 41. The first
    // row has no gap above it, so its strip starts at its own top.
    if (below)
      area = PRect(frame.left, r.bottom - 1, frame.right, r.bottom + fRowSpacing);
    else if (index > 0)
      area = PRect(frame.left, r.top - fRowSpacing, frame.right, r.top + 1);
    else
      area = PRect(frame.left, r.top, frame.right, r.top + std::max(fRowSpacing, 1.0f));
  }
  InvalidateRect(area, false, 0);
}

void UIListView::SetHoverExpandDelay(int64_t microseconds) {
  fHoverDelay = microseconds;
  fHoverExpand = true;
  SetFlags(Flags() | kViewTracksPointer);
}

void UIListView::HoverRow(UIListItem* row, PMessage* drag) {
  // Moves within one row must not restart the delay, and after the timer has fired, resting on the
  // row does not toggle it again.
  if (row == fHoveredRow) return;
  UIListItem* previous = fHoveredRow;
  fHoveredRow = row;
  if (!fHoverExpand || !drag) return;
  // The hover timer has one fixed id, so the old one is removed before a timer for the new row is
  // added.
  if (previous) CancelHoverTimer();
  UIWindowBase* window = Window();
  if (!row || !window) return;
  // The timer thread only posts: the work runs on the window's looper,
  // where the row is looked up again (it may have been removed since).
  AliveToken alive = Liveness();
  // Remembered so that cancelling goes to the window that got the timer.
  fHoverWindow = window;
  window->AddLooperTimer(
      [this, row, alive]() {
        if (!alive.expired()) HoverFired(row);
      },
      int32_t(kHoverTimerId), uint64_t(fHoverDelay), 0, 1);
}

void UIListView::CancelHoverTimer() {
  if (!fHoverWindow) return;
  fHoverWindow->TimerService()->RemoveId(int32_t(kHoverTimerId));
  fHoverWindow = nullptr;
}

void UIListView::HoverFired(UIListItem* row) {
  // The first test drops a timer whose row the pointer has left. The second must precede any
  // access through the pointer, because the row may have been deleted meanwhile.
  if (row != fHoveredRow || !HoldsRowPointer(row)) return;
  fHoverWindow = nullptr;  // the timer has run
  // This toggles, so resting on an expanded row collapses it.
  if (row->fExpandable) SetItemExpanded(row, !row->fExpanded);
}

void UIListView::MouseMoved(PPoint point, int32_t transit, PMessage* drag) {
  UIWindowBase* window = Window();
  bool locked = window && window->MayLock() && window->Lock();
  // Transit values 1 and 2 count as inside the list. With any other value the hovered row, drop
  // target and insertion mark are cleared.
  bool inside = transit == 1 || transit == 2;
  int32_t under = inside ? RowNear(point, kAnyParent) : -1;
  HoverRow(ItemAt(under), drag);
  // The drop-into modes highlight a target row and return before the insertion mark code. A row
  // that is no target itself passes the role to its parent: a leaf at index 5 under row 3 gives 3,
  // a top-level leaf gives -1.
  if (fListFlags & (kListDropInto | kListDropIntoByKind)) {
    int32_t target = -1;
    if (drag && inside && under >= 0) {
      UIListItem* row = ItemAt(under);
      bool is_target = (fListFlags & kListDropInto) && row->ChildCount() > 0;
      if (!is_target && (fListFlags & kListDropIntoByKind) && (row->Kind() & 1)) is_target = true;
      if (is_target)
        target = under;
      else if (row->fParentRow)
        target = IndexOf(row->fParentRow);
    }
    if (target != fDropTarget) {
      fDropTarget = target;
      Invalidate(false);
    }
    if (locked) window->Unlock();
    return;
  }
  // The mark is invalidated before its index is lost. fLastInsertionIndex keeps the position, so a
  // drop that arrives after this can still use it.
  if (fInsertionIndex >= 0 && (!drag || !inside)) {
    InvalidateMark(fInsertionIndex, fInsertionBelow);
    fInsertionIndex = -1;
  }
  bool takes = drag && inside && (fListFlags & kListAcceptsRows) &&
               (drag->what == kListDragCode ||
                (drag->what == kFileDropCode && (fListFlags & kListAcceptsFiles)));
  if (takes) {
    UIListItem* parent = kAnyParent;
    void* under_parent = nullptr;
    if (drag->FindPointer("under_parent", &under_parent) == 0)
      parent = static_cast<UIListItem*>(under_parent);
    // A parent that is not in this list, as in a drag from another list, lifts the restriction.
    // The pointer is compared, and a null parent stays as it is.
    if (parent != kAnyParent && parent && IndexOf(parent) < 0) parent = kAnyParent;
    // The search widens step by step: rows of the allowed parent, then a near row of any parent,
    // then the last row. An empty list leaves r at -1 and the mark at index 0.
    int32_t r = RowAt(point, parent);
    if (r < 0) r = RowNear(point, kAnyParent);
    if (r < 0) r = CountItems() - 1;
    int32_t index = 0;
    bool below = false;
    if (r >= 0) {
      PRect rect = RowRect(ItemAt(r));
      index = r;
      // The upper half of a row means before it, the rest after it: for a row from 40 to 60, y 49
      // is above and y 50 is below.
      below = !(point.y < rect.top + rect.Height() / 2);
    }
    if (index != fInsertionIndex || below != fInsertionBelow) {
      if (fInsertionIndex >= 0) InvalidateMark(fInsertionIndex, fInsertionBelow);
      fInsertionIndex = index;
      fInsertionBelow = below;
      InvalidateMark(index, below);
    }
  }
  if (fInsertionIndex >= 0) fLastInsertionIndex = fInsertionIndex;
  if (locked) window->Unlock();
}

void UIListView::DragOver(PPoint point, PMessage* drag) {
  UIWindowBase* window = Window();
  PRect frame = Frame();
  AliveToken alive = Liveness();
  auto step = [this, window, alive](int64_t) {
    // The accelerator and the list change under the window lock only.
    if (!window->Lock()) return false;
    // The order matters: the token is tested before fWheel, which is gone together with the list.
    bool go_on = !alive.expired() && fWheel.Advance() && AutoScrollStep();
    window->Unlock();
    return go_on;
  };
  if (point.x < frame.left || point.x > frame.right || !(fListFlags & kListAutoScroll) || !drag ||
      IsHidden()) {
    // Mode 0 lets a running scroll decay; nothing starts one.
    if (fWheel.IsRunning()) fWheel.Start(0, window, step);
    return;
  }
  bool locked = window && window->MayLock() && window->Lock();
  // The scroll zones are one text line high. With a frame from 100 to 300 and a line of 16, y 100
  // up to 116 is mode 1 and y between 284 and 300 is mode 2. Elsewhere a running scroll gets mode
  // 0 and an idle one is left alone.
  float d = PFontManager::LineHeight(nullptr, nullptr);
  int32_t mode = -1;
  if (point.y >= frame.top && point.y < frame.top + d)
    mode = 1;
  else if (point.y > frame.bottom - d && point.y < frame.bottom)
    mode = 2;
  else if (fWheel.IsRunning())
    mode = 0;
  if (mode >= 0) fWheel.Start(mode, window, step);
  if (locked) window->Unlock();
}

// --- Drops ---

void UIListView::MessageDropped(PPoint point, PMessage* message) {
  if (!message || IsHidden()) return;
  uint32_t* codes = AcceptedDropCodes();
  bool accepted = false;
  // There are four code slots, and a zero marks an unused one.
  for (int32_t i = 0; i < 4; i++)
    if (codes[i] != 0 && codes[i] == message->what) accepted = true;
  if (drop_onto_row && accepted) {
    drop_onto_row(this, message, ItemAt(RowAt(point, kAnyParent)));
    fDropTarget = -1;
    Invalidate(false);
    return;
  }
  if (HasDropHandler() && accepted) {
    UIView::MessageDropped(point, message);
    fDropTarget = -1;
    Invalidate(false);
    return;
  }
  bool takes = message->what == kListDragCode ||
               (message->what == kFileDropCode && (fListFlags & kListAcceptsRows) &&
                (fListFlags & kListAcceptsFiles));
  if (!takes) return;
  PPoint drop;
  // The position comes from the message's own "drop_point", not from the argument. A message
  // without it, or with a point outside the list, is ignored.
  if (message->FindPoint("drop_point", &drop) != 0 || !Frame().Contains(drop)) return;
  PList all;
  void* pointer = nullptr;
  for (int32_t i = 0; message->FindPointer("itemptr", &pointer, i) == 0; i++) all.AddItem(pointer);
  // Rows travel as raw pointers that may be stale: they are compared with
  // the rows of this list before any is touched, and a reorder moves only
  // the rows that are ours.
  PList rows;
  for (int32_t i = 0; i < all.CountItems(); i++)
    if (HoldsRowPointer(all.ItemAt(i))) rows.AddItem(all.ItemAt(i));
  if (message->what == kListDragCode && rows.CountItems() > 0) {
    // -1 means the end of the list. A mark below row 2 with descendants 3 and 4 gives 5, or 6 if
    // row 5 is not shown, and -1 if no shown row follows.
    int32_t target = -1;
    if (fLastInsertionIndex >= 0 && fLastInsertionIndex < CountItems()) {
      if (!fInsertionBelow) {
        target = fLastInsertionIndex;
      } else {
        // Below a row means after its hidden descendants too.
        int32_t end = SubtreeEnd(fLastInsertionIndex);
        for (int32_t i = end; i < CountItems(); i++)
          if (ItemAt(i)->fShown) {
            target = i;
            break;
          }
      }
    }
    MoveItems(&rows, target, true);
    fInsertionIndex = -1;
    // The callback gets the target as it was before the move, since MoveItems changes its own
    // copy.
    if (rows_reordered) rows_reordered(&rows, target);
    return;
  }
  if (message->what == kListDragCode && all.CountItems() == 0) return;
  // Leaving the list may have cleared the index, so it is restored for a callback that asks
  // InsertionIndex().
  if (fInsertionIndex < 0) fInsertionIndex = fLastInsertionIndex;
  AliveToken alive = Liveness();
  // Rows of another list go to the callback as they came.
  if (fDropCallback) fDropCallback(this, drop, &all, message);
  if (alive.expired()) return;
  fInsertionIndex = -1;
  Invalidate(false);
}

bool UIListView::HoldsRowPointer(const void* pointer) const {
  int32_t count = CountItems();
  for (int32_t i = 0; i < count; i++)
    if (fItems.ItemAt(i) == pointer) return true;
  return false;
}

// --- Moving rows ---

void UIListView::MoveItems(PList* rows, int32_t target, bool with_subtrees) {
  if (!rows) return;
  // Rows are moved one at a time and keep their order in `rows`. Each index is looked up afresh
  // because earlier moves shift it.
  for (int32_t k = 0; k < rows->CountItems(); k++) {
    auto* row = static_cast<UIListItem*>(rows->ItemAt(k));
    int32_t c = IndexOf(row);
    if (c < 0) continue;
    int32_t n = with_subtrees ? SubtreeEnd(c) - c : 1;
    int32_t count = CountItems();
    // Such a row may land only before a row of its own kind, so the target slides down to the next
    // one, or to the end if none follows. The new target also holds for the rows after it.
    if ((row->DragMode() & 4) && target >= 0) {
      int32_t t = -1;
      for (int32_t i = target; i < count; i++)
        if (ItemAt(i)->Kind() == row->Kind()) {
          t = i;
          break;
        }
      target = t;
    }
    // A block cannot move into itself. It stays, and the next row is aimed directly behind it.
    if (target >= c && target < c + n) {
      target = c + n;
      continue;
    }
    bool allowed = !fMoveFilter || fMoveFilter(this, row, target < 0 ? -1 : target);
    std::vector<UIListItem*> block;
    for (int32_t i = 0; i < n; i++) block.push_back(ItemAt(c + i));
    if (target < 0) {
      if (!allowed) continue;
      // Removing at c each time takes out the whole block, because the next row slides into that
      // place.
      for (int32_t i = 0; i < n; i++) fItems.RemoveItemAt(c);
      for (UIListItem* r : block) fItems.AddItem(r);
      InvalidateIndexesFrom(c);
    } else if (target < c) {
      if (!allowed) {
        target = c + n;
        continue;
      }
      for (int32_t i = 0; i < n; i++) fItems.RemoveItemAt(c);
      for (int32_t i = 0; i < n; i++) fItems.AddItem(block[size_t(i)], target + i);
      InvalidateIndexesFrom(target);
      // Steps past the block so the next row follows it: moving D and E of A B C D E to 1 gives A
      // D B C E, then A D E B C.
      target += n;
    } else {
      if (!allowed) continue;
      for (int32_t i = 0; i < n; i++) fItems.RemoveItemAt(c);
      // Taking out n rows above the target shifts it up by n. With c 1, n 2 and target 5 the block
      // lands at 3 and 4, and the target row is again at 5, ready for the next block.
      int32_t at = target - n;
      for (int32_t i = 0; i < n; i++) fItems.AddItem(block[size_t(i)], at + i);
      InvalidateIndexesFrom(c);
    }
  }
  // The caches are marked stale once, so the whole batch costs one layout.
  fLastChildrenValid = false;
  fLayoutDirty = true;
  LayoutItems(false);
}

int32_t UIListView::MoveItem(UIListItem* row, int32_t target, bool with_subtree) {
  int32_t c = IndexOf(row);
  if (c < 0 || target == c) return 0;
  int32_t n = with_subtree ? SubtreeEnd(c) - c : 1;
  // -1 reports a target inside the row's own subtree. An unknown row or a move onto itself returns
  // 0 like a completed move. The move filter is not asked here.
  if (target > c && target < c + n) return -1;
  std::vector<UIListItem*> block;
  for (int32_t i = 0; i < n; i++) block.push_back(ItemAt(c + i));
  int32_t count = CountItems();
  if (target < 0 || target >= count) {
    for (int32_t i = 0; i < n; i++) fItems.RemoveItemAt(c);
    for (UIListItem* r : block) fItems.AddItem(r);
  } else if (target < c) {
    for (int32_t i = 0; i < n; i++) fItems.RemoveItemAt(c);
    for (int32_t i = 0; i < n; i++) fItems.AddItem(block[size_t(i)], target + i);
  } else {
    // Down: directly after the target row (and its subtree).
    int32_t end = SubtreeEnd(target);
    for (int32_t i = 0; i < n; i++) fItems.RemoveItemAt(c);
    // Unlike MoveItems, which inserts before the target, a move down ends behind it: A of A B C D
    // moved to 2 gives B C A D.
    int32_t at = end - n;
    for (int32_t i = 0; i < n; i++) fItems.AddItem(block[size_t(i)], at + i);
  }
  // The lowest changed position is the smaller of source and target. A negative target counts as
  // 0, which merely renews more indexes than needed.
  InvalidateIndexesFrom(std::min(c, std::max(target, 0)));
  fLastChildrenValid = false;
  fLayoutDirty = true;
  LayoutItems(false);
  return 0;
}

// --- Window attachment ---

void UIListView::AttachedToWindow(UIWindowBase* window) {
  // The flag is read at attachment, so setting it later adds no watcher until the list is attached
  // again.
  if ((fListFlags & kListAutoScroll) && UIView::Parent() && window) {
    // Drag-over notices only: the window tells its move watchers of drags.
    window->AddMouseWatcher(this, false, true, false);
    fWatcherWindow = window;
  }
}

void UIListView::DetachedFromWindow() {
  // A pending hover timer is made inert rather than removed: the window may
  // be tearing down its timer service, and asking for it would make another.
  fHoveredRow = nullptr;
  // With no window recorded CancelHoverTimer does nothing, and the cleared row makes HoverFired
  // return at its first test.
  fHoverWindow = nullptr;
}
