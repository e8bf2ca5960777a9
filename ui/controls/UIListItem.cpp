// The list row base: tree place, state, expander and the row's mouse.

#include "ui/controls/UIListItem.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIWindowBase.h"

// --- Pointer operations ---

namespace {

bool DefaultDetectDrag(UIWindowBase* window) {
  return window->DetectDrag();
}

void DefaultTrackMouse(UIWindowBase* window, const std::function<void(PPoint)>& step) {
  window->TrackMouse(step, true);
}

void DefaultDragMessage(UIWindowBase* window, PMessage* message, PBitmap* image, PPoint offset,
                        PBitmap* extra1, PBitmap* extra2) {
  window->DragFiles(message, image, offset, extra1, extra2);
}

// The set is a function-local static built with the defaults on first use, so SetListPointerOps
// rewrites the same object that ListPointerOps hands out.
UIListPointerOps& Ops() {
  static UIListPointerOps ops{DefaultDetectDrag, DefaultTrackMouse, DefaultDragMessage};
  return ops;
}

}  // namespace

// Each slot is replaced separately and an empty one falls back to its default, so the rows can
// call all three without checking. Passing a set with every slot empty restores the window's own
// behaviour.
void SetListPointerOps(const UIListPointerOps& ops) {
  UIListPointerOps& current = Ops();
  current.detect_drag = ops.detect_drag ? ops.detect_drag : DefaultDetectDrag;
  current.track_mouse = ops.track_mouse ? ops.track_mouse : DefaultTrackMouse;
  current.drag_message = ops.drag_message ? ops.drag_message : DefaultDragMessage;
}

const UIListPointerOps& ListPointerOps() {
  return Ops();
}

void DrawListIcon(PBitmap& canvas, const PBitmap* icon, const PRect& rect) {
  if (!icon || !icon->pixels) return;
  DrawBitmap(canvas, *icon, rect, 1);
}

// --- UIListItem ---

struct UIListItem::ExpanderLook {
  int32_t height = -1;
  PBitmap* expanded = nullptr;
  PBitmap* collapsed = nullptr;
  PRect rect;
};

UIListItem::UIListItem(UIListView* list, UIView* content_view)
    : UIView(PRect(0, 0, 1, 1), nullptr, kViewWantsMouse, 1, 6000, 1, 6000, 0, 0), fList(list) {
  SetLiteralName("li");
  // The extras record is made only for a wrapping row; a self-drawing one starts without it.
  if (content_view) MakeExtras().content_view = content_view;
}

const UIListItem::ExpanderLook* UIListItem::Look() {
  // Lists make rows by the hundred thousand: the icons and the box depend
  // only on the default font's height, so rows share one look per height.
  // Looks are never freed (one per height ever used).
  thread_local const ExpanderLook* cached = nullptr;
  // While the default text height stays the same, a thread answers from its own pointer and never
  // takes the lock. A new height sends it to the shared list, where another thread may already
  // have built the look.
  int32_t h = int32_t(PFontManager::TextHeight(nullptr));
  if (!cached || cached->height != h) {
    static std::mutex looks_lock;
    // Never destroyed, so the looks stay reachable to the end.
    static auto* looks = new std::vector<const ExpanderLook*>;
    std::lock_guard<std::mutex> guard(looks_lock);
    // The old pointer belongs to another height. It has to be null before the search, or a failed
    // search would leave it set and the build below would be skipped.
    cached = nullptr;
    for (const ExpanderLook* look : *looks)
      if (look->height == h) cached = look;
    if (!cached) {
      auto* look = new ExpanderLook;
      ExpanderIcons(&look->expanded, &look->collapsed, h);
      // Without an icon the text height stands in, so the box still has a size.
      float icon_h = look->expanded ? float(look->expanded->height) : float(h);
      int32_t a = 0, d = 0, g = 0;
      PFontRef font(PFontManager::DefaultFont());
      if (font) {
        font->GetHeight(&a, &d, &g);
        d = std::abs(d);
      }
      // The box is centred in a text line's height. With a = 12, d = -3, g = 1 and a 15-pixel
      // icon, block is 6 + 15 + 1 = 22, m is floor(7 / 2) = 3 and the box becomes (2, 3, 17, 18).
      float block = std::floor(0.4f * float(a + d + g)) + float(a + d) + 1;
      float m = std::floor((block - icon_h) / 2);
      look->rect = PRect(2, m, 2 + icon_h, m + icon_h);
      look->height = h;
      // The look is complete before it enters the list and is not changed afterwards, which is why
      // other threads may go on reading it after the lock is released.
      looks->push_back(look);
      cached = look;
    }
  }
  return cached;
}

