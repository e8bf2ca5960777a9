// The list's rows, their tree and the selection.

#include "ui/controls/UIListView.h"

#include <algorithm>
#include <cmath>

#include "framework/app/PTimerService.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UITextListItem.h"
#include "ui/window/UIWindowBase.h"

// Keeps a tree of rows as one flat list in display order, where parent pointers and depths give
// the tree its shape. Row indexes and last-child pointers are caches: edits mark them stale, and
// IndexOf and RebuildLastChildren repair them on demand. Insertions and removals update the item
// list, then those caches, then ask for layout from the first row affected. Selection, expansion
// and mouse handling change row flags and report numeric codes to a callback, to listeners or to
// both. Client callbacks may destroy the list, so code that goes on after one checks a liveness
// token first.
UIListItem* const UIListView::kAnyParent = reinterpret_cast<UIListItem*>(intptr_t(-1));

namespace {

// Codes 1 to 8 map to single bits, so code 3 gives 4 and code 6 gives 32. Anything else gives 0,
// which Report takes as having no listener event.
uint32_t EventOfCode(int32_t code) {
  static const uint32_t kEvents[] = {0, 1, 2, 4, 8, 16, 32, 128, 256};
  return code >= 1 && code <= 8 ? kEvents[code] : 0;
}

// A list that takes drops also tracks the pointer for its insertion mark.
uint32_t ListViewFlags(bool takes_drops) {
  uint32_t flags = kViewDrawsAfterChildren | kViewDragClip | kViewDraws | kViewWantsMouse;
  return takes_drops ? flags | kViewTracksPointer : flags;
}

// Returns 0 without a default font, which leaves the indents at zero as well.
float DefaultFontHeight() {
  PFontRef font(PFontManager::DefaultFont());
  if (!font) return 0;
  return float(font->GetHeight(nullptr, nullptr, nullptr));
}

}  // namespace

UIListView::UIListView(uint32_t flags)
    : UIView(PRect(0, 0, 1, 1), nullptr, ListViewFlags((flags & kListAcceptsRows) != 0), 1, 6000, 1,
             6000, 0, 0) {
  Construct(flags, false);
}

// Unlike the other constructor, this one also turns on pointer tracking for kListDropInto. The
// callback is stored before Construct runs.
UIListView::UIListView(uint32_t flags, SelectionCallback callback)
    : UIView(PRect(0, 0, 1, 1), nullptr,
             ListViewFlags((flags & (kListAcceptsRows | kListDropInto)) != 0), 1, 6000, 1, 6000, 0,
             0) {
  fCallback = callback;
  Construct(flags, true);
}

void UIListView::Construct(uint32_t flags, bool with_callback) {
  fListFlags = flags;
  fItems.Reset(0);
  SetOrientation(5);
  SetScrollRange(PRect(0, 0, 4096, 0), 1, 1, false);
  uint32_t* codes = AcceptedDropCodes();
  codes[0] = kListDragCode;
  if (flags & (kListAcceptsRows | kListAcceptsFiles)) codes[1] = kFileDropCode;
  fBackground = ResolveColorWord(kRoleListBackground);
  float line = DefaultFontHeight();
  fBaseIndent = line;
  fIndentPerLevel = line;
  // The spacing is a fifth of the scaled font size, rounded to a whole number and at least 2: a
  // size of 20 gives 4, a size of 8 gives 2.
  if (with_callback)
    fRowSpacing = std::max(2.0f, std::floor(0.2f * PFontManager::ScaledFontSize(1) + 0.5f));
  else
    fRowSpacing = 2;
  // Flat lists override the indents and spacing worked out above, so this has to come before
  // SetSpacing.
  if (flags & kListFlat) fBaseIndent = fIndentPerLevel = fRowSpacing = 0;
  SetSpacing(fRowSpacing);
  fInitialWidth = Frame().Width();
  fInitialHeight = Frame().Height();
}

UIListView::~UIListView() {
  // Expiring the tokens first lets a method further up the stack, whose callback led to this
  // delete, see that the list is gone. The attachment is closed next, while the rows still exist.
  ExpireLiveness();
  CloseAttachment();
  fWheel.Stop();
  if (fWatcherWindow) fWatcherWindow->RemoveMouseWatcher(this);
  // Drawn rows that are our children go with the view tree; the rest (row
  // objects of wrapped views, rows never attached) are deleted here.
  for (int32_t i = 0; i < CountItems(); i++) {
    UIListItem* row = ItemAt(i);
    row->fList = nullptr;
    if (row->ContentView()) {
      if (row->ContentView()->Parent() != this) delete row->ContentView();
      delete row;
    } else if (row->UIView::Parent() != this) {
      delete row;
    }
  }
  fItems.MakeEmpty();
}

// --- Index bookkeeping ---

