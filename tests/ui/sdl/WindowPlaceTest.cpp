// Real windows under a window manager that decorates them: a window stays
// where it was asked for by its client area, so a frame saved and given
// back at the next start does not creep.

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/sdl/WindowManager.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

// Last: the X headers define names the others use.
#include <X11/Xatom.h>

#include "tests/platform/TemporaryFolder.h"
#include "tests/ui/sdl/ServerPixel.h"

namespace {

// Where the server has the window's client area once the window manager
// took it in (its window no longer a child of the root); false before.
bool ManagedClientPlace(SDL_Window* window, int* x, int* y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, info.info.x11.window, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  if (parent == root) return false;
  ::Window child = 0;
  return XTranslateCoordinates(display, info.info.x11.window, root, 0, 0, x, y, &child) != 0;
}

class DecoratedWindows : public XvfbWindowFixture {
 protected:
  void SetUp() override {
    XvfbWindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string pattern = TemporaryFolderTemplate("quorl_manager_");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fHome = pattern;
    std::string why;
    ASSERT_TRUE(fManager.Start(fDisplay, fHome, &why)) << why;
  }
  void TearDown() override {
    fManager.Stop();
    if (!fHome.empty()) std::filesystem::remove_all(fHome);
    XvfbWindowFixture::TearDown();
  }
  // A child that stops making progress (a call into the X libraries that
  // waits for an event that never comes) ends as a failure, well before the
  // run's time-out would end the whole test.
  static void Watchdog(unsigned seconds) {
    signal(SIGALRM, [](int) {
      static const char kSaid[] = "the child did not finish in time\n";
      if (write(2, kSaid, sizeof kSaid - 1) < 0) {
      }
      _exit(3);
    });
    alarm(seconds);
  }
  WindowManager fManager;
  std::string fHome;
};

TEST_F(DecoratedWindows, AWindowKeepsTheClientPlaceItWasGivenAcrossRestarts) {
  InChild([] {
    Watchdog(200);
    // Each round is a start: the window opens at the frame the last one
    // left, as a saved window state gives it back.
    PPoint asked(200, 150);
    for (int round = 0; round < 3; round++) {
      auto* window = new UISDLWindow(PRect(asked.x, asked.y, asked.x + 320, asked.y + 240),
                                     "placed", "Placed", 1, 0x30, nullptr);
      ASSERT_TRUE(window->IsAlive());
      window->SetInitialSize(320, 240);
      window->SetRootView(new UIColorFill(0xff3060a0), false, true, false);
      window->Run();
      // Settled: the manager's decorations are known and have been allowed for.
      auto decorated = [&] {
        int top = 0, left = 0;
        return SDL_GetWindowBordersSize(window->NativeWindow(), &top, &left, nullptr, nullptr) ==
                   0 &&
               top > 0;
      };
      ASSERT_TRUE(PumpUntil(decorated)) << "no window manager decorated the window";
      int x = -1, y = -1;
      const bool placed = PumpUntil([&] {
        return ManagedClientPlace(window->NativeWindow(), &x, &y) && x == int(asked.x) &&
               y == int(asked.y) && window->Frame().LeftTop() == asked;
      });
      EXPECT_TRUE(placed) << "round " << round << ": asked " << asked.x << "," << asked.y
                          << ", on the server at " << x << "," << y;
      asked = window->Frame().LeftTop();  // what the window state saves
      window->Quit();
      ASSERT_TRUE(PumpUntil([&] { return !IsLiveWindow(window); }));
    }
    EXPECT_EQ(asked, PPoint(200, 150));
  });
}

// A window that shrinks uncovers part of the window under it, which draws
// that part again at once (the pointer never passes over it here): the
// server shows the lower window's colour where the upper one was.
TEST_F(DecoratedWindows, WhatAShrinkingWindowUncoversIsDrawnAgain) {
  InChild([] {
    Watchdog(200);
    auto open = [](PRect frame, uint32_t color) {
      auto* window = new UISDLWindow(frame, "layer", "Layer", 1, 0x30, nullptr);
      window->SetInitialSize(int32_t(frame.Width()), int32_t(frame.Height()));
      window->SetRootView(new UIColorFill(color), false, true, false);
      window->Run();
      return window;
    };
    // The two windows' colours, and the same as the server reads them.
    constexpr uint32_t kLower = 0xff3060a0, kUpper = 0xffc03020;
    constexpr uint32_t kLowerRgb = kLower & 0xffffff, kUpperRgb = kUpper & 0xffffff;
    UISDLWindow* lower = open(PRect(100, 100, 500, 400), kLower);
    ASSERT_TRUE(PumpUntil([&] { return lower->NativeWindow() != nullptr; }));
    // The upper window opens once the lower one is shown in full.
    ASSERT_TRUE(
        PumpUntil([&] { return ServerPixel(lower->NativeWindow(), 300, 250) == kLowerRgb; }));
    UISDLWindow* upper = open(PRect(150, 150, 450, 350), kUpper);
    ASSERT_TRUE(PumpUntil([&] { return upper->NativeWindow() != nullptr; }));
    // A point of the screen in both windows, shown by the upper one, then
    // uncovered.
    int x = 0, y = 0;
    const auto covered = [&] {
      SDL_GetWindowPosition(upper->NativeWindow(), &x, &y);
      x += 250;
      y += 150;
      return ScreenPixel(lower->NativeWindow(), x, y) == kUpperRgb;
    };
    ASSERT_TRUE(PumpUntil(covered)) << "the upper window never showed at " << x << "," << y;
    upper->ResizeTo(100, 80, false);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(lower->NativeWindow(), x, y) == kLowerRgb; }))
        << "the uncovered part still shows 0x" << std::hex
        << ScreenPixel(lower->NativeWindow(), x, y);
    upper->Quit();
    lower->Quit();
    ASSERT_TRUE(PumpUntil([&] { return !IsLiveWindow(upper) && !IsLiveWindow(lower); }));
  });
}

