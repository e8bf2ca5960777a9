// The logging key pressed on a real X server: a browser window on a private
// Xvfb gets its keys from the server as a user's keyboard gives them (the
// XTest presses of xdotool, from scripts/packages.txt), through the display
// library and the main loop to the window's key handling.

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "filemanager/browser/BrowserWindowList.h"
#include "platform/ChildProcess.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "tests/filemanager/browser/PlatformWindowsKit.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowServices.h"

// Last: the X headers it brings define names the others use.
#include <SDL_syswm.h>

namespace {

class LoggingKeyXvfb : public XvfbWindowFixture {};

// Runs xdotool with these arguments on the display the process talks to;
// true when it ended well.
bool Xdotool(const std::vector<std::string>& args) {
  const std::string program = platform::FindProgram("xdotool");
  if (program.empty()) return false;
  platform::CapturedProcess process;
  if (process.Start(program, args) != 0) return false;
  std::string output;
  const platform::CapturedRun run = process.Finish(60000, output);
  return run.exited && run.exit_code == 0;
}

// Ctrl+Alt+F10 never reaches a program under X (the server switches to a
// text console on it); Ctrl+Shift+F11 does, and switches logging on, then
// off again.
TEST_F(LoggingKeyXvfb, CtrlShiftF11FromTheServerSwitchesLogging) {
  if (platform::FindProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  // Made here, not in the child, which ends without running destructors.
  BrowserTemp home, folder, cache;
  InChild([&] {
    // The log goes to the Documents folder of this home, not the user's.
    setenv("HOME", home.path().c_str(), 1);
    StartTestFonts();
    RecordingHost host;
    PlatformWindowsKit windows(cache.path(), &host);
    BrowserWindowList& list = windows.list;
    // Loop passes until `done` holds (the bound only ends a test that would
    // otherwise hang).
    auto pump = [&](const std::function<bool()>& done) {
      MainLoopState state;
      return Eventually(
          [&] {
            MainLoopPass(nullptr, state, false);
            return done();
          },
          kWaitLimitMs);
    };
    list.OpenWindowAt(PString(folder.path().c_str()), PRect(20, 20, 660, 440));
    ASSERT_EQ(list.CountWindows(), 1);
    UIWindowBase* window = list.WindowAt(0);
    auto* sdl = static_cast<UISDLWindow*>(window);
    ASSERT_TRUE(pump([&] {
      return sdl->NativeWindow() && (SDL_GetWindowFlags(sdl->NativeWindow()) & SDL_WINDOW_SHOWN);
    }));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(sdl->NativeWindow(), &info));
    const std::string id = std::to_string(static_cast<unsigned long>(info.info.x11.window));

    // The keyboard goes to the window (no window manager gives it here);
    // the server maps it only after a few passes of the loop.
    ASSERT_TRUE(pump([&] { return Xdotool({"windowfocus", "--sync", id}); }));
    ASSERT_TRUE(pump([&] { return SDL_GetKeyboardFocus() == sdl->NativeWindow(); }));

    auto logging = [&] {
      UIWindowAutoLock lock(window, false);
      return host.Logging();
    };
    ASSERT_FALSE(logging());
    ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "ctrl+shift+F11"}));
    EXPECT_TRUE(pump([&] { return logging(); })) << "Ctrl+Shift+F11 switched logging on";
    ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "ctrl+shift+F11"}));
    EXPECT_TRUE(pump([&] { return !logging(); })) << "and off again";

    list.CloseWindows();
    list.QuitAll();
    EXPECT_TRUE(
        pump([&] { return list.CountWindows() == 0 && UIWindowBase::QuittingWindows() == 0; }));
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  });
}

}  // namespace
