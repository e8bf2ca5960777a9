// The list's layout, filter, position queries, scrolling and drawing.
//
// Rows keep their top measured from the top of the content (fContentY), in
// display order, so every position query is a binary search. Only the rows
// inside the list's frame have their views placed: a scroll moves the rows
// that were placed and the rows that come into view, never all of them. A
// row view that is not placed keeps a frame outside the list's frame, so
// drawing and hit tests never see it there.

#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Strict comparisons, so rectangles that only share an edge do not overlap: a row from 0 to 20
// misses a frame that begins at 20.
bool Overlaps(const PRect& a, const PRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Rounds to a whole pixel with an exact half going down: 2.5 gives 2, 2.6 gives 3. Placement and
// position queries must round the scroll offset the same way, or a query would answer a pixel away
// from the view.
float WholeOffset(float v) {
  return std::floor(v + 0.499f);
}

}  // namespace

// A negative fRowWidth means that rows follow the width of the list's frame.
float UIListView::ListWidthForRows() const {
  return fRowWidth < 0 ? Frame().Width() : fRowWidth;
}

// Works out where a row belongs from fContentY and the scroll offset, taking only the size from
// its view, so the answer also holds for rows that are not placed. A null row gives the rectangle
// 0, 0, -1, -1. A pending layout runs first, because fContentY may be out of date until then.
PRect UIListView::RowRect(const UIListItem* row) const {
  if (!row) return PRect(0, 0, -1, -1);
  EnsureLayout();
  PPoint offset = ScrollOffset();
  float sx = WholeOffset(offset.x), sy = WholeOffset(offset.y);
  PRect frame = Frame();
  const UIView* view = row->ContentView() ? row->ContentView() : row;
  PRect own = view->Frame();
  float left = frame.left - sx;
  if (row->ContentView()) left += fBaseIndent + float(row->fDepth) * fIndentPerLevel;
  float top = frame.top - sy + row->fContentY;
  return PRect(left, top, left + own.Width(), top + own.Height());
}

// --- Metrics and switches ---

void UIListView::SetMetrics(float base_indent, float indent_per_level, float spacing) {
  // A new indent or spacing can shift every row, so the next layout must begin at row 0. A
  // negative argument keeps the value in force.
  fLayoutDirty = true;
  if (base_indent >= 0) fBaseIndent = base_indent;
  if (indent_per_level >= 0) fIndentPerLevel = indent_per_level;
  if (spacing >= 0) {
    fRowSpacing = spacing;
    SetSpacing(spacing);
  }
  // A flat list has no indent and no gaps, whatever the caller passed, so this comes after the
  // arguments are stored.
  if (fListFlags & kListFlat) {
    fBaseIndent = fIndentPerLevel = fRowSpacing = 0;
    SetSpacing(0);
  }
  LayoutItems(false);
}

void UIListView::GetMetrics(float* base_indent, float* indent_per_level, float* spacing) const {
  if (base_indent) *base_indent = fBaseIndent;
  if (indent_per_level) *indent_per_level = fIndentPerLevel;
  if (spacing) *spacing = fRowSpacing;
}

// Turning layout on catches up with changes made meanwhile: first which rows are shown, then, when
// there is a window, their places. Turning it off only stores the switch.
void UIListView::SetLayoutEnabled(bool enabled) {
  fLayoutEnabled = enabled;
  if (!enabled) return;
  UpdateVisibility();
  if (Window()) LayoutItems(false);
}

// --- Visibility and filter ---