int32_t UIListView::IndexOf(const UIListItem* row) const {
  // Trusts the cached index only if the list really holds this row there, so a stale number can't
  // give a wrong answer. Otherwise numbering resumes at fIndexValidBelow and stops at the row,
  // which spreads the cost of renumbering over later lookups. A row that isn't in the list gives
  // -1 after the rest has been numbered.
  if (!row) return -1;
  int32_t count = CountItems();
  int32_t cached = row->fIndex;
  if (cached >= 0 && cached < count && fItems.ItemAt(cached) == row) return cached;
  // Renumber forward from the first stale index until the row turns up.
  for (int32_t i = fIndexValidBelow; i < count; i++) {
    UIListItem* r = ItemAt(i);
    r->fIndex = i;
    fIndexValidBelow = i + 1;
    if (r == row) return i;
  }
  return -1;
}

// Walks in display order and lets later children overwrite earlier ones, so each parent ends up
// with its last child. All pointers are cleared first, because a parent that lost its children
// would otherwise keep an old one.
void UIListView::RebuildLastChildren() const {
  int32_t count = CountItems();
  for (int32_t i = 0; i < count; i++) ItemAt(i)->SetLastChild(nullptr);
  for (int32_t i = 0; i < count; i++) {
    UIListItem* r = ItemAt(i);
    if (r->fParentRow) r->fParentRow->SetLastChild(r);
  }
  fLastChildrenValid = true;
}

UIListItem* UIListView::LastDescendant(UIListItem* row) const {
  if (!fLastChildrenValid) RebuildLastChildren();
  // A row without children is its own last descendant. The guard ends the walk after 4096 steps
  // even if the links form a loop.
  for (int32_t guard = 0; row && row->LastChild() && guard < 4096; guard++) row = row->LastChild();
  return row;
}

// The index after the rows that follow `index` and lie deeper than it.
int32_t UIListView::SubtreeEnd(int32_t index) const {
  // Jumps to the last descendant by the links, then goes on by depth to take in deeper rows that
  // aren't linked to it. With linked rows at depths 0, 1, 2, 1, 0, index 0 jumps to row 3 and
  // returns 4.
  UIListItem* row = ItemAt(index);
  if (!row) return index;
  int32_t count = CountItems();
  int32_t end = index + 1;
  UIListItem* last = LastDescendant(row);
  int32_t at = IndexOf(last);
  if (at > index) end = at + 1;
  while (end < count && ItemAt(end)->fDepth > row->fDepth) end++;
  return end;
}

// Turns an insertion request into a position in the flat list. Without a parent, index is that
// position and anything out of range appends. With a parent, index is an ordinal among its
// children, and a parent outside the list also means append.
int32_t UIListView::PlacementIndex(int32_t index, UIListItem* parent) const {
  int32_t count = CountItems();
  if (!parent) return index < 0 || index > count ? count : index;
  int32_t p = IndexOf(parent);
  if (p < 0) return count;
  if (!fLastChildrenValid) RebuildLastChildren();
  UIListItem* last = parent->LastChild();
  int32_t last_index = last ? IndexOf(last) : -1;
  // The position behind the last child's whole subtree, or right below the parent if it has no
  // children. The depth loop also steps over following rows that are at least as deep as the last
  // child.
  auto after_last = [&]() {
    if (last_index < 0) return p + 1;
    int32_t end = last_index + 1;
    int32_t at = IndexOf(LastDescendant(last));
    if (at > last_index) end = at + 1;
    while (end < count && ItemAt(end)->fDepth >= last->fDepth) end++;
    return end;
  };
  if (index < 0 || last_index < 0) return after_last();
  // The index-th child: step from child to child over their subtrees.
  int32_t pos = p + 1;
  // With the parent at 2, child A at 3, A's own child at 4 and child B at 5, index 1 steps from 3
  // over A's subtree to 5, so the new row lands before B. Asking for a child beyond the last one
  // falls through to after_last.
  for (int32_t n = 0; pos < count; n++) {
    UIListItem* r = ItemAt(pos);
    if (r->fParentRow != parent) break;
    if (n == index) return pos;
    int32_t at = IndexOf(LastDescendant(r));
    pos = std::max(pos + 1, at + 1);
  }
  return after_last();
}

// Keeps the last-child cache right without a full rebuild. Nothing is needed while the cache is
// stale, since the next rebuild will see the new row. The child must already be in the list,
// because the old last child's index is compared with its new position.
void UIListView::NoteChildAdded(UIListItem* parent, UIListItem* child, int32_t child_index) {
  if (!parent || !fLastChildrenValid) return;
  UIListItem* last = parent->LastChild();
  if (!last || IndexOf(last) < 0 || IndexOf(last) < child_index) parent->SetLastChild(child);
}

// --- Rows ---

void UIListView::MeasureRowView(UIView* view, bool drawn) {
  float w = 0, h = 0;
  // A view with an orientation is sized within its freshly updated limits; one without takes
  // exactly the preferred size it computes.
  if (view->Orientation() != 0) {
    view->UpdateSizeLimits();
    view->GetPreferredSize(&w, &h);
    view->ResizeClamped(w, h);
  } else {
    view->ComputePreferredSize();
    view->GetPreferredSize(&w, &h);
    view->ResizeTo(w, h, false);
  }
  (void)drawn;
}

