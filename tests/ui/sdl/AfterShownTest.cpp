// Work a drawing asks to run once its frame is shown: on a real window it is
// posted after the frame reached the screen (the window's first-frame hook,
// run as the frame is shown, has run by then), not while the frame is still
// to be shown, and work asked between frames waits for the next one; a
// window that shows nothing itself has it posted at once.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIAfterShown.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

class AfterShown : public XvfbWindowFixture {};

// A panel that runs a function the first time it is drawn.
class DrawHook : public UIColorFill {
 public:
  explicit DrawHook(std::function<void()> on_draw)
      : UIColorFill(0xff304050), on_draw_(std::move(on_draw)) {}
  void Draw(PBitmap& canvas) override {
    UIColorFill::Draw(canvas);
    if (on_draw_) {
      const std::function<void()> once = std::move(on_draw_);
      on_draw_ = nullptr;
      once();
    }
  }

 private:
  std::function<void()> on_draw_;
};

TEST_F(AfterShown, WorkAskedWhileDrawingRunsOnceTheFrameWasShown) {
  InChild([] {
    std::atomic<bool> shown{false};
    std::atomic<int> seen{-1};  // as the work ran: 1 the frame was shown, 0 not yet
    auto* window = new UISDLWindow(PRect(10, 10, 210, 110), "after", "After", 1, 0, nullptr);
    window->SetInitialSize(200, 100);
    window->SetRootView(
        new DrawHook([&] { RunAfterShown(window, [&] { seen = shown.load() ? 1 : 0; }); }), false,
        true, false);
    window->SetFirstFrameHook([&] { shown = true; });
    window->Run();
    window->InvalidateAll();
    ASSERT_TRUE(PumpUntil([&] { return seen.load() >= 0; }));
    EXPECT_EQ(seen.load(), 1);

    // Asked between frames, the work waits for the next one: what was
    // posted before the asking runs first.
    std::atomic<bool> later{false};
    std::atomic<int> before{-1};  // as the earlier post ran: 1 the work had run
    RunAfterShown(window, [&] { later = true; });
    window->RunLambda([&] { before = later.load() ? 1 : 0; });
    ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
    EXPECT_EQ(before.load(), 0);
    window->Quit();
  });
}

TEST(AfterShownHeadless, AWindowThatShowsNothingPostsAtOnce) {
  TestWindow window(100, 100);
  RunAfterShown(&window, [] {});
  EXPECT_EQ(window.CountQueued(), 1);
}

}  // namespace
