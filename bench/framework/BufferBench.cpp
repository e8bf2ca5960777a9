// Writing through PBuffer must stay linear in the bytes written: the time per
// byte is the same for 10 MB and 100 MB.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/storage/PBuffer.h"

namespace {

// The argument counts mebibytes: 10 becomes 10,485,760 bytes, written by 2,621,440 calls. The
// buffer is new in each round, so the cost of growing from empty is part of the time.
void BM_BufferWriteInt32(benchmark::State& state) {
  const int64_t bytes = state.range(0) << 20;
  for (auto _ : state) {
    PBuffer buffer;
    for (int64_t i = 0; i < bytes / 4; ++i) buffer.WriteInt32(int32_t(i));
    benchmark::DoNotOptimize(buffer.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  // The fit runs against bytes, not the argument, so the linear coefficient reads as time per
  // byte.
  state.SetComplexityN(bytes);
}
BENCHMARK(BM_BufferWriteInt32)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_BufferWriteBlocks(benchmark::State& state) {
  const int64_t bytes = state.range(0) << 20;
  std::vector<uint8_t> block(1000, 7);
  for (auto _ : state) {
    PBuffer buffer;
    // 1000 does not divide the target, so the last block overshoots: for 10 MiB, 10,486 blocks
    // write 10,486,000 bytes, 240 more than are reported.
    for (int64_t written = 0; written < bytes; written += int64_t(block.size()))
      buffer.WriteBytes(block.data(), int32_t(block.size()));
    benchmark::DoNotOptimize(buffer.data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.SetComplexityN(bytes);
}
BENCHMARK(BM_BufferWriteBlocks)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_BufferReadInt32(benchmark::State& state) {
  PBuffer buffer;
  for (int32_t i = 0; i < (1 << 20); ++i) buffer.WriteInt32(i);
  for (auto _ : state) {
    // Each pass must start again at the first integer; the filling above stays outside the timing.
    buffer.position = 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < (1 << 20); ++i) sum += buffer.ReadInt32();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}
BENCHMARK(BM_BufferReadInt32);

}  // namespace
