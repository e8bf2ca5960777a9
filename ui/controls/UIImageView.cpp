/*
 * Holds a bitmap or raw 32-bit pixels and draws them at an offset inside the view's frame. Both
 * setters take the same path: lock the window if there is one, drop the previous image, build
 * fDisplay over either fCopy or the source's own pixels, then unlock and invalidate. Draw reads
 * fDisplay alone, so a source that yields no display bitmap draws nothing. The content size used
 * for measuring is a separate state, set at construction, and the setters leave it as it was.
 */
#include "ui/controls/UIImageView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/raster/Blits.h"
#include "ui/window/UIWindowBase.h"

namespace {

// With all four limit flags on, ComputePreferredSize reports the content size as both the least
// and the greatest size, so content of 32 by 20 measures as exactly 32 by 20.
constexpr uint32_t kImageFlags = kViewDraws | kViewMinWidthFollowsContent |
                                 kViewMinHeightFollowsContent | kViewMaxWidthFollowsContent |
                                 kViewMaxHeightFollowsContent;

}  // namespace

// The comparison covers all 32 bits, alpha included: with the key 0xffff00ff and alpha 0, a pixel
// 0xffff00ff becomes 0x00ff00ff, while 0x80ff00ff stays as it is. Null pixels or a count of zero
// or less change nothing.
void SetAlphaOfColor(uint32_t color, uint8_t alpha, uint32_t* pixels, int64_t count) {
  if (!pixels) return;
  for (int64_t i = 0; i < count; i++)
    if (pixels[i] == color) pixels[i] = (pixels[i] & 0x00ffffff) | uint32_t(alpha) << 24;
}

// The frame's size at construction becomes the content size. A bitmap set later does not alter it,
// so a view made this way keeps measuring as its first frame.
UIImageView::UIImageView(const PRect& frame, const char* name)
    : UIView(frame, name, 0x48, 1, 6000, 1, 6000, 0, 0) {
  SetFlags(kImageFlags);
  fContentWidth = frame.Width();
  fContentHeight = frame.Height();
}

UIImageView::UIImageView(const PRect& frame, const char* name, PBitmap* bitmap, bool owns,
                         PPoint offset, const PRect& unused, int32_t display_width,
                         int32_t display_height)
    : UIImageView(frame, name) {
  SetBitmap(bitmap, owns, offset, display_width, display_height);
}

UIImageView* UIImageView::UIImageViewOpaque(const PRect& frame, PBitmap* bitmap, bool owns) {
  auto* view = new UIImageView(frame, nullptr);
  view->fOpaque = true;
  view->SetBitmap(bitmap, owns, PPoint(), bitmap ? bitmap->width : 0, bitmap ? bitmap->height : 0);
  return view;
}

UIImageView* UIImageView::UIImageViewSized(PBitmap* bitmap, bool owns) {
  // The 16 by 16 frame is a placeholder. The bitmap's size replaces the content size but not the
  // frame, and with a null bitmap the view goes on measuring as 16 by 16.
  auto* view = new UIImageView(PRect(0, 0, 16, 16), nullptr);
  if (bitmap) {
    view->fContentWidth = float(bitmap->width);
    view->fContentHeight = float(bitmap->height);
  }
  view->SetBitmap(bitmap, owns, PPoint(), bitmap ? bitmap->width : 0, bitmap ? bitmap->height : 0);
  return view;
}

UIImageView* UIImageView::UIImageViewPixels(const PRect& frame, const char* name,
                                            const uint32_t* pixels, int32_t pixel_width,
                                            int32_t pixel_height, bool share, PPoint offset,
                                            const PRect& source, int32_t display_width,
                                            int32_t display_height, bool color_key,
                                            uint32_t key_color) {
  auto* view = new UIImageView(frame, name);
  view->SetPixels(pixels, pixel_width, pixel_height, share, offset, source, display_width,
                  display_height, color_key, key_color);
  return view;
}

UIImageView::~UIImageView() {
  DropImage();
}

