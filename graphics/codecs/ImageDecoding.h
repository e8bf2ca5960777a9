#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The one way into the image decoder for bytes from outside (image files,
// cached thumbnails, video frames, theme icons): the format is found by its
// signature from the first byte of bytes held in memory, the bytes are
// checked for what that format's reader would misread, the memory the
// decoder would take is counted against a budget, and the decoder is asked
// for that format alone.

// Format codes, in the order the signatures are tried.
enum : int32_t {
  kImageJpeg = 1,
  kImagePng = 2,
  kImageGif = 3,
  kImageBmp = 4,
  kImagePsd = 5,
  kImagePic = 6,
  kImagePnm = 7,
  kImageHdr = 8,
  kImageTga = 9,
};

// The most bytes of an image held in memory: a larger file is not decoded,
// and only its header is read.
constexpr int64_t kMaxImageFileBytes = int64_t(256) << 20;
// Limits of a decoded image: larger ones are refused.
constexpr int64_t kMaxImageSide = int64_t(1) << 20;
// 64 million pixels (8192 × 8192), a quarter of a gigabyte decoded: past
// that a thumbnail costs seconds of a folder's reading.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;
// The most the decoder's buffers may hold at once for one image, counted by
// its header: an 8-bit RGBA PNG of the largest size (512 MiB) passes, the
// same at 16 bits a sample (1 GiB) does not.
constexpr int64_t kImageDecodeBudget = int64_t(768) << 20;

// The format of an image by its first bytes: 1 JPEG, 2 PNG, 3 GIF, 4 BMP,
// 5 PSD, 6 PIC, 7 PNM, 8 HDR, 9 TGA (a plausible header only), 0 none. PIC
// needs 92 bytes; kImageSniffBytes are always enough.
constexpr size_t kImageSniffBytes = 96;
int32_t SniffImageFormat(const uint8_t* bytes, size_t length);
const char* ImageFormatName(int32_t code);  // null for 0 and unknown codes

struct ImageHeader {
  int32_t format = 0;
  int32_t width = 0, height = 0;
  // The channels the decoder gives the picture by its header (4 for every
  // GIF and PSD).
  int32_t channels = 0;
};

// The header of the image the bytes begin with, read by its format's reader
// after the checks of what that reader reads (a JPEG's tables up to its
// frame, a PNM's numbers); a top-down BMP's height reads positive. False
// when the bytes are refused, and when they are only the start of the file
// (`all_bytes` false) and the reader came to their end: a header cut short
// may read as another one, so the caller reads on.
bool ReadImageHeader(const uint8_t* bytes, size_t size, bool all_bytes, ImageHeader* header);

struct DecodedImage {
  struct Free {
    void operator()(uint8_t* pixels) const;
  };
  std::unique_ptr<uint8_t, Free> pixels;  // width × height × channels bytes
  ImageHeader header;                     // the channels are those decoded
};

// Whether DecodeImage would hand the bytes to the decoder: every check
// before it, with the header read.
bool ImageMayDecode(const uint8_t* bytes, size_t size, int32_t channels, ImageHeader* header);

// The whole picture in `channels` (1-4) channels of 8-bit samples, red
// first, rows top first. False, with nothing decoded, when the bytes are no
// image, fail a check of their format (ImageBytesComplete), would take the
// decoder past kImageDecodeBudget, or do not decode.
bool DecodeImage(const uint8_t* bytes, size_t size, int32_t channels, DecodedImage* image);

// Whether the bytes hold an image of the sniffed `format` whose header fits
// the data: sizes within the limits, for the uncompressed and run-length
// formats (PNM, TGA, Radiance HDR) every pixel present, for the others a
// file large enough for its pixels at the format's best compression, and
// every structure the decoder trusts (a JPEG's tables, a PNM's numbers, a
// PNG's chunk lengths) sound.
bool ImageBytesComplete(int32_t format, const uint8_t* bytes, size_t size);

// The bytes the decoder's buffers take at most to decode the image into
// `channels` channels, by its header; -1 when the header does not read.
int64_t ImageDecodeCost(const uint8_t* bytes, size_t size, int32_t channels);

// Whether every Huffman table of a JPEG declares at most the 256 codes a
// table holds: the decoder writes one entry a declared code into its table
// before it checks them. The segments are walked as the decoder walks them,
// from the start of image through the last scan (`through_scans`), or up to
// the frame header, where its header read stops. Bytes the decoder does not
// take for a JPEG pass.
bool JpegHuffmanTablesFit(const uint8_t* bytes, size_t size, bool through_scans = true);
// Whether the width, height and largest value of a binary PNM's header each
// fit an int: the decoder sums their digits in one before it checks them.
// Bytes the decoder does not take for a binary PNM pass.
bool PnmHeaderNumbersFit(const uint8_t* bytes, size_t size);
// Whether the bytes hold a binary PNM of 16-bit samples (a largest value
// over 255).
bool PnmSamplesWide(const uint8_t* bytes, size_t size);