UIListItem* UIListView::InsertItem(UIListItem* row, int32_t index, UIListItem* parent,
                                   bool no_attach) {
  if (!row) return nullptr;
  // The position has to be found before the row joins the list or counts as a child of its parent.
  int32_t pos = PlacementIndex(index, parent);
  if (parent) {
    row->fParentRow = parent;
    // The sum is made in 32 bits and capped at kDeepest before it is narrowed, so a very deep tree
    // can't wrap round to a small depth.
    row->fDepth = uint16_t(std::min(uint32_t(parent->fDepth) + 1, UIListItem::kDeepest));
    parent->MakeExtras().child_count++;
  }
  int32_t count = CountItems();
  if (fItems.CountItems() == 0 && CountChildren() == 0) fItems.Reset(2048);
  if (pos >= count) {
    fItems.AddItem(row);
    pos = count;
  } else {
    fItems.AddItem(row, pos);
    InvalidateIndexesFrom(pos);
  }
  // If numbering was valid right up to the new row, it now covers that row too. Appending to 10
  // numbered rows moves the mark from 10 to 11, so building a list by appending never needs a
  // renumbering pass.
  if (fIndexValidBelow == pos) fIndexValidBelow = pos + 1;
  row->fIndex = pos;
  row->fList = this;
  NoteChildAdded(parent, row, pos);
  UIView* view = row->RowView();
  MeasureRowView(view, !row->ContentView());
  if (UIListItem::Extras* extras = row->ExtrasOrNull()) extras->sized_width = -1;
  // fAttachedRows counts only rows whose view was really added; with no_attach the row is listed
  // but its view stays out of the tree.
  if (!no_attach && AddChild(view, -1)) fAttachedRows++;
  // Without a filter a new row changes no other row's visibility, so only
  // the rows from here on need new places; a match under a filter may show
  // its ancestors.
  bool dirty = fLayoutDirty;
  ApplyFilterRule(row);
  const char* filter = fFilterText.Text();
  if (!filter || !*filter) fLayoutDirty = dirty;
  LayoutSoon(pos);
  return row;
}

UIListItem* UIListView::AddViewItem(UIView* view, int32_t index, UIListItem* parent) {
  if (!view) return nullptr;
  return InsertItem(new UIListItem(this, view), index, parent, false);
}

UIListItem* UIListView::AddTextItem(const char* text, int32_t index, UIListItem* parent,
                                    PFont* font) {
  return InsertItem(UITextListItem::Make(text, font), index, parent, false);
}

// The fPlaced flag spares rows that aren't in fPlacedRows the linear search.
void UIListView::ForgetPlaced(UIListItem* row) {
  if (!row->fPlaced) return;
  row->fPlaced = false;
  auto it = std::find(fPlacedRows.begin(), fPlacedRows.end(), row);
  if (it != fPlacedRows.end()) fPlacedRows.erase(it);
}

// Clears the pointers the list itself holds to a row, and must run before the row is deleted. The
// index is reset so that the row no longer claims a place.
void UIListView::ForgetRow(UIListItem* row) {
  if (fAttachmentRow == row) fAttachmentRow = nullptr;
  if (fHoveredRow == row) fHoveredRow = nullptr;
  ForgetPlaced(row);
  row->fIndex = -1;
}

// Takes the view out of the tree before deleting it. A wrapped view and its row are separate
// objects and both are deleted; a row that draws itself is just one.
void UIListView::DeleteRowView(UIListItem* row) {
  UIView* view = row->RowView();
  if (view->UIView::Parent() == this && RemoveChild(view, false) == 0) fAttachedRows--;
  if (row->ContentView()) delete row->ContentView();
  row->fList = nullptr;
  delete row;
}

