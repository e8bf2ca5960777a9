#include <cstddef>
#include <cstdint>

#include "extractors/Exif.h"

// The payload of one APP1 segment, and the same bytes as a whole JPEG
// stream; then the items, so that every value the parse left is formatted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExifInfo info;
  ParseExifSegment(info, data, size);
  MetadataItemArray items;
  ExifToItems(info, items);
  ExifInfo streamed;
  ReadJpegExifFromMemory(data, size, streamed);
  return 0;
}