// fDisplay goes first because its pixels may lie in fCopy or in the source bitmap. Clearing the
// fields at the end makes a second call harmless, which matters as the setters and the destructor
// all come through here.
void UIImageView::DropImage() {
  fDisplay.reset();
  fCopy.reset();
  fPixelsCopied = false;
  if (fSource && fOwnsSource) {
    // A bitmap handed over without its own pixel ownership carries pixels
    // that now belong to the view.
    if (!fSource->owns_pixels) delete[] fSource->pixels;
    delete fSource;
  }
  fSource = nullptr;
  fOwnsSource = false;
}

// The bitmap passed in must not be one the view already owns, because DropImage deletes that one
// before the new bitmap is read. With `owns` set, pixels the bitmap does not own itself must come
// from new[], since they are freed with delete[].
int32_t UIImageView::SetBitmap(PBitmap* bitmap, bool owns, PPoint offset, int32_t display_width,
                               int32_t display_height) {
  UIWindowBase* window = Window();
  if (window && !window->Lock()) {
    // Refused: an image handed over must not leak.
    if (owns && bitmap) {
      if (!bitmap->owns_pixels) delete[] bitmap->pixels;
      delete bitmap;
    }
    return -1;
  }
  DropImage();
  // The pointer is kept for DropImage, which follows it only when fOwnsSource is set. A borrowed
  // bitmap object may therefore go away earlier.
  fSource = bitmap;
  fOwnsSource = owns;
  fOffset = offset;
  // Other pixel depths are still held, and freed later if owned, but get no display bitmap.
  if (bitmap && bitmap->pixels && bitmap->bytes_per_pixel == 4) {
    const int32_t bw = bitmap->width, bh = bitmap->height;
    int32_t w = display_width < 1 ? bw : display_width;
    int32_t h = display_height < 1 ? bh : display_height;
    fDisplay = std::make_unique<PBitmap>();
    // An owned bitmap needs no copy even at its natural size, as its pixels stay until DropImage.
    // A different display size also shares the pixels.
    if (w == bw && h == bh && !owns) {
      // A copy, so that the caller may free its bitmap at once.
      fCopy = std::make_unique<uint32_t[]>(size_t(w) * size_t(h));
      std::memcpy(fCopy.get(), bitmap->pixels, size_t(w) * size_t(h) * 4);
      fPixelsCopied = true;
      fDisplay->CreateWithPixels(PRect(0, 0, float(w), float(h)), 4, fCopy.get());
    } else {
      // The shared rows are read as display-width rows; the display never
      // holds more pixels than the source buffer has.
      const int64_t available = int64_t(bw) * bh;
      // This regroups the pixels into rows of another length and does not scale. A 100 by 50
      // bitmap has 5000 pixels, so a display of 200 by 40 becomes 200 by 25. The least width of 1
      // keeps the division below valid when the bitmap is empty.
      w = int32_t(std::max<int64_t>(1, std::min<int64_t>(w, available)));
      h = int32_t(std::min<int64_t>(h, available / w));
      fDisplay->CreateWithPixels(PRect(0, 0, float(w), float(h)), 4, bitmap->pixels);
    }
  }
  if (window) window->Unlock();
  Invalidate(false);
  return 0;
}