void UIListView::RemoveItem(UIListItem* row, bool with_children) {
  int32_t index = IndexOf(row);
  if (index < 0) return;
  int32_t count = CountItems();
  // The row itself comes first and its descendants are added in display order, which the
  // compaction below depends on.
  std::vector<UIListItem*> doomed{row};
  // Only rows inserted under a row have it as parent, so a row without
  // children spares the walks below.
  bool has_children = row->ChildCount() > 0;
  if (with_children && has_children) {
    // A row belongs to the removed set when its parent does; parents come
    // before their children in display order.
    std::vector<char> marked(size_t(count), 0);
    marked[size_t(index)] = 1;
    // One forward pass is enough, as a parent's mark is set before its children are reached.
    // Removing row 2 with a child at 3 and a grandchild at 4 marks 3 through 2, then 4 through 3.
    for (int32_t i = index + 1; i < count; i++) {
      UIListItem* r = ItemAt(i);
      UIListItem* p = r->fParentRow;
      if (p) {
        int32_t pi = IndexOf(p);
        if (pi >= 0 && marked[size_t(pi)]) {
          marked[size_t(i)] = 1;
          doomed.push_back(r);
        }
      }
    }
  } else if (has_children) {
    // The children stay in the list, so their parent pointers are cleared before the row they
    // point at is deleted.
    for (int32_t i = 0; i < count; i++) {
      UIListItem* r = ItemAt(i);
      if (r->fParentRow == row) r->fParentRow = nullptr;
    }
  }
  UIListItem* parent = row->fParentRow;
  if (parent && IndexOf(parent) >= 0 && parent->ChildCount() > 0)
    parent->ExtrasOrNull()->child_count--;
  if (doomed.size() == 1) {
    fItems.RemoveItemAt(index);
  } else {
    // Compact the item list in one pass.
    int32_t out = index;
    size_t next_doomed = 0;
    for (int32_t i = index; i < count; i++) {
      UIListItem* r = ItemAt(i);
      // Both sequences are in display order, so one cursor into doomed will do. Removing B and C
      // from A, B, C, D, E moves D to 1 and E to 2, then trims the list to three rows.
      if (next_doomed < doomed.size() && doomed[next_doomed] == r) {
        next_doomed++;
        continue;
      }
      fItems.ReplaceItem(out++, r);
    }
    while (CountItems() > out) fItems.RemoveItemAt(CountItems() - 1);
  }
  InvalidateIndexesFrom(index);
  // Only its parent and its children point at a removed row.
  if (has_children || (parent && parent->LastChild() == row)) fLastChildrenValid = false;
  // By now the item list no longer holds these rows. Forgetting them all before the first delete
  // means no list pointer is left to a row that is about to go.
  for (UIListItem* r : doomed) ForgetRow(r);
  for (UIListItem* r : doomed) DeleteRowView(r);
  LayoutSoon(index);
}

void UIListView::RemoveView(UIView* view) {
  if (!view) return;
  for (int32_t i = 0; i < CountItems(); i++) {
    UIListItem* row = ItemAt(i);
    if (row->ContentView() == view) {
      RemoveItem(row, false);
      return;
    }
  }
}

void UIListView::RemoveAllItems() {
  ClearItems(0, true);
}

// With delete_views false the views stay attached and the row objects aren't deleted; only the
// list's bookkeeping is emptied. In both cases the hover, attachment and drop state is reset,
// because it refers to rows by pointer or index.
void UIListView::ClearItems(int32_t capacity, bool delete_views) {
  CloseAttachment();
  if (delete_views) {
    // Detaching the whole child list at once keeps this linear. Without the
    // window lock the rows stay: deleting views still in the tree would
    // leave the tree pointing at them.
    if (RemoveAllChildren(false, false) != 0) return;
    fAttachedRows = 0;
    for (int32_t i = 0; i < CountItems(); i++) {
      UIListItem* row = ItemAt(i);
      ForgetRow(row);
      // Kept rows outlive the list's contents: they are cut loose from the list, but neither they
      // nor their views are deleted.
      if (row->fKept) {
        row->fList = nullptr;
        continue;
      }
      if (row->ContentView()) delete row->ContentView();
      row->fList = nullptr;
      delete row;
    }
    Invalidate(false);
  }
  fItems.Reset(std::max<int32_t>(capacity, 0));
  fLayoutDirty = true;
  fPlacedRows.clear();
  fIndexValidBelow = 0;
  fLastChildrenValid = true;
  fAttachmentRow = nullptr;
  fHoveredRow = nullptr;
  fInsertionIndex = fLastInsertionIndex = fDropTarget = -1;
  if (fLayoutEnabled) LayoutItems(false);
}

// Hands the rows over in display order without deleting them, so their lifetime is then up to the
// caller. If detaching was asked for and fails, nothing is taken.
void UIListView::TakeItems(PList* out, bool detach) {
  CloseAttachment();
  if (detach && RemoveAllChildren(false, false) != 0) return;
  int32_t count = CountItems();
  for (int32_t i = 0; i < count; i++) {
    UIListItem* row = ItemAt(i);
    if (out) out->AddItem(row);
    ForgetRow(row);
  }
  fAttachedRows = 0;
  fItems.Reset(0);
  fPlacedRows.clear();
  fIndexValidBelow = 0;
  fLastChildrenValid = true;
  fLayoutDirty = true;
  Invalidate(false);
}

void UIListView::SortItems(int (*compare)(UIListItem* const*, UIListItem* const*)) {
  if (!compare) return;
  UIListItem** items = reinterpret_cast<UIListItem**>(fItems.Items());
  // Sorts the list's storage in place, with equal rows keeping their order. The comparison gets
  // pointers to row pointers, as with qsort, and sees no tree: it has to place parents before
  // their children, since RemoveItem and PlacementIndex rely on that order.
  std::stable_sort(items, items + CountItems(),
                   [compare](UIListItem* a, UIListItem* b) { return compare(&a, &b) < 0; });
  InvalidateIndexesFrom(0);
  fLastChildrenValid = false;
  fLayoutDirty = true;
  LayoutItems(false);
}

int32_t UIListView::IndexOfUserData(void* data) const {
  for (int32_t i = 0; i < CountItems(); i++)
    if (ItemAt(i)->fRowUserData == data) return i;
  return -1;
}

