// A request as the thumbnail child reads it: only exactly one request it
// knows is taken, and what it takes writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "extractors/ThumbnailChild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ThumbnailRequest request;
  if (!ReadThumbnailRequest(data, size, &request)) return 0;
  if (size != kThumbnailRequestSize || request.serial == 0 || request.height < 1 ||
      request.height > 4096 || (request.kind != kThumbnailSvg && request.kind != kThumbnailImage))
    abort();
  uint8_t again[kThumbnailRequestSize];
  WriteThumbnailRequest(request, again);
  if (memcmp(again, data, size) != 0) abort();
  return 0;
}
