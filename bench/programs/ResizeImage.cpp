// quorl_bench_resize IN.ppm WxH OUT.ppm: one binary PPM scaled by the image
// resampler, as a whole process to time beside the standard converter.

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNM
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graphics/raster/ImageResampler.h"

int main(int argc, char** argv) {
  int nw = 0, nh = 0;
  if (argc != 4 || std::sscanf(argv[2], "%dx%d", &nw, &nh) != 2 || nw <= 0 || nh <= 0) {
    std::fprintf(stderr, "usage: quorl_bench_resize IN.ppm WxH OUT.ppm\n");
    return 2;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load(argv[1], &w, &h, &channels, 3);
  if (!pixels) return 1;
  ImageResampler resampler;
  ResizerSetup(&resampler, 8, 0, ResamplerParams());
  std::vector<uint8_t> out(size_t(nw) * size_t(nh) * 3);
  const status_t status = ResizeImage(resampler, pixels, w, h, 0, out.data(), nw, nh, 3, 0);
  stbi_image_free(pixels);
  if (status != kOk) return 1;
  FILE* file = std::fopen(argv[3], "wb");
  if (!file) return 1;
  std::fprintf(file, "P6\n%d %d\n255\n", nw, nh);
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
