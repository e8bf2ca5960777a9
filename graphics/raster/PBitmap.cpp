/*
 * Keeps a rectangle of pixels, its place in a float coordinate space and the duty to free its
 * memory together, and turns coordinates into buffer addresses. A bitmap either allocates a zeroed
 * buffer, copies one, or points at memory held elsewhere, and owns_pixels alone decides whether
 * Release deletes it. Geometry can be present while pixels is null, after a failed allocation for
 * instance, so the drawing and reading methods test the pointer first. ClipCopyRect does the
 * arithmetic that gives row loops their start address and row skip. The record functions at the
 * end build bitmaps over image data and cache them under a lock.
 */
#include "graphics/raster/PBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int32_t kImageRecordHeaderSize = 18;

// Assembled byte by byte, so the address needs no alignment: bytes 0x40, 0x01 give 0x40 | 0x100 =
// 320.
uint16_t ReadLe16(const uint8_t* bytes) {
  return uint16_t(bytes[0] | (bytes[1] << 8));
}

}  // namespace

// The members' default initialisers have already run, so the Release inside the assignment finds
// no owned buffer to delete.
PBitmap::PBitmap(PBitmap&& other) noexcept {
  *this = std::move(other);
}

PBitmap& PBitmap::operator=(PBitmap&& other) noexcept {
  // Without this test a self-move would free the very buffer it is about to take over.
  if (this != &other) {
    Release();
    origin = other.origin;
    width = other.width;
    height = other.height;
    bounds = other.bounds;
    bytes_per_pixel = other.bytes_per_pixel;
    pixels = other.pixels;
    owns_pixels = other.owns_pixels;
    // Ownership must leave the source, or both destructors would delete the same buffer.
    other.pixels = nullptr;
    other.owns_pixels = false;
    other.origin = PPoint();
    other.width = other.height = other.bytes_per_pixel = 0;
    other.bounds = PRect(0, 0, 0, 0);
  }
  return *this;
}

PBitmap::~PBitmap() {
  Release();
}

// Clears only the pointer and the flag. Geometry stays as it was, so callers set or overwrite it
// afterwards.
void PBitmap::Release() {
  if (owns_pixels) delete[] pixels;
  pixels = nullptr;
  owns_pixels = false;
}

PBitmap PBitmap::PBitmapView(const PBitmap& other) {
  PBitmap view;
  view.origin = other.origin;
  view.width = other.width;
  view.height = other.height;
  view.bounds = other.bounds;
  view.bytes_per_pixel = other.bytes_per_pixel;
  view.pixels = other.pixels;
  view.owns_pixels = false;
  return view;
}

// Neither frees the old buffer nor touches owns_pixels, so the callers here run Release first;
// otherwise the only pointer to an owned buffer would be overwritten.
void PBitmap::SetGeometry(const PRect& frame, const PRect& clip, int32_t bpp, void* memory) {
  origin = frame.LeftTop();
  width = frame.IntegerWidth();
  height = frame.IntegerHeight();
  bounds = clip;
  bytes_per_pixel = bpp;
  pixels = static_cast<uint8_t*>(memory);
}

void PBitmap::CreateWithPixels(const PRect& frame, int32_t bpp, void* memory) {
  CreateWithBounds(frame, frame, bpp, memory);
}

void PBitmap::CreateWithBounds(const PRect& frame, const PRect& clip, int32_t bpp, void* memory) {
  Release();
  SetGeometry(frame, clip, bpp, memory);
}

void PBitmap::Create(const PRect& frame, int32_t bpp) {
  Reset(frame, bpp);
}

void PBitmap::Reset(const PRect& frame, int32_t bpp) {
  Release();
  SetGeometry(frame, frame, bpp, nullptr);
  // The geometry is already stored, so an empty bitmap still reports its frame. Stopping here also
  // keeps a negative size from turning into a huge size_t.
  if (width <= 0 || height <= 0 || bpp <= 0) return;
  // A size that cannot be had leaves the bitmap without pixels, which draws
  // nothing, rather than ending the program.
  pixels = new (std::nothrow) uint8_t[size_t(ByteSize())]();
  owns_pixels = pixels != nullptr;
}

// Rebuilt from the truncated integer size, so it can be slightly smaller than the rectangle the
// bitmap was created with, while bounds keeps its fractions. ClipCopyRect therefore intersects
// with both.
PRect PBitmap::Frame() const {
  return PRect(origin.x, origin.y, origin.x + float(width), origin.y + float(height));
}

