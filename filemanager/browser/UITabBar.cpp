/*
 * Keeps a row of tab buttons in a strip, with scroll buttons and an optional new-tab button to its
 * right, and shows the panel of the selected tab. Each tab is a record in items_; its hidden flag
 * is the selection state, so SelectTab sets the flags of all records together and CurrentIndex
 * reads them back. Changes to a tab's text or parent state measure the button first and then lay
 * out the row, because placement takes the widths from the button frames. The row starts at
 * scroll_offset_, which is zero or negative, and ArrangeTabs corrects it after changes. Selecting,
 * closing and reordering are reported to the owner through handlers that may be unset.
 */
#include "filemanager/browser/detail/UITabBar.h"

#include <algorithm>
#include <cmath>

#include "framework/app/PClock.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIImageView.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr float kMaxWidth = 6000;
constexpr int32_t kTabBehavior = kButtonToggle | kButtonRadio | kButtonHoverHighlight;

// The window lock of a view's window, when it has one.
class ViewLock {
 public:
  explicit ViewLock(UIView* view) : lock_(view->Window(), true) {}

 private:
  UIWindowAutoLock lock_;
};

}  // namespace

// Scans for the last slash of either kind. "a/b" gives "b", but a path that ends in a separator,
// such as "C:\", or has none comes back whole, so a root still has a label.
PString LastPathComponent(const PString& path) {
  const char* text = path.Text();
  const char* last = nullptr;
  for (const char* p = text; *p; p++)
    if (*p == '/' || *p == '\\') last = p;
  if (!last || last[1] == 0) return path;
  return PString(last + 1);
}

// line_height_ has to be set first: the strip, the corner radius and the size limits are all
// derived from it. The children get their places later, in Layout.
UITabBar::UITabBar(int32_t flags) : UIView(1, "tabbar", 0, 0), flags_(flags) {
  line_height_ = std::floor(PFontManager::LineHeight());
  strip_ = new UIView(0, 64, kMaxWidth, line_height_, line_height_, 1, 0);
  AddChild(strip_);
  const float radius = std::floor(0.5f * line_height_);
  // The empty click function is a placeholder that the code below replaces. The colour role is
  // passed on only with kColorIcons; otherwise the role is 0.
  auto make = [&](const char* label, uint32_t icon, const char* help, bool push, uint32_t role) {
    UIButton* button = UIButton::UIButtonWithFunction(label, [](UIButton*) {});
    button->SetIcon(icon, icon, push, help, -1, 1.0f, (flags_ & kColorIcons) ? role : 0, 0);
    button->SetRoundedStyle(kHoverRole, int32_t(radius));
    AddChild(button);
    return button;
  };
  if (flags_ & kNewTabButton) {
    new_tab_button_ = make("+", FrameworkTag("add+"), "Open new tab", true, kRoleAddTabButton);
    if (flags_ & kNewTabMark)
      new_tab_button_->SetBehavior(new_tab_button_->Behavior() | kButtonRightKeepsValue |
                                   kButtonHoverTriangle | kButtonTriangleSelected);
    // The handler is looked up at click time, so the owner may set or change it after the bar is
    // built.
    new_tab_button_->click_function = [this](UIButton* button) {
      if (new_tab_handler)
        new_tab_handler(this, button, button->LastButtons(), button->LastModifiers());
    };
  }
  scroll_left_button_ =
      make("<", FrameworkTag("lst<"), "Scroll tabs left", false, kRoleTabScrollerButton);
  scroll_right_button_ =
      make(">", FrameworkTag("lst>"), "Scroll tabs right", false, kRoleTabScrollerButton);
  // A double click jumps to the first tab; any other click count scrolls in steps through
  // ScrollTabs.
  scroll_left_button_->click_function = [this](UIButton* button) {
    if (button->LastClicks() == 2)
      ResetScroll();
    else
      ScrollTabs(true);
    // Puts the button back to its off value, so that it does not stay on after the click.
    button->SetValue(0);
  };
  scroll_right_button_->click_function = [this](UIButton* button) {
    // The distance is meant to be far too large: ScrollBy clamps it to the lowest offset, which
    // brings the end of the last tab to the strip's right edge.
    if (button->LastClicks() == 2)
      ScrollBy(-1e9f);
    else
      ScrollTabs(false);
    button->SetValue(0);
  };
  SetSizeLimits(64, kMaxWidth, line_height_, line_height_, 1, 0);
}

