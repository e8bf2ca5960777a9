#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/support/FourCC.h"
#include "framework/support/PString.h"

class FileRecord;

// Content blob codes the previews show.
constexpr uint32_t kBlobRgb = FrameworkTag("RGB ");
constexpr uint32_t kBlobArgb = FrameworkTag("ARGB");
constexpr uint32_t kBlobJpeg = FrameworkTag("JPG ");
constexpr uint32_t kBlobUtf8 = FrameworkTag("UTF8");
constexpr uint32_t kBlobAscii = FrameworkTag("ASCI");
// Code, u16 width, u16 height before an image's pixels.
constexpr size_t kImageBlobHeader = 8;

// A preview's own reference to the bytes of a "Content" blob (code first).
// A re-extraction replaces the tag's block; the preview keeps the copy it
// took until it takes a new one.
using BlobBytes = std::shared_ptr<const std::vector<uint8_t>>;

// A copy of the record's "Content" blob taken under the tag lock; null when
// the record has none, the tag is not a blob, or it is 4 bytes or less.
BlobBytes TakeContentBlob(FileRecord* record);

// The code of a blob (0 when shorter than 4 bytes).
uint32_t BlobCode(const uint8_t* blob, size_t length);

// An image as 32-bit ARGB words (alpha bits 24-31, red 16-23).
struct PreviewImage {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
};

// Decodes an 'RGB ', 'ARGB' or 'JPG ' blob. -1 (nothing decoded) for another
// code, a zero size, pixel bytes shorter than width x height x bytes per
// pixel, or JPEG data that fails to decode or decodes to another size.
int32_t DecodePreviewImage(const uint8_t* blob, size_t length, PreviewImage* out);

// The text of a 'UTF8' or 'ASCI' blob; -1 unless a NUL ends it within the
// blob.
int32_t ReadPreviewText(const uint8_t* blob, size_t length, PString* out);

// The size an image is shown at in a row of the height: scaled down to it
// with the aspect kept (width truncated), never enlarged.
void ShownImageSize(int32_t width, int32_t height, int32_t row_height, int32_t* shown_width,
                    int32_t* shown_height);

// The image scaled to the size (8-bit, four channels); the image itself at
// its own size.
PreviewImage ScalePreviewImage(const PreviewImage& image, int32_t width, int32_t height);
