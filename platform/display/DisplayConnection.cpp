// What becomes of the X connections when the display goes away. A source of
// its own, compiled alone: the display library's internal header, which
// holds its locking, defines macros (min, max and others) that would break
// the code after it.

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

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
// StackingKept objects alive on this thread.
thread_local int tStackingKept = 0;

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

// The program's native windows by their X ids. A window another client
// destroyed stays listed, marked lost, after its own side is gone: the
// requests still under way about it fail later, and quietly.
struct WatchedWindow {
  SDL_Window* window;  // null once the program let go of it
  unsigned long id;
  uint32_t sdl_id;
  bool lost;
};
std::mutex gWatchedMutex;
std::vector<WatchedWindow> gWatched;  // under gWatchedMutex

// Posted as the window manager's close is: the window ends as a user's
// close ends it, its state kept, and the program goes on.
void CloseLostWindow(uint32_t sdl_id) {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = sdl_id;
  SDL_PushEvent(&event);
}

// Any thread that asked the display something, with the display unlocked:
// nothing here asks the display again.
int ProtocolError(Display* display, XErrorEvent* error) {
  // An id that names no window or drawable any more: if it was one of the
  // program's windows, another client destroyed it.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    uint32_t newly_lost = 0;
    bool ours = false;
    {
      std::lock_guard<std::mutex> lock(gWatchedMutex);
      for (WatchedWindow& watched : gWatched) {
        if (watched.id != error->resourceid) continue;
        ours = true;
        if (!watched.lost && watched.window) newly_lost = watched.sdl_id;
        watched.lost = true;
      }
    }
    if (newly_lost != 0) {
      fprintf(stderr, "quorl: window 0x%lx was destroyed by another program; closing it\n",
              error->resourceid);
      CloseLostWindow(newly_lost);
    }
    if (ours) return 0;
  }
  char text[160] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  fprintf(stderr, "quorl: X error %s (request %d.%d, resource 0x%lx); going on\n", text,
          int(error->request_code), int(error->minor_code), error->resourceid);
  return 0;
}

}  // namespace

void WatchProtocolErrors() {
  XSetErrorHandler(ProtocolError);
}

void WatchForWindowLoss(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  const WatchedWindow watched{window, info.info.x11.window, SDL_GetWindowID(window), false};
  std::lock_guard<std::mutex> lock(gWatchedMutex);
  // An id the server gives out again is a new window.
  std::erase_if(gWatched, [&](const WatchedWindow& w) { return w.id == watched.id; });
  gWatched.push_back(watched);
}

StackingKept::StackingKept() {
  tStackingKept++;
}

StackingKept::~StackingKept() {
  tStackingKept--;
}

void StopWatchingForWindowLoss(SDL_Window* window) {
  if (!window) return;
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(gWatchedMutex);
    std::erase_if(gWatched, [&](const WatchedWindow& w) { return w.window == window && !w.lost; });
    for (WatchedWindow& watched : gWatched)
      if (watched.window == window) {
        watched.window = nullptr;
        lost = true;
      }
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!lost || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // The display library hides a window before destroying it, and waits for
  // the server to say it was unmapped, with no bound: of a window that is
  // gone the server says nothing more. The word it waits for is put at the
  // head of the queue; if it is not waited for, it is about a window the
  // library no longer knows, which it passes over.
  XEvent unmapped{};
  unmapped.xunmap.type = UnmapNotify;
  unmapped.xunmap.display = info.info.x11.display;
  unmapped.xunmap.event = info.info.x11.window;
  unmapped.xunmap.window = info.info.x11.window;
  XPutBackEvent(info.info.x11.display, &unmapped);
}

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

// The display library raises a window as it hands it new size limits, or a
// size it cannot take by itself, to make some window managers apply them:
// a window whose content grew would come over the one the user works in.
// Raises asked while a StackingKept lives on the thread are left out.
extern "C" int XRaiseWindow(Display* display, Window window) {
  using Raise = int (*)(Display*, Window);
  static const Raise raise = reinterpret_cast<Raise>(dlsym(RTLD_NEXT, "XRaiseWindow"));
  if (platform::tStackingKept > 0) return 1;
  return raise ? raise(display, window) : 0;
}
