#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/view/UIPointerAnchor.h"
#include "ui/view/UIView.h"

class PFont;
class PStyledText;

// Panels and containers of the toolkit. Colour arguments follow the toolkit's
// rule: a word above 0xffffff is ARGB, a non-zero word up to 0xffffff a role
// of the colour manager, resolved at every draw. Every view here lives on its
// window's looper thread under the window lock.

// A background: a flat fill, a two-colour gradient or a flat fill over a
// one-pixel accent line. With `grip` it draws the window's resize grip and
// resizes the window from its bottom-right corner; with `movable` it draws a
// raised bevel and moves the window when dragged. Owners that set either byte
// also give the panel kViewWantsMouse so that presses reach it.
class UIBackgroundPanel : public UIView {
 public:
  // Style 0: the colour in `fill_mode` (0 copy, 1 blend).
  explicit UIBackgroundPanel(uint32_t color, int32_t fill_mode = 0);
  // Style 1 (vertical) or 2: a gradient from the start to the end colour.
  UIBackgroundPanel(uint32_t start_color, uint32_t end_color, bool vertical);
  ~UIBackgroundPanel() override;

  // Style 3: an accent line along the bottom row; 1 derives it from the fill.
  void SetAccentLine(uint32_t color);
  uint32_t Color() const { return fColor; }
  // Replaces the colour (a row that recolours itself before drawing); the
  // panel is invalidated when it changed.
  void SetColor(uint32_t color);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

  uint8_t movable = 0;
  uint8_t grip = 0;

 protected:
  int32_t fFillMode = 0;
  int32_t fStyle = 0;  // 0 flat, 1 vertical gradient, 2 horizontal, 3 accent line
  uint32_t fColor = 0;
  uint32_t fSecondColor = 0;
};

// A border of `thickness` rings around one child (kinds 0 to 2), or a stack
// of one-pixel lines (kind 3) such as the etched separator.
class UIFrameView : public UIView {
 public:
  // Kind 0: `color` (ARGB, never a role) on every ring.
  UIFrameView(uint32_t color, int32_t thickness);
  // Kind 1: one colour argument a side.
  UIFrameView(int32_t thickness, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
  // Kind 2: one colour argument a side and ring (ring 0 outermost), copied.
  UIFrameView(int32_t count, const uint32_t* left, const uint32_t* top, const uint32_t* right,
              const uint32_t* bottom);
  // Kind 3: `count` lines, horizontal ones stacked downwards or vertical ones
  // rightwards, each kept `start_inset` and `end_inset` from the ends; the
  // companion (not owned) is drawn again over the lines, clipped to the frame.
  UIFrameView(int32_t count, int32_t vertical, const uint32_t* colors, float start_inset,
              float end_inset, UIView* companion);
  // The etched separator: direction 1 is a horizontal band 12 high, any other
  // a vertical band 12 wide, its length limited to min..max.
  UIFrameView(int32_t direction, float min_length, float max_length);
  ~UIFrameView() override;

  int32_t Kind() const { return fKind; }
  int32_t Thickness() const { return fThickness; }

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;

 private:
  int32_t fKind = 0;
  int32_t fThickness = 0;
  uint32_t fColor = 0;
  uint32_t fLeft = 0, fTop = 0, fRight = 0, fBottom = 0;
  std::vector<uint32_t> fRingLeft, fRingTop, fRingRight, fRingBottom;
  int32_t fVertical = 0;
  float fStartInset = 0, fEndInset = 0;
  std::vector<uint32_t> fLineColors;
  UIView* fCompanion = nullptr;
};

// The background of floating surfaces: a fill or gradient with anti-aliased
// rounded corners, an optional border, resize grip and transparent hole, and
// optional press behaviour (a function, a posted code, a window drag).
class UIRoundedPanel : public UIView {
 public:
  using MouseFunction = std::function<void(PPoint point, int32_t buttons)>;

  UIRoundedPanel(uint32_t color, int32_t fill_mode);
  // Gradient 1 (vertical) or 2; fill mode 0.
  static UIRoundedPanel* UIRoundedPanelGradient(uint32_t color, uint32_t second_color,
                                                bool vertical);
  ~UIRoundedPanel() override;

