/*
 * Gives PsdChannels the bytes in memory, then GifChannels the same bytes as a stream.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "extractors/ImageExtractors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PsdChannels(data, size);
  if (size == 0) return 0;
  // Mode "rb" only reads, so the const bytes stay unwritten.
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  GifChannels(file);
  fclose(file);
  return 0;
}
