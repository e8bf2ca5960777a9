#include "extractors/ImageExtractors.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "extractors/Exif.h"
#include "extractors/detail/Pixels.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PngChunks.h"

namespace {

constexpr const char* kImageMasks = "*.jpg;*.jpeg;*.png;*.tga;*.bmp;*.psd;*.gif;*.hdr;*.pic;*.pnm";

ExtractorOption gImageOptions[] = {
    {"VALUEEDIT;Thumbnail vertical resolution;64;512;1;10;%d;lines",
     "Select the vertical resolution of the cached thumbnail image.",
     1,
     1,
     2,
     {.integer = 128}},
    {nullptr, nullptr, 0, 0, 0, {.integer = 0}},
};

ExtractorDescriptor gImageExtractors[] = {
    {"Image Extractor", nullptr, "Extracts thumbnail image", nullptr, kImageMasks,
     kExtractorContent, kExtractorVersion1, reinterpret_cast<void*>(&ExtractImageThumbnail),
     gImageOptions},
    {"Image Metadata Extractor", nullptr,
     "Extracts {Format}, {Resolution}, {Width}, {Height}, {Channels} from image files, and all "
     "EXIF data from JPEGs",
     "Resolution: {Resolution}|Color Channels: {Channels}", kImageMasks, kExtractorMetadata,
     kExtractorVersion1, reinterpret_cast<void*>(&ExtractImageMetadata), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

bool Stopped(const uint8_t* stop) {
  return stop && *stop;
}

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct StbFree {
  void operator()(uint8_t* p) const { stbi_image_free(p); }
};

}  // namespace

ExtractorDescriptor* GetImageExtractors() {
  return gImageExtractors;
}

int32_t SniffImageFormat(const uint8_t* b, size_t n) {
  if (!b) return 0;
  auto starts = [&](const char* sig, size_t k) { return n >= k && memcmp(b, sig, k) == 0; };
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return 1;
  if (starts("\x89PNG\r\n\x1a\n", 8)) return 2;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return 3;
  if (starts("BM", 2) && n >= 18) {
    const uint32_t header =
        uint32_t(b[14]) | uint32_t(b[15]) << 8 | uint32_t(b[16]) << 16 | uint32_t(b[17]) << 24;
    if (header == 12 || header == 40 || header == 56 || header == 108 || header == 124) return 4;
  }
  if (starts("8BPS", 4)) return 5;
  if (n >= 92 && b[0] == 0x53 && b[1] == 0x80 && b[2] == 0xF6 && b[3] == 0x34 &&
      memcmp(b + 88, "PICT", 4) == 0)
    return 6;
  if (n >= 3 && b[0] == 'P' && (b[1] == '5' || b[1] == '6') &&
      (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t'))
    return 7;
  if (starts("#?RADIANCE\n", 11) || starts("#?RGBE\n", 7)) return 8;
  // TGA has no signature: a header whose fields all hold allowed values.
  if (n >= 18) {
    const uint8_t map = b[1], type = b[2], bpp = b[16];
    const uint16_t w = uint16_t(b[12] | b[13] << 8), h = uint16_t(b[14] | b[15] << 8);
    const bool type_ok =
        type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool bpp_ok = bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
    const bool mapped = type == 1 || type == 9;
    if (map <= 1 && type_ok && w > 0 && h > 0 && (mapped ? map == 1 : bpp_ok)) return 9;
  }
  return 0;
}

const char* ImageFormatName(int32_t code) {
  static const char* const kNames[] = {nullptr, "JPEG", "PNG", "GIF", "BMP",
                                       "PSD",   "PIC",  "PNM", "HDR", "TGA"};
  return code >= 1 && code <= 9 ? kNames[code] : nullptr;
}

namespace {

// One line of a Radiance header as the decoder reads it: up to the newline,
// which is passed over.
std::string HeaderLine(const uint8_t* b, size_t n, size_t* at) {
  std::string line;
  while (*at < n && b[*at] != '\n') line.push_back(char(b[(*at)++]));
  if (*at < n) ++*at;
  return line;
}

// A Radiance file whose scanlines are all there and whose runs all move on:
// the decoder would loop forever on a run of length 0 or on the zeros it
// reads past the end.
bool RadianceComplete(const uint8_t* b, size_t n) {
  size_t at = 0;
  const std::string first = HeaderLine(b, n, &at);
  if (first != "#?RADIANCE" && first != "#?RGBE") return false;
  while (true) {
    if (at >= n) return false;
    if (HeaderLine(b, n, &at).empty()) break;
  }
  const std::string size = HeaderLine(b, n, &at);
  int64_t height = 0, width = 0;
  char y_sign = 0, x_sign = 0;
  char y_axis = 0, x_axis = 0;
  if (sscanf(size.c_str(), "%c%c %" SCNd64 " %c%c %" SCNd64, &y_sign, &y_axis, &height, &x_sign,
             &x_axis, &width) != 6 ||
      y_sign != '-' || y_axis != 'Y' || x_sign != '+' || x_axis != 'X')
    return false;
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  const int64_t flat_bytes = width * height * 4;
  if (width < 8 || width >= 32768) return int64_t(n - at) >= flat_bytes;
  for (int64_t row = 0; row < height; row++) {
    if (n - at < 4) return false;
    if (b[at] != 2 || b[at + 1] != 2 || (b[at + 2] & 0x80)) {
      // Not run-length coded: from here on every pixel is four plain bytes.
      return int64_t(n - at) >= flat_bytes;
    }
    if (((int64_t(b[at + 2]) << 8) | b[at + 3]) != width) return false;
    at += 4;
    for (int component = 0; component < 4; component++) {
      int64_t filled = 0;
      while (filled < width) {
        if (at >= n) return false;
        const int32_t count = b[at++];
        if (count > 128) {
          if (count - 128 > width - filled || at >= n) return false;
          at++;
          filled += count - 128;
        } else {
          if (count == 0 || count > width - filled || int64_t(n - at) < count) return false;
          at += size_t(count);
          filled += count;
        }
      }
    }
  }
  return true;
}

// The header of a binary PNM file: its length, and through `wide` whether
// samples take two bytes; the file's whole size when the header is cut.
int64_t PnmHeaderLength(const uint8_t* b, size_t n, int64_t* bytes_per_sample) {
  size_t at = 2;
  int64_t maxval = 0;
  for (int field = 0; field < 3; field++) {
    while (at < n && (isspace(b[at]) || b[at] == '#')) {
      if (b[at] == '#')
        while (at < n && b[at] != '\n') at++;
      else
        at++;
    }
    int64_t value = 0;
    while (at < n && isdigit(b[at]))
      value = std::min<int64_t>(value * 10 + (b[at++] - '0'), 1 << 20);
    maxval = value;
  }
  *bytes_per_sample = maxval > 255 ? 2 : 1;
  return at < n ? int64_t(at + 1) : int64_t(n);
}

// The fewest bytes that can hold w × h pixels in a compressed `format`,
// by its best compression: deflate 1032 to 1 over at least one bit a pixel
// and a filter byte a row (PNG); LZW codes of 12 bits for strings of at
// most 4096 pixels (GIF); one bit for each 8 × 8 block (JPEG, whose every
// block carries a code); packed runs of 128 in 2 bytes (PSD, TGA) and of
// 65535 in 4 (PIC); one bit a pixel for BMP, which the decoder reads only
// uncompressed. A header claiming more pixels than its file can hold is
// refused before the decoder allocates for them.
// GIF canvases up to this many pixels cost little whatever their data.
constexpr int64_t kGifCanvasFree = int64_t(1) << 20;

int64_t SmallestEncoding(int32_t format, int64_t w, int64_t h) {
  switch (format) {
    case kImagePng:
      return h * (1 + (w + 7) / 8) / 1032;
    case kImageGif:
      return w * h / 4096 * 3 / 2;
    case kImageJpeg:
      return (w / 8) * (h / 8) / 8;
    case kImageBmp:
      return h * ((w + 7) / 8);
    case kImagePsd:
    case kImageTga:
      return w * h / 64;
    case kImagePic:
      return w * h / 16384;
    default:
      return 0;
  }
}

// The pixels the first picture of a GIF file holds, counted as the decoder
// would decode its codes (the strings' lengths only, nothing written), up
// to `enough`. A GIF's canvas is allocated whole before its first picture
// is decoded: a header naming 8192 x 8192 over a few kilobytes of zeros
// cost 256 MB and seconds before it failed.
int64_t GifFirstPicturePixels(const uint8_t* b, size_t n, int64_t enough) {
  if (n < 13 || memcmp(b, "GIF8", 4) != 0) return 0;
  size_t at = 13;
  if (b[10] & 0x80) at += size_t(3) << ((b[10] & 7) + 1);
  // Extensions before the picture: their sub-blocks are passed over.
  while (at < n && b[at] == 0x21) {
    at += 2;
    while (at < n && b[at] != 0) at += size_t(b[at]) + 1;
    at++;
  }
  if (at + 10 > n || b[at] != 0x2C) return 0;
  const uint8_t flags = b[at + 9];
  at += 10;
  if (flags & 0x80) at += size_t(3) << ((flags & 7) + 1);
  if (at >= n) return 0;
  const int min_size = b[at++];
  if (min_size < 1 || min_size > 11) return 0;
  const int32_t clear = 1 << min_size, end_code = clear + 1;
  static thread_local std::vector<int32_t> lengths;
  lengths.assign(8192, 1);
  int32_t avail = clear + 2, old = -1, code_size = min_size + 1, mask = (1 << code_size) - 1;
  int64_t pixels = 0;
  uint32_t bits = 0;
  int32_t held = 0;
  size_t block_left = 0;
  while (pixels < enough) {
    while (held < code_size) {
      if (block_left == 0) {
        if (at >= n || b[at] == 0) return pixels;
        block_left = b[at++];
      }
      if (at >= n) return pixels;
      bits |= uint32_t(b[at++]) << held;
      held += 8;
      block_left--;
    }
    const int32_t code = int32_t(bits & uint32_t(mask));
    bits >>= code_size;
    held -= code_size;
    if (code == clear) {
      code_size = min_size + 1;
      mask = (1 << code_size) - 1;
      avail = clear + 2;
      old = -1;
      continue;
    }
    if (code == end_code || code > avail) return pixels;
    if (old >= 0) {
      if (avail >= 8192) return pixels;
      lengths[size_t(avail++)] = lengths[size_t(old)] + 1;
    } else if (code == avail) {
      return pixels;
    }
    pixels += lengths[size_t(code)];
    if ((avail & mask) == 0 && avail <= 0x0FFF) {
      code_size++;
      mask = (1 << code_size) - 1;
    }
    old = code;
  }
  return pixels;
}

// A JPEG's bytes as the decoder reads them, one at a time, from memory or
// from a file: past the end every byte reads as 0.
class MemoryBytes {
 public:
  MemoryBytes(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  int Next() {
    if (at_ < size_) return bytes_[at_++];
    end_ = true;
    return 0;
  }
  void Skip(int64_t count) { at_ = size_t(count) >= size_ - at_ ? size_ : at_ + size_t(count); }
  bool AtEnd() const { return end_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool end_ = false;
};

class FileBytes {
 public:
  explicit FileBytes(FILE* file) : file_(file) {}
  int Next() {
    const int c = getc(file_);
    if (c != EOF) return c;
    end_ = true;
    return 0;
  }
  void Skip(int64_t count) {
    if (fseek(file_, long(count), SEEK_CUR) != 0) end_ = true;
  }
  bool AtEnd() const { return end_; }

 private:
  FILE* file_;
  bool end_ = false;
};

// The marker after an FF: fill bytes (more FFs) are passed over.
template <typename Bytes>
int MarkerAfterFF(Bytes& in) {
  int marker = in.Next();
  while (marker == 0xFF && !in.AtEnd()) marker = in.Next();
  return marker;
}

template <typename Bytes>
bool HuffmanTablesFit(Bytes& in, bool through_scans) {
  // The decoder takes the bytes for a JPEG when they start with FF, any
  // fill bytes and the start-of-image marker.
  if (in.Next() != 0xFF || MarkerAfterFF(in) != 0xD8) return true;
  int pending = -1;  // the marker that ended a scan's coded data
  for (;;) {
    int marker = pending;
    pending = -1;
    if (marker < 0) {
      // Bytes before the next FF are padding to the decoder, or damage it
      // stops at.
      while (in.Next() != 0xFF)
        if (in.AtEnd()) return true;
      marker = MarkerAfterFF(in);
      if (in.AtEnd()) return true;
    }
    if (marker == 0xD9) return true;  // end of image
    // The information call stops at the frame header, and the decoder has
    // no frame types beyond these three.
    if (!through_scans && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) return true;
    // Stuffing and restart markers carry no segment.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const int high = in.Next();
    const int length = high << 8 | in.Next();
    if (marker == 0xC4) {
      // Tables follow one another while the segment's length lasts: a class
      // and number byte, 16 counts of codes by length, then a value a code.
      // The decoder reads counts past the end as zeros, and so does this.
      for (int left = length - 2; left > 0;) {
        in.Next();
        int codes = 0;
        for (int i = 0; i < 16; i++) codes += in.Next();
        if (codes > 256) return false;
        if (in.AtEnd()) return true;
        in.Skip(codes);
        left -= 17 + codes;
      }
      continue;
    }
    if (marker == 0xDA && !through_scans) return true;
    in.Skip(std::max(length - 2, 0));
    if (marker != 0xDA) continue;
    // A scan's coded data runs to the first marker other than stuffing
    // (FF 00) and restarts; tables may follow it, before the next scan.
    for (;;) {
      if (in.Next() != 0xFF) {
        if (in.AtEnd()) return true;
        continue;
      }
      const int next = MarkerAfterFF(in);
      if (in.AtEnd()) return true;
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue;
      pending = next;
      break;
    }
  }
}

}  // namespace

bool JpegHuffmanTablesFit(const uint8_t* bytes, size_t size, bool through_scans) {
  if (!bytes) return true;
  MemoryBytes in(bytes, size);
  return HuffmanTablesFit(in, through_scans);
}

bool JpegHuffmanTablesFit(FILE* file) {
  if (!file) return true;
  FileBytes in(file);
  return HuffmanTablesFit(in, false);
}

namespace {

bool IsPnmSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The three header numbers read as the decoder reads them: whitespace and
// comments (to the end of their line) before each, then its digits. The
// last, the largest sample value, goes to `largest` when all fit.
template <typename Bytes>
bool PnmNumbersFit(Bytes& in, int64_t* largest = nullptr) {
  if (in.Next() != 'P') return true;
  const int type = in.Next();
  if (type != '5' && type != '6') return true;
  int c = in.Next();
  for (int field = 0; field < 3; field++) {
    for (;;) {
      while (!in.AtEnd() && IsPnmSpace(c)) c = in.Next();
      if (in.AtEnd() || c != '#') break;
      while (!in.AtEnd() && c != '\n' && c != '\r') c = in.Next();
    }
    int64_t value = 0;
    while (!in.AtEnd() && c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > INT32_MAX) return false;
      c = in.Next();
    }
    if (largest) *largest = value;
  }
  return true;
}

}  // namespace

bool PnmHeaderNumbersFit(const uint8_t* bytes, size_t size) {
  if (!bytes) return true;
  MemoryBytes in(bytes, size);
  return PnmNumbersFit(in);
}

bool PnmSamplesWide(const uint8_t* bytes, size_t size) {
  if (!bytes) return false;
  MemoryBytes in(bytes, size);
  int64_t largest = 0;
  return PnmNumbersFit(in, &largest) && largest > 255;
}

bool DecoderMayRead(const uint8_t* bytes, size_t size) {
  return JpegHuffmanTablesFit(bytes, size) && PnmHeaderNumbersFit(bytes, size);
}

bool DecoderMayRead(FILE* file) {
  if (!file) return true;
  const long start = ftell(file);
  if (start < 0 || !JpegHuffmanTablesFit(file) || fseek(file, start, SEEK_SET) != 0) return false;
  FileBytes in(file);
  return PnmNumbersFit(in);
}

namespace {

// The decoders' header read, with the height of a top-down BMP (stored
// negative) as the picture's height, as their full decode gives it. Every
// decode of bytes in memory starts here: bytes the decoder would misread
// (a JPEG's oversized tables, a PNM's overlong numbers) go no further.
bool ImageInfo(const uint8_t* bytes, size_t size, int* w, int* h, int* channels) {
  if (size > size_t(INT32_MAX) || !DecoderMayRead(bytes, size) ||
      !stbi_info_from_memory(bytes, int(size), w, h, channels))
    return false;
  if (*h < 0 && *h != INT_MIN) *h = -*h;
  return true;
}

}  // namespace

bool ImageBytesComplete(int32_t format, const uint8_t* bytes, size_t size) {
  if (!bytes || format < kImageJpeg || format > kImageTga) return false;
  int w = 0, h = 0, channels = 0;
  if (!ImageInfo(bytes, size, &w, &h, &channels) || w <= 0 || h <= 0 || w > kMaxImageSide ||
      h > kMaxImageSide)
    return false;
  const int64_t pixels = int64_t(w) * h;
  if (pixels > kMaxImagePixels) return false;
  // The decoder allocates for a chunk's claimed length before reading it.
  if (format == kImagePng && !PngChunkTableFits(bytes, size)) return false;
  // A large canvas is allocated only for a first picture that fills a fair
  // part of it.
  if (format == kImageGif && pixels > kGifCanvasFree &&
      GifFirstPicturePixels(bytes, size, pixels / 16) < pixels / 16)
    return false;
  switch (format) {
    case kImagePnm: {
      // Binary PNM: every sample after the header.
      int64_t sample_bytes = 1;
      const int64_t header = PnmHeaderLength(bytes, size, &sample_bytes);
      return int64_t(size) - header >= pixels * (bytes[1] == '6' ? 3 : 1) * sample_bytes;
    }
    case kImageHdr:
      return RadianceComplete(bytes, size);
    case kImageTga: {
      // Uncompressed TGA: every pixel in full after the 18-byte header.
      const uint8_t type = bytes[2];
      if (type != 2 && type != 3) return int64_t(size) >= SmallestEncoding(format, w, h);
      return int64_t(size) >= 18 + pixels * ((bytes[16] + 7) / 8);
    }
    default:
      // Compressed formats: the decoders stop at the end of their data,
      // but allocate for the header's size first.
      return int64_t(size) >= SmallestEncoding(format, w, h);
  }
}

int32_t ImageThumbnailFromBytes(const uint8_t* bytes, size_t size, int32_t height_limit,
                                void** blob, int32_t* blob_size, const uint8_t* stop) {
  const int32_t H = height_limit < 1 ? 1 : height_limit > 4096 ? 4096 : height_limit;
  const int32_t format = SniffImageFormat(bytes, size);
  if (!ImageBytesComplete(format, bytes, size)) return -1;
  int w = 0, h = 0, channels = 0;
  if (!ImageInfo(bytes, size, &w, &h, &channels)) return -1;
  const int C = channels == 4 ? 4 : 3;
  // The decoder converts 16-bit PNM samples to another channel count as if
  // they were bytes, past the end of its buffer: a 16-bit grey PNM has no
  // thumbnail (a 16-bit colour one, asked for its own three, has).
  if (format == kImagePnm && channels != C && PnmSamplesWide(bytes, size)) return -1;
  std::unique_ptr<uint8_t, StbFree> decoded(
      stbi_load_from_memory(bytes, int(size), &w, &h, &channels, C));
  if (!decoded || w <= 0 || h <= 0) return -1;
  if (Stopped(stop)) return -1;
  int64_t tw = w, th = h;
  if (h > H) {
    th = H;
    tw = (int64_t(w) * H / h + 3) & ~int64_t(3);
  } else if (w > 4 * H) {
    tw = 4 * H;
    th = int64_t(4) * h * H / w;
  }
  if (tw < 1) tw = 1;
  if (th < 1) th = 1;
  // The blob keeps its size in 16 bits.
  if (tw > 32767 || th > 32767) return -1;
  const uint8_t* pixels = decoded.get();
  std::unique_ptr<uint8_t[]> scaled;
  if (tw != w || th != h) {
    scaled.reset(new (std::nothrow) uint8_t[size_t(tw * th * C)]);
    if (!scaled) return -1;
    auto filter = [](int64_t to, int64_t from) {
      return to > from ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_MITCHELL;
    };
    if (!stbir_resize(decoded.get(), w, h, 0, scaled.get(), int(tw), int(th), 0, STBIR_TYPE_UINT8,
                      C, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                      filter(tw, w), filter(th, h), STBIR_COLORSPACE_LINEAR, nullptr))
      return -1;
    pixels = scaled.get();
  }
  if (Stopped(stop)) return -1;
  const int64_t count = tw * th;
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(count * 3)]);
  if (!rgb) return -1;
  if (C == 4) {
    PBitmap ground, picture;
    ground.Create(PRect(0, 0, float(tw), float(th)), 4);
    if (!ground.pixels) return -1;
    FillCheckerboard(ground);
    picture.CreateWithPixels(PRect(0, 0, float(tw), float(th)), 4, const_cast<uint8_t*>(pixels));
    DrawBitmap(ground, picture, ground.Frame(), kDrawBlend);
    ConvertArgbToRgb(ground.pixels, rgb.get(), count);
  } else {
    memcpy(rgb.get(), pixels, size_t(count * 3));
  }
  if (Stopped(stop)) return -1;
  int32_t n = 0;
  void* result = MakeRgbBlob(rgb.get(), int32_t(tw), int32_t(th), &n);
  if (!result) return -1;
  *blob = result;
  *blob_size = n;
  return 0;
}

namespace {

bool ReadImageFile(const char* path, std::vector<uint8_t>* bytes) {
  FilePtr file(fopen(path, "rb"));
  if (!file || fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long size = ftell(file.get());
  if (size <= 0 || size > kMaxImageFileBytes || fseek(file.get(), 0, SEEK_SET) != 0) return false;
  bytes->resize(size_t(size));
  return fread(bytes->data(), 1, bytes->size(), file.get()) == bytes->size();
}

}  // namespace

int32_t ExtractImageThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop) {
  const int64_t limit = gImageOptions[0].wide.integer;
  std::vector<uint8_t> bytes;
  if (!ReadImageFile(path, &bytes)) return -1;
  return ImageThumbnailFromBytes(bytes.data(), bytes.size(),
                                 int32_t(std::clamp<int64_t>(limit, 1, 4096)), blob, size, stop);
}

int32_t GifChannels(FILE* file) {
  uint8_t header[13];
  if (!file || fread(header, 1, sizeof header, file) != sizeof header ||
      memcmp(header, "GIF8", 4) != 0)
    return -1;
  auto skip = [file](long bytes) { return fseek(file, bytes, SEEK_CUR) == 0; };
  if ((header[10] & 0x80) && !skip(3L << ((header[10] & 7) + 1))) return -1;
  // As the decoder does: the last graphic control block read decides, and
  // only one of the standard length counts.
  bool transparent = false;
  for (;;) {
    const int block = fgetc(file);
    if (block == 0x2C) return transparent ? 4 : 3;
    if (block != 0x21) return -1;  // the trailer, the end or damage
    const int label = fgetc(file);
    if (label == EOF) return -1;
    bool first = true;
    for (int length; (length = fgetc(file)) != 0; first = false) {
      if (length == EOF) return -1;
      if (label == 0xF9 && first && length == 4) {
        const int flags = fgetc(file);
        if (flags == EOF || !skip(3)) return -1;
        transparent = (flags & 1) != 0;
      } else if (!skip(length)) {
        return -1;
      }
    }
  }
}

int32_t PsdChannels(const uint8_t* head, size_t size) {
  if (!head || size < 14) return -1;
  return (head[12] << 8 | head[13]) >= 4 ? 4 : 3;
}

int32_t ExtractImageMetadata(const char* path, MetadataItem** items, int32_t* count) {
  FilePtr file(fopen(path, "rb"));
  if (!file) return -1;
  uint8_t head[kImageSniffBytes];
  const size_t got = fread(head, 1, sizeof head, file.get());
  const int32_t format = SniffImageFormat(head, got);
  if (format == 0 || fseek(file.get(), 0, SEEK_SET) != 0) return -1;
  // What the information call reads: a JPEG's tables up to its frame
  // header, a PNM's header numbers.
  if (!DecoderMayRead(file.get()) || fseek(file.get(), 0, SEEK_SET) != 0) return -1;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_file(file.get(), &w, &h, &channels)) return -1;
  // A top-down BMP stores its height negative.
  if (h < 0 && h != INT_MIN) h = -h;
  // The decoder's info says 4 for every GIF and PSD: what the picture holds
  // is read from the file itself.
  if (format == kImageGif && fseek(file.get(), 0, SEEK_SET) == 0) {
    const int32_t gif = GifChannels(file.get());
    if (gif > 0) channels = gif;
  } else if (const int32_t psd = format == kImagePsd ? PsdChannels(head, got) : -1; psd > 0) {
    channels = psd;
  }
  file.reset();
  // A record of this call's own: files read at once never share one.
  ExifInfo exif;
  if (format == 1) ReadJpegExif(path, exif);
  MetadataItemArray array;
  bool ok = array.Reserve(MetadataItemArray::kGrowStep);
  MetadataItem* item;
  if (ok && (item = array.Add())) item->SetInteger("Width", w, 114);
  if (ok && (item = array.Add())) item->SetInteger("Height", h, 114);
  if (ok && (item = array.Add())) item->SetInteger("Channels", channels, 2);
  if (ok && (item = array.Add()))
    item->SetInteger("Resolution", int64_t(uint64_t(uint32_t(w)) << 32 | uint32_t(h)), 130);
  if (ok && (item = array.Add())) item->SetString("Format", ImageFormatName(format), 1);
  if (array.Count() != 5) return -3;
  if (exif.filled && !ExifToItems(exif, array)) return -3;
  return array.Detach(items, count);
}
