#include "graphics/codecs/ImageDecoding.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/codecs/detail/StbFormats.h"
#include "graphics/raster/PngChunks.h"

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
// A JPEG's bytes as the decoder reads them, one at a time: past the end
// every byte reads as 0.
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

// The marker after an FF: fill bytes (more FFs) are passed over.
int MarkerAfterFF(MemoryBytes& in) {
  int marker = in.Next();
  while (marker == 0xFF && !in.AtEnd()) marker = in.Next();
  return marker;
}

// What a JPEG's frame header says of the decoder's buffers: a plane per
// component, padded to whole blocks of the largest sampling, and for a
// progressive image a coefficient (2 bytes) per sample of every plane.
struct JpegFrame {
  bool seen = false;
  bool progressive = false;
  int components = 0;
  int width = 0, height = 0;
  int horizontal[4] = {}, vertical[4] = {};
};

void ReadJpegFrame(MemoryBytes& in, int marker, int length, JpegFrame* frame) {
  frame->seen = true;
  frame->progressive = marker == 0xC2;
  in.Next();  // sample precision
  frame->height = in.Next() << 8;
  frame->height |= in.Next();
  frame->width = in.Next() << 8;
  frame->width |= in.Next();
  frame->components = in.Next();
  int read = 6;
  for (int i = 0; i < frame->components && i < 4; i++, read += 3) {
    in.Next();
    const int sampling = in.Next();
    in.Next();
    frame->horizontal[i] = sampling >> 4;
    frame->vertical[i] = sampling & 15;
  }
  in.Skip(std::max(length - 2 - read, 0));
}