// Cloning a view gives an owning bitmap. If the allocation fails, the copy keeps the geometry but
// has null pixels.
std::unique_ptr<PBitmap> PBitmap::Clone() const {
  auto copy = std::make_unique<PBitmap>();
  copy->origin = origin;
  copy->width = width;
  copy->height = height;
  copy->bounds = bounds;
  copy->bytes_per_pixel = bytes_per_pixel;
  int64_t size = ByteSize();
  if (pixels != nullptr && size > 0) {
    copy->pixels = new (std::nothrow) uint8_t[size_t(size)];
    if (copy->pixels != nullptr) {
      std::memcpy(copy->pixels, pixels, size_t(size));
      copy->owns_pixels = true;
    }
  }
  return copy;
}

std::unique_ptr<PBitmap> Copy(const PBitmap& source) {
  return source.Clone();
}

void PBitmap::RotateInto(PBitmap& destination) const {
  if (pixels == nullptr || destination.pixels == nullptr) return;
  for (int32_t y = 0; y < height; ++y) {
    // In a source 3 wide and 2 high, pixel (0, 0) goes to (1, 0) and (2, 1) goes to (0, 2). The
    // target column shrinks as y grows, so one that is too far right skips only this row; later
    // rows may still fit.
    int32_t tx = height - 1 - y;
    if (tx >= destination.width) continue;
    for (int32_t x = 0; x < width && x < destination.height; ++x)
      destination.SetPixel(tx, x, PixelAt(x, y));
  }
}

void PBitmap::HalveAlpha() {
  if (pixels == nullptr) return;
  // Counts the whole buffer, ignoring bounds, and widens before multiplying so that large sizes do
  // not overflow 32 bits.
  int64_t count = int64_t(width) * height;
  if (bytes_per_pixel == 1) {
    for (int64_t i = 0; i < count; ++i) pixels[i] >>= 1;
  } else if (bytes_per_pixel == 4) {
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels);
    for (int64_t i = 0; i < count; ++i) p[i] = (p[i] & 0x00FFFFFFu) | (((p[i] >> 24) >> 1) << 24);
  }
}

void PBitmap::FillBlueKeepAlpha() {
  if (pixels == nullptr || bytes_per_pixel != 4) return;
  int64_t count = int64_t(width) * height;
  uint32_t* p = reinterpret_cast<uint32_t*>(pixels);
  for (int64_t i = 0; i < count; ++i) p[i] = (p[i] & 0xFF000000u) | 0x001E96FFu;
}

uint8_t* PBitmap::PixelAddress(float x, float y) const {
  // Passing the bounds is not enough: PixelAddressAt tests the frame as well, so a clip reaching
  // past the buffer yields no address there.
  if (!(bounds.left <= x && x < bounds.right && bounds.top <= y && y < bounds.bottom))
    return nullptr;
  return PixelAddressAt(x, y);
}

uint8_t* PBitmap::PixelAddressAt(float x, float y) const {
  if (pixels == nullptr || !Frame().Contains(PPoint(x, y))) return nullptr;
  int64_t ix = int64_t(std::floor(x) - origin.x);
  int64_t iy = int64_t(std::floor(y) - origin.y);
  // Catches points on the far edge whatever edge rule Contains follows: x = 10 in a frame from 0
  // to 10 gives ix = 10, which would be the next row's first pixel.
  if (ix < 0 || ix >= width || iy < 0 || iy >= height) return nullptr;
  return pixels + (ix + iy * width) * bytes_per_pixel;
}

uint32_t PBitmap::PixelAtPoint(const PPoint& point) const {
  if (!Frame().Contains(point)) return 0;
  // Truncation acts as floor here because a point within the frame is not left of or above the
  // origin; PixelAt checks the range again.
  return PixelAt(int32_t(point.x - origin.x), int32_t(point.y - origin.y));
}

uint32_t PBitmap::PixelAt(int32_t ix, int32_t iy) const {
  if (pixels == nullptr || ix < 0 || ix >= width || iy < 0 || iy >= height) return 0;
  int64_t index = int64_t(ix) + int64_t(iy) * width;
  if (bytes_per_pixel == 1) return pixels[index];
  if (bytes_per_pixel != 4) return 0;
  return reinterpret_cast<const uint32_t*>(pixels)[index];
}

