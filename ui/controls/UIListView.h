#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/app/PListenerList.h"
#include "framework/support/FourCC.h"
#include "framework/support/PList.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/controls/UIListItem.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowServices.h"

class PBitmap;
class PFont;
class PMessage;
class UIWindowBase;

// Message codes of drags between views.
constexpr uint32_t kListDragCode = FrameworkTag("UIli");  // rows of a list
constexpr uint32_t kFileDropCode = FrameworkTag("_DRP");  // files from the system
constexpr uint32_t kHoverTimerId = FrameworkTag("ove2");

// List flags (UIListView::ListFlags).
enum UIListFlags : uint32_t {
  kListSingleSelection = 0x1,
  kListBackgroundDeselects = 0x2,
  kListDragRows = 0x4,
  kListAcceptsRows = 0x8,
  kListDragsSelection = 0x20,
  kListAcceptsFiles = 0x40,
  kListReportsDeselected = 0x80,
  kListSecondarySelects = 0x200,
  kListSecondaryDoubleClick = 0x400,
  kListDropInto = 0x800,
  kListReportsShown = 0x1000,
  kListFlat = 0x2000,
  kListWidthFromFirstRow = 0x4000,
  kListHeightFromFirstRow = 0x8000,
  kListAlternateShading = 0x10000,
  kListDropIntoByKind = 0x20000,
  kListAutoScroll = 0x40000,
  kListSmoothWheel = 0x80000,
  kListRubberBand = 0x100000,
};

// Listener events of a list (the selection callback gets the codes 1 to 8).
enum UIListEvents : uint32_t {
  kListEventInvoked = 1,
  kListEventSelected = 2,
  kListEventDeselected = 4,
  kListEventSecondary = 8,
  kListEventReselected = 16,
  kListEventExpanded = 32,
  kListEventCollapsed = 64,
  kListEventBackground = 128,
  kListEventBackgroundOther = 256,
};

// What a list needs of its window's pointer machinery while a button is held.
// The defaults are the window's own (UIWindowBase::DetectDrag, TrackMouse and
// DragFiles); tests replace them with scripted ones.
struct UIListPointerOps {
  // True as soon as the pointer moved more than 5 pixels or 1.2 s passed with
  // a button held; false when the buttons were released first.
  std::function<bool(UIWindowBase*)> detect_drag;
  // Calls the function with the pointer after each movement, every 20 ms,
  // until the buttons are released.
  std::function<void(UIWindowBase*, const std::function<void(PPoint)>&)> track_mouse;
  // Runs a drag of the message out of the window and returns when it ends.
  std::function<void(UIWindowBase*, PMessage*, PBitmap* image, PPoint offset, PBitmap* extra1,
                     PBitmap* extra2)>
      drag_message;
};
// Replaces the operations (a member left empty keeps the default).
void SetListPointerOps(const UIListPointerOps& ops);
const UIListPointerOps& ListPointerOps();

// The list and outline control. Rows are kept flat in display order, a row's
// descendants directly after it. The list owns its rows.
//
// Runs on its window's looper thread under the window lock; LayoutItems and
// the auto-scroll step take the window lock themselves.
class UIListView : public UIView, public PListenerList {
 public:
  using SelectionCallback = void (*)(UIListView* list, int32_t code, int32_t argument);
  using AttachmentOpen = intptr_t (*)(UIListView* list, UIListItem* row);
  using AttachmentClose = void (*)(UIListView* list, intptr_t token);
  using DragItemCallback = void (*)(UIListView* list, UIListItem* row, PMessage* message);
  using DragImageCallback = void (*)(UIListView* list, UIListItem* row, PBitmap* image,
                                     bool* owns_pixels, PPoint* offset, PPoint point);
  using DropCallback = void (*)(UIListView* list, PPoint point, PList* rows, PMessage* message);
  using MoveFilter = bool (*)(UIListView* list, UIListItem* row, int32_t target);

  // RowAt's parent argument that takes any row.
  static UIListItem* const kAnyParent;

  explicit UIListView(uint32_t flags);
  UIListView(uint32_t flags, SelectionCallback callback);
  ~UIListView() override;