UIListItem* UIListView::FirstChildOf(UIListItem* row) const {
  int32_t index = IndexOf(row);
  if (index < 0) return nullptr;
  for (int32_t i = index + 1; i < CountItems(); i++)
    if (ItemAt(i)->fParentRow == row) return ItemAt(i);
  return nullptr;
}

// The ordinal among direct children, counted as PlacementIndex does. With A at 3, A's own child at
// 4 and B at 5, B gives 1, because the row at 4 has another parent and is skipped.
int32_t UIListView::ChildIndex(UIListItem* row, UIListItem* parent) const {
  int32_t p = IndexOf(parent);
  if (p < 0) return -1;
  int32_t n = 0;
  for (int32_t i = p + 1; i < CountItems(); i++) {
    UIListItem* r = ItemAt(i);
    if (r->fParentRow != parent) continue;
    if (r == row) return n;
    n++;
  }
  return -1;
}

// Finds the nearest row that is no deeper, which may be a parent rather than a sibling. With
// depths 0, 1, 2, 1, going down from 1 gives 3 and going up from 1 gives 0. If there is none, the
// index comes back unchanged.
int32_t UIListView::SiblingIndex(int32_t index, int32_t direction) const {
  UIListItem* row = ItemAt(index);
  if (!row || direction == 0) return index;
  if (direction > 0) {
    for (int32_t i = index + 1; i < CountItems(); i++)
      if (ItemAt(i)->fDepth <= row->fDepth) return i;
  } else {
    for (int32_t i = index - 1; i >= 0; i--)
      if (ItemAt(i)->fDepth <= row->fDepth) return i;
  }
  return index;
}

UIListItem* UIListView::ShownItemAt(int32_t n) const {
  return ItemAt(IndexOfShownItem(n));
}

int32_t UIListView::IndexOfShownItem(int32_t n) const {
  if (n < 0) return -1;
  // n counts down on shown rows only, because the test short-circuits. If row 1 is hidden, n = 1
  // gives row 2.
  for (int32_t i = 0; i < CountItems(); i++)
    if (ItemAt(i)->fShown && n-- == 0) return i;
  return -1;
}

// --- Notification ---

void UIListView::Report(int32_t code, int32_t argument) {
  // The callback runs first and may delete the list, so the token is checked before the listeners
  // are touched.
  AliveToken alive = Liveness();
  if (fCallback) fCallback(this, code, argument);
  if (alive.expired()) return;
  uint32_t event = EventOfCode(code);
  if (event) PListenerList::Notify(event, argument);
}

// There is a single slot, so a newer result replaces an undelivered one. A code of -1 empties it.
void UIListView::Pend(int32_t code, int32_t argument) {
  fPendingCode = code;
  fPendingArgument = argument;
}

void UIListView::FlushNotification() {
  if (fPendingCode < 0) return;
  int32_t code = fPendingCode;
  int32_t argument = fPendingArgument;
  // Cleared before delivery, so a later flush (a rubber band, another
  // click) never repeats this one.
  fPendingCode = -1;
  fPendingArgument = 0;
  Report(code, argument);
}

// Tells the callback alone, not the listeners. Rows unmarked by a mode 0 selection are reported
// only if the list was set up with kListReportsDeselected.
void UIListView::ReportUnmarked(int32_t index, bool mode_zero) {
  if (!fCallback) return;
  if (mode_zero && !(fListFlags & kListReportsDeselected)) return;
  fCallback(this, 3, index);
}

// --- Attachment ---

void UIListView::OpenAttachment(UIListItem* row, bool mode_zero) {
  if (!fAttachmentOpen) return;
  // In mode zero the attachment opens only if the list is in a window and its layer, if it has
  // one, has an opacity of at least 0.1.
  if (mode_zero) {
    bool ok = false;
    if (UIWindowBase* window = Window()) {
      UIWindowBase::LayerRecord* layer = window->LayerOfView(TopView());
      ok = !layer || layer->opacity >= 0.1f;
    }
    if (!ok) {
      fAttachmentToken = 0;
      return;
    }
  }
  fAttachmentToken = fAttachmentOpen(this, row);
  fAttachmentRow = row;
  fAttachmentOrigin = RowRect(row).LeftTop();
  fAttachmentScroll = ScrollOffset();
}

void UIListView::CloseAttachment() {
  if (fAttachmentClose && fAttachmentToken != 0) {
    // The token is cleared before the call, so if the client's close function leads back here, the
    // attachment isn't closed twice.
    intptr_t token = fAttachmentToken;
    fAttachmentToken = 0;
    fAttachmentClose(this, token);
  }
  fAttachmentToken = 0;
}

void UIListView::Notify(uint32_t code) {
  if (code == kNotifyHide || code == kNotifyRemoved || code == kNotifyDrag) CloseAttachment();
}

// --- Selection ---

