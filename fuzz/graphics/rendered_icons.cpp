// The cache file of rendered icons, read back as the next run reads it.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/icons/RenderedIconStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string libraries;
  std::vector<RenderedIconRecord> records;
  if (!ParseRenderedIconFile(data, size, &libraries, &records)) return 0;
  RenderedIconLibrariesCurrent(libraries);
  // What was accepted is written back to the same bytes.
  const std::vector<uint8_t> again = FormatRenderedIconFile(libraries, records);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  return 0;
}