// Indices are buffer positions, so neither origin nor bounds takes part; only the buffer's size
// limits the write.
void PBitmap::SetPixel(int32_t ix, int32_t iy, uint32_t value) {
  if (pixels == nullptr || ix < 0 || ix >= width || iy < 0 || iy >= height) return;
  int64_t index = int64_t(ix) + int64_t(iy) * width;
  if (bytes_per_pixel == 1)
    pixels[index] = uint8_t(value);
  else if (bytes_per_pixel == 4)
    reinterpret_cast<uint32_t*>(pixels)[index] = value;
}

PRect PBitmap::ClipRect(const PRect& rect, uint8_t** address, int32_t* skip) const {
  PRect out;
  ClipCopyRect(rect, &out, address, skip);
  return out;
}

bool PBitmap::ClipCopyRect(const PRect& r, PRect* out, uint8_t** address, int32_t* skip) const {
  *out = PRect();
  // Written as "not less than" so that a NaN edge counts as empty.
  if (!(r.left < r.right) || !(r.top < r.bottom)) return false;
  if (!(bounds.left < bounds.right) || !(bounds.top < bounds.bottom)) return false;
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  float left = std::max({r.left, bounds.left, origin.x});
  float top = std::max({r.top, bounds.top, origin.y});
  float right = std::min({r.right, bounds.right, origin.x + float(width)});
  float bottom = std::min({r.bottom, bounds.bottom, origin.y + float(height)});
  // Two rectangles that are each non-empty may still be disjoint, which shows only after
  // intersecting.
  if (!(left < right) || !(top < bottom)) return false;
  // Rounding comes after the intersection. With a whole-number origin the frame edges are whole
  // too, so growing outward cannot leave the buffer.
  left = FloorCoordinate(left);
  top = FloorCoordinate(top);
  right = CeilCoordinate(right);
  bottom = CeilCoordinate(bottom);
  *out = PRect(left, top, right, bottom);
  if (address != nullptr) {
    // For a frame of 100 × 50 at (0, 0), the rectangle (10.2, 5, 20.5, 8) becomes (10, 5, 21, 8):
    // the address is that of pixel 10 + 5 × 100 = 510, and the skip is 100 - 11 = 89 pixels, not
    // bytes.
    int64_t ix = int64_t(left - origin.x), iy = int64_t(top - origin.y);
    *address = pixels + (ix + iy * width) * bytes_per_pixel;
  }
  if (skip != nullptr) *skip = width - int32_t(right - left);
  return true;
}

void PBitmap::AttachImageRecord(const uint8_t* record, PBitmap& bitmap) {
  int32_t w = ReadLe16(record + 12), h = ReadLe16(record + 14);
  const PRect frame(0, 0, float(w), float(h));
  const uint8_t* first_pixel = record + kImageRecordHeaderSize;
  // Drops any owned buffer and clears owns_pixels, so the branch that points into the record
  // leaves a bitmap that will not delete it.
  bitmap.Release();
  if (reinterpret_cast<uintptr_t>(first_pixel) % alignof(uint32_t) == 0) {
    // The record is read-only program data; callers only ever draw from it.
    bitmap.SetGeometry(frame, frame, 4, const_cast<uint8_t*>(first_pixel));
    return;
  }
  // The 18-byte header leaves the pixels of a word-aligned record off their
  // 32-bit alignment, which the span functions need: such a record gets an
  // aligned copy of its pixels.
  bitmap.Reset(frame, 4);
  if (bitmap.pixels != nullptr) std::memcpy(bitmap.pixels, first_pixel, size_t(bitmap.ByteSize()));
}

std::unique_ptr<PBitmap> BitmapOverImageRecord(const uint8_t* record) {
  auto bitmap = std::make_unique<PBitmap>();
  PBitmap::AttachImageRecord(record, *bitmap);
  return bitmap;
}

PBitmap* BitmapFromImageRecord(const uint8_t* record) {
  // Views on any window thread may ask first; the cache lives until exit.
  struct Entry {
    const uint8_t* record;
    std::unique_ptr<PBitmap> bitmap;
  };
  // Allocated and not deleted, so no destructor at exit pulls the lock or the bitmaps away from a
  // thread still using them.
  static std::mutex* lock = new std::mutex;
  static auto* cache = new std::vector<Entry>;
  std::lock_guard<std::mutex> guard(*lock);
  for (const auto& entry : *cache)
    if (entry.record == record) return entry.bitmap.get();
  // Growing the vector moves the entries but not the bitmaps their unique_ptrs hold, so pointers
  // handed out earlier stay valid. Building under the lock keeps two threads from making the same
  // record twice.
  cache->push_back({record, BitmapOverImageRecord(record)});
  return cache->back().bitmap.get();
}
