/*
 * Drives a TestWindow with small view trees and checks what it redraws, where it places its root
 * and how it ends. A typical test hands a root to SetRootView and calls Render once, which clears
 * the first dirty area, so that later checks see just the effect of the calls under test.
 * CountingView shows which views were drawn. QuitProbe carries answers out of a window that is
 * gone by the time Quit returns, so the tests read them from their own locals.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

// The four numbers after the flags are the least and greatest width and height. 1 to 6000 is wide
// enough that the limits never shape the frames used here.
UIView* Plain(const PRect& frame, uint32_t flags = kViewDraws) {
  return new UIView(frame, nullptr, flags, 1, 6000, 1, 6000, 0, 0);
}

// A view that counts its Draw calls.
class CountingView : public UIView {
 public:
  explicit CountingView(const PRect& frame, uint32_t flags = kViewDraws)
      : UIView(frame, nullptr, flags, 1, 6000, 1, 6000, 0, 0) {}
  void Draw(PBitmap&) override { draws++; }
  int draws = 0;
};

}  // namespace

TEST(WindowBase, DirtyRectangleAndUpdateSuspension) {
  TestWindow window(200, 100);
  window.SetRootView(Plain(PRect(0, 0, 200, 100)), false, true, false);
  window.Render();
  EXPECT_FALSE(window.NeedsRedraw());
  EXPECT_FALSE(window.DirtyRect().IsValid());

  window.Invalidate(PRect(10, 10, 20, 20), 0, nullptr);
  window.InvalidateAll();
  EXPECT_EQ(window.DirtyRect(), PRect(0, 0, 200, 100)) << "the whole bounds replace it";
  // The union is not cut to the window: (0, 0, 200, 100) with (150, 50, 250, 150) gives (0, 0,
  // 250, 150), though the window is 200 by 100.
  window.Invalidate(PRect(150, 50, 250, 150), 0, nullptr);
  EXPECT_EQ(window.DirtyRect(), PRect(0, 0, 250, 150)) << "later rects unite into it";
  window.Render();
  EXPECT_FALSE(window.DirtyRect().IsValid());

  // Nested suspension: invalidations are dropped, one redraw at the end.
  window.SetUpdatesEnabled(false, false);
  window.SetUpdatesEnabled(false, false);
  window.Invalidate(PRect(1, 1, 2, 2), 0, nullptr);
  // Two disables need two enables. After this first one the counter still stands at -1, so the
  // window stays suspended and the small rectangle from above remains dropped.
  window.SetUpdatesEnabled(true, true);
  EXPECT_EQ(window.UpdateCounter(), -1);
  EXPECT_FALSE(window.NeedsRedraw()) << "still suspended: nothing redrawn";
  window.SetUpdatesEnabled(true, true);
  EXPECT_EQ(window.DirtyRect(), PRect(0, 0, 200, 100));
}

TEST(WindowBase, InvalidateFromAnotherThreadWhileSuspended) {
  TestWindow window(200, 100);
  window.SetRootView(Plain(PRect(0, 0, 200, 100)), false, true, false);
  window.Render();

  // The suspending thread's own invalidations are its business: no redraw.
  window.DisableUpdates();
  window.Invalidate(PRect(1, 1, 5, 5), 0, nullptr);
  window.EnableUpdates();
  EXPECT_FALSE(window.NeedsRedraw());

  // Another thread's invalidation while suspended is lost, so the enable
  // redraws everything.
  window.DisableUpdates();
  std::thread other([&] { window.Invalidate(PRect(1, 1, 5, 5), 0, nullptr); });
  // Joining before the enable makes sure the other thread's call has landed while updates are
  // still off. Without it the enable could run first and the call would count as an ordinary
  // invalidation.
  other.join();
  EXPECT_FALSE(window.NeedsRedraw());
  window.EnableUpdates();
  EXPECT_TRUE(window.NeedsRedraw());
  EXPECT_EQ(window.DirtyRect(), PRect(0, 0, 200, 100));
}

TEST(WindowBase, DrawViewTreeRules) {
  TestWindow window(100, 100);
  auto* root = new CountingView(PRect(0, 0, 100, 100));
  auto* clipped = new CountingView(PRect(10, 10, 50, 50));
  // Lies wholly inside its parent's frame and would be drawn on its own account, so a count of 0
  // can come from the parent's clip alone.
  auto* under_clipped = new CountingView(PRect(20, 20, 30, 30));
  auto* container = new CountingView(PRect(50, 50, 90, 90), 0);  // does not draw itself
  auto* inside = new CountingView(PRect(60, 60, 70, 70));
  auto* hidden = new CountingView(PRect(0, 0, 5, 5));
  clipped->AddChild(under_clipped);
  container->AddChild(inside);
  root->AddChildren({clipped, container, hidden});
  window.SetRootView(root, false, true, false);
  hidden->Hide();
  clipped->SetClipRect(PRect(10, 10, 10, 50));  // zero width
  window.InvalidateAll();
  window.Render();
  EXPECT_EQ(root->draws, 1);
  EXPECT_EQ(clipped->draws, 0);
  EXPECT_EQ(under_clipped->draws, 0) << "a zero-width clip stops the subtree";
  EXPECT_EQ(container->draws, 0);
  EXPECT_EQ(inside->draws, 1) << "children of a view that does not draw are drawn";
  EXPECT_EQ(hidden->draws, 0);

  // Only the dirty area is drawn.
  window.Invalidate(PRect(60, 60, 65, 65), 0, nullptr);
  window.Render();
  EXPECT_EQ(root->draws, 2);
  EXPECT_EQ(inside->draws, 2);
  EXPECT_EQ(clipped->draws, 0);
}

// A refused quit request still takes the window off the screen, but the object stays alive and
// usable.
TEST(WindowBase, CloseRequestHidesAWindowThatStays) {
  auto* window = new TestWindow(100, 100, 0x10000);
  window->SetRootView(Plain(PRect(0, 0, 100, 100)), false, true, false);
  // The application's filter refuses the quit.
  window->AddFilter(
      PLooper::kQuitRequest, [](void*, PMessage*) { return false; }, nullptr);
  PMessage request(PLooper::kQuitRequest);
  // The request is dispatched on the test's own thread, under the window's lock, so the window
  // need not be running.
  window->Lock();
  bool quit = window->DispatchMessage(&request);
  window->Unlock();
  EXPECT_FALSE(quit);
  EXPECT_TRUE(window->hidden);
  EXPECT_TRUE(window->IsAlive());
  // The quit was refused and the window never ran, so the test has to delete it. After Quit that
  // would be a second delete.
  delete window;
}

TEST(WindowBase, RunPlacesTheWindowFromItsRoot) {
  struct Case {
    float initial_w, initial_h;
    float expected_w, expected_h;
  };
  const Case cases[] = {
      {0, 0, 120, 80},  // the root's preferred size
      {300, 200, 300, 200},
      {800, 0, 120, 80},       // both must be above 0
      {9000, 9000, 400, 300},  // kept within the root's limits
  };
  for (const Case& c : cases) {
    // Window and root start at sizes that no case expects, so a matching result must come from the
    // placement done by Run.
    auto* window = new TestWindow(10, 10);
    auto* root = new UIView(PRect(0, 0, 1, 1), nullptr, kViewDraws, 50, 400, 50, 300, 0, 0);
    // These two rules give the root its preferred 120 by 80. Run falls back on it when either
    // initial number is not above 0, as with 800 by 0.
    root->AddSizeRule(0x0101, 120);
    root->AddSizeRule(0x0201, 80);
    window->SetRootView(root, false, true, false);
    window->SetInitialSize(c.initial_w, c.initial_h);
    window->Run();
    EXPECT_TRUE(window->IsPlaced());
    EXPECT_EQ(window->Bounds(), PRect(0, 0, c.expected_w, c.expected_h)) << c.initial_w;
    EXPECT_EQ(root->Frame(), PRect(0, 0, c.expected_w, c.expected_h)) << c.initial_w;
    window->Quit();  // ends the thread and deletes the window
  }
}

TEST(WindowBase, RootLargerThanTheDisplayIsKeptWithinIt) {
  TestWindow window(100, 100, 0x40000);
  window.display = PRect(0, 0, 640, 480);
  auto* root = new UIView(2, "root", 0, 0);
  window.SetRootView(root, false, true, false);
  root->InvalidateLayout();
  // The root is given 1000 by 900, more than the 640 by 480 display in both directions. After
  // Render the window and the root must both have been cut to the display.
  UIView::InvalidateLayout(root, 2, PPoint(1000, 900));
  window.Render();
  EXPECT_EQ(window.Bounds(), PRect(0, 0, 640, 480));
  EXPECT_EQ(root->Frame(), PRect(0, 0, 640, 480));
}

TEST(WindowBase, RootViewReplacementAndTreeMembership) {
  TestWindow window(100, 100);
  UIView* first = Plain(PRect(0, 0, 100, 100));
  UIView* child = Plain(PRect(0, 0, 10, 10));
  first->AddChild(child);
  window.SetRootView(first, false, true, false);
  EXPECT_TRUE(window.ContainsView(child));
  EXPECT_FALSE(window.ContainsView(nullptr));
  // The top byte of 0xf00000 is 0, so it is a role reference and not a literal colour. The pixel
  // checked at the end is what that role resolves to, read at (50, 50), outside the 10 by 10
  // child.
  UIView* second = new UIColorFill(0xf00000);
  window.SetRootView(second, true, true, false);  // takes over the children
  EXPECT_EQ(window.RootView(), second);
  EXPECT_EQ(child->Parent(), second);
  EXPECT_TRUE(window.ContainsView(child));
  // The new root was given no frame of its own; it takes the one that fills the window.
  EXPECT_EQ(second->Frame(), PRect(0, 0, 100, 100));
  window.Render();
  EXPECT_EQ(window.Pixel(50, 50), 0xff3a3a3au) << "the themed window background";
}

// Reads what a dead window answers, from inside Quit (the object is gone
// when Quit returns).
class QuitProbe : public TestWindow {
 public:
  // Both pointers must outlive the window, because DestroyNative writes through them while Quit is
  // ending it.
  QuitProbe(bool* lock_after, bool* redraw_after)
      : TestWindow(50, 50), fLockAfter(lock_after), fRedrawAfter(redraw_after) {}
  void DestroyNative() override {
    *fLockAfter = Lock();
    InvalidateAll();
    *fRedrawAfter = NeedsRedraw();
  }

 private:
  bool* fLockAfter;
  bool* fRedrawAfter;
};

// From the moment a window starts to quit its views are not drawn: the quit
// hook may end what they show while the main thread would draw them.
TEST(WindowBase, AQuittingWindowIsNotDrawnFromItsQuitHookOn) {
  bool lock_after = true, redraw_after = true;
  // Starts at a count no view can have, so the test also fails when the hook is never called.
  int draws_in_hook = -1;
  auto* window = new QuitProbe(&lock_after, &redraw_after);
  auto* view = new CountingView(PRect(0, 0, 50, 50));
  window->SetRootView(view, false, true, false);
  window->Render();
  ASSERT_EQ(view->draws, 1);
  window->SetQuitHook([&](UIWindowBase* w) {
    auto* probe = static_cast<QuitProbe*>(w);
    probe->InvalidateAll();
    probe->Render();
    // The count is copied inside the hook, as the view must not be relied on once Quit has ended
    // the window. It must still be 1, from the Render before the quit.
    draws_in_hook = view->draws;
  });
  window->Quit();
  EXPECT_EQ(draws_in_hook, 1);
}

TEST(WindowBase, QuitEndsTheWindow) {
  // Both answers start as true, the opposite of what is expected, so a DestroyNative that never
  // ran would fail the test too.
  bool lock_after = true, redraw_after = true, hook_called = false;
  auto* window = new QuitProbe(&lock_after, &redraw_after);
  window->SetRootView(Plain(PRect(0, 0, 50, 50)), false, true, false);
  window->Render();
  window->SetQuitHook([&](UIWindowBase*) { hook_called = true; });
  window->Quit();
  EXPECT_TRUE(hook_called);
  EXPECT_FALSE(lock_after) << "Lock answers false after Quit";
  EXPECT_FALSE(redraw_after) << "InvalidateAll does nothing";
  // Compares the address alone; the window must not be dereferenced after Quit.
  EXPECT_EQ(UIWindowBase::LastDestroyedWindow(), window);
}