  // --- Rows ---
  UIListItem* InsertItem(UIListItem* row, int32_t index, UIListItem* parent, bool no_attach);
  UIListItem* AddViewItem(UIView* view, int32_t index, UIListItem* parent);
  UIListItem* AddTextItem(const char* text, int32_t index, UIListItem* parent, PFont* font);
  void RemoveItem(UIListItem* row, bool with_children);
  void RemoveView(UIView* view);
  // These three change nothing when they must detach the row views and the
  // window's lock is refused.
  void RemoveAllItems();
  void ClearItems(int32_t capacity, bool delete_views);
  void TakeItems(PList* out, bool detach);
  void SortItems(int (*compare)(UIListItem* const*, UIListItem* const*));
  int32_t CountItems() const { return fItems.CountItems(); }
  UIListItem* ItemAt(int32_t index) const { return static_cast<UIListItem*>(fItems.ItemAt(index)); }
  int32_t IndexOf(const UIListItem* row) const;
  int32_t IndexOfUserData(void* data) const;
  UIListItem* FirstChildOf(UIListItem* row) const;
  int32_t ChildIndex(UIListItem* row, UIListItem* parent) const;
  int32_t SiblingIndex(int32_t index, int32_t direction) const;
  UIListItem* ShownItemAt(int32_t n) const;
  int32_t IndexOfShownItem(int32_t n) const;

  // --- Selection ---
  void SelectItem(UIListItem* row, bool toggle, bool notify_now, bool use_attachment,
                  bool keep_others);
  bool SelectIndex(int32_t index, bool notify_now);
  void SelectRange(int32_t a, int32_t b, bool notify);
  void DeselectRange(int32_t a, int32_t b, bool notify);
  void DeselectIndex(int32_t index);
  void SelectAll();
  void DeselectAllExcept(int32_t keep);
  int32_t ClearSelection();
  int32_t CountSelected() const;
  UIListItem* SelectedItemAt(int32_t n) const;
  int32_t IndexOfSelected(int32_t n) const;
  PList* SelectedItems(PList* out) const;
  void SelectRangeTo(UIListItem* row, bool notify_now);
  void InvokeItem(UIListItem* row);
  void FlushNotification();
  int32_t PendingCode() const { return fPendingCode; }
  int32_t PendingArgument() const { return fPendingArgument; }

  // --- Expansion ---
  void SetItemExpanded(UIListItem* row, bool expanded);
  void ExpandIndex(int32_t index);
  void CollapseIndex(int32_t index);
  void ExpandAll();
  void CollapseAll();
  void ToggleChildrenExpanded(UIListItem* row);

  // --- Fields ---
  uint32_t ListFlags() const { return fListFlags; }
  void SetListFlags(uint32_t flags) { fListFlags = flags; }
  void SetSelectionCallback(SelectionCallback callback) { fCallback = callback; }
  void GetSelectionCallback(SelectionCallback* out) const {
    if (out) *out = fCallback;
  }
  void SetAttachmentCallbacks(AttachmentOpen open, AttachmentClose close) {
    fAttachmentOpen = open;
    fAttachmentClose = close;
  }
  void AttachmentOpenCallback(AttachmentOpen* out) const {
    if (out) *out = fAttachmentOpen;
  }
  void AttachmentCloseCallback(AttachmentClose* out) const {
    if (out) *out = fAttachmentClose;
  }
  intptr_t AttachmentToken() const { return fAttachmentToken; }
  void SetRowWidth(float width) { fRowWidth = width; }
  float RowWidth() const { return fRowWidth; }

  // --- Layout, filter, scrolling ---
  void SetMetrics(float base_indent, float indent_per_level, float spacing);
  void GetMetrics(float* base_indent, float* indent_per_level, float* spacing) const;
  float BaseIndent() const { return fBaseIndent; }
  float IndentPerLevel() const { return fIndentPerLevel; }
  float RowSpacing() const { return fRowSpacing; }
  // Lays out every row now.
  void LayoutItems(bool force);
  // Rows from `index` on changed: they are laid out once, before the next
  // draw or position query, so a batch of changes costs one pass over what
  // follows the first of them.
  void LayoutSoon(int32_t index);
  // The rows the layout passes have visited since the list was made: lets
  // tests see that a change costs what follows it, not the whole list.
  uint64_t LayoutRowVisits() const { return fLayoutRowVisits; }
  void SetLayoutEnabled(bool enabled);
  bool IsLayoutEnabled() const { return fLayoutEnabled; }
  void UpdateVisibility();
  bool ApplyFilterTo(UIListItem* row);
  void SetFilterText(const char* text);
  const char* FilterText() const { return fFilterText.Text(); }
  void ScrollToItem(UIListItem* row, int32_t mode);
  void ScrollItemToTop(UIListItem* row) { ScrollToItem(row, 1); }
  int32_t RowAt(PPoint point, UIListItem* parent = kAnyParent) const;
  int32_t RowAtY(float y) const;
  bool RowsBounds(PRect* out) const;
  bool IsRowFullyVisible(int32_t index) const;
  int32_t FirstRowInView() const;
  int32_t LastRowInView() const;
  int32_t RowAtCentre(float* fraction) const;
  // The row rectangle at the current scroll offset (content view frame for a
  // wrapped row), also for rows whose views were not placed.
  PRect RowRect(const UIListItem* row) const;
  bool AutoScrollStep();
  WheelAccelerator& Accelerator() { return fWheel; }

