// The composition player's share of a block: a generated 3-minute General
// MIDI file played without writing a WAV file (the synthesiser renders all
// the same).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/music/playback/PlayRig.h"
#include "framework/storage/FileHelpers.h"

namespace {

const char* kSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

void BM_PlayThreeMinutes(benchmark::State& state) {
  std::string path = "/tmp/quorl_play_bench.mid";
  std::vector<uint8_t> file = MakeGeneralMidiFile(180, false);
  WriteFileBytes(path.c_str(), file.data(), int32_t(file.size()));
  for (auto _ : state) {
    PlayResult result;
    if (!PlayMidiFile(path.c_str(), kSoundfont, "", 0.2f, &result)) {
      state.SkipWithError("the SoundFont is not installed");
      break;
    }
    benchmark::DoNotOptimize(result.frames);
  }
}
BENCHMARK(BM_PlayThreeMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
