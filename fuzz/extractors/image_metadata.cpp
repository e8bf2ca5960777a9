#include <cstddef>
#include <cstdint>

#include "extractors/ImageExtractors.h"
#include "filemanager/model/MetadataItem.h"
#include "fuzz/FuzzTemp.h"

// An image file a user browses to, through the metadata path: the format
// sniffed, the decoder's information call on the open file, the channels of
// GIF and PSD files, and a JPEG's EXIF segment.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const FuzzInputFile input("image-metadata.jpg", data, size);
  if (!input.ok()) return 0;
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (ExtractImageMetadata(input.c_str(), &items, &count) == 0) FreeMetadataItems(items, count);
  return 0;
}
