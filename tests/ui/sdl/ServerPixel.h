#pragma once

// What the X server shows of a window, read through SDL's own connection.
// Include it after the test framework and the toolkit: the X headers define
// names they use.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

// What a pixel read reports when it could not read one (no colour has bits
// above the low 24).
constexpr uint32_t kNoPixel = 0xdeadbeef;

// The pixel at (x, y) of an X drawable as 0xRRGGBB, or kNoPixel, read
// through SDL's connection of `window`; `root` reads the screen instead of
// the window (what shows there, whichever window it belongs to).
inline uint32_t ReadServerPixel(SDL_Window* window, bool root, int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return kNoPixel;
  Display* display = info.info.x11.display;
  XImage* image = XGetImage(display, root ? DefaultRootWindow(display) : info.info.x11.window, x,
                            y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return kNoPixel;
  const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

// The pixel at (x, y) of the window.
inline uint32_t ServerPixel(SDL_Window* window, int x, int y) {
  return ReadServerPixel(window, false, x, y);
}

// The pixel the screen shows at (x, y): what a window shows where another
// covers it is not the window's to tell.
inline uint32_t ScreenPixel(SDL_Window* any, int x, int y) {
  return ReadServerPixel(any, true, x, y);
}
