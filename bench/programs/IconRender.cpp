// One icon drawn from an SVG file by the graphics library and written as a
// PNG, for whole-process comparisons with rsvg-convert (bench/compare.sh).
//   quorl_bench_icon IN.svg OUT.png   24 x 24 pixels
//   quorl_bench_icon --document       prints the gear icon's document
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "framework/support/FourCC.h"
#include "graphics/icons/IconTemplates.h"
#include "graphics/icons/Icons.h"

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--document") == 0) {
    const IconTemplate* gear = FindIconTemplate(FrameworkTag("gear"));
    if (!gear) return 1;
    printf(gear->svg, 0x20, 0x40, 0x80, 24, 24);
    return 0;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s IN.svg OUT.png\n", argv[0]);
    return 2;
  }
  std::unique_ptr<PBitmap> icon = RenderSvgFileRecolored(argv[1], 0, 24, 24);
  if (!icon || !icon->pixels) return 1;
  // The canvas holds blue, green, red, alpha; PNG wants red first.
  const int32_t w = icon->width, h = icon->height;
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = icon->pixels[i + 2];
    rgba[i + 1] = icon->pixels[i + 1];
    rgba[i + 2] = icon->pixels[i];
    rgba[i + 3] = icon->pixels[i + 3];
  }
  return stbi_write_png(argv[2], w, h, 4, rgba.data(), w * 4) ? 0 : 1;
}
