// What the thumbnail child answers, as the parent takes it: a blob is kept
// only when it is whole and of the height asked for, and the copy is
// exactly the bytes read; a whole answer only when its header answers the
// request, tells exactly the size that follows, and frames such a blob.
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
  // Serial 1 for the answers, 0 for the greeting; the height from the
  // request seeds are made for.
  for (const uint32_t serial : {0u, 1u}) {
    ThumbnailReplyHeader header;
    const bool known = ReadThumbnailReplyHeader(
        data, size < kThumbnailReplyHeaderSize ? size : kThumbnailReplyHeaderSize, serial, 128,
        &header);
    blob = nullptr;
    blob_size = 0;
    int32_t status = -1;
    if (ReadThumbnailAnswer(data, size, serial, 128, &status, &blob, &blob_size) != 0) {
      if (blob) abort();
      continue;
    }
    if (!known || status != header.status || size != kThumbnailReplyHeaderSize + header.size)
      abort();
    if (status == kThumbnailDrawn) {
      if (!blob || size_t(blob_size) != header.size ||
          memcmp(blob, data + kThumbnailReplyHeaderSize, header.size) != 0)
        abort();
      free(blob);
    } else if (blob || header.size != 0) {
      abort();
    }
  }
  return 0;
}
