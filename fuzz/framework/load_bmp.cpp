#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/storage/FileHelpers.h"

// BMP files from anywhere: the header is checked and only the image's own
// size is copied.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 22)) return 0;
  static const std::string path = "/tmp/quorl-fuzz-bmp-" + std::to_string(getpid()) + ".bmp";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  void* pixels = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  delete LoadBMP(path.c_str(), &pixels, &width, &height, &bits);
  return 0;
}
