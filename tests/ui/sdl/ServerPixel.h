#pragma once

// What the X server shows of a window, read through SDL's own connection.
// Include it after the test framework and the toolkit: the X headers define
// names they use.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

// The pixel at (x, y) of the window as 0xRRGGBB; 0xdeadbeef when it cannot
// be read.
inline uint32_t ServerPixel(SDL_Window* window, int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0xdeadbeef;
  XImage* image =
      XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xdeadbeef;
  const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}
