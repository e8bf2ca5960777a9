/*
 * Passes text through SDL's clipboard: null is stored as empty text, and SDL's buffer is copied,
 * then freed.
 */
#include "platform/display/Clipboard.h"

#include <SDL.h>

namespace platform {

bool SetClipboardText(const char* text) {
  return SDL_SetClipboardText(text ? text : "") == 0;
}

std::string GetClipboardText() {
  char* text = SDL_GetClipboardText();
  if (!text) return std::string();
  std::string result(text);
  SDL_free(text);
  return result;
}

}  // namespace platform
