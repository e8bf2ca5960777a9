#pragma once

// The list and outline control, its rows, and two small controls that share
// its expander icons and drag codes: the image toggle and the drop target.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app/PListenerList.h"
#include "framework/support/FourCC.h"
#include "framework/support/PList.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/color/ColorThemes.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowServices.h"

class PBitmap;
class PFont;
class PMessage;
class PStyledText;
class PTimerService;
class UIListView;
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

// Flag bits of self-drawing rows: their measured size sets these limits
// (UIListItem::ApplyLimitFlags).
enum UIListRowFlags : uint32_t {
  kRowMinWidthFromText = 0x40000,
  kRowMinHeightFromText = 0x80000,
  kRowMaxWidthFromText = 0x100000,
  kRowMaxHeightFromText = 0x200000,
  kRowSizeFromText = 0x3c0000,  // all four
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

// Draws an icon into a canvas rectangle, blending by its alpha.
void DrawListIcon(PBitmap& canvas, const PBitmap* icon, const PRect& rect);

// One row of a UIListView: either a wrapper around a content view (the
// content view is the list's child and draws the row) or a subclass that
// draws itself (the row is then the list's child).
//
// Rows live on their list's window thread like every view.
class UIListItem : public UIView {
 public:
  UIListItem(UIListView* list, UIView* content_view);
  ~UIListItem() override;

  // --- Operations rows add ---
  // Draws the expander and the thin insertion mark; moves the rectangle's
  // left edge past the indent when the row has an expander.
  virtual void DrawExpander(PBitmap& canvas, PRect* row_rect);
  // Paints the drag image into `image` (or replaces it); false when it did
  // not. The base does nothing.
  virtual bool MakeDragImage(PBitmap* image, bool* owns_pixels, PPoint* offset, PPoint point);
  virtual void DrawDropTargetMark(PBitmap& canvas);

  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  void SetEnabled(bool enabled) override;

  // --- Tree and place ---
  UIView* ContentView() const { return ExtrasOrNull() ? ExtrasOrNull()->content_view : nullptr; }
  // The row's view in the list: the content view, or the row itself.
  UIView* RowView() {
    UIView* content = ContentView();
    return content ? content : this;
  }
  UIListItem* Parent() const { return fParentRow; }
  UIListView* List() const { return fList; }
  uint32_t Depth() const { return fDepth; }
  int32_t Kind() const { return ExtrasOrNull() ? ExtrasOrNull()->kind : 0; }
  void SetKind(int32_t kind) {
    if (kind != 0 || ExtrasOrNull()) MakeExtras().kind = kind;
  }
  int32_t ChildCount() const { return ExtrasOrNull() ? ExtrasOrNull()->child_count : 0; }
  // The row frame clipped to the list's frame; false when none of it lies
  // inside the list.
  bool FrameInList(PRect* out);

  // --- Selection ---
  bool IsSelected() const { return fSelected; }
  void Select();
  void Deselect();
  bool IsSelectable() const { return fSelectable; }
  void SetSelectable(bool selectable) { fSelectable = selectable; }
  int32_t SelectMode() const { return ExtrasOrNull() ? ExtrasOrNull()->select_mode : 0; }
  void SetSelectMode(int32_t mode) {
    if (mode != 0 || ExtrasOrNull()) MakeExtras().select_mode = mode;
  }

  // --- State ---
  bool IsExpanded() const { return fExpanded; }
  // Stores the state and the bound words; lays out and notifies nothing.
  void SetExpanded(bool expanded);
  bool IsExpandable() const { return fExpandable; }
  void SetExpandable(bool expandable) { fExpandable = expandable; }
  bool IsShown() const { return fShown; }
  void SetShown(bool shown) { fShown = shown; }
  bool IsKept() const { return fKept; }
  void SetKept(bool kept) { fKept = kept; }
  int32_t DragMode() const { return ExtrasOrNull() ? ExtrasOrNull()->drag_flags : 0; }
  void SetDragMode(int32_t flags) {
    if (flags != 0 || ExtrasOrNull()) MakeExtras().drag_flags = flags;
  }
  bool IsEnabled() const { return fRowEnabled; }
  bool IsOdd() const { return fOdd; }
  void SetOdd(bool odd) { fOdd = odd; }
  bool IsReported() const { return fReported; }
  void SetReported(bool reported) { fReported = reported; }

