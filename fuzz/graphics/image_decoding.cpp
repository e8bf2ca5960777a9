#include <cstddef>
#include <cstdint>

#include "graphics/codecs/ImageDecoding.h"

// Bytes from outside through the image door alone: the first byte picks the
// channels asked for (1 to 4, where the extractors ask for 3 or 4) and
// whether the rest is a file's start or all of it; the rest is the image.
// A decoded picture is read to its last byte, so that a size that differs
// from its buffer shows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const int32_t channels = 1 + data[0] % 4;
  const bool all_bytes = (data[0] & 4) == 0;
  ImageHeader header;
  ReadImageHeader(data + 1, size - 1, all_bytes, &header);
  ImageDecodeCost(data + 1, size - 1, channels);
  DecodedImage image;
  if (DecodeImage(data + 1, size - 1, channels, &image)) {
    const size_t bytes =
        size_t(image.header.width) * size_t(image.header.height) * size_t(channels);
    volatile uint8_t last = image.pixels.get()[bytes - 1];
    (void)last;
  }
  return 0;
}
