#pragma once

#include <cstddef>
#include <cstdint>

#include "filemanager/model/Extractor.h"

// "SVG Extractor" (thumbnail) and "SVG Metadata Extractor", then the end
// record.
ExtractorDescriptor* GetSvgExtractors();

int32_t ExtractSvgThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop);
int32_t ExtractSvgMetadata(const char* path, MetadataItem** items, int32_t* count);