void UIListView::SelectItem(UIListItem* row, bool toggle, bool notify_now, bool use_attachment,
                            bool keep_others) {
  int32_t i = IndexOf(row);
  if (i < 0) return;
  // Drops an older undelivered result first, so that the early return for an unknown mode can't
  // leave it to be delivered later.
  if (!notify_now) Pend(-1, 0);
  int32_t code = 0;
  if (row->fSelected) {
    if (toggle) {
      row->Deselect();
      CloseAttachment();
      code = 3;
    } else {
      if (row->SelectMode() != -2 && !keep_others) DeselectAllExcept(i);
      CloseAttachment();
      if (fAttachmentOpen && use_attachment) OpenAttachment(row, false);
      code = 5;
    }
  } else {
    int32_t mode = row->SelectMode();
    // Mode -2 reports the row as selected without marking it or touching the others.
    if (mode == -2) {
      code = 2;
    } else if (mode < 0 || mode > 7) {
      return;
    } else {
      // Mode 0 clears the other rows on a plain selection, but with toggle it keeps them unless
      // the list allows just one. Mode 1 clears them in either case.
      bool all = mode == 1 || (mode == 0 && (!toggle || (fListFlags & kListSingleSelection)));
      bool by_parent = mode >= 4;
      if (mode == 4 && toggle) by_parent = false;
      int32_t count = CountItems();
      if (all || mode >= 2) {
        // Modes 2 and 3 compare kinds across the whole list, while 5 to 7 look only at rows with
        // the same parent. Mode 6, for example, unmarks siblings of the same kind. Mode 4 unmarks
        // all siblings, except when toggling.
        for (int32_t k = 0; k < count; k++) {
          UIListItem* r = ItemAt(k);
          if (!r->fSelected || r == row) continue;
          bool unmark = all;
          if (!all) {
            bool same_kind = r->Kind() == row->Kind();
            bool same_parent = r->fParentRow == row->fParentRow;
            switch (mode) {
              case 2:
                unmark = same_kind;
                break;
              case 3:
                unmark = !same_kind;
                break;
              case 4:
                unmark = by_parent && same_parent;
                break;
              case 5:
                unmark = same_parent;
                break;
              case 6:
                unmark = same_parent && same_kind;
                break;
              case 7:
                unmark = same_parent && !same_kind;
                break;
              default:
                break;
            }
          }
          if (!unmark) continue;
          r->Deselect();
          ReportUnmarked(k, mode == 0);
        }
      }
      row->Select();
      CloseAttachment();
      if (fAttachmentOpen && use_attachment) OpenAttachment(row, mode == 0);
      code = 2;
    }
  }
  // Delivery is the last step because the callback may delete the list. A pended result waits for
  // FlushNotification.
  if (notify_now)
    Report(code, i);
  else
    Pend(code, i);
}

// Marks the row without unmarking others. Immediate notice goes to listeners only, whereas a
// pended one goes through Report and so reaches the callback too.
bool UIListView::SelectIndex(int32_t index, bool notify_now) {
  UIListItem* row = ItemAt(index);
  if (!row) return false;
  row->Select();
  if (notify_now)
    PListenerList::Notify(kListEventSelected, index);
  else
    Pend(2, index);
  return true;
}

void UIListView::SelectRange(int32_t a, int32_t b, bool notify) {
  int32_t count = CountItems();
  if (count == 0) return;
  // The ends may come in either order and may lie outside the list: -1 and 3 select rows 0 to 3.
  // The rubber band counts on this clamping. Listeners get -1 because no single row is meant.
  a = std::clamp(a, 0, count - 1);
  b = std::clamp(b, 0, count - 1);
  if (a > b) std::swap(a, b);
  for (int32_t i = a; i <= b; i++) ItemAt(i)->Select();
  if (notify) PListenerList::Notify(kListEventSelected, -1);
}

void UIListView::DeselectRange(int32_t a, int32_t b, bool notify) {
  int32_t count = CountItems();
  if (count == 0) return;
  a = std::clamp(a, 0, count - 1);
  b = std::clamp(b, 0, count - 1);
  if (a > b) std::swap(a, b);
  for (int32_t i = a; i <= b; i++) ItemAt(i)->Deselect();
  if (notify) PListenerList::Notify(kListEventDeselected, -1);
}

void UIListView::DeselectIndex(int32_t index) {
  UIListItem* row = ItemAt(index);
  if (!row) return;
  row->Deselect();
  PListenerList::Notify(kListEventDeselected, index);
}

void UIListView::SelectAll() {
  AliveToken alive = Liveness();
  for (int32_t i = 0; i < CountItems(); i++) {
    UIListItem* row = ItemAt(i);
    if (!row->fSelected && fCallback) {
      fCallback(this, 2, i);
      if (alive.expired()) return;
      // The callback runs before the row is marked and may change the list, so the row is looked
      // up again by its index.
      row = ItemAt(i);
      if (!row) break;
    }
    row->Select();
  }
  PListenerList::Notify(kListEventSelected, -1);
}

// Pass -1 to keep none. The callback hears of each unmarked row, while listeners get one notice at
// the end, even if nothing was selected.
void UIListView::DeselectAllExcept(int32_t keep) {
  AliveToken alive = Liveness();
  for (int32_t i = 0; i < CountItems(); i++) {
    UIListItem* row = ItemAt(i);
    if (i == keep || !row->fSelected) continue;
    row->Deselect();
    if (fCallback) {
      fCallback(this, 3, i);
      if (alive.expired()) return;
    }
  }
  PListenerList::Notify(kListEventDeselected, -1);
}

