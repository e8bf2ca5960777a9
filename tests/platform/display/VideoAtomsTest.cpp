#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/display/Display.h"
#include "platform/display/detail/VideoAtoms.h"
#include "tests/ui/sdl/XvfbFixture.h"

// Last: the X headers define names the others use.
#include <X11/Xlib.h>

namespace {

// Whether interning `name` on `display` sent a request, and the atom.
bool InternSends(Display* display, const char* name, Atom* atom) {
  const unsigned long before = XNextRequest(display);
  *atom = XInternAtom(display, name, False);
  return XNextRequest(display) != before;
}

using VideoAtomsTest = XvfbFixture;

// Before the prefetch is asked for, each atom is a request of its own; after
// it, the first atom of a connection brings the driver's others, which then
// come from the connection's cache with the server's own values. Names the
// driver does not use are asked for as always.
TEST_F(VideoAtomsTest, TheFirstAtomOfAConnectionBringsTheDriversOthers) {
  const std::string name = fDisplay;
  RunInChild([&name] {
    Display* reference = XOpenDisplay(name.c_str());
    Display* before = XOpenDisplay(name.c_str());
    ASSERT_NE(reference, nullptr);
    ASSERT_NE(before, nullptr);
    Atom atom = None;
    EXPECT_TRUE(InternSends(before, "WM_PROTOCOLS", &atom));
    EXPECT_TRUE(InternSends(before, "_NET_WM_PING", &atom)) << "nothing prefetched yet";

    platform::PrefetchVideoAtoms();
    Display* after = XOpenDisplay(name.c_str());
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(InternSends(after, "WM_PROTOCOLS", &atom));
    struct Case {
      const char* name;
      bool sends;
    };
    const Case cases[] = {
        {"_NET_WM_PING", false},
        {"XdndAware", false},
        {"_NET_WM_WINDOW_TYPE_NORMAL", false},
        {"QUORL_TEST_UNLISTED", true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(InternSends(after, c.name, &atom), c.sends);
      EXPECT_NE(atom, Atom(None));
      EXPECT_EQ(atom, XInternAtom(reference, c.name, True)) << "the server's own value";
    }
    // A connection already prefetched asks once only.
    EXPECT_FALSE(InternSends(after, "WM_PROTOCOLS", &atom));
    XCloseDisplay(after);
    XCloseDisplay(before);
    XCloseDisplay(reference);
  });
}

// Whether a connection opened now asks for a driver atom on its own after
// its first: true when nothing is prefetched for it.
bool SecondAtomSends(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) {
    ADD_FAILURE() << "cannot open " << name;
    return true;
  }
  Atom atom = None;
  InternSends(display, "WM_PROTOCOLS", &atom);
  const bool sends = InternSends(display, "_NET_WM_PING", &atom);
  XCloseDisplay(display);
  return sends;
}

// A video that started and stopped earlier in the process leaves the
// connections after it as they were before it.
TEST_F(VideoAtomsTest, AStoppedVideoLeavesNoPrefetchBehind) {
  const std::string name = fDisplay;
  RunInChild([&name] {
    Display* keeper = XOpenDisplay(name.c_str());
    ASSERT_NE(keeper, nullptr);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    ASSERT_TRUE(platform::StartVideo(&error)) << error;
    EXPECT_FALSE(SecondAtomSends(name)) << "prefetched while the video runs";
    platform::StopVideo();
    EXPECT_TRUE(SecondAtomSends(name)) << "still prefetched after the stop";
    XCloseDisplay(keeper);
  });
}

// Each connection is prefetched once, however often the allocator hands a
// new connection the place of one that closed.
TEST_F(VideoAtomsTest, EveryNewConnectionIsPrefetched) {
  const std::string name = fDisplay;
  RunInChild([&name] {
    // Held open so that the server does not reset as the others close.
    Display* keeper = XOpenDisplay(name.c_str());
    ASSERT_NE(keeper, nullptr);
    platform::PrefetchVideoAtoms();
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      EXPECT_FALSE(SecondAtomSends(name));
    }
    XCloseDisplay(keeper);
  });
}

}  // namespace
