// Flat message speed on a message of about 1 MB: many small items, a few
// texts and blocks, and nested messages, as settings files hold them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "framework/app/PMessage.h"

namespace {

PMessage MakeMegabyteMessage() {
  PMessage message('sett');
  std::vector<uint8_t> block(4096, 0x5A);
  std::string text(200, 't');
  int i = 0;
  // The size is tested before each round, so the result is the first one at or above 1,048,576
  // bytes, past it by less than one round's items.
  while (message.FlattenedSize() < (1 << 20)) {
    // The name takes the old i and the values the new one: the first round adds "item0" holding 1.
    // Only this name is new in each round; "value", "text", "block" and "nested" repeat.
    std::string name = "item" + std::to_string(i++);
    PMessage nested('nest');
    nested.AddInt32("x", i).AddFloat("y", 1.5f).AddString("label", text.c_str());
    message.AddInt32(name.c_str(), i).AddDouble("value", i * 0.5).AddString("text", text.c_str());
    message.AddData("block", kRawType, block.data(), int32_t(block.size()));
    message.AddMessage("nested", nested);
  }
  return message;
}

void BM_FlattenMessage(benchmark::State& state) {
  PMessage message = MakeMegabyteMessage();
  std::vector<uint8_t> flat(size_t(message.FlattenedSize()));
  for (auto _ : state) {
    // Measuring the size is timed along with flattening, as a caller needs both.
    int32_t size = message.FlattenedSize();
    benchmark::DoNotOptimize(message.Flatten(flat.data(), size));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(flat.size()));
}
BENCHMARK(BM_FlattenMessage);

void BM_UnflattenMessage(benchmark::State& state) {
  PMessage message = MakeMegabyteMessage();
  std::vector<uint8_t> flat(size_t(message.FlattenedSize()));
  message.Flatten(flat.data(), int32_t(flat.size()));
  // The target is kept across rounds, so from the second round on, Unflatten meets a message that
  // is already filled.
  PMessage back;
  for (auto _ : state) {
    benchmark::DoNotOptimize(back.Unflatten(flat.data(), int32_t(flat.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(flat.size()));
}
BENCHMARK(BM_UnflattenMessage);

}  // namespace