// Works silently, and returns how many rows the list holds rather than how many were selected.
int32_t UIListView::ClearSelection() {
  int32_t count = CountItems();
  for (int32_t i = 0; i < count; i++) ItemAt(i)->Deselect();
  return count;
}

int32_t UIListView::CountSelected() const {
  int32_t n = 0;
  for (int32_t i = 0; i < CountItems(); i++)
    if (ItemAt(i)->fSelected) n++;
  return n;
}

UIListItem* UIListView::SelectedItemAt(int32_t n) const {
  return ItemAt(IndexOfSelected(n));
}

int32_t UIListView::IndexOfSelected(int32_t n) const {
  if (n < 0) return -1;
  for (int32_t i = 0; i < CountItems(); i++)
    if (ItemAt(i)->fSelected && n-- == 0) return i;
  return -1;
}

// Appends to the caller's list without emptying it first.
PList* UIListView::SelectedItems(PList* out) const {
  if (!out) return out;
  for (int32_t i = 0; i < CountItems(); i++)
    if (ItemAt(i)->fSelected) out->AddItem(ItemAt(i));
  return out;
}

void UIListView::SelectRangeTo(UIListItem* row, bool notify_now) {
  int32_t target = IndexOf(row);
  if (target < 0) return;
  int32_t nearest = -1;
  int32_t best = INT32_MAX;
  for (int32_t i = 0; i < CountItems(); i++) {
    if (!ItemAt(i)->fSelected) continue;
    int32_t d = std::abs(i - target);
    // Only a strictly smaller distance wins, so a tie goes to the upper row: with 2 and 8 selected
    // and 5 as target, the range is 2 to 5.
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  if (nearest < 0) {
    SelectItem(row, true, notify_now, true, false);
    return;
  }
  int32_t a = std::min(nearest, target), b = std::max(nearest, target);
  for (int32_t i = a; i <= b && i < CountItems(); i++) {
    UIListItem* r = ItemAt(i);
    // Rows already selected have to be skipped, since SelectItem with toggle on would unmark them.
    // Hidden rows in the range stay unselected.
    if (r->fShown && !r->fSelected) SelectItem(r, true, notify_now, true, false);
  }
}

void UIListView::InvokeItem(UIListItem* row) {
  int32_t index = IndexOf(row);
  if (index < 0 || fInvoking) return;
  AliveToken alive = Liveness();
  // Blocks a nested invoke while the callback and listeners run. The flag is a member, so it is
  // reset only if the list still exists.
  fInvoking = true;
  if (fCallback) fCallback(this, 1, index);
  if (alive.expired()) return;
  PListenerList::Notify(kListEventInvoked, index);
  if (!alive.expired()) fInvoking = false;
}

// --- Expansion ---

void UIListView::SetItemExpanded(UIListItem* row, bool expanded) {
  int32_t index = IndexOf(row);
  if (index < 0 || row->fExpanded == expanded) return;
  CloseAttachment();
  // The flag is changed first, then visibility, then layout, so that rows are placed by the new
  // state. Code 6 reports both expanding and collapsing.
  row->SetExpanded(expanded);
  UpdateVisibility();
  LayoutItems(false);
  Report(6, index);
}

void UIListView::ExpandIndex(int32_t index) {
  if (UIListItem* row = ItemAt(index)) SetItemExpanded(row, true);
}

void UIListView::CollapseIndex(int32_t index) {
  if (UIListItem* row = ItemAt(index)) SetItemExpanded(row, false);
}

void UIListView::ExpandAll() {
  for (int32_t i = 0; i < CountItems(); i++) ItemAt(i)->SetExpanded(true);
  UpdateVisibility();
  LayoutItems(false);
  AliveToken alive = Liveness();
  if (fCallback) fCallback(this, 6, 0);
  if (!alive.expired()) PListenerList::Notify(kListEventExpanded, -1);
}

void UIListView::CollapseAll() {
  for (int32_t i = 0; i < CountItems(); i++) ItemAt(i)->SetExpanded(false);
  UpdateVisibility();
  LayoutItems(false);
  PListenerList::Notify(kListEventCollapsed, 0);
}

void UIListView::ToggleChildrenExpanded(UIListItem* row) {
  int32_t index = IndexOf(row);
  if (index < 0) return;
  int32_t end = SubtreeEnd(index);
  bool collapse = false;
  for (int32_t i = index + 1; i < end; i++) {
    UIListItem* r = ItemAt(i);
    // One open child that has children of its own is enough to collapse them all; otherwise all
    // are expanded. With one of three groups open, the first call closes it and the second opens
    // all three.
    if (r->fParentRow == row && r->ChildCount() > 0 && r->fExpanded) collapse = true;
  }
  for (int32_t i = index + 1; i < end; i++) {
    UIListItem* r = ItemAt(i);
    if (r->fParentRow == row) r->SetExpanded(!collapse);
  }
  UpdateVisibility();
  LayoutItems(false);
  if (collapse) {
    PListenerList::Notify(kListEventCollapsed, index);
  } else {
    AliveToken alive = Liveness();
    if (fCallback) fCallback(this, 6, index);
    if (!alive.expired()) PListenerList::Notify(kListEventExpanded, index);
  }
}

// --- Background mouse ---

void UIListView::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  // A wrapped view that takes no mouse of its own lets the press through to
  // the list: it is still a press on that row, not on the background.
  int32_t under = RowAt(point, kAnyParent);
  if (UIListItem* row = ItemAt(under); row && row->ContentView()) {
    row->MouseDown(point, buttons, clicks, modifiers);
    return;
  }
  fLastButtons = buttons;
  fLastMouseDown = point;
  // The band starts only when buttons is exactly 1. It then takes over the press and makes its own
  // report, so code 7 isn't sent.
  if ((fListFlags & kListRubberBand) && buttons == 1) {
    BackgroundBand(point, modifiers);
    return;
  }
  if (fListFlags & kListBackgroundDeselects) DeselectAllExcept(-1);
  CloseAttachment();
  AliveToken alive = Liveness();
  if (fCallback) fCallback(this, 7, 0);
  if (!alive.expired())
    PListenerList::Notify(buttons == 1 ? kListEventBackground : kListEventBackgroundOther, 0);
}