namespace {

// The window manager's stacking of its windows, bottom first, as the
// server has it now.
std::vector<::Window> Stacking(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<::Window> windows;
  const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
  if (XGetWindowProperty(display, DefaultRootWindow(display), stacking, 0, 1024, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == 0 &&
      data && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return windows;
}

::Window XWindowOf(UISDLWindow* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return window->NativeWindow() && SDL_GetWindowWMInfo(window->NativeWindow(), &info)
             ? info.info.x11.window
             : 0;
}

}  // namespace

// A window under another takes new size limits and a new size (its content
// changed: a folder's rows came in): it stays under the other, which the
// user was given. The display library raises a window it hands limits or a
// size to, and the window manager did as it was asked.
TEST_F(DecoratedWindows, AWindowTakingNewSizeLimitsStaysUnderTheWindowOnTop) {
  InChild([] {
    Watchdog(200);
    auto open = [](PRect frame) {
      auto* window = new UISDLWindow(frame, "layer", "Layer", 1, 0x30, nullptr);
      window->SetInitialSize(int32_t(frame.Width()), int32_t(frame.Height()));
      window->SetRootView(new UIColorFill(0xff3060a0), false, true, false);
      window->Run();
      return window;
    };
    UISDLWindow* lower = open(PRect(100, 100, 500, 400));
    UISDLWindow* upper = open(PRect(150, 150, 450, 350));
    ASSERT_TRUE(PumpUntil([&] { return XWindowOf(lower) != 0 && XWindowOf(upper) != 0; }));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(upper->NativeWindow(), &info));
    Display* display = info.info.x11.display;
    const ::Window lower_id = XWindowOf(lower), upper_id = XWindowOf(upper);
    upper->Raise();
    std::vector<::Window> stacking;
    ASSERT_TRUE(PumpUntil([&] {
      stacking = Stacking(display);
      return stacking.size() == 2 && stacking.back() == upper_id;
    })) << "the window manager never stacked both windows";

    // Each change of the lower window, then a move of it: once the manager
    // has placed it, it has taken every request before the move too.
    int round = 0;
    for (const auto& change :
         std::vector<std::function<void()>>{[&] { lower->SetSizeLimits(200, 2000, 150, 2000); },
                                            [&] { lower->ResizeTo(420, 330, false); }}) {
      SCOPED_TRACE("change " + std::to_string(round));
      change();
      const PPoint moved(110 + 10 * round, 105 + 10 * round);
      lower->MoveTo(moved);
      int x = -1, y = -1;
      ASSERT_TRUE(PumpUntil([&] {
        return ManagedClientPlace(lower->NativeWindow(), &x, &y) && x == int(moved.x) &&
               y == int(moved.y);
      })) << "the lower window lies at "
          << x << "," << y;
      stacking = Stacking(display);
      EXPECT_EQ(stacking, (std::vector<::Window>{lower_id, upper_id}));
      round++;
    }
    upper->Quit();
    lower->Quit();
    ASSERT_TRUE(PumpUntil([&] { return !IsLiveWindow(upper) && !IsLiveWindow(lower); }));
  });
}

// Without a window manager here, another client moves the window as a
// manager that reparents does before it sets the decorations' sizes. A frame
// read meanwhile (what a quit in between saves) is the place asked for: the
// move is not judged until the decorations are known. Told none, the window
// stays where it was put, and its frame says so.
TEST_F(XvfbWindowFixture, AFrameReadBeforeTheDecorationsAreKnownIsThePlaceAskedFor) {
  InChild([] {
    const PPoint asked(200, 150);
    auto* window = new UISDLWindow(PRect(asked.x, asked.y, asked.x + 320, asked.y + 240), "placed",
                                   "Placed", 1, 0x30, nullptr);
    ASSERT_TRUE(window->IsAlive());
    window->SetInitialSize(320, 240);
    window->SetRootView(new UIColorFill(0xff3060a0), false, true, false);
    window->Run();
    ASSERT_TRUE(PumpUntil([&] { return window->NativeWindow() != nullptr; }));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window->NativeWindow(), &info));
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XMoveWindow(other, info.info.x11.window, int(asked.x) + 1, int(asked.y) + 22);
    XSync(other, False);
    // SDL has the window where the other client put it...
    int x = 0, y = 0;
    ASSERT_TRUE(PumpUntil([&] {
      SDL_GetWindowPosition(window->NativeWindow(), &x, &y);
      return x == int(asked.x) + 1 && y == int(asked.y) + 22;
    }));
    // ...and the frame is still the one asked for.
    EXPECT_EQ(window->Frame().LeftTop(), asked);
    // No decorations ever told: the frame follows the window.
    EXPECT_TRUE(PumpUntil([&] { return window->Frame().LeftTop() == PPoint(x, y); }));
    XCloseDisplay(other);
    window->Quit();
    ASSERT_TRUE(PumpUntil([&] { return !IsLiveWindow(window); }));
  });
}

}  // namespace