UITabBar::~UITabBar() = default;

// Builds the button that lies on a tab, 0.7 of a line high: a line height of 21 gives a side of 14
// and a corner radius of 7. The frame is set here because MeasureTab reads its width before any
// layout has run. The caller sets the click function and adds the button to the strip.
UIButton* UITabBar::MakeSmallButton(const char* label, uint32_t icon, const char* help) {
  const float size = std::floor(0.7f * line_height_);
  UIButton* button = UIButton::UIButtonWithFunction(label, [](UIButton*) {});
  button->SetIcon(icon, icon, true, help, size, 1.0f, kRoleLabel, 0);
  button->SetRoundedStyle(kHoverRole, int32_t(std::floor(0.5f * size)));
  button->SetBackgroundColor(0);
  button->SetFrame(PRect(0, 0, size, size));
  return button;
}

// Sets the tab's width from its label and the small buttons on it. With a line height of 20 the
// label starts at 10 and the padding is 30; a visible parent button 14 wide makes that 24 and 44.
// The frame is left at the origin, so ArrangeTabs must follow to put the tab in its place.
void UITabBar::MeasureTab(TabBarItem* item) {
  UIButton* button = item->button;
  const int32_t max_width = item->max_width;
  const float half = std::floor(0.5f * line_height_);
  float extra = std::floor(1.5f * line_height_);
  float label_x = half;
  if (item->parent_button && item->has_parent) {
    const float w = item->parent_button->Frame().Width();
    label_x = w + half;
    extra = w + std::floor(1.5f * line_height_);
  }
  if (item->close_button) button->SetRightReserve(item->close_button->Frame().Width());
  button->SetLabelX(label_x);
  button->SetPadding(-1, extra);
  // Zero or less means no limit. A positive limit is given to the button for measuring and applied
  // again to the result, so the tab cannot come out wider than max_width.
  if (max_width > 0) {
    button->ClearSizeRules();
    button->SetMeasuredLimits(-1, float(max_width), -1, -1);
  }
  button->ComputePreferredSize();
  float width = 0, height = 0;
  button->GetPreferredSize(&width, &height);
  if (max_width > 0 && width > float(max_width)) width = float(max_width);
  button->SetFrame(PRect(0, 0, width, line_height_));
}

