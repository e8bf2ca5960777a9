#include <cstddef>
#include <cstdint>

#include "extractors/Exif.h"
#include "fuzz/FuzzTemp.h"

// A JPEG's EXIF read from a file, as the metadata extractor reads it: only
// the header segments, every read within the file, then every value the
// parse left formatted as items.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const FuzzInputFile file("jpeg-exif.jpg", data, size);
  if (!file.ok()) return 0;
  ExifInfo info;
  if (ReadJpegExif(file.c_str(), info)) {
    MetadataItemArray items;
    ExifToItems(info, items);
  }
  return 0;
}
