#include <gtest/gtest.h>

#include <string>

#include "platform/display/VideoAtoms.h"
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

}  // namespace