// Creates the record, the tab button and the small buttons, measures them and appends the tab at
// the end. The panel is only remembered: placing it in a parent or in panel_stack_ is not done
// here.
void UITabBar::AddTab(const PString& title, UIView* panel, void* key, bool select, bool has_parent,
                      int32_t max_width, int32_t number, bool full_path) {
  ViewLock lock(this);
  auto* item = new TabBarItem;
  item->title = title;
  item->panel = panel;
  item->key = key;
  item->number = number;
  item->layer_key = ++last_layer_key_;
  item->has_parent = has_parent ? 1 : 0;
  item->max_width = max_width;
  // The first tab counts as current even when select is false, so a bar with tabs has a current
  // one from the start.
  item->hidden = items_.CountItems() > 0 ? 1 : 0;
  // The label may be shortened to the last component, while the help string keeps the whole title.
  const PString shown = full_path ? title : LastPathComponent(title);
  UIButton* button =
      UIButton::UIButtonWithFunction(EscapeRichText(shown.Text()).Text(), [](UIButton*) {});
  button->SetKind(kButtonKindPush);
  button->SetBehavior(kTabBehavior | ((flags_ & kTabsDrag) ? kButtonDrags : 0));
  button->SetFlags(button->Flags() | kViewRadioMember);
  button->SetTruncateMode(1);
  button->SetHelpString(EscapeRichText(title.Text()));
  // The index is looked up at click time, because moving and removing tabs shifts the positions.
  button->click_function = [this](UIButton* b) {
    const int32_t index = IndexOfButton(b);
    if (index >= 0) SelectTab(index);
  };
  if (flags_ & kTabsDrag) {
    // DragTab has already changed the order when the handler is told. The handler is called after
    // a drag even if no tab changed places.
    button->drag_function = [this](UIButton* b, PPoint point) {
      DragTab(b, point);
      if (reorder_handler) reorder_handler(this);
      Invalidate(false);
    };
  }
  item->button = button;
  if ((flags_ & kParentButtons) && has_parent) {
    item->parent_button = MakeSmallButton("<", FrameworkTag("^up!"), "Open parent folder");
    // Captures the record and not its index, which changes when other tabs are moved or removed;
    // IndexOf finds the current position or -1.
    item->parent_button->click_function = [this, item](UIButton*) {
      const int32_t index = items_.IndexOf(item);
      if (index >= 0 && parent_handler) parent_handler(this, index);
    };
  }
  if (flags_ & kCloseButtons) {
    item->close_button = MakeSmallButton("x", FrameworkTag("clea"), "Close tab");
    item->close_button->click_function = [this, item](UIButton*) {
      const int32_t index = items_.IndexOf(item);
      if (index < 0) return;
      if (close_handler) close_handler(this, index);
      // The handler may have removed the tab itself.
      const int32_t now = items_.IndexOf(item);
      if (now >= 0) RemoveTab(now);
    };
  }
  if (item->parent_button) item->parent_button->ComputePreferredSize();
  if (item->close_button) item->close_button->ComputePreferredSize();
  MeasureTab(item);
  items_.AddItem(item);
  // The small buttons are siblings of the tab button and not its children, so ArrangeTabs has to
  // place them and RemoveTabAt has to delete them one by one.
  strip_->AddChild(button);
  if (item->parent_button) strip_->AddChild(item->parent_button);
  if (item->close_button) strip_->AddChild(item->close_button);
  if (select) {
    SelectTab(items_.CountItems() - 1);
  } else {
    if (!panel_stack_ && panel && item->hidden) panel->Hide();
    item->hidden = items_.CountItems() > 1 ? 1 : item->hidden;
    ArrangeTabs(-1);
  }
}

// Makes one tab current and clamps an index out of range to the nearest tab; an empty bar is left
// alone. The handler is called even when the tab was already current.
void UITabBar::SelectTab(int32_t index) {
  const int32_t count = items_.CountItems();
  if (count == 0) return;
  {
    ViewLock lock(this);
    index = std::clamp(index, 0, count - 1);
    for (int32_t i = 0; i < count; i++) {
      TabBarItem* item = items_.ItemAt(i);
      const uint8_t hidden = i == index ? 0 : 1;
      // Without a panel stack the panels are shown and hidden directly, and only when their state
      // changes. With a stack, SelectView below does the switching.
      if (!panel_stack_ && item->panel && hidden != item->hidden) {
        if (hidden)
          item->panel->Hide();
        else
          item->panel->Show();
      }
      item->hidden = hidden;
      item->button->SetValue(hidden ? 0 : 1);
    }
    if (panel_stack_) panel_stack_->SelectView(items_.ItemAt(index)->panel);
  }
  // Called after the lock taken above is released, though a caller such as RemoveTab may still
  // hold its own.
  if (select_handler) select_handler(this, index);
  // The handler may have removed tabs. If index is 2 and two tabs are left, 1 is used; with none
  // left the result is -1, which only lays out the row.
  ArrangeTabs(std::min(index, items_.CountItems() - 1));
}

// Stops at the last tab without wrapping round; with no current tab it selects the first.
void UITabBar::SelectNextTab() {
  const int32_t current = CurrentIndex();
  if (current < 0) {
    SelectTab(0);
  } else if (current + 1 < items_.CountItems()) {
    SelectTab(current + 1);
  }
}

void UITabBar::SelectPreviousTab() {
  const int32_t current = CurrentIndex();
  if (current > 0) SelectTab(current - 1);
}

