// A pop-over shown from a real window's looper appears at once: the window
// draws it without any other change asking for a redraw.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>

#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

using NoticeShows = XvfbWindowFixture;

TEST_F(NoticeShows, APopOverFromTheLooperIsDrawn) {
  InChild([] {
    auto* window = new UISDLWindow(PRect(10, 10, 330, 250), "main", "Main", 1, 0x30, nullptr);
    window->SetInitialSize(320, 240);
    window->SetRootView(new UIColorFill(0xffc02020), false, true, false);
    window->Run();
    window->InvalidateAll();
    MainLoopState state;
    // This pass shows the plain background first, so the redraw asked for above is used up before
    // the pop-over comes.
    MainLoopPass(nullptr, state, false);
    auto* block = new UIColorFill(0xff2040e0);
    block->SetSizeLimits(100, 100, 60, 60, 0, 0);
    block->SetPreferredSize(100, 60);
    // Written on the window's looper thread and polled on this one, hence atomic; null means
    // ShowNotice has not returned yet.
    std::atomic<UIWindowBase::LayerRecord*> shown{nullptr};
    window->RunLambda([&] {
      shown = window->ShowNotice(PRect(100, 20, 120, 30), 1, block, nullptr, 0, 0, nullptr, true,
                                 false, false, false, 0, 0, nullptr, nullptr);
    });
    PumpUntil([&] { return shown.load() != nullptr; });
    ASSERT_NE(shown.load(), nullptr);
    const PRect frame = shown.load()->view->Frame();
    // No InvalidateAll may be added before these passes: it would redraw the window anyway and
    // hide a pop-over that fails to ask for its own drawing.
    for (int i = 0; i < 5; i++) MainLoopPass(nullptr, state, false);
    PBitmap pixels = ReadBackWindow(window);
    const int x = int((frame.left + frame.right) / 2), y = int((frame.top + frame.bottom) / 2);
    // The mask drops alpha, so the root's 0xffc02020 compares as 0xc02020; any other colour at the
    // pop-over's centre passes.
    EXPECT_NE(pixels.PixelAt(x, y) & 0xffffff, 0xc02020u) << "the pop-over was not drawn";
  });
}

}  // namespace
