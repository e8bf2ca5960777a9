#include "music/views/MusicContext.h"

#include "ui/window/UIWindowBase.h"

namespace {

// The key of the context among the window's attachments.
const char kMusicContextKey = 0;

}  // namespace

MusicContext* GetMusicContext(const UIWindowBase* window) {
  return window != nullptr ? static_cast<MusicContext*>(window->Attachment(&kMusicContextKey))
                           : nullptr;
}

void SetMusicContext(UIWindowBase* window, MusicContext* context) {
  if (window != nullptr) window->SetAttachment(&kMusicContextKey, context);
}
