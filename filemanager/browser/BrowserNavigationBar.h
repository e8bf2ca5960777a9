#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

class FileEntryArray;
class FileHeader;
class TabInfo;
class TabListings;
class UIButton;
class UILabel;
class UIView;
class UIWindowBase;

// What the navigation bars need of their window: its settings and the
// window's own ways of moving a tab and saying what went wrong. On the
// window's looper thread.
class NavigationBarHost {
 public:
  virtual ~NavigationBarHost() = default;
  // The platform window the menus open in; null: none opens.
  virtual UIWindowBase* NavigationWindow() const = 0;
  virtual bool ColorIcons() const = 0;
  // Whether the tab (its key) is still one of the window's.
  virtual bool TabStillShown(TabInfo* tab) const = 0;
  // Lists the network places into `out`; false: the window has no lister
  // of its own (the mounted places are listed then).
  virtual bool ListNetworkPlaces(FileEntryArray* out) const = 0;
  virtual void GoBackInTab(TabInfo* tab) = 0;
  // Goes to the path, the old one kept in the tab's history.
  virtual void NavigateTabTo(TabInfo* tab, const PString& path) = 0;
  virtual void ShowNavigationError(const char* text) = 0;
};

// What the file panels build and tell of a tab's navigation bar. On the
// window's looper thread.
class TabBars {
 public:
  virtual ~TabBars() = default;
  // Makes the tab's bar (kept as its navigation bar) and fills it.
  virtual UIView* Build(TabInfo* tab) = 0;
  // The tab's views went with its panel's children, or the tab leaves the
  // window.
  virtual void Forget(TabInfo* tab) = 0;
  virtual void UpdateStatusCounts(TabInfo* tab) = 0;
  // The status line's text, as shown.
  virtual PString StatusLineOf(TabInfo* tab) const = 0;
};

// The navigation bar of each folder tab: its back and parent buttons, the
// buttons of the path's components with their menus of sibling folders,
// the refresh and hide buttons, and the status line with the counts and
// sums of the shown (or selected) entries.
//
// Thread: on the window's looper; the bar is filled under the window lock.
class BrowserNavigationBar : public TabBars {
 public:
  // `listings`: the panels whose state the bar shows (whether a tab has its
  // panel, whether its status is in) and reads again.
  BrowserNavigationBar(NavigationBarHost& host, TabListings& listings)
      : host_(host), listings_(listings) {}
  BrowserNavigationBar(const BrowserNavigationBar&) = delete;
  BrowserNavigationBar& operator=(const BrowserNavigationBar&) = delete;

  // One entry of a path component's menu; an empty target is a separator.
  struct SiblingEntry {
    PString label;
    PString target;  // the folder the entry opens
  };

  UIView* Build(TabInfo* tab) override;
  void BuildButtons(TabInfo* tab);
  void Forget(TabInfo* tab) override { tabs_.erase(tab); }

  void UpdateStatusCounts(TabInfo* tab) override;
  PString StatusLineOf(TabInfo* tab) const override;
  static PString StatusText(int32_t files, int32_t folders, uint64_t total,
                            const FileHeader* size_header);

  status_t SiblingEntries(const PString& path, std::vector<SiblingEntry>* out) const;
  void ShowSiblingMenu(TabInfo* tab, const PString& path, UIButton* button);

  UIButton* BackButtonOf(TabInfo* tab) const;
  UIButton* ParentButtonOf(TabInfo* tab) const;
  UILabel* StatusLabelOf(TabInfo* tab) const;
  std::vector<std::string> PathComponentsOf(TabInfo* tab) const;
  std::vector<UIButton*> PathButtonsOf(TabInfo* tab) const;

 private:
  // The views of one tab's bar.
  struct TabViews {
    UIButton* back = nullptr;
    UIButton* parent = nullptr;
    UILabel* status = nullptr;
    std::vector<UIButton*> components;
  };
  const TabViews* ViewsOf(TabInfo* tab) const;

  NavigationBarHost& host_;
  TabListings& listings_;
  std::unordered_map<TabInfo*, TabViews> tabs_;
};