UIListItem::~UIListItem() {
  if (Extras* extras = ExtrasOrNull(); extras && extras->key_owned) std::free(extras->key);
  if (!fLabelInBlock) std::free(fLabel);
}

void UIListItem::SetLabel(const char* label) {
  // The copy is made before the old label is freed, so the argument may point into the row's
  // current label. Null and "" both store null, which LabelText reads back as "".
  char* copy = label && *label ? strdup(label) : nullptr;
  if (!fLabelInBlock) std::free(fLabel);
  fLabel = copy;
  // The new label has its own allocation; with the flag still set, neither the next SetLabel nor
  // the destructor would free it.
  fLabelInBlock = false;
}

PRect UIListItem::ExpanderBox() const {
  Extras* extras = ExtrasOrNull();
  return extras && extras->own_expander_rect ? extras->expander_rect : Look()->rect;
}

void UIListItem::ExpanderIcons(PBitmap** expanded, PBitmap** collapsed, int32_t height) {
  if (expanded)
    *expanded = RenderIcon(FrameworkTag("lstv"), kRoleListCollapseTriangle | 0x14e, height, 0);
  if (collapsed)
    *collapsed = RenderIcon(FrameworkTag("lst>"), kRoleListCollapseTriangle | 0x14e, height, 0);
}

PRect UIListItem::RowRect() const {
  if (!fList) return Frame();
  PRect r = fList->RowRect(this);
  PRect list = fList->Frame();
  return PRect(list.left, r.top, list.right, r.bottom);
}

float UIListItem::Indent() const {
  if (!fList) return 0;
  return fList->BaseIndent() + float(fDepth) * fList->IndentPerLevel();
}

bool UIListItem::FrameInList(PRect* out) {
  PRect r = fList ? fList->RowRect(this) : Frame();
  if (fList) r = r.Intersection(fList->Frame());
  // A row that only touches the list's edge has zero width or height left and counts as outside.
  // The rectangle is still written to `out` in that case.
  bool valid = r.IsValid() && r.Width() > 0 && r.Height() > 0;
  if (out) *out = r;
  return valid;
}

void UIListItem::Select() {
  // A select mode of -1 freezes the row in both directions: Deselect makes the same test, so the
  // row keeps whatever state it had.
  if (fSelected || !fSelectable || SelectMode() == -1) return;
  fSelected = true;
  if (Extras* extras = ExtrasOrNull(); extras && extras->bound_selection_mask)
    *extras->bound_selection_mask |= extras->bound_selection_bits;
  // A row in a list repaints through the list, since a wrapping row is not itself the view that
  // draws there. A row outside the list's frame asks for no repaint.
  PRect r;
  if (!fList)
    Invalidate(false);
  else if (FrameInList(&r))
    fList->InvalidateRect(r, false, 0);
}

void UIListItem::Deselect() {
  if (!fSelected || !fSelectable || SelectMode() == -1) return;
  fSelected = false;
  // Only the bound bits are cleared, so several rows can share one word: 0b0111 with bits 0b0010
  // becomes 0b0101.
  if (Extras* extras = ExtrasOrNull(); extras && extras->bound_selection_mask)
    *extras->bound_selection_mask &= ~extras->bound_selection_bits;
  PRect r;
  if (!fList)
    Invalidate(false);
  else if (FrameInList(&r))
    fList->InvalidateRect(r, false, 0);
}

void UIListItem::SetExpanded(bool expanded) {
  // Unlike Select, this has no early return for an unchanged state, so a call with the current
  // value still brings words that were bound later into line.
  fExpanded = expanded;
  Extras* extras = ExtrasOrNull();
  if (!extras) return;
  if (extras->bound_expanded) *extras->bound_expanded = expanded ? 1 : 0;
  if (extras->bound_expanded_mask) {
    if (expanded)
      *extras->bound_expanded_mask |= extras->bound_expanded_bits;
    else
      *extras->bound_expanded_mask &= ~extras->bound_expanded_bits;
  }
}

