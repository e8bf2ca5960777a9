// stb's image decoder, JPEG and PNG encoder and scaler, compiled here with
// the build's own flags instead of linked from the packaged library: the
// sanitizer and fuzz builds then instrument the decoder that reads the files
// a user merely browses to, like the rest of the program, and the fuzzers
// see inside it. They are compiled as C++, the language of the rest of the
// program, in which a left shift into the sign bit (the encoder's bit buffer
// does that) is defined.
//
// The decoder is the packaged one with two changes made by the build
// (graphics/library.cmake): a PSD's colours taken off their white matte stay
// at 0 where the file's colour is darker than the matte allows, instead of
// converting a negative number to a sample; and a PNG's inflated data grows
// no further than the bound set here from the image's header.
//
// The decoder trusts a JPEG's Huffman tables to declare no more codes than a
// table holds, a PNM's header numbers to fit an int, a PNG's chunk lengths
// and a Radiance file's runs: nothing reaches it but through the checks of
// graphics/codecs/ImageDecoding.cpp, which asks it for one format by the
// calls below.

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION

#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <climits>
#include <cstring>

#include "graphics/codecs/ImageDecoding.h"
#include "graphics/codecs/StbImageBuilt.h"
#include "graphics/codecs/detail/StbFormats.h"

namespace {

bool FormatTest(int32_t format, stbi__context* s) {
  switch (format) {
    case kImageJpeg:
      return stbi__jpeg_test(s);
    case kImagePng:
      return stbi__png_test(s);
    case kImageGif:
      return stbi__gif_test(s);
    case kImageBmp:
      return stbi__bmp_test(s);
    case kImagePsd:
      return stbi__psd_test(s);
    case kImagePic:
      return stbi__pic_test(s);
    case kImagePnm:
      return stbi__pnm_test(s);
    case kImageHdr:
      return stbi__hdr_test(s);
    case kImageTga:
      return stbi__tga_test(s);
    default:
      return false;
  }
}

// The most a PNG's data may inflate to: the rows its header names, which
// the decoder first allocates, and which a plain image fills exactly; an
// interlaced one's passes take a filter byte more a row of each pass, and
// the decoder doubles its first guess once for them.
unsigned int PngInflatedMost(const uint8_t* bytes, int size) {
  if (size < 29) return 1;
  auto be32 = [bytes](int at) {
    return uint64_t(bytes[at]) << 24 | uint64_t(bytes[at + 1]) << 16 |
           uint64_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const uint64_t w = be32(16), h = be32(20), depth = bytes[24], colour = bytes[25];
  const uint64_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const uint64_t rows = (w * depth + 7) / 8 * h * channels + h;
  const uint64_t most = bytes[28] != 0 ? 2 * rows : rows;
  return most == 0 ? 1 : most > UINT_MAX / 2 ? UINT_MAX / 2 : unsigned(most);
}

stbi_uc* PnmHighBytes(stbi_uc* samples, int64_t count) {
  auto* high = static_cast<stbi_uc*>(stbi__malloc(size_t(count)));
  if (high)
    for (int64_t i = 0; i < count; i++) high[i] = samples[2 * i];
  STBI_FREE(samples);
  return high;
}

}  // namespace

bool StbFormatHeader(int32_t format, const uint8_t* bytes, int size, StbHeader* header) {
  *header = StbHeader();
  if (!bytes || size <= 0) return false;
  stbi__context s;
  stbi__start_mem(&s, bytes, size);
  if (!FormatTest(format, &s)) return false;
  stbi__start_mem(&s, bytes, size);
  int w = 0, h = 0, n = 0, ok = 0;
  switch (format) {
    case kImageJpeg:
      ok = stbi__jpeg_info(&s, &w, &h, &n);
      break;
    case kImagePng:
      ok = stbi__png_info(&s, &w, &h, &n);
      break;
    case kImageGif:
      ok = stbi__gif_info(&s, &w, &h, &n);
      break;
    case kImageBmp:
      ok = stbi__bmp_info(&s, &w, &h, &n);
      break;
    case kImagePsd:
      ok = stbi__psd_info(&s, &w, &h, &n);
      break;
    case kImagePic:
      ok = stbi__pic_info(&s, &w, &h, &n);
      break;
    case kImagePnm:
      ok = stbi__pnm_info(&s, &w, &h, &n);
      break;
    case kImageHdr:
      ok = stbi__hdr_info(&s, &w, &h, &n);
      break;
    case kImageTga:
      ok = stbi__tga_info(&s, &w, &h, &n);
      break;
    default:
      break;
  }
  if (!ok) return false;
  header->width = w;
  header->height = h;
  header->channels = n;
  header->reached_end = s.img_buffer >= s.img_buffer_end;
  return true;
}

uint8_t* StbFormatPixels(int32_t format, const uint8_t* bytes, int size, int channels, int* width,
                         int* height) {
  if (!bytes || size <= 0 || channels < 1 || channels > 4) return nullptr;
  stbi__context s;
  stbi__start_mem(&s, bytes, size);
  if (!FormatTest(format, &s)) return nullptr;
  stbi__start_mem(&s, bytes, size);
  stbi__result_info ri;
  memset(&ri, 0, sizeof ri);
  ri.bits_per_channel = 8;
  ri.channel_order = STBI_ORDER_RGB;
  int w = 0, h = 0, n = 0;
  // The readers convert to the channels asked for; the PNM reader alone
  // is asked for the file's own, as it converts 16-bit samples as if they
  // were bytes.
  const int asked = format == kImagePnm ? 0 : channels;
  void* out = nullptr;
  switch (format) {
    case kImageJpeg:
      out = stbi__jpeg_load(&s, &w, &h, &n, asked, &ri);
      break;
    case kImagePng:
      stbi__zout_most = PngInflatedMost(bytes, size);
      out = stbi__png_load(&s, &w, &h, &n, asked, &ri);
      stbi__zout_most = 0;
      break;
    case kImageGif:
      out = stbi__gif_load(&s, &w, &h, &n, asked, &ri);
      break;
    case kImageBmp:
      out = stbi__bmp_load(&s, &w, &h, &n, asked, &ri);
      break;
    case kImagePsd:
      out = stbi__psd_load(&s, &w, &h, &n, asked, &ri, 8);
      break;
    case kImagePic:
      out = stbi__pic_load(&s, &w, &h, &n, asked, &ri);
      break;
    case kImagePnm:
      out = stbi__pnm_load(&s, &w, &h, &n, asked, &ri);
      break;
    case kImageHdr:
      if (float* hdr = stbi__hdr_load(&s, &w, &h, &n, asked, &ri))
        out = stbi__hdr_to_ldr(hdr, w, h, asked);
      break;
    case kImageTga:
      out = stbi__tga_load(&s, &w, &h, &n, asked, &ri);
      break;
    default:
      break;
  }
  if (!out) return nullptr;
  const int held = asked ? asked : n;
  if (ri.bits_per_channel == 16 && format == kImagePnm) {
    // The PNM reader keeps the file's samples as they are stored, most
    // significant byte first, whatever the machine's order: that byte is
    // the 8-bit sample.
    out = PnmHighBytes(static_cast<stbi_uc*>(out), int64_t(w) * h * held);
  } else if (ri.bits_per_channel == 16) {
    out = stbi__convert_16_to_8(static_cast<stbi__uint16*>(out), w, h, held);
  }
  if (out && held != channels)
    out = stbi__convert_format(static_cast<unsigned char*>(out), held, channels, unsigned(w),
                               unsigned(h));
  if (!out) return nullptr;
  *width = w;
  *height = h;
  return static_cast<uint8_t*>(out);
}
