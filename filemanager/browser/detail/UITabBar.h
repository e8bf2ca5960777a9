#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/view/UIView.h"

class UIButton;
class UICardStack;

// One tab of a UITabBar. The bar owns the record; the button and the panel
// are views of the window's tree.
struct TabBarItem {
  PString title;           // the whole title: a folder path or a location's title
  uint8_t hidden = 1;      // 1 while the tab is not the current one
  uint8_t has_parent = 0;  // the parent-folder button is shown
  UIView* panel = nullptr;
  UIButton* button = nullptr;
  UIButton* parent_button = nullptr;
  UIButton* close_button = nullptr;
  void* key = nullptr;  // a TabInfo, or a special location's small code
  int32_t number = 1;   // 1 << k, unique among the bar's tabs
  // The widest the tab may be (0: no limit), for every measuring: a new
  // title or parent button does not widen it past that.
  int32_t max_width = 0;
  // Unique for the bar's life: from the 33rd tab numbers repeat, and the
  // window's layers are keyed by this instead.
  int64_t layer_key = 0;
};

// The strip of tab buttons at the top of a browser window, with the new-tab
// and the two scroll buttons at its right end. The bar decides nothing about
// folders: it reports what the user does through the handlers.
//
// Thread: the window's looper thread; the operations that change tabs take
// the window lock themselves (unless it is bound to another thread).
class UITabBar : public UIView {
 public:
  enum : int32_t {
    kNewTabButton = 0x001,
    kCloseButtons = 0x002,
    kNewTabMark = 0x008,
    kDragHoldSelects = 0x010,
    kParentButtons = 0x020,
    kDragHoldNewTab = 0x040,
    kTabsDrag = 0x080,
    kColorIcons = 0x100,
  };
  static constexpr uint32_t kTabTextRole = kRoleSelectedButtonBackground;
  static constexpr uint32_t kHoverRole = kRoleSvgButtonHover;

  explicit UITabBar(int32_t flags);
  ~UITabBar() override;

  std::function<void(UITabBar*, int32_t)> select_handler;
  std::function<void(UITabBar*, UIButton*, int32_t, int32_t)> new_tab_handler;
  std::function<void(UITabBar*, int32_t)> close_handler;
  std::function<void(UITabBar*, int32_t)> parent_handler;
  std::function<void(UITabBar*, int32_t)> parent_hover_handler;
  std::function<void(UITabBar*)> reorder_handler;

  void SetPanelStack(UICardStack* stack) { panel_stack_ = stack; }
  UICardStack* PanelStack() const { return panel_stack_; }

  void AddTab(const PString& title, UIView* panel, void* key, bool select, bool has_parent,
              int32_t max_width, int32_t number, bool full_path);
  void SelectTab(int32_t index);
  void SelectNextTab();
  void SelectPreviousTab();
  void RemoveTab(int32_t index);
  void RemoveAllTabs();
  // Moves a tab to another place (what a tab drag does step by step).
  void MoveTab(int32_t from, int32_t to);
  // How opaque the picture of a dragged tab is.
  static constexpr float kDragSnapshotOpacity = 0.6f;
  // The tab drag: while the mouse button stays down, a faded picture of the
  // tab follows the pointer (a window layer, gone on release) and the
  // dragged tab swaps with a neighbour once the pointer passes the middle
  // of the two.
  void DragTab(UIButton* button, PPoint press);

  int32_t CountTabs() const { return items_.CountItems(); }
  int32_t CurrentIndex() const;
  void* TabAt(int32_t index) const;
  UIView* PanelAt(int32_t index) const;
  UIButton* ButtonAt(int32_t index) const;
  const TabBarItem* ItemAt(int32_t index) const { return items_.ItemAt(index); }
  int32_t IndexOf(const void* key) const;
  void SetTabTitle(const void* key, const PString& text);
  void SetTabState(const void* key, bool has_parent);
  void SetShowFullPaths(bool full);
  int32_t FreeNumber() const;
  PRect ScrollButtonFrame() const;
  float ScrollOffset() const { return scroll_offset_; }

  void ArrangeTabs(int32_t index);
  // One step of a scroll button: `pixels` to the left (positive) or right.
  void ScrollBy(float pixels);
  // A held scroll button: 8 pixels every 10 ms while the mouse button stays
  // down, then 16 coasting steps of 7.5, 7, ... 0 pixels, 10 ms apart.
  void ScrollTabs(bool left);
  void ResetScroll();

  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override {}
  UIButton* NewTabButton() const { return new_tab_button_; }

 private:
  UIButton* MakeSmallButton(const char* label, uint32_t icon, const char* help);
  void MeasureTab(TabBarItem* item);
  void RemoveTabAt(int32_t index, bool select_next);
  int32_t IndexOfButton(const UIView* button) const;
  float StripRight() const;

  int32_t flags_;
  float scroll_offset_ = 0;
  float line_height_ = 16;
  TOwnedList<TabBarItem> items_;
  int64_t last_layer_key_ = 0;
  UIView* strip_ = nullptr;
  UIButton* new_tab_button_ = nullptr;
  UIButton* scroll_left_button_ = nullptr;
  UIButton* scroll_right_button_ = nullptr;
  UICardStack* panel_stack_ = nullptr;
  int32_t pending_index_ = -1;
};

// The part after the last separator ('/' or '\\'); the whole text without one.
PString LastPathComponent(const PString& path);
