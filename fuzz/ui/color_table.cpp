#include <cstddef>
#include <cstdint>

#include "ui/color/ColorManager.h"

// Stored colour tables are outside input: either layout, any length, with
// references that may loop.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  ColorManager manager;
  manager.ReadBlob(data + 1, int32_t(size - 1), (data[0] & 1) != 0);
  manager.Blob();
  return 0;
}
