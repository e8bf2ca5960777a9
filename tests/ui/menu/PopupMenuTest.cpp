#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/raster/Blits.h"
#include "graphics/text/PFontManager.h"
#include "tests/framework/app/Eventually.h"
#include "tests/framework/app/JoinOnExit.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/color/ColorManager.h"
#include "ui/menu/UIMenu.h"
#include "ui/menu/detail/UIPopupMenu.h"

namespace {

std::atomic<int> g_menu_windows{0};

// Counts menu windows until the last part of one is gone. As the first base
// it is destroyed after the window and everything the window holds.
struct CountedWindow {
  CountedWindow() { g_menu_windows.fetch_add(1); }
  ~CountedWindow() { g_menu_windows.fetch_sub(1); }
};

struct MenuWindow : CountedWindow, TestWindow {
  MenuWindow(int32_t width, int32_t height) : TestWindow(width, height, 0, false) {}
};

// Menu windows are headless test windows on the owner's clock; the screen
// is the owner window (its coordinates are screen coordinates).
struct MenuScreen {
  MenuScreen() {
    PFontManager::LoadBuiltinFaces();
    UIPopupMenu::Environment environment;
    environment.create_window = [](const PRect& frame, UIWindowBase*) -> UIWindowBase* {
      return new MenuWindow(int32_t(frame.Width()), int32_t(frame.Height()));
    };
    environment.display_bounds = [](UIWindowBase*) { return PRect(0, 0, 400, 300); };
    UIPopupMenu::SetEnvironment(environment);
    auto* root = new UIColorFill(0xff305070, kViewDraws);
    root->SetFrameDirect(PRect(0, 0, 400, 300));
    owner.SetRootView(root, false, true, false);
  }
  // A closed menu's window quits on its own thread: it must be gone before
  // the owner's clock it runs on, and before the process ends.
  ~MenuScreen() {
    UIPopupMenu::SetEnvironment({});
    EXPECT_TRUE(Eventually([] { return g_menu_windows.load() == 0; }, 20000))
        << g_menu_windows.load() << " menu windows left";
  }

  // The owner's pointer: a press at a screen point, or released. A press
  // counts once the waiting thread saw the buttons up (it then sleeps).
  void Press(PPoint at) {
    owner.clock.WaitForSleepers(1, 1000);
    owner.clock.Advance(50000);
    owner.clock.WaitForSleepers(1, 1000);
    owner.SetPointer(at, 1);
  }
  void Release(PPoint at) { owner.SetPointer(at, 0); }

  // Steps the clock by the click poll of the waiting thread until `ready`;
  // after each step, until every sleeper it woke has left its sleep.
  template <typename Ready>
  bool RunUntil(Ready ready) {
    return Eventually(
        [&] {
          if (ready()) return true;
          if (owner.clock.WaitForSleepers(1, 20)) {
            owner.clock.Advance(50000);
            owner.clock.WaitForDueSleepers();
          }
          return ready();
        },
        20000);
  }

  TestWindow owner{400, 300};
};

// Waits until the window's looper has handled everything posted before.
void Sync(UIWindowBase* window) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> future = done->get_future();
  window->RunLambda([done] { done->set_value(); });
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

PPoint Centre(const PRect& r) {
  return PPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
}

// A row's centre on the screen.
PPoint OnScreen(UIPopupMenu* menu, UIPopupMenuItem* row) {
  PPoint c = Centre(row->Frame());
  PRect frame = menu->ShownFrame();
  return PPoint(frame.left + c.x, frame.top + c.y);
}

struct Calls {
  std::mutex mutex;
  std::vector<std::string> names;
  UIPopupMenuItem::Callback Record() {
    return [this](UIPopupMenuItem* row) {
      std::lock_guard<std::mutex> guard(mutex);
      names.push_back(row->Label().Text());
    };
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<std::string> out;
    out.swap(names);
    return out;
  }
};

// "Open", a separator, "Recent" (disabled), "Sort by" with a submenu of
// "Name" (marked) and "Size", "Close".
struct FileMenu {
  explicit FileMenu(Calls& calls) {
    menu.AddRow(new UIPopupMenuItem("Open", calls.Record()));
    menu.AddSeparator();
    recent = new UIPopupMenuItem("Recent", calls.Record());
    recent->SetEnabled(false);
    menu.AddRow(recent);
    sort = new UIPopupMenu();
    name = new UIPopupMenuItem("Name", calls.Record());
    name->SetMarked(true);
    sort->AddRow(name);
    size = new UIPopupMenuItem("Size", calls.Record());
    sort->AddRow(size);
    sort_row = menu.AddItem("Sort by", sort);
    menu.AddRow(new UIPopupMenuItem("Close", calls.Record()));
  }
  UIPopupMenu menu;
  UIPopupMenuItem* recent;
  UIPopupMenu* sort;
  UIPopupMenuItem* sort_row;
  UIPopupMenuItem* name;
  UIPopupMenuItem* size;
};

}  // namespace

