/*
 * Builds the view tree of a browser window: a top bar with buttons and tabs, and below it the
 * folder tree, a splitter and the stack of tab panels. BuildLayout runs the steps in a fixed
 * order, because the middle part uses the tree button and the tab bar made before it, and the
 * saved tabs need the panel stack. The handlers set here carry later clicks back into the window's
 * navigation and tab methods. The tab bar and the window's tab list are matched by index, so both
 * must keep the same order.
 */
#include <utility>

#include "filemanager/app/Application.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/browser/detail/BrowserShared.h"
#include "filemanager/browser/detail/PopoverMenus.h"
#include "filemanager/browser/detail/UITabBar.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIWindowBase.h"

using browser_window::IconButton;
using browser_window::IsRoot;
using browser_window::kMaxLength;
using browser_window::LineHeight;

UIView* BrowserWindow::BuildLayout() {
  const float line = LineHeight();
  root_view_ = new UIView(2, "browser", 1, 0);
  root_view_->SetSpacing(0);
  auto* top_bar = new UIBackgroundPanel(kWindowBackground);
  top_bar->SetOrientation(1);
  // Minimum and maximum height are both one line, so the bar grows in width alone.
  top_bar->SetSizeLimits(64, kMaxLength, line, line, 0, 0);
  root_view_->AddChild(top_bar);
  top_bar->AddChild(BuildTopButtons());
  top_bar->AddChild(BuildTabBar());
  root_view_->AddChild(BuildMiddle());
  RestoreSavedTabs();
  // Lets code that holds just the root view find its way back to this window.
  root_view_->SetUserData(this);
  return root_view_;
}

UIView* BrowserWindow::BuildTopButtons() {
  const bool color_icons = environment_.settings && environment_.settings->use_color_icons;
  auto* buttons = new UIView(1, "topbuttons", 0, 0);
  buttons->SetSpacing(0);
  UIButton* sets = IconButton("M", FrameworkTag("menu"), "Tab sets and other options", 0.5f,
                              kRoleTabSetsButton, color_icons, false);
  WireTabSetsButton(this, sets);
  tree_.button =
      IconButton("F", FrameworkTag("stru"), "Folder tree\n\n[b]Ctrl-F[/b] to toggle folder tree",
                 0.6f, kRoleFolderTreeButton, color_icons, false);
  // As Ctrl-F: the width the splitter left is remembered and stored with
  // the open state.
  tree_.button->click_function = [this](UIButton*) { ShowFolderTree(!tree_.shown, true); };
  UIButton* favourites = IconButton("F", FrameworkTag("hear"), "Favourite folders", 0.8f,
                                    kRoleFavouritesButton, color_icons, false);
  WireFavouritesButton(this, favourites);
  buttons->AddChildren({sets, tree_.button, favourites});
  return buttons;
}

UIView* BrowserWindow::BuildTabBar() {
  const bool color_icons = environment_.settings && environment_.settings->use_color_icons;
  // Colour icons add the single bit 0x100 to the tab bar's flags; the other bits are the same in
  // both cases.
  tab_bar_ = new UITabBar(color_icons ? 0x1F7 : 0xF7);
  tab_bar_->select_handler = [this](UITabBar*, int32_t index) { TabSelected(index); };
  tab_bar_->new_tab_handler = [this](UITabBar*, UIButton* button, int32_t mouse, int32_t) {
    // Mouse value 2 opens the configured folder at once. Other clicks show the places menu at the
    // button, and the drives are opened when there is no window or button to attach a menu to.
    // Without settings, value 2 is treated like the other clicks.
    if (mouse == 2 && environment_.settings) {
      OpenFolder(environment_.settings->default_new_tab_folder, true);
    } else if (window_ && button) {
      window_->ShowPopover(button->Frame(), 1, BuildPlacesMenu(), false, 0, 0, nullptr, nullptr,
                           nullptr, true, false, false);
    } else {
      OpenFolder(PString("#drives"), true);
    }
  };
  tab_bar_->close_handler = [this](UITabBar* bar, int32_t index) {
    UIWindowAutoLock lock(window_, true);
    void* key = bar->TabAt(index);
    // The key is a TabInfo only for ordinary folders, so special locations must be ruled out
    // before the cast. The path is stored before CloseTab takes the tab away.
    if (!IsSpecialLocation(key) && environment_.last_closed) {
      auto* tab = static_cast<TabInfo*>(key);
      environment_.last_closed->Insert(tab->path, 0);
      // The newest path is at the front, so trimming drops the oldest. A missing, zero or negative
      // setting gives a limit of 30.
      const int32_t limit =
          environment_.settings && environment_.settings->number_of_last_closed_tabs > 0
              ? environment_.settings->number_of_last_closed_tabs
              : 30;
      environment_.last_closed->TrimTo(limit);
    }
    CloseTab(index, key, false);
  };
  tab_bar_->parent_handler = [this](UITabBar* bar, int32_t index) {
    // The tab comes from the window's list and the key from the bar, both by the same index, which
    // holds because the reorder handler keeps the two in step.
    TabInfo* tab = tab_set_.tabs.ItemAt(index);
    if (tab && !IsSpecialLocation(bar->TabAt(index)) && !IsRoot(tab->path))
      NavigateTab(tab, tab->path.ParentPath(), true);
  };
  // Copies the handler, so this must come after the assignment above.
  tab_bar_->parent_hover_handler = tab_bar_->parent_handler;
  tab_bar_->reorder_handler = [this](UITabBar* bar) {
    // The list follows the buttons: swap each misplaced tab into place.
    for (int32_t i = 0; i < bar->CountTabs() && i < tab_set_.tabs.CountItems(); i++) {
      void* key = bar->TabAt(i);
      if (KeyOf(tab_set_.tabs.ItemAt(i)) == key) continue;
      // Places before i are already right, so the search starts after it. With buttons C A B and
      // list A B C, the first swap gives C B A and the second C A B.
      for (int32_t j = i + 1; j < tab_set_.tabs.CountItems(); j++) {
        if (KeyOf(tab_set_.tabs.ItemAt(j)) == key) {
          std::swap(tab_set_.tabs.Items()[i], tab_set_.tabs.Items()[j]);
          break;
        }
      }
    }
  };
  return tab_bar_;
}

