#pragma once

#include <cstdint>

class AudioRenderer;

// What a window gives its music views: the renderer that plays the shown
// composition and the key of its player. The application sets it on a
// window (UIWindowBase::SetMusicContext); without one the editors use the
// default snap and grid steps. Not owned by the window.
struct MusicContext {
  AudioRenderer* renderer = nullptr;
  int32_t player_key = 0;
};
