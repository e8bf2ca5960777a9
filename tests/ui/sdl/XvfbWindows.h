#pragma once

// Real windows on the tests' private X server: a fixture that runs a test
// body in a child process talking to the server, and the presented pixels
// of a window read back.

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <shared_mutex>
#include <vector>

#include "framework/app/PThread.h"
#include "graphics/raster/PBitmap.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/sdl/XvfbFixture.h"
#include "tests/ui/support/PumpUntil.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

class XvfbWindowFixture : public XvfbFixture {
 protected:
  // Runs `body` in a child process (RunInChild) that talks to the X server.
  template <typename Body>
  void InChild(Body body) {
    RunInChild([this, &body] {
      setenv("DISPLAY", fDisplay.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) _exit(2);
      SetUIMainThreadId(CurrentThreadId());
      body();
    });
  }
};

// A window's presented pixels, read back as ARGB.
inline PBitmap ReadBackWindow(UISDLWindow* window) {
  return window->PresentedPixels();
}

// The window is destroyed and no window is on its way out any more. Asked of
// the live windows, not of the last one destroyed: a window going with it (a
// pop-up, an overlay) may be destroyed after it.
inline bool WindowGone(const UIWindowBase* window) {
  if (UIWindowBase::QuittingWindows() != 0) return false;
  std::shared_lock<std::shared_mutex> guard(WindowListLock());
  const std::vector<UISDLWindow*>& live = LiveWindows();
  return std::none_of(live.begin(), live.end(), [window](const UISDLWindow* w) {
    return static_cast<const UIWindowBase*>(w) == window;
  });
}
