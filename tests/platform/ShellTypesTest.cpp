/*
 * Checks MIME lookups by file name and a clipboard round trip, skipping each where the machine
 * lacks its database or SDL video.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/Clipboard.h"
#include "platform/MimeTypes.h"

TEST(MimeTypes, TypesByExtension) {
  if (platform::MimeTypeForName("a.txt").empty()) GTEST_SKIP() << "no shared MIME database installed";
  EXPECT_EQ(platform::MimeTypeForName("notes.txt"), "text/plain");
  EXPECT_EQ(platform::MimeTypeForName("NOTES.TXT"), "text/plain");
  // The longest known ending decides: ".tar.gz" is matched whole, where ".gz" alone would give a
  // plain gzip type.
  EXPECT_EQ(platform::MimeTypeForName("/some/folder/backup.tar.gz"), "application/x-compressed-tar");
  EXPECT_EQ(platform::MimeTypeForName("no-extension"), "");
  EXPECT_EQ(platform::MimeTypeForName("x.quorl-unknown-ext"), "");
  EXPECT_EQ(platform::MimeTypeDescription("notes.txt"), "plain text document");
  EXPECT_EQ(platform::MimeTypeDescription("x.quorl-unknown-ext"), "");
}

TEST(Clipboard, TextRoundTrips) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
  // EXPECT, not ASSERT, so a failure still reaches SDL_Quit below.
  EXPECT_TRUE(platform::SetClipboardText("Grüße /tmp/a b.txt"));
  EXPECT_EQ(platform::GetClipboardText(), "Grüße /tmp/a b.txt");
  SDL_Quit();
}