// Both callers hold the window lock. The views go before the record, since the record holds the
// pointers to them. A panel is deleted through the stack or else through its parent; without
// either it is left alone. select_next is false when all tabs go, which avoids selecting a tab
// that is about to be removed.
void UITabBar::RemoveTabAt(int32_t index, bool select_next) {
  TabBarItem* item = items_.ItemAt(index);
  if (!item) return;
  if (item->parent_button) strip_->DeleteChild(item->parent_button, false);
  if (item->close_button) strip_->DeleteChild(item->close_button, false);
  strip_->DeleteChild(item->button, false);
  if (item->panel) {
    if (panel_stack_) {
      panel_stack_->DeleteView(item->panel);
    } else if (UIView* parent = item->panel->Parent()) {
      parent->DeleteChild(item->panel, true);
    }
  }
  items_.RemoveItemAt(index);  // deletes the record
  if (!select_next) return;
  const int32_t count = items_.CountItems();
  if (count == 0) {
    ArrangeTabs(-1);
    return;
  }
  // The tab that slid into the freed place is selected, or the last one when the end was removed:
  // taking index 2 out of three tabs selects 1.
  SelectTab(index < count ? index : count - 1);
}

void UITabBar::RemoveTab(int32_t index) {
  if (index < 0 || index >= items_.CountItems()) return;
  ViewLock lock(this);
  RemoveTabAt(index, true);
}

// Removes from the end so that no record has to shift, and does not call select_handler. The
// offset is reset so that tabs added later start at the left edge.
void UITabBar::RemoveAllTabs() {
  ViewLock lock(this);
  while (items_.CountItems() > 0) RemoveTabAt(items_.CountItems() - 1, false);
  strip_->RemoveAllChildren(false, true);
  if (panel_stack_) panel_stack_->RemoveAllChildren(true, true);
  scroll_offset_ = 0;
}

void UITabBar::MoveTab(int32_t from, int32_t to) {
  const int32_t count = items_.CountItems();
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
  ViewLock lock(this);
  TabBarItem** items = items_.Items();
  // Rotating keeps the order of the tabs in between: with A B C D, moving 0 to 2 gives B C A D.
  // Only the record pointers move, so the hidden flag travels with its tab and the selection stays
  // on it.
  if (from < to)
    std::rotate(items + from, items + from + 1, items + to + 1);
  else
    std::rotate(items + to, items + from, items + from + 1);
  ArrangeTabs(-1);
}

// Tracks the mouse until the drag ends, moving the tab one place at a time as the pointer crosses
// its neighbours. The real button stays in the row while the picture follows the pointer.
void UITabBar::DragTab(UIButton* button, PPoint press) {
  UIWindowBase* window = Window();
  int32_t i = IndexOfButton(button);
  if (!window || i < 0) return;
  // The tab follows the pointer as a faded picture of its button.
  const PRect frame = button->Frame();
  UIWindowBase::LayerRecord* layer = nullptr;
  if (frame.Width() >= 1 && frame.Height() >= 1) {
    auto* picture = new PBitmap;
    picture->Create(PRect(0, 0, frame.Width(), frame.Height()), 4);
    {
      UIWindowAutoLock lock(window, false);
      // The button is moved to the origin so that it lands at the bitmap's top left corner, and
      // moved back after drawing. The lock spans both moves, so the displaced position does not
      // show to other holders of the lock.
      window->MoveTree(button, PPoint(-frame.left, -frame.top));
      window->DrawViewTree(button, picture->Frame(), *picture);
      window->MoveTree(button, PPoint(frame.left, frame.top));
    }
    auto* snapshot =
        new UIImageView(PRect(0, 0, frame.Width(), frame.Height()), "tab picture", picture, true,
                        PPoint(), PRect(), picture->Width(), picture->Height());
    PPoint at(frame.left, frame.top);
    layer = window->AddLayer(snapshot, at, kDragSnapshotOpacity, UIWindowBase::kLayerPassThrough, 0,
                             false, window->LayerMask(), 0);
    // Without a layer the snapshot still belongs to this method. The drag then goes on without a
    // picture.
    if (!layer) delete snapshot;
  }
  // The pointer's distance from the tab's left edge, kept constant so that the picture does not
  // jump when the drag starts.
  const float grab = press.x - frame.left;
  const float top = Frame().top;
  window->TrackMouse(
      [this, &i, window, layer, grab, top](PPoint pointer) {
        if (layer) window->MoveLayer(layer, PPoint(pointer.x - grab, top));
        auto frame = [this](int32_t index) { return items_.ItemAt(index)->button->Frame(); };
        // The tabs swap when the pointer passes the middle of the two together. With a neighbour
        // at 0 to 100 and the dragged tab at 100 to 160 that is 80. The swap leaves the joint span
        // unchanged, so the way back has the same threshold and a still pointer does not make the
        // tabs flip to and fro.
        if (i > 0 && pointer.x < (frame(i - 1).left + frame(i).right) * 0.5f) {
          MoveTab(i, i - 1);
          i--;
        }
        if (i + 1 < items_.CountItems() &&
            pointer.x > (frame(i).left + frame(i + 1).right) * 0.5f) {
          MoveTab(i, i + 1);
          i++;
        }
      },
      true);
  if (layer) window->RemoveLayer(layer, true);
}