  // --- Data ---
  void* UserData() const { return fRowUserData; }
  UIListItem* SetUserData(void* data) {
    fRowUserData = data;
    return this;
  }
  const char* Key() const { return ExtrasOrNull() ? ExtrasOrNull()->key : nullptr; }
  void SetKey(char* text, bool owned);
  // The label as a string of its own; LabelText reads it in place.
  PString Label() const { return PString(LabelText()); }
  const char* LabelText() const { return fLabel ? fLabel : ""; }
  void SetLabel(const char* label);
  // True when the label does not contain the text, ignoring ASCII case.
  bool LacksText(const char* text) const;

  // --- Expander ---
  void ExpanderRect(PRect* out, uint32_t* style) const;
  void SetExpanderStyle(uint32_t style) {
    if (style != 0 || ExtrasOrNull()) MakeExtras().expander_style = style;
  }
  float SetExpanderLeft(float x);
  static void ExpanderIcons(PBitmap** expanded, PBitmap** collapsed, int32_t height);

  void SetOverlayView(UIView* view, PPoint position);
  UIView* OverlayView() const { return ExtrasOrNull() ? ExtrasOrNull()->overlay_view : nullptr; }
  PPoint OverlayPosition() const {
    return ExtrasOrNull() ? ExtrasOrNull()->overlay_position : PPoint();
  }

  // --- Bound words ---
  void BindExpanded(int32_t* flag) { MakeExtras().bound_expanded = flag; }
  void BindExpandedMask(uint32_t* word, uint32_t bits) {
    Extras& extras = MakeExtras();
    extras.bound_expanded_mask = word;
    extras.bound_expanded_bits = bits;
  }
  void BindSelectionMask(uint32_t* word, uint32_t bits) {
    Extras& extras = MakeExtras();
    extras.bound_selection_mask = word;
    extras.bound_selection_bits = bits;
  }

 protected:
  // The row rectangle: the list's width at the row's height.
  PRect RowRect() const;
  // Base indent + depth × indent per level of the owning list (0 without).
  float Indent() const;
  // The common resize step of the text setters of self-drawing rows.
  void ResizeToText(float text_width, float text_height);
  void ResizeToText(PStyledText* text);
  // Measures an overlay view that was never measured.
  static void MeasureOverlay(UIView* view);
  // The first drawing steps of the text rows: places the overlay view, then
  // paints the background (odd rows tinted unless selected) and the drop mark.
  void DrawTextRowBackground(PBitmap& canvas, const PRect& row, int32_t background,
                             int32_t selected_background);
  // A self-drawing row's record of rarely set state (one per row), kept
  // with the row's own.
  SubclassRecord* RowStyle() const {
    Extras* extras = ExtrasOrNull();
    return extras ? extras->row_style.get() : nullptr;
  }
  SubclassRecord& SetRowStyle(std::unique_ptr<SubclassRecord> style) {
    SubclassRecord& kept = *style;
    MakeExtras().row_style = std::move(style);
    return kept;
  }
  // Widens and heightens a text row's preferred size to hold its overlay view.
  void GrowForOverlay(float* width, float* height);
  // The minimum and maximum rules of the self-drawing rows: `raise` lifts an
  // unset maximum to the minimum.
  void ApplyLimitFlags(float width, float height, bool raise);

 private:
  friend class UIListView;
  friend class UITextListItem;  // keeps its plain mode among the row's bits
  static constexpr uint32_t kDeepest = 0xffff;

  void MouseDownPrimary(PPoint point, int32_t buttons, int32_t modifiers);
  // The drag started from a press on this row; false when the row or the
  // list left the window while it ran.
  bool RunDrag(PPoint point);

  // What few rows use, kept apart (in the view's record of rarely set
  // state): a list holds rows by the hundred thousand.
  struct Extras : SubclassRecord {
    UIView* content_view = nullptr;    // the view that draws a wrapping row
    UIListItem* last_child = nullptr;  // valid while the list says so
    int32_t kind = 0;
    int32_t select_mode = 0;
    int32_t drag_flags = 0;
    UIView* overlay_view = nullptr;
    PPoint overlay_position;
    char* key = nullptr;
    bool key_owned = false;
    bool own_expander_rect = false;  // set: expander_rect replaces the look's
    uint32_t expander_style = 0;
    PRect expander_rect;
    int32_t* bound_expanded = nullptr;
    uint32_t* bound_expanded_mask = nullptr;
    uint32_t bound_expanded_bits = 0;
    uint32_t bound_selection_bits = 0;
    uint32_t* bound_selection_mask = nullptr;
    std::unique_ptr<SubclassRecord> row_style;  // a self-drawing row's own record
    int32_t child_count = 0;                    // only rows with children have one
    float sized_width = -1;                     // a wrapping row's width at its last layout
  };
  // The expander icons and box every row of one default text height shares.
  struct ExpanderLook;

