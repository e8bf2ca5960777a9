/*
 * Turns a record's content blob into text or pixels that a view can draw. A caller copies the
 * blob, looks at its leading code, then reads it as text or decodes it to 32-bit words. For an
 * image it next works out the size that fits a row and scales the pixels to it. The functions keep
 * no state between calls and report failure by a null, a -1 or an empty image.
 */
#include "extractors/previews/PreviewBlob.h"

#include <stb/stb_image_resize.h>

#include <cstring>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "graphics/codecs/ImageDecoding.h"

namespace {

// Thumbnails are made at most 4096 pixels a side.
constexpr size_t kMaxJpegPixels = size_t(4096) * 4096;

// Low byte first: the bytes 0x2c, 0x01 read as 300.
uint16_t ReadU16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

// Red 0x12, green 0x34, blue 0x56 and alpha 0xff give 0xff123456.
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

}  // namespace

BlobBytes TakeContentBlob(FileRecord* record) {
  if (!record) return nullptr;
  // Held until the returned vector is built, since the tag's block may be replaced once the lock
  // is released.
  FileTagLocker lock;
  const FileTag* tag = record->FindTagLocked("Content");
  if (!tag || tag->Type() != kTagBlob || !tag->value.blob) return nullptr;
  const int32_t length = tag->BlobLength();
  if (length <= 4) return nullptr;
  const uint8_t* bytes = tag->value.blob + 4;
  return std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
}

uint32_t BlobCode(const uint8_t* blob, size_t length) {
  if (!blob || length < 4) return 0;
  uint32_t code;
  // Copied rather than read through a cast pointer, so the blob needs no particular alignment.
  std::memcpy(&code, blob, 4);
  return code;
}

// Pixels are gathered in a local vector and moved out at the end, so a failure at any step leaves
// an empty image behind.
int32_t DecodePreviewImage(const uint8_t* blob, size_t length, PreviewImage* out) {
  *out = PreviewImage();
  if (!blob || length < kImageBlobHeader) return -1;
  const uint32_t code = BlobCode(blob, length);
  const int32_t width = ReadU16(blob + 4), height = ReadU16(blob + 6);
  if (width == 0 || height == 0) return -1;
  const size_t count = size_t(width) * size_t(height);
  const uint8_t* data = blob + kImageBlobHeader;
  const size_t data_length = length - kImageBlobHeader;
  std::vector<uint32_t> pixels;
  if (code == kBlobRgb || code == kBlobArgb) {
    const size_t bpp = code == kBlobRgb ? 3 : 4;
    // A 10 x 10 'RGB ' image needs 300 bytes after the header and an 'ARGB' one 400; bytes beyond
    // that are ignored.
    if (data_length < count * bpp) return -1;
    pixels.resize(count);
    for (size_t i = 0; i < count; i++, data += bpp)
      pixels[i] = Pack(data[0], data[1], data[2], bpp == 4 ? data[3] : 0xff);
  } else if (code == kBlobJpeg) {
    if (data_length == 0 || data_length > size_t(INT32_MAX)) return -1;
    // The header's size is checked before decoding: pixels of another size
    // than the blob names would be read past their end, and a forged size
    // must not make the decoder allocate gigabytes. A damaged cache may hold
    // any bytes: they go through the same checks as an image file's.
    if (count > kMaxJpegPixels) return -1;
    ImageHeader header;
    if (!ReadImageHeader(data, data_length, true, &header) || header.width != width ||
        header.height != height)
      return -1;
    DecodedImage decoded;
    if (!DecodeImage(data, data_length, 4, &decoded)) return -1;
    pixels.resize(count);
    for (size_t i = 0; i < count; i++) {
      const uint8_t* p = decoded.pixels.get() + i * 4;
      pixels[i] = Pack(p[0], p[1], p[2], p[3]);
    }
  } else {
    return -1;
  }
  out->pixels = std::move(pixels);
  out->width = width;
  out->height = height;
  return 0;
}

int32_t ReadPreviewText(const uint8_t* blob, size_t length, PString* out) {
  const uint32_t code = BlobCode(blob, length);
  if (code != kBlobUtf8 && code != kBlobAscii) return -1;
  // A matching code proves there are at least 4 bytes, so the subtraction cannot wrap below zero.
  const void* end = std::memchr(blob + 4, 0, length - 4);
  if (!end) return -1;
  *out = PString(reinterpret_cast<const char*>(blob + 4));
  return 0;
}

// The product is taken in 64 bits before dividing: 1920 x 1080 in a row of 100 gives 177 x 100. A
// very narrow image can come out 0 wide, as 1 x 300 does in that row, and then scales to an empty
// image.
void ShownImageSize(int32_t width, int32_t height, int32_t row_height, int32_t* shown_width,
                    int32_t* shown_height) {
  if (row_height <= 0 || width <= 0 || height <= 0) {
    *shown_width = *shown_height = 0;
  } else if (row_height < height) {
    *shown_width = int32_t(int64_t(row_height) * width / height);
    *shown_height = row_height;
  } else {
    *shown_width = width;
    *shown_height = height;
  }
}

PreviewImage ScalePreviewImage(const PreviewImage& image, int32_t width, int32_t height) {
  if (width == image.width && height == image.height) return image;
  PreviewImage out;
  if (width <= 0 || height <= 0 || image.pixels.empty()) return out;
  out.pixels.resize(size_t(width) * size_t(height));
  // The zero strides mean tightly packed rows. The four channels are filtered alike, so their
  // order within a word does not matter.
  if (!stbir_resize_uint8(reinterpret_cast<const unsigned char*>(image.pixels.data()), image.width,
                          image.height, 0, reinterpret_cast<unsigned char*>(out.pixels.data()),
                          width, height, 0, 4))
    return PreviewImage();
  out.width = width;
  out.height = height;
  return out;
}