  // A non-zero code also makes the panel take presses.
  void SetClickCode(int32_t code);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

  int32_t fill_mode;
  int32_t gradient = 0;  // 0 plain, 1 vertical, 2 horizontal
  uint32_t color;
  uint32_t second_color = 0;
  int32_t corner_radius = 6;
  uint32_t border_color = 0xff444444;
  float border_width = 1;
  int32_t border_style = 0;  // 0 none, 1 solid, 2 bevel
  int32_t click_code = 0;
  bool resize_grip = false;
  bool drags_window = false;
  PRect hole{0, 0, -1, -1};
  MouseFunction mouse_function;
};

// A rounded panel with a triangular pointer on one side, pointing at what
// the bubble talks about. Creators add its content as children.
class UIPopoverPanel : public UIView, public UIPointerAnchor {
 public:
  UIPopoverPanel(uint32_t color, int32_t fill_mode);
  UIPopoverPanel(const PRect& frame, const char* name, uint32_t color, int32_t fill_mode);
  UIPopoverPanel(const char* name, uint32_t color, int32_t fill_mode);
  UIPopoverPanel(uint32_t color, uint32_t second_color, bool vertical, int32_t fill_mode);
  ~UIPopoverPanel() override;

  // Side 0 left, 1 top, 2 right, 3 bottom (any other: no pointer); the
  // position 0 to 1 along the side's free span; the size in pixels. The
  // caller invalidates.
  void SetPointer(int32_t side, float position, float size);
  // The tip in the panel's own coordinates.
  PPoint PointerTip() const override;
  int32_t PointerSide() const override { return pointer_side; }
  void MovePointerX(float dx);
  void MovePointerY(float dy) override;
  void SetClickCode(int32_t code);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;

  int32_t fill_mode;
  int32_t gradient = 0;
  uint32_t color;
  uint32_t second_color = 0;
  int32_t corner_radius = 6;
  uint32_t border_color = 0xff444444;
  int32_t border_width = 1;
  int32_t border_style = 0;
  int32_t click_code = 0;
  bool resize_grip = false;
  int32_t pointer_side = 1;
  float pointer_position = 0;
  float pointer_size = 0;

 private:
  float Span() const;
  void MovePointerAlong(float distance);
};

// Covers `rect` with `color`, each pixel's alpha scaled by a coverage read
// from the alpha of an n × n mask (corners from the mask's corners, edges
// from its middle row and column).
void DrawMaskedPanel(PBitmap& target, const PBitmap& mask, int32_t n, const PRect& rect,
                     uint32_t color);
// `count` colours from `first` to `last`, each channel stepped evenly.
void MakeColorRamp(int32_t* out, int32_t count, uint32_t first, uint32_t last);

// Shows exactly one child, the current card, at the stack's full size.
class UICardStack : public UIView {
 public:
  UICardStack();
  ~UICardStack() override;

  void SelectIndex(int32_t index);
  void SelectView(UIView* view);
  int32_t CurrentIndex() const;
  UIView* CurrentCard() const { return fCurrent; }
  void DeleteAt(int32_t index);
  void DeleteView(UIView* view);

  void Draw(PBitmap& canvas) override;
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;

 private:
  void Select(UIView* card);

  UIView* fCurrent = nullptr;
};

// A bar between two siblings of a box; dragging it moves the boundary
// between the view before it and the view after it.
class UISplitDivider : public UIView {
 public:
  enum : int32_t {
    kVertical = 0x1,        // between a left and a right view
    kHorizontal = 0x2,      // between an upper and a lower view
    kPinFollowing = 0x4,    // the following view keeps its new length
    kPinPreceding = 0x8,    // the preceding view keeps its new length
    kCursorOnEnter = 0x10,  // resize cursor as soon as the pointer enters
    kHighlight = 0x20,      // highlighted under the pointer
  };

  explicit UISplitDivider(int32_t flags);
  ~UISplitDivider() override;