// `share` does not settle alone who holds the pixels. A source rectangle at natural size forces a
// copy, while a display size unlike the pixels' uses the caller's buffer even with `share` off.
// PixelsCopied tells which happened, and so whether the buffer may be freed.
int32_t UIImageView::SetPixels(const uint32_t* pixels, int32_t pixel_width, int32_t pixel_height,
                               bool share, PPoint offset, const PRect& source,
                               int32_t display_width, int32_t display_height, bool color_key,
                               uint32_t key_color) {
  UIWindowBase* window = Window();
  if (window && !window->Lock()) return -1;
  DropImage();
  fOffset = offset;
  if (pixels && pixel_width > 0 && pixel_height > 0) {
    // The source rectangle is kept inside the pixels.
    PRect rect = source;
    // Edges are floored before clipping: (10.7, 4.2, 50.9, 20) becomes (10, 4, 50, 20), that is 40
    // by 16 pixels.
    const bool use_rect = source.IsValid();
    if (use_rect) {
      rect = PRect(std::floor(source.left), std::floor(source.top), std::floor(source.right),
                   std::floor(source.bottom))
                 .Intersection(PRect(0, 0, float(pixel_width), float(pixel_height)));
      if (!rect.IsValid()) rect = PRect(0, 0, 0, 0);
    }
    const bool sized = display_width >= 1 && display_height >= 1;
    int32_t w =
        display_width >= 1 ? display_width : (use_rect ? int32_t(rect.Width()) : pixel_width);
    int32_t h =
        display_height >= 1 ? display_height : (use_rect ? int32_t(rect.Height()) : pixel_height);
    // Keying runs before the copy so that the copy gets the cleared alpha as well. It writes to
    // the whole buffer, not just the rectangle, so the buffer must be writable despite its const
    // type.
    if (color_key)
      SetAlphaOfColor(key_color, 0, const_cast<uint32_t*>(pixels),
                      int64_t(pixel_width) * pixel_height);
    // A display size with one side missing counts as natural and goes to the copying branch, where
    // the given side is cut to what is there: 100 pixels across, a corner at 30 and a width of 90
    // give 70.
    const bool natural = !sized || (w == pixel_width && h == pixel_height);
    if (natural && (use_rect || !share)) {
      // A copy, row by row from the rectangle's corner; never more rows or
      // columns than the pixels hold from there.
      const int32_t x0 = use_rect ? int32_t(rect.left) : 0;
      const int32_t y0 = use_rect ? int32_t(rect.top) : 0;
      w = std::max(std::min(w, pixel_width - x0), 0);
      h = std::max(std::min(h, pixel_height - y0), 0);
      // At least one element is allocated, even for an empty result.
      fCopy = std::make_unique<uint32_t[]>(size_t(std::max(w, 1)) * size_t(std::max(h, 1)));
      // Source rows are pixel_width apart but copied rows are w apart, so the copy is packed
      // without gaps.
      for (int32_t y = 0; y < h; y++)
        std::memcpy(fCopy.get() + size_t(y) * w, pixels + size_t(y0 + y) * pixel_width + size_t(x0),
                    size_t(w) * 4);
      fPixelsCopied = true;
      fDisplay = std::make_unique<PBitmap>();
      fDisplay->CreateWithPixels(PRect(0, 0, float(w), float(h)), 4, fCopy.get());
    } else {
      // The caller's buffer read as rows of the display width: held within
      // its size.
      const int64_t available = int64_t(pixel_width) * pixel_height;
      w = std::max(std::min<int64_t>(w, available), int64_t(1));
      h = int32_t(std::min<int64_t>(h, available / w));
      fDisplay = std::make_unique<PBitmap>();
      fDisplay->CreateWithPixels(PRect(0, 0, float(w), float(h)), 4, const_cast<uint32_t*>(pixels));
    }
  }
  if (window) window->Unlock();
  Invalidate(false);
  return 0;
}

void UIImageView::Draw(PBitmap& canvas) {
  if (!fDisplay || !fDisplay->pixels) return;
  const PRect f = Frame();
  const PPoint scroll = ScrollOffset();
  // Scrolling moves the image by whole pixels, and an exact half rounds down: 2.5 gives 2, 2.6
  // gives 3.
  const float sx = std::floor(scroll.x + 0.499f), sy = std::floor(scroll.y + 0.499f);
  const float left = f.left + fOffset.x - sx, top = f.top + fOffset.y - sy;
  const PRect target(left, top, left + float(fDisplay->width), top + float(fDisplay->height));
  DrawBitmap(canvas, *fDisplay, target, fOpaque ? 0 : kDrawBlend);
  FillRect(canvas, target, 2, 0xff000000);
}

void UIImageView::ComputePreferredSize() {
  SetPreferredSize(fContentWidth, fContentHeight);
  const uint32_t flags = Flags();
  SetMeasuredLimits((flags & kViewMinWidthFollowsContent) ? fContentWidth : -1,
                    (flags & kViewMaxWidthFollowsContent) ? fContentWidth : -1,
                    (flags & kViewMinHeightFollowsContent) ? fContentHeight : -1,
                    (flags & kViewMaxHeightFollowsContent) ? fContentHeight : -1);
  SetScrollRange(PRect(0, 0, fContentWidth, fContentHeight), 1, 1, true);
  ApplySizeRules();
}
