#include <cstddef>
#include <cstdint>

#include "extractors/SvgExtractors.h"
#include "fuzz/extractors/FuzzFile.h"

// The size, units and version read from an SVG file's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const std::string path = WriteFuzzFile("svg", "svg", data, size);
  if (path.empty()) return 0;
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (ExtractSvgMetadata(path.c_str(), &items, &count) == 0) FreeMetadataItems(items, count);
  return 0;
}