bool UIListView::ApplyFilterRule(UIListItem* row) {
  // The shown state of this row and of its ancestors may change, so a layout that keeps the
  // earlier rows' places is not enough.
  fLayoutDirty = true;
  const char* filter = fFilterText.Text();
  bool active = filter && *filter;
  // A top-level row is judged by its own text alone. If a descendant matches, that descendant's
  // turn shows it again below.
  if (!row->fParentRow) {
    row->fShown = !active || !row->LacksText(filter);
    return row->fShown;
  }
  // A collapsed ancestor at any level hides the row before its text is looked at.
  for (UIListItem* up = row->fParentRow; up; up = up->fParentRow) {
    if (!up->fExpanded) {
      row->fShown = false;
      return false;
    }
  }
  if (active && row->LacksText(filter)) {
    row->fShown = false;
    return false;
  }
  row->fShown = true;
  // A shown row needs its whole chain of parents on screen, so this overrides an ancestor that was
  // hidden for lacking the text.
  for (UIListItem* up = row->fParentRow; up; up = up->fParentRow) up->fShown = true;
  return true;
}

bool UIListView::ApplyFilterTo(UIListItem* row) {
  if (!row) return false;
  return ApplyFilterRule(row);
}

// Goes in display order, where a parent comes before its subtree. The order matters: a parent
// visited after a matching child would be hidden again by its own text.
void UIListView::UpdateVisibility() {
  int32_t count = CountItems();
  for (int32_t i = 0; i < count; i++) ApplyFilterRule(ItemAt(i));
}

void UIListView::SetFilterText(const char* text) {
  // Null and empty text both clear the filter.
  fFilterText.SetTo(text ? text : "");
  // Rows under a collapsed parent are hidden without being compared, so every row is expanded
  // before the filter runs. Clearing the filter does not collapse them again.
  if (fFilterText.Text()[0] != 0)
    for (int32_t i = 0; i < CountItems(); i++) ItemAt(i)->SetExpanded(true);
  UpdateVisibility();
  LayoutItems(false);
}

// --- Layout ---

void UIListView::PlaceRow(UIListItem* row, float origin_x, float origin_y, float, bool) {
  // Only moves the view; LayoutFrom has settled its size. The last two parameters are not used.
  UIView* view = row->RowView();
  float x = origin_x;
  if (row->ContentView()) x += fBaseIndent + float(row->fDepth) * fIndentPerLevel;
  // With the frame's top at 100 and a scroll of 40, origin_y is 60, so a row with fContentY 60
  // stands at 120.
  view->MoveTo(PPoint(x, origin_y + row->fContentY), false);
}

// Finds the rows that reach into the content range from `top` to `bottom`, both ends of the answer
// included; `last` is below `first` when there are none. Hidden rows may lie in the answer, so
// callers that want shown rows test fShown.
void UIListView::ContentRange(float top, float bottom, int32_t* first, int32_t* last) const {
  EnsureLayout();
  int32_t count = CountItems();
  // Views the list's pointer array as row pointers so that the standard searches run on it in
  // place. They rely on fContentY never decreasing from one row to the next.
  UIListItem* const* items = reinterpret_cast<UIListItem* const*>(fItems.Items());
  // The first row whose top lies below `top`; the row before it may still
  // reach into the range.
  int32_t lo =
      int32_t(std::upper_bound(items, items + count, top,
                               [](float v, const UIListItem* r) { return v < r->fContentY; }) -
              items);
  // Walks back over hidden rows, which take no space, and stops at a shown row that ends at or
  // above `top`. With rows of height 20 at 0, 20 and 40 and a top of 30, the search gives 2; row 1
  // ends at 40 and is taken, row 0 ends at 20 and stops the walk.
  int32_t start = lo;
  while (start > 0) {
    const UIListItem* r = items[start - 1];
    const UIView* view = r->ContentView() ? r->ContentView() : r;
    if (r->fShown && r->fContentY + view->Frame().Height() <= top) break;
    start--;
  }
  // A row that begins exactly at `bottom` is left out: with the same rows and a bottom of 40, end
  // is 2 and the last row is 1.
  int32_t end =
      int32_t(std::lower_bound(items, items + count, bottom,
                               [](const UIListItem* r, float v) { return r->fContentY < v; }) -
              items);
  *first = start;
  *last = end - 1;
}

