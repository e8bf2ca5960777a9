#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "filemanager/model/Extractor.h"

// "Image Extractor" (thumbnail) and "Image Metadata Extractor", then the end
// record.
ExtractorDescriptor* GetImageExtractors();

int32_t ExtractImageThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop);

// Limits of the thumbnail decoder: larger files and images are refused.
constexpr int64_t kMaxImageFileBytes = int64_t(256) << 20;
constexpr int64_t kMaxImageSide = int64_t(1) << 20;
// 64 million pixels (8192 × 8192), a quarter of a gigabyte decoded: past
// that a thumbnail costs seconds of a folder's reading.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// Whether the bytes hold an image of the sniffed `format` whose header fits
// the data: sizes within the limits, for the uncompressed and run-length
// formats (PNM, TGA, Radiance HDR) every pixel present, and for the others
// a file large enough for its pixels at the format's best compression.
// Only such images reach the decoder.
bool ImageBytesComplete(int32_t format, const uint8_t* bytes, size_t size);

// The thumbnail of an image in memory, at most `height_limit` lines high
// (1-4096): 0 with an 'RGB ' blob, -1 when the bytes are refused or the
// stop byte is set.
int32_t ImageThumbnailFromBytes(const uint8_t* bytes, size_t size, int32_t height_limit,
                                void** blob, int32_t* blob_size, const uint8_t* stop);
int32_t ExtractImageMetadata(const char* path, MetadataItem** items, int32_t* count);

// Whether every Huffman table of a JPEG declares at most the 256 codes a
// table holds: the decoder writes one entry a declared code into its table
// before it checks them. The segments are walked as the decoder walks them,
// from the start of image through the last scan (`through_scans`), or up to
// the frame header, where its information call stops. Bytes the decoder
// does not take for a JPEG pass. Nothing reaches the decoder without it.
bool JpegHuffmanTablesFit(const uint8_t* bytes, size_t size, bool through_scans = true);
// The same on an open file, from its position to the frame header (what
// the information call reads); the position is left anywhere.
bool JpegHuffmanTablesFit(FILE* file);
// Whether the width, height and largest value of a binary PNM's header each
// fit an int: the decoder sums their digits in one before it checks them.
// Bytes the decoder does not take for a binary PNM pass.
bool PnmHeaderNumbersFit(const uint8_t* bytes, size_t size);
// Whether the bytes hold a binary PNM of 16-bit samples (a largest value
// over 255). The decoder converts those to another channel count than the
// file's as if they were bytes, past the end of its buffer: a caller asks
// for the file's own channels or does not decode them.
bool PnmSamplesWide(const uint8_t* bytes, size_t size);
// Every check above: what the decoder may be handed, in memory or as an
// open file read from its start (the information call; the position is
// left anywhere).
bool DecoderMayRead(const uint8_t* bytes, size_t size);
bool DecoderMayRead(FILE* file);

// The channels the decoder gives a GIF's first picture, read from the open
// file at its start: 4 when the graphic control block in front of that
// picture names a transparent colour, else 3 (palette colours). -1 when the
// blocks end before a picture or the file is no GIF.
int32_t GifChannels(FILE* file);
// The channels of a PSD's merged RGB picture from its header: 4 when the
// file holds a fourth (alpha) channel, else 3. -1 for a short header.
int32_t PsdChannels(const uint8_t* head, size_t size);

// The format of an image by its first bytes: 1 JPEG, 2 PNG, 3 GIF, 4 BMP,
// 5 PSD, 6 PIC, 7 PNM, 8 HDR, 9 TGA (a plausible header only), 0 none. PIC
// needs 92 bytes; kImageSniffBytes are always enough.
constexpr size_t kImageSniffBytes = 96;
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
int32_t SniffImageFormat(const uint8_t* bytes, size_t length);
const char* ImageFormatName(int32_t code);  // null for 0 and unknown codes