TEST(PopupMenu, ListOperations) {
  PFontManager::LoadBuiltinFaces();
  Calls calls;
  FileMenu f(calls);
  EXPECT_EQ(f.menu.CountItems(), 5);
  EXPECT_TRUE(f.menu.ItemAt(1)->IsSeparator());
  EXPECT_FALSE(f.menu.ItemAt(1)->IsEnabled());
  EXPECT_EQ(f.menu.FindItem("Sort by"), f.sort_row);
  EXPECT_EQ(f.menu.FindItem("Nothing"), nullptr);
  EXPECT_EQ(f.menu.IndexOf(f.sort_row), 3);
  EXPECT_EQ(f.sort->Parent(), &f.menu);
  EXPECT_EQ(f.menu.FindMarked(), f.name) << "a submenu's marked row";
  EXPECT_EQ(f.menu.FindMarkedFrom(4), nullptr);
  f.menu.ItemAt(4)->SetMarked(true);
  EXPECT_EQ(f.menu.FindMarkedFrom(4), f.menu.ItemAt(4));
  f.menu.ClearMarks();
  EXPECT_EQ(f.menu.FindMarkedFrom(4), nullptr);
  EXPECT_EQ(f.menu.FindMarked(), f.name) << "ClearMarks leaves submenus alone";
  f.menu.RemoveItemAt(0);
  f.menu.RemoveItem(f.recent);
  f.menu.RemoveItemAt(7);
  EXPECT_EQ(f.menu.CountItems(), 3);
  EXPECT_EQ(f.menu.ItemAt(1), f.sort_row);
  // Sizes: a separator 16 high, a row one line high and as wide as its
  // label plus the indent plus 20.
  UIPopupMenuItem* separator = f.menu.ItemAt(0);
  separator->ComputePreferredSize();
  float w = 0, h = 0;
  separator->GetPreferredSize(&w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 16);
  UIPopupMenu narrow(false);
  EXPECT_GT(f.menu.Indent(), narrow.Indent()) << "\"AAAA\" against \"A\"";
  EXPECT_GT(narrow.Indent(), 0);
  f.menu.RemoveAllItems();
  EXPECT_EQ(f.menu.CountItems(), 0);
}

