#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "extractors/ImageExtractors.h"

// The bytes go through the thumbnail path's checks and, when they pass, the
// decoder and the scaler.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* blob = nullptr;
  int32_t blob_size = 0;
  if (ImageThumbnailFromBytes(data, size, 64, &blob, &blob_size, nullptr) == 0) free(blob);
  return 0;
}