void UIListItem::SetEnabled(bool enabled) {
  if (enabled == fRowEnabled) return;
  fRowEnabled = enabled;
  PRect r;
  if (!fList)
    Invalidate(false);
  else if (FrameInList(&r))
    fList->InvalidateRect(r, false, 0);
}

void UIListItem::SetKey(char* text, bool owned) {
  // Clearing the key of a row without extras must not create the record.
  if (!text && !ExtrasOrNull()) return;
  Extras& extras = MakeExtras();
  // The pointer is stored, not copied. An owned key must come from malloc, because it is released
  // with free here and in the destructor; a key that is not owned has to outlive its use by the
  // row.
  if (extras.key_owned) std::free(extras.key);
  extras.key = text;
  extras.key_owned = owned;
}

bool UIListItem::LacksText(const char* text) const {
  // An empty search text counts as contained in every label.
  if (!text || !*text) return false;
  const char* hay = LabelText();
  size_t n = std::strlen(text);
  size_t len = std::strlen(hay);
  if (n > len) return true;
  // Each start position is tried in turn. For "Bass Drum" and "dr", positions 0 to 4 fail and
  // position 5 matches both characters, so the result is false. The casts matter because tolower
  // is undefined for negative char values.
  for (size_t i = 0; i + n <= len; i++) {
    size_t k = 0;
    while (k < n && std::tolower(static_cast<unsigned char>(hay[i + k])) ==
                        std::tolower(static_cast<unsigned char>(text[k])))
      k++;
    if (k == n) return false;
  }
  return true;
}

void UIListItem::ExpanderRect(PRect* out, uint32_t* style) const {
  if (out) *out = ExpanderBox();
  if (style) *style = ExtrasOrNull() ? ExtrasOrNull()->expander_style : 0;
}

float UIListItem::SetExpanderLeft(float x) {
  // Only the left edge moves; top and size come from the box in use. From then on the row keeps
  // this box and no longer follows the shared look when the default font's height changes. The
  // returned right edge tells the caller where the expander ends.
  PRect box = ExpanderBox();
  box.MoveToXY(x, box.top);
  Extras& extras = MakeExtras();
  extras.expander_rect = box;
  extras.own_expander_rect = true;
  return box.right;
}

void UIListItem::SetOverlayView(UIView* view, PPoint position) {
  // Removing an overlay from a row that never had extras must not create them.
  if (!view && !ExtrasOrNull()) return;
  Extras& extras = MakeExtras();
  extras.overlay_view = view;
  extras.overlay_position = position;
  if (view) AddChild(view, -1);
}

void UIListItem::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (fList) fList->MouseWheel(point, delta, modifiers);
}

bool UIListItem::MakeDragImage(PBitmap*, bool*, PPoint*, PPoint) {
  return false;
}

// --- Drawing ---

