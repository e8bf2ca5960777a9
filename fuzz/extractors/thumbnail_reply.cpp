// What the thumbnail child answers, as the parent takes it: a blob is kept
// only when it is whole and of the height asked for, and the copy is
// exactly the bytes read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "extractors/ThumbnailChild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* blob = nullptr;
  int32_t blob_size = 0;
  if (ReadThumbnailReply(data, size, 128, &blob, &blob_size) == 0) {
    if (!blob || size_t(blob_size) != size || memcmp(blob, data, size) != 0) abort();
    free(blob);
  }
  return 0;
}
