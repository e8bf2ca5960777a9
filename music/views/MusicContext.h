#pragma once

#include <cstdint>

class AudioRenderer;
class UIWindowBase;

// What a window gives its music views: the renderer that plays the shown
// composition and the key of its player. The application attaches it to a
// window (SetMusicContext); without one the editors use the default snap
// and grid steps. Not owned by the window.
struct MusicContext {
  AudioRenderer* renderer = nullptr;
  int32_t player_key = 0;
};

// The context attached to the window, or null (also for a null window).
MusicContext* GetMusicContext(const UIWindowBase* window);
// Attaches the context to the window (null detaches it).
void SetMusicContext(UIWindowBase* window, MusicContext* context);