  // --- Drag and drop ---
  void SetDragItemCallback(DragItemCallback c) { fDragItemCallback = c; }
  void GetDragItemCallback(DragItemCallback* out) const {
    if (out) *out = fDragItemCallback;
  }
  void SetDragImageCallback(DragImageCallback c) { fDragImageCallback = c; }
  void GetDragImageCallback(DragImageCallback* out) const {
    if (out) *out = fDragImageCallback;
  }
  void SetDropCallback(DropCallback c) { fDropCallback = c; }
  void GetDropCallback(DropCallback* out) const {
    if (out) *out = fDropCallback;
  }
  void SetMoveFilter(MoveFilter f) { fMoveFilter = f; }
  void GetMoveFilter(MoveFilter* out) const {
    if (out) *out = fMoveFilter;
  }
  int32_t InsertionIndex() const { return fInsertionIndex; }
  int32_t LastInsertionIndex() const { return fLastInsertionIndex; }
  bool InsertionBelow() const { return fInsertionBelow; }
  int32_t DropTargetRow() const { return fDropTarget; }
  void SetHoverExpandDelay(int64_t microseconds);
  void MoveItems(PList* rows, int32_t target, bool with_subtrees);
  int32_t MoveItem(UIListItem* row, int32_t target, bool with_subtree);
  // Builds the drag message and image for a press on `row` at `point` and
  // hands them to the window's drag operation.
  void StartDrag(UIListItem* row, PPoint point);

  // --- View operations ---
  void Notify(uint32_t code) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void AttachedToWindow(UIWindowBase* window) override;
  void DetachedFromWindow() override;
  void StyleChanged() override;
  void Draw(PBitmap& canvas) override;
  void DrawAfterChildren(PBitmap& canvas) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;
  void ScrollTo(PPoint point, bool clamp) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void DragOver(PPoint point, PMessage* drag) override;
  void MessageDropped(PPoint point, PMessage* message) override;
  bool ChildrenWithin(const PRect& area, std::vector<UIView*>* out) override;

  // --- Function objects, set directly by the owner ---
  std::function<void(float)> horizontal_offset_changed;
  std::function<void(UIListView*, int32_t)> row_first_shown;
  std::function<void(UIListView*, PMessage*, UIListItem*)> drop_onto_row;
  std::function<void(UIListView*, PList*, PMessage*, PBitmap*, bool*, PPoint*, PPoint)>
      drag_builder;
  std::function<bool(UIListView*, PList*, PMessage*, PBitmap*, PBitmap**, PBitmap**, bool*, PPoint*,
                     PPoint)>
      vetoing_drag_builder;
  std::function<void(PList*, int32_t)> rows_reordered;

  UIListItem* HoveredRow() const { return fHoveredRow; }
  bool IsBandActive() const { return fBandActive; }

 private:
  friend class UIListItem;

  void Construct(uint32_t flags, bool with_callback);
  // Gives a row view its preferred size, as at insertion.
  static void MeasureRowView(UIView* view, bool drawn);
  // Index bookkeeping: the cached indexes below fIndexValidBelow are right.
  void InvalidateIndexesFrom(int32_t index) {
    if (index < fIndexValidBelow) fIndexValidBelow = index;
  }
  int32_t SubtreeEnd(int32_t index) const;
  UIListItem* LastDescendant(UIListItem* row) const;
  void RebuildLastChildren() const;
  void NoteChildAdded(UIListItem* parent, UIListItem* child, int32_t child_index);
  int32_t PlacementIndex(int32_t index, UIListItem* parent) const;
  void RemoveRowAt(int32_t index);
  void ForgetPlaced(UIListItem* row);
  void ForgetRow(UIListItem* row);
  void DeleteRowView(UIListItem* row);