void UIListItem::DrawExpander(PBitmap& canvas, PRect* row_rect) {
  if (!row_rect) return;
  if ((ChildCount() > 0 || fExpandable) && fList) {
    // The caller's rectangle moves by the indent first and the box is placed from it. With 16 per
    // level, depth 2 and a left edge of 10, the edge becomes 42, and a box starting at 2 is drawn
    // at 44. MouseDown computes its hit box by the same sum, so the two must change together.
    row_rect->left += float(fDepth) * fList->IndentPerLevel();
    PRect expander = ExpanderBox();
    PRect box = expander.OffsetCopy(row_rect->LeftTop());
    // Any nonzero style draws a framed box instead of the icons. The horizontal bar is there in
    // both states and the vertical one only while collapsed, which gives a minus or a plus; in a 9
    // by 9 box both bars lie at offset 4.
    if (ExtrasOrNull() && ExtrasOrNull()->expander_style != 0) {
      int32_t w = int32_t(expander.Width());
      int32_t h = int32_t(expander.Height());
      float x = box.left, y = box.top;
      const uint32_t ink = 0xff000000;
      FillRect(canvas, PRect(x, y, x + w, y + 1), 1, ink);
      FillRect(canvas, PRect(x, y + h - 1, x + w, y + h), 1, ink);
      FillRect(canvas, PRect(x, y, x + 1, y + h), 1, ink);
      FillRect(canvas, PRect(x + w - 1, y, x + w, y + h), 1, ink);
      FillRect(canvas, PRect(x, y + h / 2, x + w, y + h / 2 + 1), 1, ink);
      if (!fExpanded) FillRect(canvas, PRect(x + w / 2, y, x + w / 2 + 1, y + h), 1, ink);
    } else {
      const ExpanderLook* look = Look();
      PBitmap* icon = fExpanded ? look->expanded : look->collapsed;
      if (icon)
        DrawListIcon(canvas, icon,
                     PRect(box.left, box.top, box.left + icon->width, box.top + icon->height));
    }
  }
  if (!fList || fList->InsertionIndex() < 0) return;
  uint32_t background = ResolveColorWord(kRoleListBackground);
  // The insertion mark is yellow on a dark list background and black on a light one.
  uint32_t ink = Luminance(background) < 96 ? 0xffffd800 : 0xff000000;
  float spacing = fList->RowSpacing();
  int32_t index = fList->IndexOf(this);
  if (fList->InsertionIndex() != index) return;
  // Without spacing the mark covers the row's own first or last pixel line. With spacing this
  // method marks only the place above the first row, as a bar as high as the spacing.
  if (spacing <= 0) {
    if (fList->InsertionBelow())
      FillRect(canvas,
               PRect(row_rect->left, row_rect->bottom - 1, row_rect->right, row_rect->bottom), 1,
               ink);
    else
      FillRect(canvas, PRect(row_rect->left, row_rect->top, row_rect->right, row_rect->top + 1), 1,
               ink);
  } else if (index == 0 && !fList->InsertionBelow()) {
    FillRect(canvas, PRect(row_rect->left, row_rect->top, row_rect->right, row_rect->top + spacing),
             1, ink);
  }
}

void UIListItem::DrawDropTargetMark(PBitmap& canvas) {
  if (!fList || fList->DropTargetRow() < 0 || fList->IndexOf(this) != fList->DropTargetRow())
    return;
  // The mark starts at the row's indent and reaches one pixel above and below the row.
  PRect r = RowRect();
  float x = r.left + float(fDepth) * fList->IndentPerLevel();
  int32_t density = PFontManager::ScaledFontSize(1) > 22 ? 2 : 1;
  FillRectStippled(canvas, PRect(x, r.top - 1, r.right - 1, r.bottom + 1), 1, 0xc000aa00, density);
}

// --- Mouse ---

void UIListItem::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  UIListView* list = fList;
  if (!list || list->IndexOf(this) < 0) return;
  PRect row = RowRect();
  PRect hit =
      ExpanderBox().OffsetCopy(PPoint(row.left + float(fDepth) * list->IndentPerLevel(), row.top));
  list->fLastMouseDown = point;
  list->fLastButtons = buttons;
  // A press on the expander returns before the click count is looked at, so it never selects, and
  // each press of a quick double click toggles again.
  if ((ChildCount() > 0 || fExpandable) && hit.Contains(point)) {
    if (modifiers & 2)
      list->ToggleChildrenExpanded(this);
    else
      list->SetItemExpanded(this, !fExpanded);
    return;
  }
  bool toggle = (modifiers & 2) != 0;
  auto secondary = [&]() {
    AliveToken alive = list->Liveness();
    if ((list->fListFlags & kListSecondarySelects) && !fSelected) {
      list->SelectItem(this, toggle, false, false, false);
      list->Invalidate(true);
    }
    if (alive.expired()) return;
    list->Report(4, list->IndexOf(this));
  };
  // A double click invokes the row whatever the button, unless the list asks for button 2 to act
  // as a secondary press. Counts above 2 fall through and do nothing.
  if (clicks == 2) {
    if (buttons == 2 && (list->fListFlags & kListSecondaryDoubleClick))
      secondary();
    else
      list->InvokeItem(this);
    return;
  }
  if (clicks != 1) return;
  if (buttons != 1) {
    secondary();
    return;
  }
  MouseDownPrimary(point, buttons, modifiers);
}

