/*
 * Pairs PString with std::string in two ways of building the same 1 MiB of text: one character per
 * call, and eight per call. Each round starts from an empty string, so growth is timed as well as
 * copying. Both sides of a pair must keep the same loop and byte count, or their rates stop being
 * comparable.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "framework/support/PString.h"

// Building 1 MB byte by byte: PString against std::string on the same work.
static constexpr int kBytes = 1 << 20;

static void BM_PStringAppendChar(benchmark::State& state) {
  for (auto _ : state) {
    PString s;
    // The low four bits cycle through 'a' to 'p': i = 17 gives 'b'.
    for (int i = 0; i < kBytes; i++) s.AppendChar(char('a' + (i & 15)));
    benchmark::DoNotOptimize(s.Text());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_PStringAppendChar);

static void BM_StdStringPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kBytes; i++) s.push_back(char('a' + (i & 15)));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_StdStringPushBack);

static void BM_PStringAppendText(benchmark::State& state) {
  for (auto _ : state) {
    PString s;
    // 131,072 appends of 8 characters make the same 1,048,576 bytes as the character loop.
    for (int i = 0; i < kBytes / 8; i++) s.AppendText("abcdefgh");
    benchmark::DoNotOptimize(s.Text());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_PStringAppendText);

static void BM_StdStringAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kBytes / 8; i++) s.append("abcdefgh");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_StdStringAppend);