// The tree and its splitter beside the tabs' panels.
UIView* BrowserWindow::BuildMiddle() {
  panel_stack_ = new UICardStack();
  panel_stack_->SetSizeLimits(64, kMaxLength, 64, kMaxLength, 1, 0);
  tab_bar_->SetPanelStack(panel_stack_);

  tree_panel_ =
      std::make_unique<UIFileBrowser>(static_cast<FolderTreeHost*>(this), &tree_.saved_state);
  tree_.view = tree_panel_->Panel();
  // The change tracker gets a plain pointer; the window keeps ownership of the tree.
  changes_->SetTree(tree_panel_.get());
  // Hiding the tree and the splitter then gives their room to the panels instead of leaving a gap.
  tree_.view->SetFlags(tree_.view->Flags() | kViewCollapsesWhenHidden);
  tree_.view->SetSizeLimits(tree_.width, tree_.width, 16, kMaxLength, 0, 0);
  tree_.view->SetPreferredSize(tree_.width, 100);
  tree_.splitter = new UISplitDivider(UISplitDivider::kVertical | UISplitDivider::kHighlight |
                                      UISplitDivider::kPinPreceding);
  tree_.splitter->SetFlags(tree_.splitter->Flags() | kViewCollapsesWhenHidden);
  // Equal minimum and maximum pin the tree to one width, so a drag has to move both limits. The
  // width is also kept in tree_, where a later toggle finds it.
  tree_.splitter->preceding_length_callback = [this](float width) {
    tree_.width = width;
    tree_.view->SetSizeLimits(width, width, 16, kMaxLength, 0, 0);
    tree_.view->SetPreferredSize(width, 100);
  };
  auto* middle = new UIView(1, "browsermiddle", 1, 0);
  middle->SetSpacing(0);
  middle->AddChildren({tree_.view, tree_.splitter, panel_stack_});

  // The tree is shown when there are no settings, and for any stored state other than 0.
  const int32_t open_state = environment_.settings ? environment_.settings->browser_open_state : 1;
  tree_.shown = open_state ? 1 : 0;
  tree_.button->SetValue(tree_.shown);
  if (!tree_.shown) {
    tree_.view->Hide();
    tree_.splitter->Hide();
  }
  return middle;
}

// The tabs a window state record brought, less those that cannot be shown.
void BrowserWindow::RestoreSavedTabs() {
  if (tab_set_.tabs.CountItems() == 0) return;
  PString errors;
  for (int32_t i = 0; i < tab_set_.tabs.CountItems(); i++)
    RestoreSavedTab(&errors, tab_set_.tabs.ItemAt(i));
  for (int32_t i = 0; i < tab_set_.tabs.CountItems();) {
    // A tab still without a path after the restore could not be shown. The index stays put after a
    // removal, because the next tab slides into its place. With the current tab at 2 and tabs 0
    // and 1 dropped, current_tab_ goes to 1 and then 0, still the same tab.
    if (tab_set_.tabs.ItemAt(i)->path.Length() == 0) {
      tab_set_.tabs.RemoveItemAt(i);
      if (i < current_tab_) current_tab_--;
    } else {
      i++;
    }
  }
  // The errors of all tabs are gathered into one message.
  if (errors.Length() > 0) ShowError(errors.Text());
  tab_bar_->SelectTab(current_tab_);
}
