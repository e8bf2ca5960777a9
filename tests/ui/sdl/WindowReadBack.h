#pragma once

// What a real window shows: its presented pixels read back from the
// window's own surface, as ARGB.

#include <SDL.h>

#include "graphics/raster/PBitmap.h"
#include "ui/window/UISDLWindow.h"

inline PBitmap ReadBackWindow(UISDLWindow* window) {
  SDL_Surface* screen = SDL_GetWindowSurface(window->NativeWindow());
  PBitmap bitmap;
  if (!screen) return bitmap;
  bitmap.Create(PRect(0, 0, float(screen->w), float(screen->h)), 4);
  SDL_ConvertPixels(screen->w, screen->h, screen->format->format, screen->pixels, screen->pitch,
                    SDL_PIXELFORMAT_ARGB8888, bitmap.pixels, screen->w * 4);
  return bitmap;
}
