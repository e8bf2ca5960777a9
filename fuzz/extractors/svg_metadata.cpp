#include <cstddef>
#include <cstdint>

#include "extractors/SvgExtractors.h"
#include "fuzz/FuzzTemp.h"

// The size, units and version read from an SVG file's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const FuzzInputFile file("svg.svg", data, size);
  if (!file.ok()) return 0;
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (ExtractSvgMetadata(file.c_str(), &items, &count) == 0) FreeMetadataItems(items, count);
  return 0;
}