  void Report(int32_t code, int32_t argument);
  void Pend(int32_t code, int32_t argument);
  void ReportUnmarked(int32_t index, bool mode_zero);
  void OpenAttachment(UIListItem* row, bool mode_zero);
  void CloseAttachment();
  void BackgroundBand(PPoint point, int32_t modifiers);

  // Layout helpers.
  // Runs the layout owed by LayoutSoon (also from const queries: the rows'
  // places are a cache of the rows' sizes).
  void EnsureLayout() const;
  void LayoutFrom(int32_t start);
  float ListWidthForRows() const;
  void PlaceRow(UIListItem* row, float origin_x, float origin_y, float width, bool resize);
  void PositionVisible(bool report);
  void ReportShown(int32_t first, int32_t last);
  // The range of rows whose rectangles overlap [top, bottom) of the content.
  void ContentRange(float top, float bottom, int32_t* first, int32_t* last) const;
  bool ApplyFilterRule(UIListItem* row);

  // Drag helpers.
  int32_t RowNear(PPoint point, UIListItem* parent) const;
  void InvalidateMark(int32_t index, bool below);
  void HoverRow(UIListItem* row, PMessage* drag);
  void HoverFired(UIListItem* row);
  void CancelHoverTimer();
  // Compares without dereferencing: the pointer may be stale.
  bool HoldsRowPointer(const void* pointer) const;

  uint32_t fListFlags = 0;
  bool fLayoutEnabled = true;
  SelectionCallback fCallback = nullptr;
  PList fItems;
  uint32_t fBackground = 0;
  PString fFilterText;
  float fInitialWidth = 1, fInitialHeight = 1;
  float fBaseIndent = 0, fIndentPerLevel = 0, fRowSpacing = 2;
  int32_t fInsertionIndex = -1;
  int32_t fLastInsertionIndex = -1;
  bool fInsertionBelow = false;
  DragImageCallback fDragImageCallback = nullptr;
  DragItemCallback fDragItemCallback = nullptr;
  DropCallback fDropCallback = nullptr;
  MoveFilter fMoveFilter = nullptr;
  int32_t fPendingCode = -1;
  int32_t fPendingArgument = 0;
  AttachmentOpen fAttachmentOpen = nullptr;
  AttachmentClose fAttachmentClose = nullptr;
  intptr_t fAttachmentToken = 0;
  PPoint fAttachmentScroll;
  UIListItem* fAttachmentRow = nullptr;
  PPoint fAttachmentOrigin;
  int32_t fLastButtons = 0;
  PPoint fLastMouseDown;
  float fLastHorizontalOffset = 0;
  int32_t fDropTarget = -1;
  // A re-entrant invoke (a callback that invokes again) must not deadlock:
  // the flag turns the nested call away instead of a mutex.
  bool fInvoking = false;
  UIWindowBase* fWatcherWindow = nullptr;
  WheelAccelerator fWheel;
  float fWheelCarry = 0;
  float fRowWidth = -1;
  bool fBandActive = false;
  PPoint fBandStart, fBandEnd;
  int64_t fHoverDelay = 1000000;
  bool fHoverExpand = false;
  UIListItem* fHoveredRow = nullptr;
  UIWindowBase* fHoverWindow = nullptr;  // the window holding the hover timer

  // Speed-ups: see UIListItem's bookkeeping fields.
  mutable int32_t fIndexValidBelow = 0;
  mutable bool fLastChildrenValid = true;
  std::vector<UIListItem*> fPlacedRows;
  // Row views the list made its children; any other child makes the draw
  // walk every child.
  int32_t fAttachedRows = 0;
  // Rows changed since the last layout: a scroll must lay out in full.
  bool fLayoutDirty = true;
  // A layout is owed (LayoutSoon); rows below fLayoutValidBelow keep their
  // places unless fLayoutDirty asks for all of them.
  bool fLayoutPending = false;
  int32_t fLayoutValidBelow = 0;
  // What the rows' places were computed for: another value lays out in full.
  float fLaidOutFrameWidth = -1;
  int32_t fLaidOutHide = -1;
  bool fLaidOutShading = false;
  uint64_t fLayoutRowVisits = 0;
  float fContentHeight = 0;
  PRect fPlacedFrame{0, 0, -1, -1};  // the list frame of the last positioning
  float fPlacedScrollX = 0;
  float fPlacedScrollY = 0;
  float fPlacedWidth = -1;
};