int32_t UITabBar::CurrentIndex() const {
  for (int32_t i = 0; i < items_.CountItems(); i++)
    if (items_.ItemAt(i)->hidden == 0) return i;
  return -1;
}

void* UITabBar::TabAt(int32_t index) const {
  const TabBarItem* item = items_.ItemAt(index);
  return item ? item->key : nullptr;
}

UIView* UITabBar::PanelAt(int32_t index) const {
  const TabBarItem* item = items_.ItemAt(index);
  return item ? item->panel : nullptr;
}

UIButton* UITabBar::ButtonAt(int32_t index) const {
  const TabBarItem* item = items_.ItemAt(index);
  return item ? item->button : nullptr;
}

// Compares the key pointers themselves; if several tabs share a key, the first one is found.
int32_t UITabBar::IndexOf(const void* key) const {
  for (int32_t i = 0; i < items_.CountItems(); i++)
    if (items_.ItemAt(i)->key == key) return i;
  return -1;
}

int32_t UITabBar::IndexOfButton(const UIView* button) const {
  for (int32_t i = 0; i < items_.CountItems(); i++)
    if (items_.ItemAt(i)->button == button) return i;
  return -1;
}

// Uses the text whole, both as label and as help, and stores it as the title from which
// SetShowFullPaths later derives the label. An unknown key is ignored.
void UITabBar::SetTabTitle(const void* key, const PString& text) {
  const int32_t index = IndexOf(key);
  if (index < 0) return;
  ViewLock lock(this);
  TabBarItem* item = items_.ItemAt(index);
  item->title = text;
  // Folder names are outside text: shown as they are, never as markup.
  item->button->SetLabel(EscapeRichText(text.Text()), true);
  item->button->SetHelpString(EscapeRichText(text.Text()));
  MeasureTab(item);
  ArrangeTabs(-1);
}

// The parent button takes room in front of the label, so a change of this state changes the tab's
// width and needs a new measurement before the layout.
void UITabBar::SetTabState(const void* key, bool has_parent) {
  const int32_t index = IndexOf(key);
  if (index < 0) return;
  ViewLock lock(this);
  TabBarItem* item = items_.ItemAt(index);
  item->has_parent = has_parent ? 1 : 0;
  MeasureTab(item);
  ArrangeTabs(-1);
}

void UITabBar::SetShowFullPaths(bool full) {
  ViewLock lock(this);
  for (int32_t i = 0; i < items_.CountItems(); i++) {
    TabBarItem* item = items_.ItemAt(i);
    const PString shown = full ? item->title : LastPathComponent(item->title);
    item->button->SetLabel(EscapeRichText(shown.Text()), true);
    MeasureTab(item);
  }
  ArrangeTabs(-1);
}

