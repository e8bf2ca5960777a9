#include "platform/display/Display.h"

#include <SDL.h>

namespace platform {

bool StartVideo(std::string* error) {
  SetMessageBoxFunction(ShowDisplayMessageBox);
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  return true;
}

void StopVideo() {
  SDL_Quit();
}

void ShowDisplayMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  Uint32 flags = icon == MessageBoxIcon::kError     ? SDL_MESSAGEBOX_ERROR
                 : icon == MessageBoxIcon::kWarning ? SDL_MESSAGEBOX_WARNING
                                                    : SDL_MESSAGEBOX_INFORMATION;
  // Standard error always has the text: a box may be handed to a helper
  // program that fails without a display and reports nothing back.
  PrintMessageBox(caption, text, icon);
  SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
}

}  // namespace platform
