// The resize grip's own loop resizing a real SDL window on an X server. The
// fixture starts Xvfb on a display number that Xvfb picks (-displayfd),
// remembers its pid and ends that pid; the window lives in a forked child.

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PThread.h"
#include "tests/ui/sdl/XvfbWindows.h"
#include "ui/controls/UIPanels.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

// An SDL window whose pointer is scripted and that leaves resizing from the
// grip to the panel's own loop.
class ScriptedWindow : public UISDLWindow {
 public:
  ScriptedWindow() : UISDLWindow(PRect(40, 40, 360, 280), "grip", "Grip", 1, 0, nullptr) {}
  bool CanResizeDrag() override { return false; }
  void GetMouse(PPoint* point, uint32_t* buttons) override {
    std::lock_guard<std::mutex> guard(fMutex);
    State s = fScript.empty() ? State{fLast.point, 0} : fScript.front();
    if (!fScript.empty()) fScript.erase(fScript.begin());
    fLast = s;
    if (point) *point = s.point;
    if (buttons) *buttons = s.buttons;
  }
  struct State {
    PPoint point;
    uint32_t buttons;
  };
  void Script(std::vector<State> states) {
    std::lock_guard<std::mutex> guard(fMutex);
    fScript = std::move(states);
  }

 private:
  std::mutex fMutex;
  std::vector<State> fScript;
  State fLast{PPoint(), 0};
};

class GripXvfb : public XvfbFixture {};

TEST_F(GripXvfb, GripLoopResizesTheWindow) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("DISPLAY", fDisplay.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) _exit(2);
    SetUIMainThreadId(CurrentThreadId());
    auto* window = new ScriptedWindow();
    auto* panel = new UIBackgroundPanel(0xff305070, 0);
    panel->grip = 1;
    window->SetRootView(panel, false, true, false);
    int w0 = 0, h0 = 0;
    SDL_GetWindowSize(window->NativeWindow(), &w0, &h0);
    panel->SetFrameDirect(PRect(0, 0, float(w0), float(h0)));
    const PPoint press(float(w0) - 5, float(h0) - 5);
    window->Script({{press, 1},
                    {PPoint(press.x + 50, press.y + 30), 1},
                    {PPoint(press.x + 50, press.y + 30), 1}});
    std::atomic<bool> done{false};
    // The press runs on a thread of its own as on the window's looper; this
    // (main) thread carries out the window's resize requests.
    std::thread looper([&] {
      panel->MouseDown(press, 1, 1, 0);
      done = true;
    });
    int w = 0, h = 0;
    PumpUntil([&] {
      SDL_GetWindowSize(window->NativeWindow(), &w, &h);
      return done && w == w0 + 50;
    });
    looper.join();
    if (w != w0 + 50 || h != h0 + 30) {
      fprintf(stderr, "size %dx%d from %dx%d\n", w, h, w0, h0);
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the grip loop did not resize the window";
}

}  // namespace