void UIListView::ReportShown(int32_t first, int32_t last) {
  if (!(fListFlags & kListReportsShown)) return;
  PRect frame = Frame();
  // The callback may delete the list, so the token is tested before any member is touched again.
  AliveToken alive = Liveness();
  // The count is read anew on each pass, because the callback may add or remove rows.
  for (int32_t i = first; i <= last && i < CountItems(); i++) {
    UIListItem* row = ItemAt(i);
    if (!row->fShown || row->fReported) continue;
    if (!Overlaps(RowRect(row), frame)) continue;
    // Set before the call, so a layout started inside the callback does not report the same row
    // twice.
    row->fReported = true;
    if (row_first_shown) {
      row_first_shown(this, i);
      if (alive.expired()) return;
    }
  }
}

// Places the rows that were placed and the rows now inside the frame.
void UIListView::PositionVisible(bool report) {
  PRect frame = Frame();
  PPoint offset = ScrollOffset();
  float sx = WholeOffset(offset.x), sy = WholeOffset(offset.y);
  float origin_x = frame.left - sx, origin_y = frame.top - sy;
  float width = ListWidthForRows();
  std::vector<UIListItem*> old;
  // Empties fPlacedRows so that the loop below can build it anew while the earlier rows are
  // walked.
  old.swap(fPlacedRows);
  for (UIListItem* row : old) {
    row->fPlaced = false;
    // A row placed earlier is moved even if it now falls outside the frame; left alone it would
    // still stand inside. A row that has gone to another list is not touched, but its fList is
    // read, so fPlacedRows must not hold a deleted row.
    if (row->fList == this && row->fShown) PlaceRow(row, origin_x, origin_y, width, false);
  }
  int32_t first = 0, last = -1;
  ContentRange(sy, sy + frame.Height(), &first, &last);
  for (int32_t i = first; i <= last; i++) {
    UIListItem* row = ItemAt(i);
    if (!row->fShown) continue;
    PlaceRow(row, origin_x, origin_y, width, false);
    row->fPlaced = true;
    fPlacedRows.push_back(row);
  }
  // Remembers what the places were computed for. ScrollTo compares these to choose the cheap path,
  // and LayoutFrom to see whether earlier rows can stay.
  fPlacedFrame = frame;
  fPlacedScrollX = sx;
  fPlacedScrollY = sy;
  fPlacedWidth = width;
  // Comes last because a report may delete the list.
  if (report) ReportShown(first, last);
}

// `force` lays out even while layout is switched off.
void UIListView::LayoutItems(bool force) {
  if (!force && !fLayoutEnabled) return;
  LayoutFrom(0);
}

void UIListView::LayoutSoon(int32_t index) {
  // Requests merge into the lowest index: asking for 7 and then 3 lays out from 3. A negative
  // index counts as 0.
  fLayoutValidBelow = std::min(fLayoutValidBelow, std::max(index, 0));
  if (fLayoutPending) return;
  fLayoutPending = true;
  // The redraw makes Draw run the pending layout, unless a position query runs it sooner. Later
  // requests need no further redraw.
  Invalidate(false);
}

// Lets const queries run a pending layout, which is why the const is cast away. While layout is
// switched off nothing runs, and queries answer from the last places.
void UIListView::EnsureLayout() const {
  if (!fLayoutPending || !fLayoutEnabled) return;
  auto* self = const_cast<UIListView*>(this);
  self->LayoutFrom(fLayoutDirty ? 0 : fLayoutValidBelow);
}

