#pragma once

#include <cstdint>
#include <memory>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "graphics/raster/PBitmap.h"
#include "ui/view/UIView.h"

// Shows a bitmap, or raw 32-bit pixels, at an offset inside its frame,
// shifted by the view's scroll offset, and measures itself to the image.
// The displayed pixels are either the view's own copy or the caller's
// (a shared buffer must outlive the view or the next setter call).
class UIImageView : public UIView {
 public:
  // Display width and height below 1 take the bitmap's. The rectangle
  // argument is kept for callers that pass one and plays no part.
  UIImageView(const PRect& frame, const char* name, PBitmap* bitmap, bool owns, PPoint offset,
              const PRect& unused, int32_t display_width, int32_t display_height);
  // An opaque copy of the bitmap at the frame's corner.
  static UIImageView* UIImageViewOpaque(const PRect& frame, PBitmap* bitmap, bool owns);
  // A view as large as the bitmap.
  static UIImageView* UIImageViewSized(PBitmap* bitmap, bool owns);
  // Raw pixels, with an optional source rectangle (invalid = all) and key
  // colour made transparent in the caller's buffer.
  static UIImageView* UIImageViewPixels(const PRect& frame, const char* name,
                                        const uint32_t* pixels, int32_t pixel_width,
                                        int32_t pixel_height, bool share, PPoint offset,
                                        const PRect& source, int32_t display_width,
                                        int32_t display_height, bool color_key, uint32_t key_color);
  ~UIImageView() override;

  // Both setters change the view only under its window's lock (or in no
  // window). They answer 0, or -1 when the lock was refused: then nothing
  // changed, and a bitmap handed over with `owns` has been deleted.
  int32_t SetBitmap(PBitmap* bitmap, bool owns, PPoint offset, int32_t display_width,
                    int32_t display_height);
  int32_t SetPixels(const uint32_t* pixels, int32_t pixel_width, int32_t pixel_height, bool share,
                    PPoint offset, const PRect& source, int32_t display_width,
                    int32_t display_height, bool color_key, uint32_t key_color);

  const PBitmap* DisplayBitmap() const { return fDisplay.get(); }
  bool PixelsCopied() const { return fPixelsCopied; }
  void SetOpaqueCopy(bool on) { fOpaque = on; }

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;

 private:
  UIImageView(const PRect& frame, const char* name);
  void DropImage();

  PBitmap* fSource = nullptr;
  bool fOwnsSource = false;
  PPoint fOffset;
  std::unique_ptr<PBitmap> fDisplay;
  bool fOpaque = false;
  bool fPixelsCopied = false;
  std::unique_ptr<uint32_t[]> fCopy;  // the display pixels when copied
  float fContentWidth = 0;
  float fContentHeight = 0;
};

// Every one of `count` pixels equal to `color` gets the alpha byte.
void SetAlphaOfColor(uint32_t color, uint8_t alpha, uint32_t* pixels, int64_t count);
