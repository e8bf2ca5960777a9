#pragma once

#include <cstddef>
#include <cstdint>

#include "filemanager/model/Extractor.h"

// "Image Extractor" (thumbnail) and "Image Metadata Extractor", then the end
// record.
ExtractorDescriptor* GetImageExtractors();

int32_t ExtractImageThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop);
int32_t ExtractImageMetadata(const char* path, MetadataItem** items, int32_t* count);

// The format of an image by its first bytes: 1 JPEG, 2 PNG, 3 GIF, 4 BMP,
// 5 PSD, 6 PIC, 7 PNM, 8 HDR, 9 TGA (a plausible header only), 0 none. PIC
// needs 92 bytes; kImageSniffBytes are always enough.
constexpr size_t kImageSniffBytes = 96;
int32_t SniffImageFormat(const uint8_t* bytes, size_t length);
const char* ImageFormatName(int32_t code);  // null for 0 and unknown codes
