#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/view/UIView.h"

class PBitmap;
class PFont;
class ShapeList;
class UITabView;

// One tab: its page (a child of the tab view), its label and the cached
// shape and rendered image, which are dropped whenever what they show changes.
struct UITabItem {
  using Callback = void (*)(UITabView* view, int32_t index, uint32_t code);

  UIView* page = nullptr;
  char* label = nullptr;
  ShapeList* shape = nullptr;
  PBitmap* image = nullptr;
  float advance = 0;
  bool own_colors = false;
  int32_t own_selected_color = 0;
  int32_t own_selected_text_color = 0;
  bool hidden = false;
  Callback callback = nullptr;
  float remembered_width = 0;
  float remembered_height = 0;
};

// Tab codes of UITabItem::callback.
constexpr uint32_t kTabSelected = 0x53656c65;    // 'Sele'
constexpr uint32_t kTabDeselected = 0x44657365;  // 'Dese'

// Tab flags.
enum UITabFlags : uint32_t {
  kTabsDrawNothing = 0x1 | 0x2,
  kTabsWrap = 0x8,
  kTabsSameWidth = 0x10,
  kTabsCompact = 0x20,
  kTabsCopyPageLimits = 0x40,
  kTabsRelayoutOnSelect = 0x80,
};

// A strip of tabs above a stack of pages, exactly one page shown. Tabs are
// small rendered images overlapping by 4 pixels; a click picks the topmost
// tab opaque under the pointer. Runs on its window's looper thread; selection
// and page changes take the window lock themselves.
class UITabView : public UIView {
 public:
  using SelectionCallback = void (*)(UITabView* view, int32_t index);
  using ShapeFunction = ShapeList* (*)(UITabView* view, const char* label, float* advance,
                                       float width, float height, int32_t selected, UITabItem* tab);

  explicit UITabView(uint32_t tab_flags);
  ~UITabView() override;

  void StyleChanged() override;
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;
  bool ItemHitTest(PPoint point) override { return HitTestTabs(point); }

  void AddTab(const char* label, UIView* page, int32_t index = -1,
              UITabItem::Callback callback = nullptr);
  void RemoveTab(int32_t index);
  void SetTabText(int32_t index, const char* label);
  // Replaces a tab's page. The new page belongs to the tab view from the
  // call on: when the window lock is refused it is deleted and kAccessDenied
  // answered, so it never leaks.
  status_t SetTabView(int32_t index, UIView* page);
  void SetTabColor(int32_t index, int32_t selected_color, int32_t selected_text_color);
  void SelectTab(int32_t index, bool force = false);
  int32_t Selected() const { return fSelected; }
  UIView* TabView(int32_t index) const;
  int32_t CountTabs() const { return fTabs.CountItems(); }
  UITabItem* TabAt(int32_t index) const { return fTabs.ItemAt(index); }
  int32_t IndexOfText(const char* text) const;
  int32_t IndexOfName(const char* name) const;
  int32_t IndexOfTag(int32_t tag) const;
  void SetTabSize(int32_t index, float width, float height);
  void SetTabSizeByText(const char* label, float width, float height);
  bool TabSize(int32_t index, float* width, float* height, PString* label) const;
  bool TabPageSize(int32_t index, float* width, float* height, PString* label) const;
  uint32_t TabFlags() const { return fTabFlags; }
  void SetTabFlags(uint32_t flags);

  void SetBackgroundColor(int32_t color) { fBackgroundColor = color; }
  void SetLineColor(uint32_t color);
  uint32_t LineColor() const { return fLineColor; }
  void SetTabColors(int32_t unselected, int32_t selected);
  void SetTabTextColors(int32_t unselected, int32_t selected, PFont* font);
  void GetTabStyle(int32_t* tab, int32_t* selected_tab, int32_t* text, int32_t* selected_text,
                   int32_t* unselected_shading, int32_t* selected_shading, PFont** font) const;
  void SetSelectionCallback(SelectionCallback callback) { fSelectionCallback = callback; }
  void GetSelectionCallback(SelectionCallback* out) const {
    if (out != nullptr) *out = fSelectionCallback;
  }
  void SetShapeFunction(ShapeFunction function) { fShapeFunction = function; }
  int32_t ClearTabImages();
  bool HitTestTabs(PPoint point);
  void ArrangeTabs(PRect frame);
  void BuildTabs(PRect frame);

  int32_t RowCount() const { return fRowCount; }
  float RowHeight() const { return fRowHeight; }

  std::function<void(UITabView*)> selection_changed;

 private:
  void DropShape(UITabItem* tab);
  bool HitsTab(UITabItem* tab, PPoint point) const;
  void ArrangeTabsLocked(PRect frame);
  void BuildTabsLocked(PRect frame);
  bool CanArrange() const { return Window() != nullptr && Frame().Width() > 1; }

  TList<UITabItem> fTabs;
  uint32_t fTabFlags;
  int32_t fSelected = 0;
  float fRowHeight = 0;
  int32_t fRowCount = 0;
  int32_t fBackgroundColor = kRoleWindowBackground;
  ShapeFunction fShapeFunction;
  SelectionCallback fSelectionCallback = nullptr;
  uint32_t fLineColor = 0x80787878;
  int32_t fTabColor = kRoleTabUnselected;
  int32_t fSelectedTabColor = kRoleTabSelected;
  int32_t fTabTextColor = kRoleTabUnselectedText;
  int32_t fSelectedTabTextColor = kRoleTabSelectedText;
  PFont* fFont = nullptr;
  int32_t fSeenColors[3] = {0, -1, -1};
};

// The default tab shape: a vertical gradient box with rounded top corners and
// the label centred in the medium "system" font.
ShapeList* MakeTabShape(UITabView* view, const char* label, float* advance, float width,
                        float height, int32_t selected, UITabItem* tab);