  Extras* ExtrasOrNull() const { return static_cast<Extras*>(SubclassRecordOrNull()); }
  Extras& MakeExtras() {
    if (Extras* extras = ExtrasOrNull()) return *extras;
    auto made = std::make_unique<Extras>();
    Extras& extras = *made;
    SetSubclassRecord(std::move(made));
    return extras;
  }
  PRect ExpanderBox() const;
  // The expander icons and box for the default font as it stands.
  static const ExpanderLook* Look();

  UIListItem* fParentRow = nullptr;
  UIListView* fList = nullptr;
  char* fLabel = nullptr;  // malloc'd; null while empty
  void* fRowUserData = nullptr;
  int32_t fIndex = -1;
  float fContentY = 0;
  uint16_t fDepth = 0;  // deeper rows count as the deepest
  bool fSelected : 1 = false;
  bool fRowEnabled : 1 = true;
  bool fExpanded : 1 = true;
  bool fShown : 1 = true;
  bool fReported : 1 = false;
  bool fKept : 1 = false;
  bool fSelectable : 1 = true;
  bool fExpandable : 1 = false;
  bool fOdd : 1 = false;

  // Bookkeeping of the list: whether the row's view was placed inside the
  // list's frame, whether an odd number of shown rows ends with this one (lets
  // a layout start in the middle of the list), the cached display index (valid
  // while the list says so) and the row's top measured from the top of the
  // content.
  bool fPlaced : 1 = false;
  bool fShownParity : 1 = false;
  bool fPlain : 1 = false;         // UITextListItem's plain mode
  bool fLabelInBlock : 1 = false;  // the label shares the row's block: never freed

  // The last direct child in display order (kept in the extras: most rows
  // have no children).
  UIListItem* LastChild() const { return ExtrasOrNull() ? ExtrasOrNull()->last_child : nullptr; }
  void SetLastChild(UIListItem* row) {
    if (row || ExtrasOrNull()) MakeExtras().last_child = row;
  }
};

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

// The self-drawing text row that UIListView::AddTextItem makes: a text and an
// optional second text stacked below it or beside it.
//
// A list may hold a whole folder of these, so a row keeps only its text (in
// its label, or beside it once SetText made them differ), its font and its
// measured size: the text object that lays the characters out is made for
// the moment a row is measured or drawn.
class UITextListItem : public UIListItem {
 public:
  UITextListItem(const char* text, PFont* font);
  UITextListItem(PString text, PFont* font);
  ~UITextListItem() override;

  // A row whose label shares the row's own block of memory (one allocation
  // instead of two): what a list holding a whole folder of names wants.
  // Deleted like any row.
  static UITextListItem* Make(const char* text, PFont* font);
  // Text rows and their subclasses come from malloc, so that a row made by
  // Make is freed whole.
  static void* operator new(size_t size);
  static void operator delete(void* block);

  const char* Text() const;
  void SetText(const char* text);
  // Outside text (a file name, a history entry) in the row: both texts are
  // drawn as the characters they hold, never read as tags.
  void SetPlain(bool plain);
  void SetFont(PFont* font);
  void SetSecondText(float position, const char* text, PFont* font);
  void SetTextColors(int32_t normal, int32_t selected);
  void SetSecondTextColors(int32_t normal, int32_t selected);
  void SetBackgroundColors(int32_t normal, int32_t selected);
  // Where the text starts below the row's top (from the font's height).
  float TextOffset() const;
  float SecondTextOffset() const { return OwnStyleOrNull() ? OwnStyleOrNull()->second_offset : 0; }
  PStyledText* SecondText() const {
    return OwnStyleOrNull() ? OwnStyleOrNull()->second_text.get() : nullptr;
  }

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

