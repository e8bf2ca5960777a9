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

// A pointer event at window coordinates: SDL_MOUSEMOTION with the buttons
// held (the left one unless told), or a left-button SDL_MOUSEBUTTONDOWN /
// SDL_MOUSEBUTTONUP with a click count.
inline SDL_Event PointerEvent(UISDLWindow* w, uint32_t type, int x, int y, uint8_t clicks = 1,
                              uint32_t held = SDL_BUTTON_LMASK) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.windowID = w->WindowId();
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = held;
  } else {
    e.button.windowID = w->WindowId();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}

// An SDL drop event (SDL_DROPBEGIN, SDL_DROPFILE, SDL_DROPCOMPLETE).
inline SDL_Event DropEvent(UISDLWindow* w, uint32_t type, const char* file = nullptr) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.drop.windowID = w->WindowId();
  e.drop.file = const_cast<char*>(file);
  return e;
}

// The IME's composition text (SDL_TEXTEDITING).
inline SDL_Event TextEditing(UISDLWindow* w, const char* text, int start = 0) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTEDITING;
  e.edit.windowID = w->WindowId();
  e.edit.start = start;
  SDL_strlcpy(e.edit.text, text, sizeof(e.edit.text));
  return e;
}

inline SDL_Event MouseButton(UISDLWindow* w, bool down, uint8_t button, int32_t x, int32_t y,
                             uint8_t clicks = 1) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = w->WindowId();
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  return e;
}

inline SDL_Event MouseMotion(UISDLWindow* w, int32_t x, int32_t y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = w->WindowId();
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
