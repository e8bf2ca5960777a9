#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "extractors/previews/PreviewBlob.h"

// Content blobs as the previews read them: the first byte picks the code,
// the rest follows it as the blob's width, height and pixels or text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const uint32_t kCodes[] = {kBlobRgb, kBlobArgb, kBlobJpeg, kBlobUtf8};
  const uint32_t code = kCodes[data[0] % 4];
  std::vector<uint8_t> blob(4 + size - 1);
  std::memcpy(blob.data(), &code, 4);
  if (size > 1) std::memcpy(blob.data() + 4, data + 1, size - 1);
  PreviewImage image;
  if (DecodePreviewImage(blob.data(), blob.size(), &image) == 0) {
    int32_t w = 0, h = 0;
    ShownImageSize(image.width, image.height, 1 + data[0] % 64, &w, &h);
    PreviewImage shown = ScalePreviewImage(image, w, h);
    (void)shown;
  }
  PString text;
  ReadPreviewText(blob.data(), blob.size(), &text);
  return 0;
}
