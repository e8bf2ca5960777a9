// An SVG file's thumbnail: whatever the file says of its size and content,
// the rendering ends within the fuzzer's limits and any blob it makes is
// whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "extractors/SvgExtractors.h"
#include "fuzz/FuzzTemp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  const FuzzInputFile file("svg-thumbnail.svg", data, size);
  if (!file.ok()) return 0;
  void* blob = nullptr;
  int32_t blob_size = 0;
  if (ExtractSvgThumbnail(file.c_str(), &blob, &blob_size, nullptr) == 0) {
    if (!blob || blob_size < 8) abort();
    free(blob);
  }
  return 0;
}
