// A user's SVG file recoloured and drawn as a custom icon.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/FuzzTemp.h"
#include "graphics/icons/Icons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  RecolorSvgShapes(text, 0xFF336699);
  const FuzzInputFile input("icon.svg", data, size);
  if (!input.ok()) return 0;
  std::unique_ptr<PBitmap> icon = RenderSvgFileRecolored(input.c_str(), 0xFF336699, 16, 0);
  return 0;
}
