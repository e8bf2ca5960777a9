#pragma once

// A fixture that starts SDL video with the dummy driver (no display) for one
// test; the test's thread is the main thread.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "framework/app/PThread.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

class DummyVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Video left up with another driver (the real-window suite) goes first.
    while (SDL_WasInit(SDL_INIT_VIDEO) && std::strcmp(CurrentVideoDriverName(), "dummy") != 0)
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SetUIMainThreadId(CurrentThreadId());
  }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};
