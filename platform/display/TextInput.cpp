/*
 * Passes the input method's switch and candidate area on to SDL, keeping a copy of the area for
 * callers to read back.
 */
#include "platform/display/TextInput.h"

#include <SDL.h>

namespace platform {

namespace {

// Empty at start and again after EndTextEdit; StopTextInput leaves it as it was.
TextInputArea gLastArea;

}  // namespace

void StartTextInput(const TextInputArea& area) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  gLastArea = area;
  SDL_Rect rect{area.x, area.y, area.width, area.height};
  SDL_SetTextInputRect(&rect);
  SDL_StartTextInput();
}

void StopTextInput() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
}

void EndTextEdit() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  gLastArea = TextInputArea();
  SDL_Rect rect{0, 0, 0, 0};
  SDL_SetTextInputRect(&rect);
  SDL_StartTextInput();
}

bool IsTextInputOn() {
  return SDL_WasInit(SDL_INIT_VIDEO) && SDL_IsTextInputActive();
}

TextInputArea LastTextInputArea() {
  return gLastArea;
}

}  // namespace platform
