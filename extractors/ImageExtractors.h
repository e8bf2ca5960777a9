#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "filemanager/model/Extractor.h"
#include "graphics/codecs/ImageDecoding.h"

// "Image Extractor" (thumbnail) and "Image Metadata Extractor", then the end
// record.
ExtractorDescriptor* GetImageExtractors();

// Decoded in a child process (see ThumbnailChild.h): bounded in time and
// memory, ended within a stop poll of *stop being set.
int32_t ExtractImageThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop);

// The thumbnail of an image in memory, at most `height_limit` lines high
// (1-4096), made in this process, which the child does: 0 with an 'RGB '
// blob, -1 when the bytes are refused or the stop byte is set.
int32_t ImageThumbnailFromBytes(const uint8_t* bytes, size_t size, int32_t height_limit,
                                void** blob, int32_t* blob_size, const uint8_t* stop);
int32_t ExtractImageMetadata(const char* path, MetadataItem** items, int32_t* count);

// The channels the decoder gives a GIF's first picture, read from the open
// file at its start: 4 when the graphic control block in front of that
// picture names a transparent colour, else 3 (palette colours). -1 when the
// blocks end before a picture or the file is no GIF.
int32_t GifChannels(FILE* file);
// The channels of a PSD's merged RGB picture from its header: 4 when the
// file holds a fourth (alpha) channel, else 3. -1 for a short header.
int32_t PsdChannels(const uint8_t* head, size_t size);
