#pragma once

// Real windows on the tests' private X server: a fixture that runs a test
// body in a child process talking to the server, and the presented pixels
// of a window read back.

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "framework/app/PThread.h"
#include "graphics/raster/PBitmap.h"
#include "tests/ui/sdl/XvfbFixture.h"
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