void UIListItem::MouseDownPrimary(PPoint point, int32_t, int32_t modifiers) {
  UIListView* list = fList;
  AliveToken alive = list->Liveness();
  bool toggle = (modifiers & 2) != 0;
  bool keep = (modifiers & 4) != 0;
  // A press on a row that is already selected is held back until it is known whether a drag
  // follows. Selecting at once could change the selection that is about to be dragged.
  bool reselect = false;
  // Modifier bit 1 extends a range only when the list allows more than one selected row; otherwise
  // the press is treated as a plain one.
  if ((list->fListFlags & kListSingleSelection) || !(modifiers & 1)) {
    if (!fSelected) {
      list->SelectItem(this, toggle, false, true, keep);
      list->Invalidate(true);
    } else {
      reselect = true;
    }
  } else {
    list->SelectRangeTo(this, false);
    list->Invalidate(true);
  }
  auto do_reselect = [&]() {
    if (!reselect) return;
    list->SelectItem(this, toggle, false, true, keep);
    list->Invalidate(true);
  };
  // Where the list or the row's drag mode rules out dragging, there is nothing to wait for and the
  // held selection is applied at once.
  if (!(list->fListFlags & kListDragRows) || (DragMode() & 3) == 1) {
    do_reselect();
  } else if (UIWindowBase* window = Window()) {
    if (ListPointerOps().detect_drag(window)) {
      // When the row or the list left the window during the drag, neither may be touched again, so
      // this returns without the flush.
      if (!RunDrag(point)) return;
    } else {
      do_reselect();
    }
  }
  if (alive.expired()) return;
  list->FlushNotification();
}

bool UIListItem::RunDrag(PPoint point) {
  UIListView* list = fList;
  UIWindowBase* window = Window();
  list->StartDrag(this, point);
  if (!window || !window->ContainsView(this) || !window->ContainsView(list)) return false;
  PPoint now;
  uint32_t buttons = 0;
  window->GetMouse(&now, &buttons);
  return true;
}

// --- Shared steps of the self-drawing rows ---

void UIListItem::ResizeToText(float text_width, float text_height) {
  uint32_t flags = Flags();
  // Only a flagged dimension takes the text's size. A 200 by 20 frame with a 120 by 18 text and
  // just the width flag becomes 120 by 20.
  if (flags & (kViewWidthFollowsContent | kViewHeightFollowsContent)) {
    ComputePreferredSize();
    float w = Frame().Width(), h = Frame().Height();
    if (flags & kViewWidthFollowsContent) w = text_width;
    if (flags & kViewHeightFollowsContent) h = text_height;
    ResizeTo(w, h, true);
    // A row in no list only resizes itself; in a list the rows from this
    // one on move, before the next draw or position query.
    if (fList) {
      fList->UpdateSizeLimits();
      if (fList->Orientation() == 5) fList->LayoutSoon(fList->IndexOf(this));
    }
  }
  Invalidate(false);
}

void UIListItem::MeasureOverlay(UIView* view) {
  if (!view) return;
  float w = 0, h = 0;
  view->GetPreferredSize(&w, &h);
  // A negative width or height means not yet measured; zero counts as measured.
  if (w >= 0 && h >= 0) return;
  // A view with an orientation gets its size from its limits and must also lay out its children,
  // while a plain view only measures itself.
  if (view->Orientation() != 0) {
    view->UpdateSizeLimits();
    view->GetPreferredSize(&w, &h);
    view->Layout(w, h);
  } else {
    view->ComputePreferredSize();
    view->GetPreferredSize(&w, &h);
  }
  view->ResizeTo(w, h, false);
}

void UIListItem::ApplyLimitFlags(float width, float height, bool raise) {
  uint32_t flags = Flags();
  float min_w, max_w, min_h, max_h, weight, alignment;
  GetSizeLimits(&min_w, &max_w, &min_h, &max_h, &weight, &alignment);
  if (flags & kRowMinWidthFromText) min_w = width;
  if (flags & kRowMinHeightFromText) min_h = height;
  // The text flag takes precedence over `raise`. With a width of 80, only the minimum flag set and
  // a maximum of -1, `raise` lifts the maximum to 80; without it the -1 stays.
  if (flags & kRowMaxWidthFromText)
    max_w = width;
  else if (raise && max_w < min_w)
    max_w = min_w;
  if (flags & kRowMaxHeightFromText)
    max_h = height;
  else if (raise && max_h < min_h)
    max_h = min_h;
  SetSizeLimits(min_w, max_w, min_h, max_h, weight, alignment);
  SetPreferredSize(width, height);
  ApplySizeRules();
}