 private:
  // The room Make asks for behind the row, and the constructor that copies
  // the label there.
  struct LabelRoom {
    size_t bytes;
  };
  static void* operator new(size_t size, LabelRoom room);
  static void operator delete(void* block, LabelRoom room);
  UITextListItem(LabelRoom room, const char* text, PFont* font);

  // A text object for the row's text as it stands, for one measure or draw.
  PStyledText MakeText() const;
  // The text's layout size, measured once per text, font and font size.
  void MeasureText(float* width, float* height);
  // The text's layout height, measured once per text, font and font size
  // (the width is measured when asked: a row in a list takes the list's).
  float MeasuredTextHeight();
  void ForgetMeasure() { fMeasuredKey = 0; }

  // Ordered to fill the row's last bytes.
  uint16_t fMeasuredHeight = 0;  // taller texts count as 65535 pixels
  uint16_t fMeasuredKey = 0;     // the font size measured at, in 1/64 + 1; 0: not measured
  PFont* fFont = nullptr;        // retained

  // Colours, the second text and a text other than the label, which most
  // rows never set.
  struct Style : SubclassRecord {
    Style();
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;
    ~Style() override;
    int32_t text_color = kRoleListText, selected_text_color = kRoleListTextOnSelection;
    int32_t second_color = kRoleListText, selected_second_color = kRoleListTextOnSelection;
    int32_t background_color = kRoleListBackground,
            selected_background_color = kRoleListSelectionActive;
    float second_position = 0;
    float second_offset = 0;
    std::unique_ptr<PStyledText> second_text;
    char* own_text = nullptr;  // malloc'd; null while the text is the label
  };
  const Style& CurrentStyle() const;
  Style& OwnStyle();
  Style* OwnStyleOrNull() const { return static_cast<Style*>(RowStyle()); }
};

// The rows below each own one text object: its text, its font and where it
// stands below the row's top; what they add (colours, a second text, an
// image, an embedded view) stays theirs.
class UIOwnedTextListItem : public UIListItem {
 public:
  ~UIOwnedTextListItem() override;

  const char* Text() const;
  void SetText(const char* text);

 protected:
  // Draws itself, with the further view and row flags given.
  UIOwnedTextListItem(const char* text, PFont* font, uint32_t color, uint32_t flags);

  void SetFont(PFont* font);
  float TextOffset() const { return fTextOffset; }
  PStyledText& OwnText() const { return *fText; }
  // The text's size, the height of its line and the row's width (the list's
  // scroll range in a list, else the text's); places the text in its line.
  struct TextLine {
    float font_line, width, height, line, row_width;
  };
  TextLine MeasureTextLine();
  void SetTextOffset(float offset) { fTextOffset = offset; }
  // Where the row's top left stands on the canvas.
  PPoint Origin() const;

 private:
  PStyledText* fText;
  float fTextOffset = 0;
};

// A row with one text in a given font and colour and an optional detail view
// below it.
class UIStyledTextListItem : public UIOwnedTextListItem {
 public:
  UIStyledTextListItem(const char* text, PFont* font, int32_t color);

  using UIOwnedTextListItem::SetFont;
  void SetTextColors(int32_t normal, int32_t selected);
  void SetBackgroundColors(int32_t normal, int32_t selected);
  void SetDetailView(UIView* view);
  UIView* DetailView() const { return fDetailView; }
  float TextBlockHeight() const { return fBlockHeight; }

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

 private:
  int32_t fTextColor;
  int32_t fSelectedTextColor = kRoleListTextOnSelection;
  int32_t fBackgroundColor = kRoleListBackground,
          fSelectedBackgroundColor = kRoleListSelectionActive;
  float fBlockHeight = 0;
  UIView* fDetailView = nullptr;
};

// A row with a text and a second text at a fixed column (column ≥ 1) or on
// a second line (column < 1).
class UITwoTextListItem : public UIOwnedTextListItem {
 public:
  UITwoTextListItem(const char* text, const char* second_text, float column);
  ~UITwoTextListItem() override;

  void SetColors(int32_t text, int32_t second_text, int32_t selected_text);
  using UIOwnedTextListItem::TextOffset;
  float SecondLineOffset() const { return fSecondLineOffset; }

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;