// Finds the lowest single-bit number that no tab holds: with 1 and 4 taken the result is 2. When
// all 32 are taken it returns 1, so the result is then not unique.
int32_t UITabBar::FreeNumber() const {
  for (int32_t k = 0; k < 32; k++) {
    // Shifted as unsigned, because bit 31 does not fit a signed 1 shifted left.
    const int32_t number = int32_t(uint32_t(1) << k);
    bool taken = false;
    for (int32_t i = 0; i < items_.CountItems() && !taken; i++)
      taken = items_.ItemAt(i)->number == number;
    if (!taken) return number;
  }
  return 1;
}

// Gives the frame of the new-tab button, or a box 20 wide at the bar's right end when there is
// none.
PRect UITabBar::ScrollButtonFrame() const {
  if (new_tab_button_) return new_tab_button_->Frame();
  const PRect f = Frame();
  return PRect(f.right - 20, f.top, f.right, f.bottom);
}

float UITabBar::StripRight() const {
  return strip_->Frame().right;
}

// Places the tabs side by side and corrects the scroll offset. An index of 0 or more is scrolled
// into view; a negative one only closes gaps left at the ends. Without a window such a request is
// kept in pending_index_ until a later call.
void UITabBar::ArrangeTabs(int32_t index) {
  if (!Window() && index >= 0) {
    pending_index_ = index;
    Invalidate(false);
    return;
  }
  // The kept request replaces the index of this call, even a negative one, and is used once.
  if (pending_index_ >= 0 && Window()) {
    index = pending_index_;
    pending_index_ = -1;
  }
  const PRect strip = strip_->Frame();
  // Lays out the row from the current offset and returns where it ends, offset included. It is run
  // again after each change of the offset below.
  auto place = [&]() {
    float x = scroll_offset_;
    for (int32_t i = 0; i < items_.CountItems(); i++) {
      TabBarItem* item = items_.ItemAt(i);
      const float w = item->button->Frame().Width();
      const PRect tab(strip.left + x, strip.top, strip.left + x + w, strip.bottom);
      item->button->SetFrame(tab);
      const float small_gap = std::floor(0.3f * line_height_);
      auto small_y = [&](UIButton* b) {
        // Centres the small button, with half pixels going down: a height of 21 and a button of 14
        // give 3.5 + 0.6, so 4.
        return tab.top + std::floor((tab.Height() - b->Frame().Height()) * 0.5f + 0.6f);
      };
      if (UIButton* parent = item->parent_button) {
        const float bw = parent->Frame().Width(), bh = parent->Frame().Height();
        if (item->has_parent) {
          const float y = small_y(parent);
          parent->SetFrame(PRect(tab.left + small_gap, y, tab.left + small_gap + bw, y + bh));
        } else {
          // Parked outside the visible area at its own size, so that MeasureTab still finds its
          // width when the tab gets a parent again.
          parent->SetFrame(PRect(-200, -200, -200 + bw, -200 + bh));
        }
      }
      if (UIButton* close = item->close_button) {
        const float bw = close->Frame().Width(), bh = close->Frame().Height();
        const float y = small_y(close);
        const float left = tab.right - bw - small_gap;
        close->SetFrame(PRect(left, y, left + bw, y + bh));
      }
      x += w;
    }
    return x;
  };
  float end = place();
  const float total = end - scroll_offset_;
  const bool overflow = total > strip.Width();
  scroll_left_button_->SetEnabled(overflow);
  scroll_right_button_->SetEnabled(overflow);
  if (index < 0) {
    const float last_right = strip.left + end;
    // The row ends short of the strip's right edge, as after removing a tab. With a strip 300
    // wide, an offset of -100 and tabs of 340 in total, the row ends at 240; the gap of 60 moves
    // the offset to -40. It stops at 0 when the tabs fit.
    if (scroll_offset_ < 0 && last_right < strip.right) {
      scroll_offset_ = std::min(0.0f, scroll_offset_ + (strip.right - last_right));
      place();
    } else if (scroll_offset_ > 0) {
      scroll_offset_ = 0;
      place();
    }
  } else if (TabBarItem* item = items_.ItemAt(index)) {
    const PRect f = item->button->Frame();
    // Scrolls just far enough to show the hidden edge. The right edge is tested first, so a tab
    // wider than the strip may keep its left part out of view.
    if (f.right > strip.right) {
      scroll_offset_ -= f.right - strip.right;
      place();
    } else if (f.left < strip.left) {
      scroll_offset_ += strip.left - f.left;
      place();
    }
  }
  Invalidate(false);
}