void UIListView::LayoutFrom(int32_t start) {
  // Cleared first, because ContentRange and RowRect, used further down, call EnsureLayout and
  // would otherwise start this layout again.
  fLayoutPending = false;
  UIWindowBase* window = Window();
  bool locked = window && window->Lock();
  AliveToken alive = Liveness();
  PRect frame = Frame();
  PPoint offset = ScrollOffset();
  float sx = WholeOffset(offset.x);
  // Listeners get the negated offset, and only when it has changed. The new value is stored before
  // the call, so a layout started by the listener does not report it again.
  if (horizontal_offset_changed && -sx != fLastHorizontalOffset) {
    fLastHorizontalOffset = -sx;
    horizontal_offset_changed(-sx);
    if (alive.expired()) {
      // The list is gone here, so the unlock goes through the local window pointer and no member
      // is read.
      if (locked) window->Unlock();
      return;
    }
  }
  float width = ListWidthForRows();
  int32_t hide = HideCount();
  bool shading = (fListFlags & kListAlternateShading) != 0;
  int32_t count = CountItems();
  // Rows keep their places only while what the places were computed for
  // stays the same.
  if (fLayoutDirty || width != fPlacedWidth || frame.Width() != fLaidOutFrameWidth ||
      hide != fLaidOutHide || shading != fLaidOutShading)
    start = 0;
  start = std::clamp(start, 0, count);
  float y = 0;
  bool parity = false;
  if (start > 0) {
    UIListItem* before = ItemAt(start - 1);
    // Resumes where the row before `start` ended: a shown row at 100 with height 20 and spacing 2
    // gives 122, a hidden one gives just its own top.
    y = before->fContentY;
    if (before->fShown) y += before->RowView()->Frame().Height() + fRowSpacing;
    parity = before->fShownParity;
  }
  for (int32_t i = start; i < count; i++) {
    UIListItem* row = ItemAt(i);
    UIView* view = row->RowView();
    fLayoutRowVisits++;
    // Hidden rows get the running top too, which keeps fContentY in order for the binary searches.
    row->fContentY = y;
    if (!row->fShown) {
      // One more than the list's own count keeps the row hidden even when the list is showing; a
      // row shown again gets the plain count below.
      view->SetHideCount(hide + 1);
      row->fShownParity = parity;
      continue;
    }
    if (row->ContentView()) {
      // The indent comes off the width: a frame of 300, a base of 10 and depth 2 at 15 a level
      // leave 260.
      float w = frame.Width() - (fBaseIndent + float(row->fDepth) * fIndentPerLevel);
      UIListItem::Extras* extras = row->ExtrasOrNull();  // a wrapping row has them
      // sized_width holds the width the row was last wrapped to, so an unchanged row is not
      // measured again.
      if (extras->sized_width != w) {
        view->ResizeClamped(w, 10);
        extras->sized_width = w;
      }
    } else if (view->Frame().Width() != width) {
      view->ResizeTo(width, view->Frame().Height(), false);
      if (view->Orientation() != 0) view->ResizeClamped(width, view->Frame().Height());
    }
    view->SetHideCount(hide);
    // Only shown rows flip the parity, so the stripes still alternate around hidden rows.
    // fShownParity keeps the state after the row, for a later layout that starts just below it.
    row->fOdd = shading && parity;
    parity = !parity;
    row->fShownParity = parity;
    // The height is read after the resizing above, since wrapping to a new width can change it.
    y += view->Frame().Height() + fRowSpacing;
  }
  // Some row is shown exactly when y moved past 0 (a shown row adds at
  // least the spacing, or its height when there is no spacing).
  fContentHeight = y > 0 ? y - fRowSpacing : 0;
  // The range leaves out the gap after the last row: three rows of 20 with spacing 2 give 64, not
  // 66. The offset is read again afterwards, so places follow the scroll position that holds once
  // the range is set.
  SetScrollRange(PRect(0, 0, width, fContentHeight), 1, 1, false);
  // Rows whose views still stand inside the frame from an earlier layout are
  // moved to their places, so nothing stale stays visible. Rows before
  // `start` kept their places: those inside the frame are among the placed
  // rows, which PositionVisible moves, unless the frame itself moved.
  offset = ScrollOffset();
  float origin_x = frame.left - WholeOffset(offset.x), origin_y = frame.top - WholeOffset(offset.y);
  bool moved_sideways = origin_x != fPlacedFrame.left - fPlacedScrollX ||
                        frame.left != fPlacedFrame.left || width != fPlacedWidth;
  int32_t check_from = moved_sideways || frame != fPlacedFrame ? 0 : start;
  for (int32_t i = check_from; i < count; i++) {
    UIListItem* row = ItemAt(i);
    fLayoutRowVisits++;
    if (!row->fShown) continue;
    if (moved_sideways || Overlaps(row->RowView()->Frame(), frame))
      PlaceRow(row, origin_x, origin_y, width, false);
  }
  // The state is settled before PositionVisible, whose reports may query the list, scroll it or
  // delete it.
  fLayoutDirty = false;
  fLayoutValidBelow = count;
  fLaidOutFrameWidth = frame.Width();
  fLaidOutHide = hide;
  fLaidOutShading = shading;
  PositionVisible(true);
  if (!alive.expired()) Invalidate(false);
  if (locked) window->Unlock();
}

