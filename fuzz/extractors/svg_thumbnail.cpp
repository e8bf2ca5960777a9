// An SVG document's thumbnail as the thumbnail child draws it, drawn here in
// the fuzzer's process: whatever the document says of its size and content,
// the count refuses what is past its bounds and any blob made is whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extractors/SvgExtractors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The count before drawing does not bound text: its layout grows with the
  // square of the letters (10,000 take about 2 s), and in the program such a
  // file is ended by the child's deadline, which this process does not have.
  // Documents of up to 8 KiB keep that cost within the fuzzer's time-out, so
  // a time-out reported here is a shape the count should have refused.
  if (size > 8 * 1024) return 0;
  // The child hands the readers text that ends in a NUL past its length.
  const std::string text(reinterpret_cast<const char*>(data), size);
  void* blob = nullptr;
  int32_t blob_size = 0;
  if (DrawSvgThumbnail(text.c_str(), text.size(), 128, &blob, &blob_size) == 0) {
    int16_t w, h;
    if (!blob || blob_size < 8) abort();
    memcpy(&w, static_cast<uint8_t*>(blob) + 4, 2);
    memcpy(&h, static_cast<uint8_t*>(blob) + 6, 2);
    if (w < 1 || h != 128 || blob_size != 8 + w * h * 3) abort();
    free(blob);
  }
  return 0;
}
