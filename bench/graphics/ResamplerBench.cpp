// Image resampler speed in process: setting a resampler up (its fixed bank)
// and the icon case, 256² to 32² RGBA.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "graphics/raster/ImageResampler.h"

namespace {

std::vector<uint8_t> Picture(int32_t width, int32_t height, int32_t channels) {
  std::vector<uint8_t> p(size_t(width) * size_t(height) * size_t(channels));
  // Multiplying the index and keeping bits 24 to 31 gives noisy but repeatable bytes without a
  // generator: index 1 gives 158, index 2 gives 60.
  for (size_t i = 0; i < p.size(); i++) p[i] = uint8_t((i * 2654435761u) >> 24);
  return p;
}

void BM_ResizerSetup(benchmark::State& state) {
  for (auto _ : state) {
    // Made inside the loop so that each round pays for the whole setup; the resizing benchmarks do
    // it once, before timing.
    ImageResampler resampler;
    benchmark::DoNotOptimize(ResizerSetup(&resampler, 8, 0, ResamplerParams()));
  }
}
BENCHMARK(BM_ResizerSetup)->Unit(benchmark::kMillisecond);

void BM_ResizeIcon256To32(benchmark::State& state) {
  ImageResampler resampler;
  ResizerSetup(&resampler, 8, 0, ResamplerParams());
  const std::vector<uint8_t> source = Picture(256, 256, 4);
  // The output is allocated once, with exactly width * height * channels bytes: 4096 here.
  std::vector<uint8_t> out(32 * 32 * 4);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ResizeImage(resampler, source.data(), 256, 256, 0, out.data(), 32, 32, 4, 0));
}
BENCHMARK(BM_ResizeIcon256To32)->Unit(benchmark::kMillisecond);

// A large reduction with three channels: 36,000,000 source bytes become 147,456. Both axes shrink
// by 15.625, so the 4:3 shape is kept.
void BM_ResizePhoto4000To256(benchmark::State& state) {
  ImageResampler resampler;
  ResizerSetup(&resampler, 8, 0, ResamplerParams());
  const std::vector<uint8_t> source = Picture(4000, 3000, 3);
  std::vector<uint8_t> out(256 * 192 * 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ResizeImage(resampler, source.data(), 4000, 3000, 0, out.data(), 256, 192, 3, 0));
}
BENCHMARK(BM_ResizePhoto4000To256)->Unit(benchmark::kMillisecond);

}  // namespace
