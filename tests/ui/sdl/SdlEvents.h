#pragma once

// SDL events a test injects into a window, as the display system would send them.

#include <SDL.h>

#include "ui/window/UISDLWindow.h"

inline SDL_Event KeyDown(UISDLWindow* w, SDL_Keycode key, uint16_t mod = 0) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = w->WindowId();
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event TextInput(UISDLWindow* w, const char* text) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  e.text.windowID = w->WindowId();
  SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
  return e;
}
