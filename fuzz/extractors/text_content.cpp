#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extractors/TextExtractors.h"
#include "fuzz/FuzzTemp.h"

// Text files in any encoding: the cached beginning, the counts, and the
// UTF-16 conversion on its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const FuzzInputFile file("text.txt", data, size);
  if (!file.ok()) return 0;
  void* blob = nullptr;
  int32_t blob_size = 0;
  if (ExtractTextContent(file.c_str(), &blob, &blob_size, nullptr) == 0) free(blob);
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (ExtractTextMetadata(file.c_str(), &items, &count) == 0) FreeMetadataItems(items, count);
  std::vector<char> out(size + 1);
  Utf16ToUtf8(data, size / 2, out.data(), out.size());
  TextCounter counter;
  counter.AddUtf16(data, size, size > 0 && (data[0] & 1));
  return 0;
}
