// A user's SVG file recoloured and drawn as a custom icon.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "graphics/icons/Icons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/quorl_fuzz_svg_" + std::to_string(getpid()) + ".svg";
  std::string text(reinterpret_cast<const char*>(data), size);
  RecolorSvgShapes(text, 0xFF336699);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::unique_ptr<PBitmap> icon = RenderSvgFileRecolored(path.c_str(), 0xFF336699, 16, 0);
  return 0;
}
