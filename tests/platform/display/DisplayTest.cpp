#include "platform/display/Display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/ScopedVariable.h"

// A file manager does not keep the screen saver away while it is open.
TEST(Display, StartingTheVideoLeavesTheScreenSaverAlone) {
  ScopedVariable driver("SDL_VIDEODRIVER", "dummy");
  std::string error;
  ASSERT_TRUE(platform::StartVideo(&error)) << error;
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  platform::StopVideo();
}