void UIListView::BackgroundBand(PPoint point, int32_t modifiers) {
  AliveToken alive = Liveness();
  int32_t count = CountItems();
  bool changed = false;
  // Either of the two lowest modifier bits keeps the earlier selection; otherwise the band starts
  // from an empty one.
  if (!(modifiers & 3)) {
    for (int32_t i = 0; i < count; i++) {
      UIListItem* r = ItemAt(i);
      if (r->fSelected) {
        r->Deselect();
        changed = true;
      }
    }
  }
  fBandStart = fBandEnd = point;
  fBandActive = true;
  int32_t anchor = RowAtY(point.y);
  // A press that hits no row anchors one past the end, and the range methods clamp that to the
  // last row.
  if (anchor < 0) anchor = count;
  int32_t current = anchor;
  bool inside = false;
  auto range_lo = [&](int32_t a, int32_t b) { return std::min(a, b); };
  auto range_hi = [&](int32_t a, int32_t b) { return std::max(a, b); };
  auto step = [&](PPoint pointer) {
    // Tracking may call this again after the list is gone, so the token is tested before any
    // member is used.
    if (alive.expired()) return;
    count = CountItems();
    fBandEnd = pointer;
    PRect band(std::min(fBandStart.x, fBandEnd.x), std::min(fBandStart.y, fBandEnd.y),
               std::max(fBandStart.x, fBandEnd.x), std::max(fBandStart.y, fBandEnd.y));
    PRect bounds;
    bool any = RowsBounds(&bounds);
    // The band must overlap the rows in both directions, so a drag beside them selects nothing.
    if (any && band.left <= bounds.right && bounds.left <= band.right &&
        band.top <= bounds.bottom && bounds.top <= band.bottom) {
      if (!inside) {
        // When the band enters the rows, the old range begins at the anchor, so nothing from an
        // earlier pass is unmarked.
        current = anchor;
        inside = true;
      }
      int32_t end;
      int32_t r = RowAtY(pointer.y);
      if (r >= 0) {
        end = r;
        anchor = RowAtY(fBandStart.y);
        if (anchor < 0) anchor = count;
      } else if (pointer.y >= bounds.bottom) {
        end = count - 1;
      } else {
        end = -1;
      }
      // Rows of the old range that the new one no longer covers are
      // unmarked, also when the end crossed over the anchor.
      int32_t old_lo = range_lo(anchor, current), old_hi = range_hi(anchor, current);
      int32_t new_lo = range_lo(anchor, end), new_hi = range_hi(anchor, end);
      // With the anchor at 2 and the end moving from 0 to 4, the old range 0 to 2 becomes 2 to 4:
      // rows 0 and 1 are unmarked and 2 to 4 selected. These calls are silent, as the band reports
      // once at the end.
      if (old_lo < new_lo) DeselectRange(old_lo, new_lo - 1, false);
      if (old_hi > new_hi) DeselectRange(new_hi + 1, old_hi, false);
      SelectRange(new_lo, new_hi, false);
      current = end;
      changed = true;
    } else if (inside) {
      DeselectRange(current, anchor, false);
      inside = false;
      changed = true;
    }
    Invalidate(false);
  };
  if (UIWindowBase* window = Window()) ListPointerOps().track_mouse(window, step);
  if (alive.expired()) return;
  fBandActive = false;
  Invalidate(false);
  // The band tells of its own change instead of replaying an older click.
  Pend(-1, 0);
  // Sends one summary with -1 instead of a row: code 2 if anything is selected after the drag,
  // otherwise 3.
  if (changed) Report(CountSelected() > 0 ? 2 : 3, -1);
}