TEST(PopupMenu, SubmenuOpensAfterTheDelayAndAPickedRowIsReported) {
  MenuScreen screen;
  Calls calls;
  FileMenu f(calls);
  std::promise<UIPopupMenuItem*> result;
  screen.Release(PPoint(30, 20));
  f.menu.Go(PPoint(30, 20), &screen.owner, [&](UIPopupMenuItem* row) { result.set_value(row); });
  EXPECT_TRUE(screen.owner.IsTracking());
  UIWindowBase* window = f.menu.ShownWindow();
  ASSERT_NE(window, nullptr);
  PRect frame = f.menu.ShownFrame();
  EXPECT_EQ(frame.LeftTop(), PPoint(30, 20));

  // The pointer rests on "Sort by": its submenu opens after 600 ms.
  PPoint sort_at = Centre(f.sort_row->Frame());
  window->HandleMouseMoved(int32_t(sort_at.x), int32_t(sort_at.y), nullptr);
  Sync(window);
  EXPECT_TRUE(f.sort_row->IsHighlighted());
  EXPECT_EQ(f.menu.HoverState(), UIPopupMenu::kPending);
  screen.owner.clock.WaitForSleepers(2, 1000);  // the waiting thread and the opener
  screen.owner.clock.Advance(UIPopupMenu::kSubmenuDelay - 1);
  screen.owner.clock.WaitForSleepers(2, 1000);
  EXPECT_EQ(f.sort->ShownWindow(), nullptr);
  screen.owner.clock.Advance(1);
  ASSERT_TRUE(Eventually([&] { return f.sort->ShownWindow() != nullptr; }));
  EXPECT_EQ(f.menu.HoverState(), UIPopupMenu::kOpen);
  EXPECT_EQ(f.menu.OpenSubmenu(), f.sort);
  PRect sub = f.sort->ShownFrame();
  EXPECT_EQ(sub.LeftTop(), PPoint(frame.right, frame.top + f.sort_row->Frame().top));

  // Leaving the row for its submenu keeps the submenu open.
  window->HandleMouseMoved(-10, int32_t(sort_at.y), nullptr);
  Sync(window);
  EXPECT_EQ(f.menu.OpenSubmenu(), f.sort);
  UIWindowBase* sub_window = f.sort->ShownWindow();
  PPoint size_at = Centre(f.size->Frame());
  sub_window->HandleMouseMoved(int32_t(size_at.x), int32_t(size_at.y), nullptr);
  Sync(sub_window);

  // The picture of the open menu: the owner with both menu windows on it.
  {
    static_cast<TestWindow*>(window)->Render();
    static_cast<TestWindow*>(sub_window)->Render();
    screen.owner.Render();
    PBitmap shot;
    shot.Create(PRect(0, 0, 400, 300), 4);
    DrawBitmap(shot, screen.owner.canvas, PRect(0, 0, 400, 300), 0);
    DrawBitmap(shot, static_cast<TestWindow*>(window)->canvas, frame, 0);
    DrawBitmap(shot, static_cast<TestWindow*>(sub_window)->canvas, sub, 0);
    EXPECT_TRUE(WritePng(shot, ArtifactPath("popup_menu_with_submenu.png")));
    // The hovered row shows the selected background, the others the plain one.
    uint32_t plain = ColorManager::Instance()->ResolveColor(0xbb0000);
    uint32_t selected = ColorManager::Instance()->ResolveColor(0xbd0000);
    PRect size_row = f.size->Frame();
    EXPECT_EQ(
        shot.PixelAt(int32_t(sub.left + size_row.right - 3), int32_t(sub.top + size_row.top + 2)),
        selected);
    PRect open_row = f.menu.ItemAt(0)->Frame();
    EXPECT_EQ(shot.PixelAt(int32_t(frame.left + open_row.right - 3),
                           int32_t(frame.top + open_row.top + 2)),
              plain);
    // The frame's grey edge (blended: each channel within one step).
    uint32_t edge = shot.PixelAt(int32_t(frame.left), int32_t(frame.top + 5));
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int((edge >> shift) & 0xff), 0x80, 1) << shift;
  }

  // A click on "Size" in the submenu chooses it.
  screen.Press(OnScreen(f.sort, f.size));
  std::future<UIPopupMenuItem*> chosen = result.get_future();
  ASSERT_TRUE(screen.RunUntil(
      [&] { return chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(chosen.get(), f.size);
  EXPECT_EQ(calls.Take(), std::vector<std::string>{"Size"});
  EXPECT_EQ(f.menu.ShownWindow(), nullptr);
  EXPECT_EQ(f.sort->ShownWindow(), nullptr);
  EXPECT_FALSE(screen.owner.IsTracking());
  EXPECT_EQ(f.size->Parent(), nullptr) << "rows leave the window and stay with the menu";
}

TEST(PopupMenu, ClicksThatChooseNothing) {
  struct Case {
    const char* where;  // "outside", "separator", "disabled"
  };
  for (const char* where : {"outside", "separator", "disabled"}) {
    MenuScreen screen;
    Calls calls;
    FileMenu f(calls);
    std::promise<UIPopupMenuItem*> result;
    screen.Release(PPoint(0, 0));
    f.menu.Go(PPoint(30, 20), &screen.owner, [&](UIPopupMenuItem* row) { result.set_value(row); });
    ASSERT_NE(f.menu.ShownWindow(), nullptr);
    PPoint at = std::string(where) == "outside"     ? PPoint(350, 250)
                : std::string(where) == "separator" ? OnScreen(&f.menu, f.menu.ItemAt(1))
                                                    : OnScreen(&f.menu, f.recent);
    if (std::string(where) != "outside") {
      // The press reaches the row in the menu window too.
      PRect frame = f.menu.ShownFrame();
      f.menu.ShownWindow()->QueueMouseDown(int32_t(at.x - frame.left), int32_t(at.y - frame.top), 0,
                                           1, 1);
      Sync(f.menu.ShownWindow());
    }
    screen.Press(at);
    std::future<UIPopupMenuItem*> chosen = result.get_future();
    ASSERT_TRUE(screen.RunUntil([&] {
      return chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << where;
    EXPECT_EQ(chosen.get(), nullptr) << where;
    EXPECT_TRUE(calls.Take().empty()) << where;
    EXPECT_EQ(f.menu.ShownWindow(), nullptr) << where;
  }
}

// A click on a row that comes and goes between two looks at the pointer
// (the pointer never shows the button down to the wait) chooses the row.
TEST(PopupMenu, AQuickClickOnARowChoosesIt) {
  MenuScreen screen;
  Calls calls;
  FileMenu f(calls);
  std::promise<UIPopupMenuItem*> result;
  screen.Release(PPoint(0, 0));
  f.menu.Go(PPoint(30, 20), &screen.owner, [&](UIPopupMenuItem* row) { result.set_value(row); });
  ASSERT_NE(f.menu.ShownWindow(), nullptr);
  UIPopupMenuItem* row = f.menu.ItemAt(0);  // "Open"
  const PPoint at = OnScreen(&f.menu, row);
  // The press and its release, as the main loop counts them.
  UIWindowBase::NotePointerPress(screen.owner.ConvertToScreen(at));
  std::future<UIPopupMenuItem*> chosen = result.get_future();
  ASSERT_TRUE(screen.RunUntil(
      [&] { return chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(chosen.get(), row);
  EXPECT_EQ(calls.Take(), std::vector<std::string>{"Open"});
  EXPECT_EQ(f.menu.ShownWindow(), nullptr);
}

TEST(PopupMenu, LeavingASubmenuRowEarlyOpensNothing) {
  MenuScreen screen;
  Calls calls;
  FileMenu f(calls);
  std::promise<UIPopupMenuItem*> result;
  screen.Release(PPoint(0, 0));
  f.menu.Go(PPoint(30, 20), &screen.owner, [&](UIPopupMenuItem* row) { result.set_value(row); });
  UIWindowBase* window = f.menu.ShownWindow();
  ASSERT_NE(window, nullptr);
  PPoint sort_at = Centre(f.sort_row->Frame());
  PPoint close_at = Centre(f.menu.ItemAt(4)->Frame());
  window->HandleMouseMoved(int32_t(sort_at.x), int32_t(sort_at.y), nullptr);
  Sync(window);
  screen.owner.clock.WaitForSleepers(2, 1000);
  screen.owner.clock.Advance(300000);
  window->HandleMouseMoved(int32_t(close_at.x), int32_t(close_at.y), nullptr);
  Sync(window);
  EXPECT_EQ(f.menu.HoverState(), UIPopupMenu::kIdle);
  screen.owner.clock.WaitForSleepers(2, 1000);
  screen.owner.clock.Advance(400000);
  screen.owner.clock.WaitForSleepers(1, 1000);
  EXPECT_EQ(f.sort->ShownWindow(), nullptr);
  EXPECT_EQ(f.menu.OpenSubmenu(), nullptr);
  // Choosing "Close" by its press.
  PRect frame = f.menu.ShownFrame();
  window->QueueMouseDown(int32_t(close_at.x), int32_t(close_at.y), 0, 1, 1);
  Sync(window);
  screen.Press(PPoint(frame.left + close_at.x, frame.top + close_at.y));
  std::future<UIPopupMenuItem*> chosen = result.get_future();
  ASSERT_TRUE(screen.RunUntil(
      [&] { return chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(chosen.get(), f.menu.ItemAt(4));
  EXPECT_EQ(calls.Take(), std::vector<std::string>{"Close"});

  // Shown again, the menu reuses its row views.
  UIPopupMenuItem* first = f.menu.ItemAt(0);
  std::promise<UIPopupMenuItem*> again;
  screen.Release(PPoint(0, 0));
  f.menu.Go(PPoint(10, 10), &screen.owner, [&](UIPopupMenuItem* row) { again.set_value(row); });
  ASSERT_NE(f.menu.ShownWindow(), nullptr);
  EXPECT_EQ(first->Window(), f.menu.ShownWindow());
  screen.Press(PPoint(390, 290));
  std::future<UIPopupMenuItem*> none = again.get_future();
  ASSERT_TRUE(screen.RunUntil(
      [&] { return none.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(none.get(), nullptr);
}

TEST(PopupMenu, UIMenuGoShowsThroughTheInAppMenu) {
  MenuScreen screen;
  UIMenu::SetPopUpFunction(ShowMenuInApp);  // the default; other tests install their own
  int called = 0;
  UIMenu menu;
  menu.AddItem(UIMenuItem::UIMenuItemWhat("Copy", 0x636f7079));
  menu.AddSeparator();
  auto* sub = new UIMenu();
  sub->AddItem(UIMenuItem::UIMenuItemCallback("Details", [&](UIMenuItem*) { called++; }));
  menu.AddSubmenu("View", sub);
  screen.Release(PPoint(0, 0));
  // UIMenu::Go waits: it runs on a thread of its own, as on a window's looper.
  std::promise<UIMenuItem*> result;
  std::thread caller([&] { result.set_value(menu.Go(PPoint(20, 20), &screen.owner)); });
  JoinOnExit joined(caller);
  std::future<UIMenuItem*> chosen = result.get_future();
  // The menu shows the entries' texts; the first row is "Copy".
  PPoint copy_at(20 + 30, 20 + 1 + 5);
  screen.Press(copy_at);
  ASSERT_TRUE(screen.RunUntil(
      [&] { return chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  caller.join();
  UIMenuItem* item = chosen.get();
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->Label(), "Copy");
  EXPECT_EQ(called, 0);

  // Without a screen to show it on (a headless owner and the platform
  // environment), the menu closes at once without a choice.
  UIPopupMenu::SetEnvironment({});
  UIMenuItem* none = reinterpret_cast<UIMenuItem*>(1);
  std::thread headless([&] { none = menu.Go(PPoint(20, 20), &screen.owner); });
  headless.join();
  EXPECT_EQ(none, nullptr);
}