bool HuffmanTablesFit(MemoryBytes& in, bool through_scans, JpegFrame* frame) {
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
    // The header read stops at the frame header, and the decoder has no
    // frame types beyond these three.
    const bool frame_header = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
    if (!through_scans && frame_header && !frame) return true;
    // Stuffing and restart markers carry no segment.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const int high = in.Next();
    const int length = high << 8 | in.Next();
    if (frame_header && frame && !frame->seen) {
      ReadJpegFrame(in, marker, length, frame);
      if (!through_scans) return true;
      continue;
    }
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

bool IsPnmSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The three header numbers read as the decoder reads them: whitespace and
// comments (to the end of their line) before each, then its digits. The
// last, the largest sample value, goes to `largest` when all fit.
bool PnmNumbersFit(MemoryBytes& in, int64_t* largest = nullptr) {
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

bool JpegHuffmanTablesFit(const uint8_t* bytes, size_t size, bool through_scans) {
  if (!bytes) return true;
  MemoryBytes in(bytes, size);
  return HuffmanTablesFit(in, through_scans, nullptr);
}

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

namespace {

// The header by the format's own reader, after the checks of what that
// reader reads: a JPEG's tables up to its frame header, a PNM's numbers.
bool ReadCheckedHeader(int32_t format, const uint8_t* bytes, size_t size, StbHeader* header) {
  if (!bytes || size == 0 || size > size_t(kMaxImageFileBytes)) return false;
  if (format == kImageJpeg && !JpegHuffmanTablesFit(bytes, size, false)) return false;
  if (format == kImagePnm && !PnmHeaderNumbersFit(bytes, size)) return false;
  if (!StbFormatHeader(format, bytes, int(size), header)) return false;
  // A top-down BMP stores its height negative.
  if (header->height < 0 && header->height != INT_MIN) header->height = -header->height;
  return header->width > 0 && header->height > 0;
}

int64_t Max(std::initializer_list<int64_t> values) {
  return std::max(values);
}

// The decoder's buffers for a PNG: the data chunks gathered (at most
// twice what they hold), the inflated rows (the decoder's guess is the
// size of a plain image; it doubles it for an interlaced one, holding both
// while it copies), the picture at the file's bit depth with a fourth
// channel for a transparent colour, then the channels asked for, then 8
// bits a sample.
int64_t PngCost(const uint8_t* b, size_t size, int64_t w, int64_t h, int64_t channels) {
  if (size < 29) return -1;
  const int64_t depth = b[24], colour = b[25];
  const bool interlaced = b[28] != 0;
  const int64_t file_channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const int64_t out_channels = colour == 4 || colour == 6 ? file_channels : colour == 0 ? 2 : 4;
  const int64_t sample = depth == 16 ? 2 : 1;
  const int64_t rows = h * (1 + (w * file_channels * depth + 7) / 8);
  const int64_t pixels = w * h;
  const int64_t picture = pixels * out_channels * sample;
  const int64_t inflate = interlaced ? 3 * rows : rows;
  const int64_t kept = interlaced ? 2 * rows : rows;
  return Max({2 * int64_t(size) + inflate, kept + picture * (interlaced ? 2 : 1),
              picture + pixels * channels * sample, sample == 2 ? pixels * channels * 3 : 0});
}

int64_t JpegCost(const uint8_t* b, size_t size, int64_t w, int64_t h, int64_t channels) {
  MemoryBytes in(b, size);
  JpegFrame frame;
  HuffmanTablesFit(in, false, &frame);
  if (!frame.seen || frame.components < 1 || frame.components > 4) return -1;
  int most_h = 1, most_v = 1;
  for (int i = 0; i < frame.components; i++) {
    if (frame.horizontal[i] < 1 || frame.vertical[i] < 1) return -1;
    most_h = std::max(most_h, frame.horizontal[i]);
    most_v = std::max(most_v, frame.vertical[i]);
  }
  const int64_t across = (w + 8 * most_h - 1) / (8 * most_h);
  const int64_t down = (h + 8 * most_v - 1) / (8 * most_v);
  int64_t planes = 0;
  for (int i = 0; i < frame.components; i++)
    planes += across * frame.horizontal[i] * 8 * down * frame.vertical[i] * 8;
  return planes * (frame.progressive ? 3 : 1) + w * h * channels;
}

}  // namespace

int64_t ImageDecodeCost(const uint8_t* bytes, size_t size, int32_t channels) {
  const int32_t format = SniffImageFormat(bytes, size);
  StbHeader header;
  if (format == 0 || !ReadCheckedHeader(format, bytes, size, &header)) return -1;
  const int64_t w = header.width, h = header.height, pixels = w * h;
  const int64_t c = std::clamp(channels, 1, 4);
  switch (format) {
    case kImagePng:
      return PngCost(bytes, size, w, h, c);
    case kImageJpeg:
      return JpegCost(bytes, size, w, h, c);
    case kImageGif:
      // The picture, the background and a byte of history a pixel, all
      // held while the picture is converted.
      return pixels * (9 + c);
    case kImagePnm: {
      const int64_t sample = PnmSamplesWide(bytes, size) ? 2 : 1;
      return pixels * header.channels * sample + (sample == 2 ? pixels * header.channels : 0) +
             pixels * c;
    }
    case kImageHdr:
      // Floats, then bytes.
      return pixels * c * 5 + w * 4;
    case kImageTga:
      // A palette of up to 65536 colours besides the pictures.
      return pixels * (4 + c) + (int64_t(1) << 18);
    default:
      // BMP, PSD, PIC: four channels, then the ones asked for.
      return pixels * (4 + c);
  }
}

bool ReadImageHeader(const uint8_t* bytes, size_t size, bool all_bytes, ImageHeader* header) {
  *header = ImageHeader();
  const int32_t format = SniffImageFormat(bytes, size);
  StbHeader read;
  if (format == 0 || !ReadCheckedHeader(format, bytes, size, &read)) return false;
  if (read.reached_end && !all_bytes) return false;
  header->format = format;
  header->width = read.width;
  header->height = read.height;
  header->channels = read.channels;
  return true;
}

bool ImageBytesComplete(int32_t format, const uint8_t* bytes, size_t size) {
  if (!bytes || format < kImageJpeg || format > kImageTga ||
      SniffImageFormat(bytes, size) != format)
    return false;
  StbHeader header;
  if (!ReadCheckedHeader(format, bytes, size, &header)) return false;
  const int64_t w = header.width, h = header.height;
  if (w > kMaxImageSide || h > kMaxImageSide) return false;
  const int64_t pixels = w * h;
  if (pixels > kMaxImagePixels) return false;
  switch (format) {
    case kImageJpeg:
      // The full decode reads every table, also those behind a scan.
      if (!JpegHuffmanTablesFit(bytes, size, true)) return false;
      break;
    case kImagePng:
      // The decoder allocates for a chunk's claimed length before reading
      // it.
      if (!PngChunkTableFits(bytes, size)) return false;
      break;
    case kImageGif:
      // A large canvas is allocated only for a first picture that fills a
      // fair part of it.
      if (pixels > kGifCanvasFree && GifFirstPicturePixels(bytes, size, pixels / 16) < pixels / 16)
        return false;
      break;
    default:
      break;
  }
  switch (format) {
    case kImagePnm: {
      // Binary PNM: every sample after the header.
      int64_t sample_bytes = 1;
      const int64_t start = PnmHeaderLength(bytes, size, &sample_bytes);
      return int64_t(size) - start >= pixels * (bytes[1] == '6' ? 3 : 1) * sample_bytes;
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

void DecodedImage::Free::operator()(uint8_t* pixels) const {
  free(pixels);
}

bool ImageMayDecode(const uint8_t* bytes, size_t size, int32_t channels, ImageHeader* header) {
  *header = ImageHeader();
  if (channels < 1 || channels > 4) return false;
  const int32_t format = SniffImageFormat(bytes, size);
  if (!ImageBytesComplete(format, bytes, size)) return false;
  const int64_t cost = ImageDecodeCost(bytes, size, channels);
  if (cost < 0 || cost > kImageDecodeBudget) return false;
  return ReadImageHeader(bytes, size, true, header);
}

bool DecodeImage(const uint8_t* bytes, size_t size, int32_t channels, DecodedImage* image) {
  *image = DecodedImage();
  ImageHeader header;
  if (!ImageMayDecode(bytes, size, channels, &header)) return false;
  int w = 0, h = 0;
  std::unique_ptr<uint8_t, DecodedImage::Free> pixels(
      StbFormatPixels(header.format, bytes, int(size), channels, &w, &h));
  // The picture is the size its header gave, or none: callers size their
  // buffers by it.
  if (!pixels || w != header.width || h != header.height) return false;
  header.channels = channels;
  image->pixels = std::move(pixels);
  image->header = header;
  return true;
}
