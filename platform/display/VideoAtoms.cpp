#include "platform/display/detail/VideoAtoms.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

// Last, and why this file compiles alone: Xlib's hooks for code that keeps
// something per connection (XAddExtension, XESetCloseDisplay) come with
// macros (min, max) that the standard headers above would trip over.
#include <X11/Xlibint.h>

namespace platform {

namespace {

// What SDL 2's X11 driver interns while it starts and makes a window. A name
// it no longer asks for costs nothing but its place in the one request.
const char* const kVideoAtoms[] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_TAKE_FOCUS",
    "WM_NAME",
    "WM_LOCALE_NAME",
    "STRING",
    "UTF8_STRING",
    "PRIMARY",
    "EDID",
    "XKLAVIER_STATE",
    "_MOTIF_WM_HINTS",
    "_SDL_WAKEUP",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FOCUSED",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_FULLSCREEN",
    "_NET_WM_NAME",
    "_NET_WM_ICON_NAME",
    "_NET_WM_ICON",
    "_NET_WM_PING",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_WM_USER_TIME",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_BYPASS_COMPOSITOR",
    "_NET_ACTIVE_WINDOW",
    "_NET_FRAME_EXTENTS",
    "_NET_SUPPORTING_WM_CHECK",
    "XdndAware",
    "XdndEnter",
    "XdndPosition",
    "XdndStatus",
    "XdndTypeList",
    "XdndActionCopy",
    "XdndDrop",
    "XdndFinished",
    "XdndSelection",
};

std::atomic<bool> gArmed{false};
std::mutex gMutex;
// The connections already asked, each until it closes: a connection opened
// later may be given the address of one that closed.
std::vector<Display*> gPrefetched;  // under gMutex

int ForgetConnection(Display* display, XExtCodes*) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPrefetched.erase(std::remove(gPrefetched.begin(), gPrefetched.end(), display),
                    gPrefetched.end());
  return 0;
}

void PrefetchFor(Display* display) {
  if (!display || !gArmed.load(std::memory_order_relaxed)) return;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (std::find(gPrefetched.begin(), gPrefetched.end(), display) != gPrefetched.end()) return;
    gPrefetched.push_back(display);
  }
  // Xlib calls this back as the connection closes, before it frees it.
  if (XExtCodes* codes = XAddExtension(display))
    XESetCloseDisplay(display, codes->extension, ForgetConnection);
  Atom atoms[std::size(kVideoAtoms)];
  XInternAtoms(display, const_cast<char**>(kVideoAtoms), int(std::size(kVideoAtoms)), False, atoms);
}

}  // namespace

void PrefetchVideoAtoms() {
  gArmed.store(true, std::memory_order_relaxed);
}

void StopPrefetchingVideoAtoms() {
  gArmed.store(false, std::memory_order_relaxed);
}

}  // namespace platform

// Xlib's own, with the prefetch in front. SDL's calls come here because a
// definition in the program comes before the library's.
extern "C" Atom XInternAtom(Display* display, _Xconst char* name, Bool only_if_exists) {
  using Intern = Atom (*)(Display*, _Xconst char*, Bool);
  static const Intern xlib = reinterpret_cast<Intern>(dlsym(RTLD_NEXT, "XInternAtom"));
  if (!xlib) return None;
  platform::PrefetchFor(display);
  return xlib(display, name, only_if_exists);
}
