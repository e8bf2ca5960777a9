#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "extractors/previews/AudioFilePlayer.h"

// The render thread's share of the previews: Mix of 8 looping voices into a
// 256-frame block. Goal: at most 0.2 ms a block and no allocation in it
// ("allocations" counts operator new calls during the timed blocks).
namespace {

std::atomic<int64_t> gAllocations{0};

void WriteLoopFile(const std::string& path, int32_t frames) {
  std::vector<uint8_t> b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; i++) b.push_back(uint8_t(v >> (8 * i)));
  };
  auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  const uint32_t data = uint32_t(frames) * 4;
  text("RIFF");
  u32(36 + data);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  text("data");
  u32(data);
  for (int32_t i = 0; i < frames; i++) {
    u16(uint16_t(i * 13));
    u16(uint16_t(i * 29));
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

void MixEightVoices(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "quorl-bench-player.wav").string();
  WriteLoopFile(path, 100000);
  AudioFilePlayer player;
  player.SetOutputRate(48000);
  std::vector<FileVoice*> voices;
  for (int i = 0; i < 8; i++)
    voices.push_back(player.AddVoice(path.c_str(), float(i) / 8.0f, true, nullptr));
  std::vector<float> out(2 * 256);
  int64_t allocations = 0;
  for (auto _ : state) {
    const int64_t before = gAllocations.load(std::memory_order_relaxed);
    player.Mix(out.data(), 256, 48000);
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocations"] = double(allocations);
  state.counters["voices"] = player.CountVoices();
  for (FileVoice* voice : voices) {
    player.RemoveVoice(voice);
    voice->Release();
  }
  std::filesystem::remove(path);
}
BENCHMARK(MixEightVoices)->Unit(benchmark::kMicrosecond);

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counted, so the benchmark sees any allocation on the mixing path. The
// worker's allocations (none in steady state) would count too.
void* operator new(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
