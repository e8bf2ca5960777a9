#pragma once

#include <cstddef>
#include <cstdint>

#include "filemanager/model/Extractor.h"

// "SVG Extractor" (thumbnail) and "SVG Metadata Extractor", then the end
// record.
ExtractorDescriptor* GetSvgExtractors();

// Drawn in a child process (see ThumbnailChild.h): bounded in time and
// memory, ended within a stop poll of *stop being set.
int32_t ExtractSvgThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop);
// The thumbnail of an SVG document in memory, `height` lines high (1-4096),
// drawn in this process, which the child does: 0 with an 'RGB ' blob,
// kExtractCutOff when its drawing cost as counted is past the bounds, -1
// when it cannot be drawn or draws nothing.
int32_t DrawSvgThumbnail(const char* text, size_t length, int32_t height, void** blob,
                         int32_t* size);
int32_t ExtractSvgMetadata(const char* path, MetadataItem** items, int32_t* count);
