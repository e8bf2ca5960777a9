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
  if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) != 0)
    PrintMessageBox(caption, text, icon);
}

}  // namespace platform
