/*
 * Checks how UIImageView takes in an image, from a PBitmap or from raw pixels, and what it then
 * draws. The main concern is ownership: the view either copies the pixels, shares the caller's
 * buffer, or owns the bitmap and must delete it. Most views here are drawn straight into a canvas
 * without a window, so the tests set frames and ask for measurements themselves. Several tests
 * rely on the leak checker or the sanitizer to notice a lost bitmap or a read past the buffer,
 * which no expectation would show.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/app/PThread.h"
#include "tests/framework/app/ThreadState.h"
#include "tests/ui/controls/PanelTestSupport.h"
#include "ui/controls/UIImageView.h"

namespace {

// A 32 × 32 bitmap whose pixel (x, y) is opaque with red x and green y.
PBitmap* Pattern() {
  // The caller owns the result: each test either deletes it or hands it to a view with the
  // ownership flag set.
  auto* bitmap = new PBitmap();
  bitmap->Create(PRect(0, 0, 32, 32), 4);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) bitmap->SetPixel(x, y, 0xff000000u | x << 16 | y << 8);
  return bitmap;
}

}  // namespace

TEST(ImageView, CopiesANonOwnedBitmap) {
  PBitmap* bitmap = Pattern();
  UIImageView* view = UIImageView::UIImageViewSized(bitmap, false);
  EXPECT_TRUE(view->PixelsCopied());
  delete bitmap;  // the caller may free its bitmap at once
  view->SetFrameDirect(PRect(10, 10, 42, 42));
  PBitmap canvas = MakeCanvas(60, 60, 0x00000000);
  view->Draw(canvas);
  EXPECT_EQ(canvas.PixelAt(10, 10), 0xff000000u);
  // The frame starts at (10, 10), so canvas pixel (41, 20) shows source pixel (31, 10): red 0x1f,
  // green 0x0a.
  EXPECT_TRUE(NearColor(canvas.PixelAt(41, 20), 0xff1f0a00u));  // source pixel (31, 10)
  EXPECT_EQ(canvas.PixelAt(9, 9), 0u);
  SaveArtifact(canvas, "ImageView_copy");
  // No window lays this view out, so the measurement is requested by hand before the sizes are
  // read.
  view->ComputePreferredSize();
  float w, h, min_w, max_h;
  view->GetPreferredSize(&w, &h);
  view->GetSizeLimits(&min_w, nullptr, nullptr, &max_h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(min_w, 32) << "the flags make the view as large as its content";
  EXPECT_EQ(max_h, 32);
  PRect range;
  view->GetScrollRange(&range, nullptr, nullptr);
  EXPECT_EQ(range, PRect(0, 0, 32, 32));
  delete view;
}

TEST(ImageView, OwnedBitmapIsSharedAndDeletedWithTheView) {
  PBitmap* bitmap = Pattern();
  UIImageView* view = UIImageView::UIImageViewSized(bitmap, true);
  EXPECT_FALSE(view->PixelsCopied());
  EXPECT_EQ(view->DisplayBitmap()->pixels, bitmap->pixels);
  // Replacing the image deletes the owned bitmap (the leak checker watches).
  view->SetBitmap(Pattern(), true, PPoint(), 0, 0);
  // The second pattern was handed over as owned too, so deleting the view must free it. The first
  // is already gone and must not be touched here.
  delete view;
}

TEST(ImageView, SourceRectangleScrollOffsetAndOpaqueAlpha) {
  std::vector<uint32_t> pixels(32 * 32);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) pixels[size_t(y * 32 + x)] = 0x80000000u | x << 16 | y << 8;
  UIImageView* view =
      UIImageView::UIImageViewPixels(PRect(0, 0, 40, 40), "picture", pixels.data(), 32, 32, true,
                                     PPoint(2, 3), PRect(8, 8, 24, 24), 0, 0, false, 0);
  ASSERT_NE(view->DisplayBitmap(), nullptr);
  EXPECT_EQ(view->DisplayBitmap()->width, 16);
  EXPECT_EQ(view->DisplayBitmap()->height, 16);
  // Sharing was requested, yet the view copies here, where a source rectangle picks a 16 × 16 part
  // out of the 32 × 32 pixels.
  EXPECT_TRUE(view->PixelsCopied());
  PBitmap canvas = MakeCanvas(60, 60, 0x00102030);
  view->Draw(canvas);
  // The 16 × 16 middle, blended at half alpha, then made opaque.
  uint32_t first = canvas.PixelAt(2, 3);
  EXPECT_EQ(first >> 24, 0xffu);
  // Source pixel (8, 8) has red 8 and the canvas red 16; half of each gives 4 + 8 = 12.
  EXPECT_NEAR(int((first >> 16) & 0xff), 8 / 2 + 0x10 / 2, 2);
  // The image covers columns 2 to 17 and rows 3 to 18. The canvas began with alpha 0, so alpha
  // alone marks where the image ends.
  EXPECT_EQ(canvas.PixelAt(1, 3) >> 24, 0u);
  EXPECT_EQ(canvas.PixelAt(17, 18) >> 24, 0xffu);
  EXPECT_EQ(canvas.PixelAt(18, 18) >> 24, 0u);
  // A scroll offset of 10.6 draws the image 11 pixels to the left.
  view->SetScrollRange(PRect(0, 0, 1000, 1000), 1, 1, false);
  view->ScrollTo(PPoint(10.6f, 0), false);
  view->SetScrollContent(PRect(0, 0, 1000, 1000));
  PBitmap shifted = MakeCanvas(60, 60, 0x00000000);
  view->SetFrameDirect(PRect(20, 0, 60, 40));
  view->Draw(shifted);
  // Frame left 20 plus offset 2 minus 11 makes column 11 the image's first, and column 10 stays
  // empty. Both lie left of the frame, so a direct Draw is not clipped to it.
  EXPECT_EQ(shifted.PixelAt(20 + 2 - 11, 3) >> 24, 0xffu);
  EXPECT_EQ(shifted.PixelAt(20 + 2 - 12, 3) >> 24, 0u);
  delete view;
}

TEST(ImageView, ColourKeyChangesTheCallersPixels) {
  std::vector<uint32_t> pixels(8 * 8, 0xffff00ff);
  pixels[3] = 0xff123456;
  UIImageView* view =
      UIImageView::UIImageViewPixels(PRect(0, 0, 8, 8), nullptr, pixels.data(), 8, 8, false,
                                     PPoint(), PRect(0, 0, -1, -1), 0, 0, true, 0xffff00ff);
  // The key clears the alpha in the caller's own buffer and keeps the colour bits, even though
  // sharing was not requested.
  EXPECT_EQ(pixels[0], 0x00ff00ffu);
  EXPECT_EQ(pixels[3], 0xff123456u);
  EXPECT_EQ(view->DisplayBitmap()->PixelAt(0, 0), 0x00ff00ffu);
  delete view;
}

TEST(ImageView, OversizedDisplayAndOutsideRectanglesStayInTheBuffer) {
  std::vector<uint32_t> pixels(16 * 16, 0xff00ff00);
  struct Case {
    PRect source;
    int32_t w, h;
    bool share;
  };
  const Case cases[] = {
      {PRect(0, 0, -1, -1), 64, 64, true},   // larger than the pixels, shared
      {PRect(0, 0, -1, -1), 8, 40, true},    // more rows than the buffer holds
      {PRect(8, 8, 40, 40), 0, 0, false},    // a rectangle reaching outside
      {PRect(20, 20, 30, 30), 0, 0, false},  // a rectangle wholly outside
      {PRect(-5, -5, 4, 4), 0, 0, true},
  };
  for (const Case& c : cases) {
    UIImageView* view =
        UIImageView::UIImageViewPixels(PRect(0, 0, 80, 80), nullptr, pixels.data(), 16, 16, c.share,
                                       PPoint(), c.source, c.w, c.h, false, 0);
    const PBitmap* display = view->DisplayBitmap();
    ASSERT_NE(display, nullptr);
    // The display may not claim more pixels than the buffer's 256; a request for 8 × 40 would need
    // 320. The product is taken in 64 bits so that it cannot overflow.
    EXPECT_LE(int64_t(display->width) * display->height, 16 * 16);
    PBitmap canvas = MakeCanvas(80, 80);
    view->Draw(canvas);  // the sanitizer catches any read past the pixels
    delete view;
  }
  // A bitmap shown larger than it is.
  PBitmap* bitmap = Pattern();
  UIImageView view(PRect(0, 0, 80, 80), nullptr, bitmap, false, PPoint(), PRect(), 80, 80);
  EXPECT_LE(int64_t(view.DisplayBitmap()->width) * view.DisplayBitmap()->height, 32 * 32);
  PBitmap canvas = MakeCanvas(80, 80);
  view.Draw(canvas);
  // The view is destroyed after this, at the end of the scope, so its destructor must not touch a
  // bitmap it does not own.
  delete bitmap;
}

TEST(ImageView, RefusedLockDisposesOfAnOwnedBitmap) {
  TestWindow window(100, 100);
  UIImageView* view = UIImageView::UIImageViewSized(Pattern(), true);
  window.SetRootView(view, false, true, false);
  // With the lock assigned to an id that is not this thread's, both setters must refuse with -1
  // and leave the view unchanged.
  window.SetLockOwner(kNoThreadsId);
  EXPECT_EQ(view->SetBitmap(Pattern(), true, PPoint(), 0, 0), -1);  // deleted, not leaked
  std::vector<uint32_t> pixels(4, 0xffffffff);
  EXPECT_EQ(
      view->SetPixels(pixels.data(), 2, 2, false, PPoint(), PRect(0, 0, -1, -1), 0, 0, false, 0),
      -1);
  window.SetLockOwner(0);
  // A width of 32 tells the old image from the refused 2 × 2 pixels.
  EXPECT_EQ(view->DisplayBitmap()->width, 32) << "the old image stays";
}

TEST(ImageView, SetAlphaOfColor) {
  // The whole 32-bit value must match: 0xff000001 has the same colour bits as 1 but another alpha,
  // so it is left alone.
  uint32_t pixels[4] = {1, 0xff000001, 1, 2};
  SetAlphaOfColor(1, 0x40, pixels, 4);
  EXPECT_EQ(pixels[0], 0x40000001u);
  EXPECT_EQ(pixels[1], 0xff000001u);
  EXPECT_EQ(pixels[2], 0x40000001u);
  EXPECT_EQ(pixels[3], 2u);
}
