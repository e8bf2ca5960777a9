// quorl_bench_resize IN.ppm WxH OUT.ppm: one binary PPM scaled by the image
// resampler, as a whole process to time beside the standard converter.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "graphics/codecs/ImageDecoding.h"
#include "graphics/raster/ImageResampler.h"

int main(int argc, char** argv) {
  int nw = 0, nh = 0;
  if (argc != 4 || std::sscanf(argv[2], "%dx%d", &nw, &nh) != 2 || nw <= 0 || nh <= 0) {
    std::fprintf(stderr, "usage: quorl_bench_resize IN.ppm WxH OUT.ppm\n");
    return 2;
  }
  // Read and decoded as the program reads an image file.
  PBuffer bytes;
  DecodedImage image;
  if (bytes.ReadFromFile(argv[1]) != 0 ||
      !DecodeImage(bytes.Data(), size_t(bytes.Capacity()), 3, &image))
    return 1;
  const int w = image.header.width, h = image.header.height;
  ImageResampler resampler;
  ResizerSetup(&resampler, 8, 0, ResamplerParams());
  std::vector<uint8_t> out(size_t(nw) * size_t(nh) * 3);
  const status_t status =
      ResizeImage(resampler, image.pixels.get(), w, h, 0, out.data(), nw, nh, 3, 0);
  if (status != kOk) return 1;
  FILE* file = std::fopen(argv[3], "wb");
  if (!file) return 1;
  std::fprintf(file, "P6\n%d %d\n255\n", nw, nh);
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
