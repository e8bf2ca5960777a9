#include "platform/display/Display.h"

#include <SDL.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<SDL_threadID> gVideoThread{0};
}

bool StartVideo(std::string* error) {
  gVideoThread.store(SDL_ThreadID());
  SetMessageBoxFunction(ShowDisplayMessageBox);
  // Quit signals are the event loop's own (QuitSignals.h): SDL's handlers
  // would miss SIGHUP and wait behind a box.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
  // A thread of ours that is not SDL's keeps SDL's per-thread error text
  // for good otherwise.
  if (SDL_ThreadID() != gVideoThread.load()) SDL_TLSCleanup();
}

}  // namespace platform