// The offered size is ignored, since LayoutFrom reads the frame itself. The answer is false
// whether or not rows were laid out.
bool UIListView::Layout(float, float) {
  if (Orientation() == 5) LayoutItems(false);
  return false;
}

void UIListView::UpdateSizeLimits() {
  float pw = 0, ph = 0;
  GetPreferredSize(&pw, &ph);
  // With layout off the current frame becomes the preferred size, unless the preferred width is
  // negative, in which case nothing changes.
  if (!fLayoutEnabled) {
    if (pw < 0) return;
    SetPreferredSize(Frame().Width(), Frame().Height());
    return;
  }
  BoxMetrics(false);
  if (Orientation() != 5) return;
  UIView* first = ChildAt(0);
  float w, h;
  float fw = 0, fh = 0;
  if (first) first->GetPreferredSize(&fw, &fh);
  // Width and height are chosen separately: the first child's preferred size if the flag asks for
  // it and a child exists, else the initial size while the preferred one is negative, else the
  // current frame.
  if ((fListFlags & kListWidthFromFirstRow) && first)
    w = fw;
  else
    w = pw < 0 ? fInitialWidth : Frame().Width();
  if ((fListFlags & kListHeightFromFirstRow) && first)
    h = fh;
  else
    h = ph < 0 ? fInitialHeight : Frame().Height();
  SetPreferredSize(w, h);
  ApplySizeRules();
}

void UIListView::StyleChanged() {
  fLayoutDirty = true;
  for (int32_t i = 0; i < CountItems(); i++) {
    UIListItem* row = ItemAt(i);
    MeasureRowView(row->RowView(), !row->ContentView());
    // No real width equals -1, so LayoutFrom wraps the row again even though the list's width is
    // the same.
    if (UIListItem::Extras* extras = row->ExtrasOrNull()) extras->sized_width = -1;
  }
  LayoutItems(true);
}

// --- Position queries ---

