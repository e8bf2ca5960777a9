// The image resampler over small sizes, channel counts, scales, offsets and
// build modes; the source is sized exactly, so any read outside it is caught.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/raster/ImageResampler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and shared by later ones.
  static const ImageResampler* resampler = [] {
    auto* r = new ImageResampler;
    ResizerSetup(r, 8, 0, ResamplerParams());
    return r;
  }();
  if (size < 10) return 0;
  const int32_t sw = data[0] % 65, sh = data[1] % 65;
  const int32_t nw = data[2] % 65, nh = data[3] % 65;
  const int32_t channels = 1 + data[4] % 4;
  // Signed eighths, from -16 to 15.875, so zero and negative scales occur too.
  const double k = int8_t(data[5]) / 8.0;
  ResamplerOptions options;
  options.x_offset = int8_t(data[6]) / 4.0;
  options.y_offset = int8_t(data[7]) / 4.0;
  options.build_mode = int32_t(data[8] % 9) - 1;
  options.linear_light = (data[9] & 1) != 0;
  const int32_t padding = (data[9] >> 1) % 5;
  data += 10;
  size -= 10;
  // Unpadded rows pass 0 here, while stride still holds the real row length.
  const int32_t row_bytes = padding ? sw * channels + padding : 0;
  const size_t stride = size_t(sw) * size_t(channels) + size_t(padding);
  // The last row carries no padding: sw 3, channels 4, padding 2, sh 2 gives 14 + 12 = 26 bytes.
  const size_t needed = sh ? stride * size_t(sh - 1) + size_t(sw) * size_t(channels) : 0;
  std::vector<uint8_t> source(needed);
  // Remaining input repeats to fill the source; a ten-byte input leaves none, so the index is used
  // and % 0 avoided.
  for (size_t i = 0; i < needed; i++) source[i] = size ? data[i % size] : uint8_t(i);
  std::vector<uint8_t> destination(size_t(nw) * size_t(nh) * size_t(channels));
  // Sides may be 0, and an empty image goes in as null.
  ResizeImage(*resampler, needed ? source.data() : nullptr, sw, sh, row_bytes,
              destination.empty() ? nullptr : destination.data(), nw, nh, channels, k, &options);
  return 0;
}
