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

// Memory for the X server is made ahead only where the driver can be X11.
TEST(Display, TheDriverMayBeX11OnlyWithADisplayAndNoOtherDriverAsked) {
  struct Case {
    const char* driver;
    const char* display;
    bool x11;
  };
  const Case cases[] = {
      {nullptr, ":0", true},  {"x11", ":5", true},      {"", ":0", true},
      {"dummy", ":0", false}, {"wayland", ":0", false}, {nullptr, nullptr, false},
      {nullptr, "", false},   {"x11", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver ? c.driver : "(none)") + " " +
                 (c.display ? c.display : "(none)"));
    ScopedVariable driver("SDL_VIDEODRIVER", c.driver);
    ScopedVariable display("DISPLAY", c.display);
    EXPECT_EQ(platform::VideoDriverMayBeX11(), c.x11);
  }
}