int32_t UIListView::RowAt(PPoint point, UIListItem* parent) const {
  // Has two ways to answer. With kAnyParent only a row that contains the point counts. With a
  // given parent, or null for the top level, the nearest shown direct child is returned when none
  // contains it.
  if (!Frame().Contains(point)) return -1;
  PPoint offset = ScrollOffset();
  // Turns the point into a content position: y 130 with the frame at 100 and a scroll of 40 gives
  // 70.
  float cy = point.y - (Frame().top - WholeOffset(offset.y));
  if (parent == kAnyParent) {
    int32_t first = 0, last = -1;
    ContentRange(cy, cy + 1, &first, &last);
    for (int32_t i = first; i <= last; i++) {
      UIListItem* row = ItemAt(i);
      if (row->fShown && RowRect(row).Contains(point)) return i;
    }
    return -1;
  }
  int32_t best = -1;
  float best_distance = 1000000;
  int32_t start = 0, end = CountItems();
  if (parent) {
    int32_t p = IndexOf(parent);
    if (p < 0) return -1;
    start = p + 1;
    end = SubtreeEnd(p);
  }
  for (int32_t i = start; i < end; i++) {
    UIListItem* row = ItemAt(i);
    if (!row->fShown || row->fParentRow != parent) continue;
    PRect r = RowRect(row);
    if (r.Contains(point)) return i;
    // Beside a row, at its height but outside its width, the distance is negative: y 30 against a
    // row from 20 to 40 gives -10, so that row wins over those above and below. On a tie the
    // earlier row stays.
    float d = point.y >= r.top ? point.y - r.bottom : r.top - point.y;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

int32_t UIListView::RowAtY(float y) const {
  PPoint offset = ScrollOffset();
  float cy = y - (Frame().top - WholeOffset(offset.y));
  int32_t first = 0, last = -1;
  // The gap under a row belongs to that row, so the range starts one spacing higher. For a row
  // from 0 to 20 with spacing 4, y 22 searches from 18 and still finds it.
  ContentRange(cy - fRowSpacing, cy + 1, &first, &last);
  for (int32_t i = first; i <= last; i++) {
    UIListItem* row = ItemAt(i);
    if (!row->fShown) continue;
    PRect r = RowRect(row);
    if (r.top <= y && y < r.bottom + fRowSpacing) return i;
  }
  return -1;
}

// Joins all shown rows, including those scrolled out of the frame, at the cost of a walk over the
// whole list.
bool UIListView::RowsBounds(PRect* out) const {
  PRect bounds(0, 0, -1, -1);
  bool any = false;
  for (int32_t i = 0; i < CountItems(); i++) {
    UIListItem* row = ItemAt(i);
    if (!row->fShown) continue;
    PRect r = RowRect(row);
    bounds = any ? bounds.Union(r) : r;
    any = true;
  }
  if (out) *out = any ? bounds : PRect(0, 0, -1, -1);
  return any;
}

bool UIListView::IsRowFullyVisible(int32_t index) const {
  UIListItem* row = ItemAt(index);
  if (!row) return false;
  PRect r = RowRect(row);
  // Only the vertical extent counts, so a row taller than the frame never passes.
  return r.top >= Frame().top && r.bottom <= Frame().bottom;
}

int32_t UIListView::FirstRowInView() const {
  EnsureLayout();
  PPoint offset = ScrollOffset();
  float sy = WholeOffset(offset.y);
  UIListItem* const* items = reinterpret_cast<UIListItem* const*>(fItems.Items());
  int32_t count = CountItems();
  // Takes the first row that begins at or below the scroll position, passing over one that is cut
  // off at the top: tops 0, 20 and 40 with a scroll of 30 give row 2. Scrolled beyond every top,
  // the answer is 0.
  int32_t i =
      int32_t(std::lower_bound(items, items + count, sy,
                               [](const UIListItem* r, float v) { return r->fContentY < v; }) -
              items);
  return i < count ? i : 0;
}

int32_t UIListView::LastRowInView() const {
  EnsureLayout();
  PPoint offset = ScrollOffset();
  float bottom = WholeOffset(offset.y) + Frame().Height();
  UIListItem* const* items = reinterpret_cast<UIListItem* const*>(fItems.Items());
  int32_t count = CountItems();
  // Takes the last row that begins at or above the frame's bottom edge, so a row starting exactly
  // there counts. An empty list gives -1.
  int32_t i =
      int32_t(std::upper_bound(items, items + count, bottom,
                               [](float v, const UIListItem* r) { return v < r->fContentY; }) -
              items);
  if (i >= count) return count - 1;
  return std::max(i - 1, 0);
}

int32_t UIListView::RowAtCentre(float* fraction) const {
  float y = Frame().LeftCenter().y;
  PPoint offset = ScrollOffset();
  float cy = y - (Frame().top - WholeOffset(offset.y));
  int32_t first = 0, last = -1;
  ContentRange(cy, cy + 1, &first, &last);
  for (int32_t i = first; i <= last; i++) {
    PRect r = RowRect(ItemAt(i));
    if (r.ContainsY(y)) {
      // How far down the row the centre lies: for a row from 100 to 120 and a centre at 115 it is
      // 0.75.
      if (fraction) *fraction = r.Height() > 0 ? (y - r.top) / r.Height() : 0;
      return i;
    }
  }
  if (fraction) *fraction = 0;
  return -1;
}

// --- Scrolling ---

void UIListView::ScrollToItem(UIListItem* row, int32_t mode) {
  if (IndexOf(row) < 0) return;
  PRect target = RowRect(row);
  PPoint offset = ScrollOffset();
  // The offset that brings the row's top to the frame's top. For a row at 500 with height 20 in a
  // frame of 200, that is 500; mode 0 gives 400, with the top at the middle, and mode 2 gives 320,
  // with the bottoms aligned.
  float y = offset.y + (target.top - Frame().top);
  if (mode == 0)
    y -= Frame().Height() / 2;
  else if (mode == 2)
    y -= Frame().Height() - target.Height();
  ScrollTo(PPoint(offset.x, y), true);
  if (UIView* bar = ScrollBar(false)) bar->Invalidate(false);
  if (UIView* bar = ScrollBar(true)) bar->Invalidate(false);
  Invalidate(false);
}

void UIListView::ScrollTo(PPoint point, bool clamp) {
  // The clamp needs the scroll range of the rows as they are now; the
  // layout reports rows shown, and a report may delete the list.
  AliveToken alive = Liveness();
  EnsureLayout();
  if (alive.expired()) return;
  UIView::ScrollTo(point, clamp);
  if (!fLayoutEnabled) return;
  PPoint offset = ScrollOffset();
  // A vertical scroll of an unchanged layout moves only the rows that leave
  // and enter the frame.
  if (!fLayoutDirty && Frame() == fPlacedFrame && WholeOffset(offset.x) == fPlacedScrollX &&
      ListWidthForRows() == fPlacedWidth) {
    // Movement that rounds to the same pixel, such as 10.2 to 10.4, leaves the rows where they
    // are.
    if (WholeOffset(offset.y) == fPlacedScrollY) return;
    UIWindowBase* window = Window();
    bool locked = window && window->Lock();
    PositionVisible(true);
    if (!alive.expired()) Invalidate(false);
    if (locked) window->Unlock();
    return;
  }
  // A changed frame, width or sideways offset affects more than the rows at the edges, so
  // everything is laid out.
  LayoutItems(false);
}

void UIListView::MouseWheel(PPoint point, float delta, int32_t modifiers) {
  if (fListFlags & kListSmoothWheel) {
    UIWindowBase* window = Window();
    if (!window) return;
    AliveToken alive = Liveness();
    fWheel.Update(delta, window, [this, window, alive](int64_t) {
      if (!window->Lock()) return false;
      // The callback may run after the list is gone, so the token is tested before fWheel is
      // touched.
      bool go_on = !alive.expired() && fWheel.Advance() && AutoScrollStep();
      window->Unlock();
      return go_on;
    });
    return;
  }
  UIView* bar = ScrollBar(true);
  if (!bar) bar = ScrollBar(false);
  if (bar) bar->MouseWheel(point, delta, modifiers);
}

bool UIListView::AutoScrollStep() {
  UIWindowBase* window = Window();
  bool locked = window && window->Lock();
  PRect range;
  GetScrollRange(&range, nullptr, nullptr);
  PPoint offset = ScrollOffset();
  // The carry holds the fraction lost in rounding, so slow speeds still move the list: from 10 at
  // speed 0.4 the first step stays at 10 and carries 0.4, the second reaches 10.8, goes to 11 and
  // carries -0.2.
  float y = offset.y + fWheelCarry + fWheel.Speed();
  bool stop = false;
  if (y >= range.top) {
    // The offset that shows the end of the content: a height of 1000 in a frame of 200 stops at
    // 800.
    float limit = range.bottom - Frame().Height();
    if (y > limit) {
      y = limit;
      fWheelCarry = 0;
      stop = true;
    } else {
      float whole = std::floor(y + 0.5f);
      fWheelCarry = y - whole;
      y = whole;
    }
  } else {
    y = range.top;
    // Already at the top, so the movement ends without a scroll or a redraw.
    if (offset.y + fWheelCarry == y) {
      fWheel.Reset();
      fWheelCarry = 0;
      if (locked) window->Unlock();
      return false;
    }
    stop = true;
  }
  ScrollTo(PPoint(offset.x, y), true);
  if (window) window->ReleaseMouseView(this);
  if (UIView* bar = ScrollBar(false)) bar->Invalidate(false);
  if (UIView* bar = ScrollBar(true)) bar->Invalidate(false);
  Invalidate(false);
  // At either end speed and carry are dropped, so the next wheel movement starts from rest.
  if (stop) {
    fWheel.Reset();
    fWheelCarry = 0;
  }
  if (locked) window->Unlock();
  return !stop;
}

// --- Drawing ---

void UIListView::Draw(PBitmap& canvas) {
  // Children draw after this, so the rows stand in their places in time.
  AliveToken alive = Liveness();
  EnsureLayout();
  if (alive.expired()) return;
  if (fAttachmentToken != 0 && Window()) {
    UIWindowBase::LayerRecord* layer = Window()->LayerOfView(TopView());
    if (layer) {
      bool close = layer->opacity < 0.7f || ScrollOffset() != fAttachmentScroll ||
                   !fAttachmentRow || RowRect(fAttachmentRow).LeftTop() != fAttachmentOrigin;
      // The attachment was opened for one scroll position and one row origin. When either changes,
      // its row is gone or the layer has faded below 0.7, it is closed rather than moved along.
      if (close) CloseAttachment();
    }
  }
  fBackground = ResolveColorWord(kRoleListBackground);
  FillRect(canvas, Frame(), 0, fBackground);
  UIListItem* row = ItemAt(fInsertionIndex);
  // The insertion mark is drawn in the gap between rows, so a list without spacing has none.
  if (row && fRowSpacing > 0) {
    uint32_t ink = Luminance(fBackground) < 96 ? 0xffffd800 : 0xff000000;
    PRect r = RowRect(row);
    PRect mark = fInsertionBelow
                     ? PRect(Frame().left, r.bottom, Frame().right, r.bottom + fRowSpacing)
                     : PRect(Frame().left, r.top - fRowSpacing, Frame().right, r.top);
    FillRect(canvas, mark, 1, ink);
  }
}

bool UIListView::ChildrenWithin(const PRect& area, std::vector<UIView*>* out) {
  // Only placed rows stand inside the frame, while the layout is current and
  // every child is a row view; outside the frame every child is asked.
  if (!fLayoutEnabled || fLayoutPending || fLayoutDirty || fAttachedRows != CountChildren())
    return false;
  PRect frame = Frame();
  if (area.left < frame.left || area.top < frame.top || area.right > frame.right ||
      area.bottom > frame.bottom)
    return false;
  // The rows are not tested against `area`, so some of those handed out may lie outside it.
  for (UIListItem* row : fPlacedRows) {
    UIView* view = row->RowView();
    if (view->UIView::Parent() == this) out->push_back(view);
  }
  return true;
}

void UIListView::DrawAfterChildren(PBitmap& canvas) {
  if (!fBandActive) return;
  // Sorts the corners, since the band may be dragged in any direction.
  PRect band(std::min(fBandStart.x, fBandEnd.x), std::min(fBandStart.y, fBandEnd.y),
             std::max(fBandStart.x, fBandEnd.x), std::max(fBandStart.y, fBandEnd.y));
  band = band.Intersection(Frame());
  if (!band.IsValid()) return;
  // Replaces the colour's alpha with 0x60, about 38 percent, so the rows show through: 0xff3366cc
  // becomes 0x603366cc.
  uint32_t color = (ResolveColorWord(kRoleSelectionActive) & 0xffffff) | 0x60000000;
  FillRect(canvas, band, 1, color);
}
