/*
 * Drives a tab view inside a test window and checks tab widths, wrapping, selection, removal,
 * clicks, remembered sizes, recolouring and page ownership. TabFixture hands the tab view to its
 * window as the root view and does not delete it. The tests add their tabs, then call ArrangeTabs
 * or render the window before they read frames or images. Both recorder functions append to one
 * global list, so the order between a tab's own notification and the view's callback can be
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/PThread.h"
#include "graphics/shapes/ShapeList.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "tests/framework/app/ThreadState.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/controls/UITabView.h"

namespace {

UIView* Page(const char* name, float min_w = 50, float min_h = 40) {
  return new UIView(PRect(0, 0, 1, 1), name, kViewDraws, min_w, 6000, min_h, 6000, 0, 0);
}

// Lives as long as the process, so a test has to clear it before the step it measures; adding tabs
// may already have left entries.
std::vector<std::string> gEvents;
void RecordTab(UITabView*, int32_t index, uint32_t code) {
  gEvents.push_back((code == kTabSelected ? "sel " : "desel ") + std::to_string(index));
}
void RecordSelection(UITabView*, int32_t index) {
  gEvents.push_back("callback " + std::to_string(index));
}

// A window holding one tab view over its whole area.
struct TabFixture {
  // The comma expression starts the fonts before the window is built, and the window is declared
  // before the tabs, so the fonts are also ready when the tab view is constructed. Swapping the
  // two members would break that order.
  explicit TabFixture(uint32_t flags, int32_t width = 400, int32_t height = 200)
      : window((StartTestFonts(), width), height), tabs(*new UITabView(flags)) {
    window.SetRootView(&tabs, false, true, false);
    tabs.SetFrame(PRect(0, 0, float(width), float(height)));
  }
  PRect TabFrame(int32_t i) { return tabs.TabAt(i)->shape->Frame(); }
  // The label's width plus the margins, as the default shape makes it.
  float ExpectedWidth(const char* label) {
    // The expectation is computed from the installed font, not written as a number, so it holds on
    // machines with other fonts. Each side gets a margin of 0.66 of the font size, and 8 is added
    // once.
    PFont* font =
        PFontManager::FontByName("system", kFontMedium, float(PFontManager::BaseSize()), 0);
    PStyledText text(label, font, 0xff000000);
    font->Release();
    int32_t w, h;
    text.GetLayoutSize(&w, &h);
    return float(w) + 2 * float(PFontManager::ScaledFontSize(0.66f)) + 8;
  }
  TestWindow window;
  UITabView& tabs;
};

}  // namespace

TEST(TabView, TabsAreAsWideAsTheirLabelsAndOverlap) {
  TabFixture f(0);
  f.tabs.AddTab("General", Page("g"));
  f.tabs.AddTab("Keyboard Shortcuts", Page("k"));
  f.tabs.ArrangeTabs(f.tabs.Frame());
  EXPECT_FLOAT_EQ(f.TabFrame(0).Width(), f.ExpectedWidth("General"));
  EXPECT_FLOAT_EQ(f.TabFrame(1).Width(), f.ExpectedWidth("Keyboard Shortcuts"));
  EXPECT_FLOAT_EQ(f.TabFrame(1).left, f.TabFrame(0).Width() - 4) << "neighbours overlap by 4";
  EXPECT_EQ(f.tabs.RowCount(), 1);

  // With this flag the shorter label also gets the width of the longest one.
  TabFixture same(kTabsSameWidth);
  same.tabs.AddTab("General", Page("g"));
  same.tabs.AddTab("Keyboard Shortcuts", Page("k"));
  same.tabs.ArrangeTabs(same.tabs.Frame());
  EXPECT_FLOAT_EQ(same.TabFrame(0).Width(), same.ExpectedWidth("Keyboard Shortcuts"));
  EXPECT_FLOAT_EQ(same.TabFrame(1).Width(), same.ExpectedWidth("Keyboard Shortcuts"));
}

TEST(TabView, WrappedTabsPushThePageDown) {
  // 150 is too narrow for both labels in one row, so the second tab starts again at the left edge,
  // one row down, and the page begins below two rows.
  TabFixture f(kTabsWrap, 150, 200);
  UIView* first = Page("a");
  f.tabs.AddTab("Preferences", first);
  f.tabs.AddTab("Extractors", Page("b"));
  f.tabs.ArrangeTabs(f.tabs.Frame());
  EXPECT_EQ(f.tabs.RowCount(), 2);
  EXPECT_FLOAT_EQ(f.TabFrame(1).left, 0);
  EXPECT_FLOAT_EQ(f.TabFrame(1).top, f.tabs.RowHeight());
  EXPECT_FLOAT_EQ(first->Frame().top, 2 * f.tabs.RowHeight());
  EXPECT_FALSE(first->IsHidden());
  EXPECT_TRUE(f.tabs.TabView(1)->IsHidden()) << "only the selected page shows";
}

TEST(TabView, SelectionClampsAndNotifiesOnce) {
  TabFixture f(0);
  for (const char* label : {"One", "Two", "Three"})
    f.tabs.AddTab(label, Page(label), -1, RecordTab);
  f.tabs.SetSelectionCallback(RecordSelection);
  f.tabs.ArrangeTabs(f.tabs.Frame());
  gEvents.clear();
  // 5 is past the end and becomes the last index, 2. The old tab hears of it first, then the new
  // one, then the callback of the whole view.
  f.tabs.SelectTab(5);
  EXPECT_EQ(f.tabs.Selected(), 2);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"desel 0", "sel 2", "callback 2"}));
  gEvents.clear();
  f.tabs.SelectTab(-1);
  f.tabs.SelectTab(2);
  EXPECT_TRUE(gEvents.empty()) << "a negative index or the same tab without force does nothing";
  // Forcing the current tab runs only the view's callback; the tab's own function stays silent
  // because its state did not change.
  f.tabs.SelectTab(2, true);
  EXPECT_EQ(gEvents, (std::vector<std::string>{"callback 2"}));
  EXPECT_EQ(f.tabs.IndexOfText("Two"), 1);
  EXPECT_EQ(f.tabs.IndexOfName("Three"), 2);
  EXPECT_EQ(f.tabs.IndexOfText("Four"), -1);
}

TEST(TabView, RemovingTabsKeepsASensibleSelection) {
  TabFixture f(0);
  for (const char* label : {"A", "B", "C"}) f.tabs.AddTab(label, Page(label));
  f.tabs.ArrangeTabs(f.tabs.Frame());
  f.tabs.SelectTab(2);
  f.tabs.RemoveTab(2);
  EXPECT_EQ(f.tabs.Selected(), 1) << "removing the selected last tab selects the new last";
  EXPECT_STREQ(f.tabs.TabView(1)->Name(), "B");
  EXPECT_FALSE(f.tabs.TabView(1)->IsHidden());

  // B stays the selected page; only its index moves from 1 to 0.
  f.tabs.RemoveTab(0);
  EXPECT_EQ(f.tabs.Selected(), 0) << "a tab removed before the selection shifts it";
  EXPECT_STREQ(f.tabs.TabView(0)->Name(), "B");
  // An index past the end removes nothing: of three tabs, the two removals above leave one.
  f.tabs.RemoveTab(7);
  EXPECT_EQ(f.tabs.CountTabs(), 1);
}

TEST(TabView, ClickPicksTheOpaqueTabUnderThePointer) {
  TabFixture f(0);
  f.tabs.AddTab("First", Page("1"));
  f.tabs.AddTab("Second", Page("2"));
  f.tabs.ArrangeTabs(f.tabs.Frame());
  PRect second = f.TabFrame(1);
  // The second tab's rounded top-left corner is transparent; the first tab
  // lies under it (they overlap by 4 pixels) and is opaque there.
  PPoint corner(second.left, second.top);
  // The click below proves something only if the corner really is transparent, so this is checked
  // first. Selecting the second tab beforehand makes the click cause a visible change.
  ASSERT_EQ(f.tabs.TabAt(1)->image->PixelAt(0, 0) >> 24, 0u);
  f.tabs.SelectTab(1);
  f.tabs.MouseDown(corner, 1, 1, 0);
  EXPECT_EQ(f.tabs.Selected(), 0) << "the neighbour's opaque pixel under the transparent corner";
  f.tabs.MouseDown(PPoint(5, (f.TabFrame(0).top + f.TabFrame(0).bottom) / 2), 1, 1, 0);
  EXPECT_EQ(f.tabs.Selected(), 0);
  EXPECT_FALSE(f.tabs.HitTestTabs(PPoint(300, 150))) << "below the strip the page gets the click";
  EXPECT_TRUE(f.tabs.HitTestTabs(
      PPoint((second.left + second.right) / 2, (second.top + second.bottom) / 2)));
}

TEST(TabView, RememberedPageSizesBecomeThePreferredSize) {
  TabFixture f(kTabsCopyPageLimits | kTabsRelayoutOnSelect);
  f.tabs.AddTab("General", Page("g"));
  f.tabs.AddTab("Tags", Page("t"));
  // The page gets what the tab row leaves of 320 by 240. Leaving the page is what makes its size
  // remembered, so TabSize is asked after the switch to the other tab.
  f.tabs.ArrangeTabs(PRect(0, 0, 320, 240));
  f.tabs.SelectTab(1);
  float w = 0, h = 0;
  ASSERT_TRUE(f.tabs.TabSize(0, &w, &h, nullptr));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240 - f.tabs.RowHeight());
  // Drops the requests made so far, so that the last one below can only come from selecting the
  // first tab again.
  f.window.ClearLogs();
  f.tabs.SelectTab(0);
  // Flag 0x80 asks the window for a layout at the new preferred size: the
  // remembered page size plus the tab row.
  ASSERT_FALSE(f.window.layout_requests.empty());
  EXPECT_EQ(f.window.layout_requests.back().mode, 2);
  EXPECT_EQ(f.window.layout_requests.back().size.x, 320);
  EXPECT_EQ(f.window.layout_requests.back().size.y, 240);
}

// At scale 1 and on a HiDPI screen at scale 2.
TEST(TabView, NewColoursRerenderAtTheNextDrawAndSnapshot) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartTestFonts();
    ScreenScale px(scale);
    TabFixture f(0, px.Px(300), px.Px(120));
    px.Apply(f.window);
    f.tabs.AddTab("Preferences", Page("p"));
    f.tabs.AddTab("Audio", Page("a"));
    f.tabs.AddTab("About", Page("b"));
    f.window.InvalidateAll();
    f.window.Render();
    f.window.SavePng(px.PngName("tab_view"));
    EXPECT_EQ(CountNotOpaque(f.window.canvas), 0) << "tab corners are opaque";
    // A point inside the tab's flat area, given at scale 1 and multiplied, so that both scales
    // sample the same spot: 10 from the left and 2 above the end of the row.
    const int32_t x = px.Px(10), y = int32_t(f.tabs.RowHeight()) - px.Px(2);
    uint32_t pixel = f.tabs.TabAt(1)->image->PixelAt(x, y);
    f.tabs.SetTabColors(int32_t(0xff802020), 0xe10000);
    f.window.InvalidateAll();
    f.window.Render();
    EXPECT_EQ(f.tabs.TabAt(1)->image->PixelAt(x, y), 0xff802020u);
    // Without this the test would also pass if the tab had had the new colour from the start.
    EXPECT_NE(pixel, 0xff802020u);
  }
}

TEST(TabView, ReplacingAPageWhileTheLockIsRefusedDisposesOfIt) {
  TabFixture f(0);
  f.tabs.AddTab("One", Page("1"));
  f.tabs.ArrangeTabs(f.tabs.Frame());
  f.window.SetLockOwner(kNoThreadsId);                          // bound to another thread
  // SetTabView takes over the page even when it fails. The test keeps no pointer to it, so an
  // error path that only returned would leak it.
  EXPECT_EQ(f.tabs.SetTabView(0, Page("new")), kAccessDenied);  // ASan reports a leak otherwise
  f.window.SetLockOwner(0);
  EXPECT_EQ(f.tabs.SetTabView(0, Page("replaced")), kOk);
  EXPECT_STREQ(f.tabs.TabView(0)->Name(), "replaced");
  EXPECT_EQ(f.tabs.SetTabView(3, Page("bad")), kBadArgument);
}
