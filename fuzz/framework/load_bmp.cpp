#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/storage/FileHelpers.h"
#include "fuzz/FuzzTemp.h"

// BMP files from anywhere: the header is checked and only the image's own
// size is copied.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 22)) return 0;
  const FuzzInputFile input("image.bmp", data, size);
  if (!input.ok()) return 0;
  void* pixels = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  delete LoadBMP(input.c_str(), &pixels, &width, &height, &bits);
  return 0;
}
