#pragma once

#include <cstddef>
#include <cstdint>

#include "filemanager/model/Extractor.h"

// "SVG Extractor" (thumbnail) and "SVG Metadata Extractor", then the end
// record.
ExtractorDescriptor* GetSvgExtractors();

int32_t ExtractSvgThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop);
int32_t ExtractSvgMetadata(const char* path, MetadataItem** items, int32_t* count);

// The element instances a document draws, each reference of a use element
// followed (what it shows counts again at every use); the count stops at
// `limit` + 1. `visited`, when given, receives the steps the count took,
// which stay within the document's size whatever it multiplies to.
int64_t SvgDrawnElements(const char* text, size_t length, int64_t limit,
                         int64_t* visited = nullptr);