  float Thickness() const { return fThickness; }
  bool IsDragging() const { return fDragging; }
  bool IsHovered() const { return fHovered; }
  // One step of a drag: the pointer `travel` from the press, against the
  // sizes (width, height) the neighbours had at the press. Answers false
  // when the divider lacks a neighbour on either side.
  bool DragBy(PPoint travel, PPoint preceding, PPoint following);

  void ComputePreferredSize() override;
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;

  std::function<void(float)> preceding_length_callback;
  std::function<void(float)> following_length_callback;

 private:
  UIView* Neighbour(int32_t step) const;
  int32_t ResizeCursor() const;

  int32_t fFlags;
  float fThickness;
  bool fHovered = false;
  bool fDragging = false;
};

// Lines its children up left to right and wraps like words in a paragraph.
class UIWrapGroup : public UIView {
 public:
  enum : int32_t { kKeepPairs = 0x1 };  // children 0/1, 2/3, … wrap together
  UIWrapGroup(float default_width, int32_t flags);
  ~UIWrapGroup() override;
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;

 private:
  float fDefaultWidth;
  int32_t fFlags;
};

// Places its children in columns whose left edges are the stops (x relative
// to the row's left), each aligned vertically by its alignment fraction.
class UIColumnRow : public UIView {
 public:
  UIColumnRow();
  ~UIColumnRow() override;
  void SetStops(const std::vector<int32_t>& stops) { fStops = stops; }
  void AddStop(int32_t x) { fStops.push_back(x); }
  const std::vector<int32_t>& Stops() const { return fStops; }
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;

 private:
  std::vector<int32_t> fStops;
};

// A flow container: its items are broken into rows that fit the width and
// held in layout boxes it builds itself (named "UIAutoGroup"; an owner never
// gives one of its own views that name).
class UIAutoGroup : public UIView {
 public:
  enum : int32_t {
    kKeepOwnWidthLimits = 0x1,
    kFillLastRow = 0x2,
  };
  static constexpr const char* kScaffoldName = "UIAutoGroup";

  UIAutoGroup(float measuring_width, int32_t flags);
  ~UIAutoGroup() override;

  // Items (views not named "UIAutoGroup") in order, and the scaffold views
  // (walked first, then listed).
  static void CollectItems(UIView* view, std::vector<UIView*>& items,
                           std::vector<UIView*>& scaffold);
  // The row split at `width`; `total_height` gets the sum of the row
  // heights. Returns the index of the last row.
  int32_t BreakIntoRows(const std::vector<UIView*>& items, float width,
                        std::vector<int32_t>& row_counts, float* total_height) const;
  const std::vector<int32_t>& RowCounts() const { return fRowCounts; }

  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;

 private:
  float fMeasuringWidth;
  int32_t fFlags;
  std::vector<int32_t> fRowCounts;
};

// A captioned row: a caption at the left and one child to its right; when
// the row is narrow the caption column may shrink, hide or move above.
class UIGroupBox : public UIView {
 public:
  enum : int32_t {
    kMayShrink = 0x1,
    kMayHide = 0x2,
    kMayGoAbove = 0x4,
    kOwnTextHeight = 0x100,
  };

  UIGroupBox(const char* caption, float caption_width, UIView* child, int32_t flags, PFont* font,
             uint32_t caption_color);
  UIGroupBox(const PString& caption, float caption_width, UIView* child, int32_t flags, PFont* font,
             uint32_t caption_color);
  UIGroupBox(const PString& caption, uint32_t caption_color);
  ~UIGroupBox() override;

  // Replaces the caption under the window lock. Answers 0, or -1 when the
  // lock was refused (the caption stays as it was).
  int32_t SetCaption(const char* text, bool invalidate);
  const char* Caption() const;
  float CaptionColumn() const { return fColumn; }
  bool IsCaptionShown() const { return fShown != 0; }
  bool IsCaptionAbove() const { return fAbove != 0; }

  void Draw(PBitmap& canvas) override;
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;

 private:
  uint32_t fCaptionColor;
  PStyledText* fCaption;
  float fWantedWidth;
  float fColumn = -1;
  int32_t fFlags;
  uint8_t fShown = 1;
  uint8_t fAbove = 0;
  float fTextWidth = 0, fTextHeight = 0;
};