 private:
  PStyledText* fSecondText;
  int32_t fTextColor = kRoleListText, fSecondColor = kRoleListText,
          fSelectedColor = kRoleListTextOnSelection;
  int32_t fBackgroundColor = kRoleListBackground,
          fSelectedBackgroundColor = kRoleListSelectionActive;
  float fSecondLineOffset = 0;
  float fColumn;
};

// A row drawn in fixed ARGB colours with an optional image before the text;
// the image is also its drag image.
class UIFixedColorListItem : public UIOwnedTextListItem {
 public:
  UIFixedColorListItem(const char* text, PBitmap* image, bool adopt, float placement);
  ~UIFixedColorListItem() override;

  void SetColors(uint32_t text, uint32_t selected_text, uint32_t background,
                 uint32_t selected_background);
  void SetImage(PBitmap* image, bool adopt, float placement);
  PBitmap* Image(bool* owned, float* placement) const;
  using UIOwnedTextListItem::TextOffset;

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;
  bool MakeDragImage(PBitmap* image, bool* owns_pixels, PPoint* offset, PPoint point) override;

 private:
  PRect ImageRect() const;
  void FreeImage();

  uint32_t fTextColor = 0xff000000, fSelectedTextColor = 0xff000000;
  uint32_t fBackgroundColor = 0xffffffff, fSelectedBackgroundColor = 0xffd2d2d2;
  PBitmap* fImage = nullptr;
  bool fImageOwned = false;
  float fPlacement = 0;
};

// A row with an embedded view in front of its text.
class UITextViewListItem : public UIOwnedTextListItem {
 public:
  UITextViewListItem(const char* text, UIView* view);

  using UIOwnedTextListItem::SetFont;
  void SetColors(int32_t text, int32_t selected_text, int32_t background,
                 int32_t selected_background);
  float MinimumWidth() const;
  UIView* EmbeddedView() const { return fView; }
  using UIOwnedTextListItem::TextOffset;

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;

 private:
  UIView* fView = nullptr;
  int32_t fTextColor = kRoleListText, fSelectedTextColor = kRoleListTextOnSelection;
  int32_t fBackgroundColor = kRoleListBackground,
          fSelectedBackgroundColor = kRoleListSelectionActive;
};

// A small square disclosure toggle that shows and hides a target view.
class UIImageToggle : public UIView {
 public:
  UIImageToggle(UIView* target, bool expanded, int32_t* bound_state, PFont* font);

  void SetTarget(UIView* target, bool expanded, int32_t* bound_state);
  void SetExpanded(bool expanded);
  bool IsExpanded() const { return fExpanded != 0; }
  UIView* Target() const { return fTarget; }

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

 private:
  void Apply();

  UIView* fTarget = nullptr;
  uint8_t fExpanded = 0;
  int32_t* fBoundState = nullptr;
  PBitmap* fOpenIcon = nullptr;
  PBitmap* fClosedIcon = nullptr;
};

// A framed area onto which messages of chosen codes are dropped; its face
// shows whether the message dragged over it would be taken.
class UIDropTarget : public UIView {
 public:
  UIDropTarget(const char* text, uint32_t code1, uint32_t code2 = 0, uint32_t code3 = 0,
               uint32_t code4 = 0);
  UIDropTarget(uint32_t code1, uint32_t code2 = 0, uint32_t code3 = 0, uint32_t code4 = 0);
  ~UIDropTarget() override;

  void SetText(const char* text);
  void SetOn(int32_t on);
  int32_t IsOn() const { return fOn; }
  int32_t HoverState() const { return fHoverState; }
  bool Accepts(uint32_t code);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MessageDropped(PPoint point, PMessage* message) override;
  void ComputePreferredSize() override;

  std::function<void(UIDropTarget*)> on_function;
  std::function<void(UIDropTarget*, bool)> off_function;

  static constexpr uint32_t kIdleColor = 0xff999999;
  static constexpr uint32_t kAcceptColor = 0xff44ff44;
  static constexpr uint32_t kRefuseColor = 0xffff4444;

 private:
  void AddCodes(uint32_t code1, uint32_t code2, uint32_t code3, uint32_t code4);

  uint32_t fBackgroundColor = 0xb00000;
  uint32_t fFrameColor = 0xb40000;
  uint32_t fTextColor = 0xb20000;
  int32_t fOn = 0;
  int32_t fHoverState = 0;
  PStyledText* fText = nullptr;
  int32_t fTextWidth = 0, fTextHeight = 0;
  bool fIconForm = false;
  PBitmap* fOnIcon = nullptr;
  PBitmap* fOffIcon = nullptr;
};
