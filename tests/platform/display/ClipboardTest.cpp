/*
 * Checks that text with umlauts and a space comes back from the clipboard unchanged, skipping
 * without SDL video.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/display/Clipboard.h"

TEST(Clipboard, TextRoundTrips) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
  EXPECT_TRUE(platform::SetClipboardText("Grüße /tmp/a b.txt"));
  EXPECT_EQ(platform::GetClipboardText(), "Grüße /tmp/a b.txt");
  SDL_Quit();
}
