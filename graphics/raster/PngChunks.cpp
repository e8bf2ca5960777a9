/*
 * Steps through a PNG's chunks by their big-endian lengths without decoding any data.
 */
#include "graphics/raster/PngChunks.h"

#include <cstring>

bool PngChunkTableFits(const uint8_t* bytes, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!bytes || size < 8 || memcmp(bytes, kSignature, 8) != 0) return false;
  size_t at = 8;
  bool data_seen = false;
  while (at < size) {
    // Twelve bytes hold the length, type and check. Testing this first keeps the subtraction below
    // from wrapping.
    if (size - at < 12) return false;
    const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                            uint32_t(bytes[at + 2]) << 8 | uint32_t(bytes[at + 3]);
    if (length > size - at - 12) return false;
    const bool end = memcmp(bytes + at + 4, "IEND", 4) == 0;
    // The decoder copies a first data chunk of no bytes into no buffer.
    if (memcmp(bytes + at + 4, "IDAT", 4) == 0) {
      if (length == 0 && !data_seen) return false;
      data_seen = true;
    }
    at += 12 + size_t(length);
    // Bytes after the end chunk are not examined.
    if (end) return true;
  }
  // The bytes ran out with no end chunk.
  return false;
}
