#pragma once

#include <cstdint>
#include <memory>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"

// A rectangle of pixels placed in a float coordinate space, with a clip
// rectangle and pixel memory that it may or may not own. Colour bitmaps hold
// 32-bit straight-alpha ARGB (bytes blue, green, red, alpha in memory); masks
// hold one coverage byte a pixel. Rows follow each other directly (pitch =
// width × bytes_per_pixel) and run top to bottom.
//
// Creators keep `bounds` inside the frame. A view bitmap must not outlive the
// memory it points at. No lock: a window's canvas is drawn under its window's
// lock.
class PBitmap {
 public:
  PPoint origin;                // coordinates of the first (top-left) pixel
  int32_t width = 0;            // pixels a row, also the row length of the buffer
  int32_t height = 0;           // rows
  PRect bounds{0, 0, 0, 0};     // the clip: drawing never touches pixels outside it
  int32_t bytes_per_pixel = 0;  // 4 colour, 1 coverage mask, 0 empty
  uint8_t* pixels = nullptr;
  bool owns_pixels = false;

  PBitmap() = default;
  // A heap bitmap's pixels move with it; the moved-from bitmap is left empty.
  PBitmap(PBitmap&& other) noexcept;
  PBitmap& operator=(PBitmap&& other) noexcept;
  PBitmap(const PBitmap&) = delete;
  PBitmap& operator=(const PBitmap&) = delete;
  ~PBitmap();

  // A bitmap over the same pixels with the same geometry, never owning.
  static PBitmap PBitmapView(const PBitmap& other);

  // Over caller memory, not owning; bounds = frame unless given.
  void CreateWithPixels(const PRect& frame, int32_t bpp, void* memory);
  void CreateWithBounds(const PRect& frame, const PRect& clip, int32_t bpp, void* memory);
  // A new zeroed buffer that this bitmap owns. Reset is the same call for an
  // object that holds no buffer yet; a buffer it owned is released first.
  void Create(const PRect& frame, int32_t bpp);
  void Reset(const PRect& frame, int32_t bpp);
  // Origin = the frame's left-top, size truncated toward zero; ownership kept.
  void SetGeometry(const PRect& frame, const PRect& clip, int32_t bpp, void* memory);

  int32_t Width() const { return width; }
  int32_t Height() const { return height; }
  int64_t ByteSize() const { return int64_t(bytes_per_pixel) * height * width; }
  PRect Frame() const;
  PRect Bounds() const { return bounds; }

  // A new bitmap with this one's fields over a copy of its pixels; it owns them.
  std::unique_ptr<PBitmap> Clone() const;

  // Turns this bitmap 90 degrees clockwise into `destination` (expected to be
  // height wide and width tall): column x, row y goes to column height-1-y,
  // row x. Targets outside the destination are skipped. Masks move bytes.
  void RotateInto(PBitmap& destination) const;
  // Alpha (the coverage byte of a mask) shifted right by one bit.
  void HalveAlpha();
  // Colour bytes become blue 255, green 150, red 30; alpha stays. Masks have
  // no colour bytes and are left alone.
  void FillBlueKeepAlpha();

  // Address of the pixel under (x, y) when inside the bounds (half-open; NaN
  // fails), else null.
  uint8_t* PixelAddress(float x, float y) const;
  // The same tested against the frame.
  uint8_t* PixelAddressAt(float x, float y) const;
  // The value under a point of the frame, else 0. A mask answers its byte.
  uint32_t PixelAtPoint(const PPoint& point) const;
  // The value at buffer index (ix, iy), else 0. A mask answers its byte.
  uint32_t PixelAt(int32_t ix, int32_t iy) const;
  // Stores at buffer index (ix, iy) when inside; a mask stores the low byte.
  void SetPixel(int32_t ix, int32_t iy, uint32_t value);

  // The clip rule every fill and blit shares: the rectangle ∩ bounds ∩ frame,
  // grown outward to whole pixels. Empty (or NaN) gives the invalid rectangle
  // (0, 0, -1, -1) and leaves the outputs alone. Otherwise `address` gets the
  // first pixel and `skip` the pixels from the end of one clipped row to the
  // start of the next (each output may be null).
  PRect ClipRect(const PRect& rect, uint8_t** address = nullptr, int32_t* skip = nullptr) const;
  // The same into the caller's rectangle; true when something is left.
  bool ClipCopyRect(const PRect& rect, PRect* out, uint8_t** address, int32_t* skip) const;

  // Points an existing bitmap at a built-in image record (not owning).
  static void AttachImageRecord(const uint8_t* record, PBitmap& bitmap);

  // 32-bit row access for colour bitmaps; iy is a buffer row index.
  uint32_t* Row32(int32_t iy) const {
    return reinterpret_cast<uint32_t*>(pixels) + int64_t(iy) * width;
  }

 private:
  void Release();
};

// A new owning copy of `source`.
std::unique_ptr<PBitmap> Copy(const PBitmap& source);

// Built-in image records: an 18-byte TGA header (width at offset 12, height at
// 14, little-endian) followed by width × height 32-bit ARGB pixels, first row
// at the top. The bitmaps point into the record (and must not be drawn into)
// when its pixels are 32-bit aligned, else they own an aligned copy.
//
// The cached bitmap of a record, made on first use and kept until the process
// ends. Safe from any thread.
PBitmap* BitmapFromImageRecord(const uint8_t* record);
// A fresh bitmap over the record each call, not cached.
std::unique_ptr<PBitmap> BitmapOverImageRecord(const uint8_t* record);
