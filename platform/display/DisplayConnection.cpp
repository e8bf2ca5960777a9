// What becomes of the X connections when the display goes away. A source of
// its own, compiled alone: the display library's internal header, which
// holds its locking, defines macros (min, max and others) that would break
// the code after it.

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

#include "platform/QuitSignals.h"
#include "platform/display/Display.h"

// After every other header, for its macros.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
// clang-format on

namespace platform {

namespace {

std::atomic<bool> gDisplayLost{false};

// Said once: the default handler's line, without its end of the process.
int SayConnectionBroken(Display* display) {
  if (!gDisplayLost.exchange(true))
    fprintf(stderr, "quorl: the connection to the display %s was lost; ending\n",
            display ? DisplayString(display) : "");
  return 0;
}

// Returning keeps the process: the library marks the connection dead, and
// the program ends in order on its main loop. Before it calls this the
// library readies the connection for the exit it expects: it holds the
// display for this thread alone (so that no other thread's call gets in
// while the process ends), and it lets go of the lock that the call which
// met the loss holds, which that call lets go of again as it returns. Both
// are undone here: the call returns as from any failed reply, with its lock
// as it had it, and later calls on the dead connection, from any thread,
// return at once instead of waiting for good.
void ConnectionBroken(Display* display, void*) {
  gDisplayLost.store(true);
  XUnlockDisplay(display);
  LockDisplay(display);
  AskToQuitAsHungUp();
}

void WatchDisplayConnection(Display* display) {
  if (!display) return;
  XSetIOErrorHandler(SayConnectionBroken);
  XSetIOErrorExitHandler(display, ConnectionBroken, nullptr);
}

}  // namespace

bool DisplayConnectionLost() {
  return gDisplayLost.load();
}

}  // namespace platform

// Every X connection of the process opens here first: the display library
// keeps a second one of its own (for its wake-ups) that no call hands out,
// and a connection whose display goes away must not end the process where
// it stands. The library's own opening does the rest.
extern "C" Display* XOpenDisplay(const char* name) {
  using Open = Display* (*)(const char*);
  static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
  Display* display = open ? open(name) : nullptr;
  platform::WatchDisplayConnection(display);
  return display;
}
