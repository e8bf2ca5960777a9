#pragma once

#include <cstdint>
#include <memory>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class PBitmap;
class PStyledText;
class UIListView;

// Flag bits of self-drawing rows: their measured size sets these limits
// (UIListItem::ApplyLimitFlags).
enum UIListRowFlags : uint32_t {
  kRowMinWidthFromText = 0x40000,
  kRowMinHeightFromText = 0x80000,
  kRowMaxWidthFromText = 0x100000,
  kRowMaxHeightFromText = 0x200000,
  kRowSizeFromText = 0x3c0000,  // all four
};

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