void UITabBar::ScrollBy(float pixels) {
  if (items_.CountItems() == 0) return;
  float total = 0;
  for (int32_t i = 0; i < items_.CountItems(); i++)
    total += items_.ItemAt(i)->button->Frame().Width();
  // The offset at which the last tab ends at the strip's right edge: 300 of room for 400 of tabs
  // gives -100. It is 0 when everything fits, which also keeps the clamp's lower bound from
  // exceeding its upper one.
  const float lowest = std::min(0.0f, strip_->Frame().Width() - total);
  scroll_offset_ = std::clamp(scroll_offset_ + pixels, lowest, 0.0f);
  ArrangeTabs(-1);
}

// Scrolls 8 pixels a step while the mouse is tracked, then coasts to a stop. It returns only when
// both are done, and does nothing if the row is already at the end asked for.
void UITabBar::ScrollTabs(bool left) {
  UIWindowBase* window = Window();
  if (items_.CountItems() == 0 || !window) return;
  float total = 0;
  for (int32_t i = 0; i < items_.CountItems(); i++)
    total += items_.ItemAt(i)->button->Frame().Width();
  const float lowest = std::min(0.0f, strip_->Frame().Width() - total);
  if (left ? scroll_offset_ >= 0 : scroll_offset_ <= lowest) return;
  auto show = [this, lowest](float offset) {
    scroll_offset_ = std::clamp(offset, lowest, 0.0f);
    ArrangeTabs(-1);
    Invalidate(true);
  };
  constexpr int64_t kStep = 10000;  // microseconds between steps
  // The returned value is the wait until the next step, so the strip keeps moving while the
  // pointer rests.
  window->TrackMouseWith([&](PPoint) {
    show(scroll_offset_ + (left ? 8.0f : -8.0f));
    return kStep;
  });
  // The strip coasts on, slowing by half a pixel a step.
  float speed = 8, running = scroll_offset_;
  for (int32_t k = 0; k < 16; k++) {
    speed -= 0.5f;
    running += left ? speed : -speed;
    show(std::floor(running + 0.5f));
    CurrentClock().Sleep(kStep);
  }
}

void UITabBar::ResetScroll() {
  scroll_offset_ = 0;
  ArrangeTabs(-1);
}

// Reserves three squares at the right, also when there is no new-tab button. With buttons 20 wide
// and the right edge at 500 they start at 440, 460 and 480, and the strip ends at 440.
bool UITabBar::Layout(float width, float height) {
  const PRect f = Frame();
  float w = 0, h = 0;
  scroll_left_button_->GetPreferredSize(&w, &h);
  if (w <= 0) w = line_height_;
  auto put = [&](UIButton* b, float x) {
    if (b) b->SetFrame(PRect(x, f.top, x + w, f.top + w));
  };
  put(new_tab_button_, f.right - 3 * w);
  put(scroll_left_button_, f.right - 2 * w);
  put(scroll_right_button_, f.right - w);
  strip_->SetFrame(PRect(f.left, f.top, f.right - 3 * w, f.top + height));
  // The strip's width has changed, so the overflow state and the offset have to be worked out
  // again; a selection kept from before the window existed is also scrolled into view here.
  ArrangeTabs(-1);
  return true;
}

// The least width holds the three button squares that Layout reserves and 64 pixels of tabs.
void UITabBar::UpdateSizeLimits() {
  float w = 0, h = 0;
  scroll_left_button_->GetPreferredSize(&w, &h);
  if (w <= 0) w = line_height_;
  SetMeasuredLimits(3 * w + 64, kMaxWidth, line_height_, line_height_);
}

// The bar itself does nothing with a press; its buttons act through their own click and drag
// functions.
void UITabBar::MouseDown(PPoint, int32_t, int32_t, int32_t) {}
