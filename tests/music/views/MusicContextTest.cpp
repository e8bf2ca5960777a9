// The music context rides on the window as an attachment under a key of its
// own: other attachments neither see nor displace it.

#include <gtest/gtest.h>

#include "music/views/MusicContext.h"
#include "ui/support/TestWindow.h"

TEST(MusicContext, AttachedBesideOtherKeysAndDetached) {
  TestWindow window;
  MusicContext context;
  EXPECT_EQ(GetMusicContext(&window), nullptr);
  EXPECT_EQ(GetMusicContext(nullptr), nullptr);
  SetMusicContext(nullptr, &context);  // nothing to attach to

  // Every other slot taken by another library's key first.
  char keys[UIWindowBase::kAttachmentSlots - 1] = {};
  int values[UIWindowBase::kAttachmentSlots - 1] = {};
  for (int i = 0; i < UIWindowBase::kAttachmentSlots - 1; i++)
    EXPECT_TRUE(window.SetAttachment(&keys[i], &values[i]));
  SetMusicContext(&window, &context);
  EXPECT_EQ(GetMusicContext(&window), &context);
  for (int i = 0; i < UIWindowBase::kAttachmentSlots - 1; i++)
    EXPECT_EQ(window.Attachment(&keys[i]), &values[i]);

  // Full: a new key is refused and displaces nothing.
  char extra = 0;
  EXPECT_FALSE(window.SetAttachment(&extra, &extra));
  EXPECT_EQ(window.Attachment(&extra), nullptr);
  EXPECT_EQ(GetMusicContext(&window), &context);

  // Detaching gives the slot back.
  SetMusicContext(&window, nullptr);
  EXPECT_EQ(GetMusicContext(&window), nullptr);
  EXPECT_TRUE(window.SetAttachment(&extra, &extra));
  EXPECT_EQ(window.Attachment(&extra), &extra);
}
