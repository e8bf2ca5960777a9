/*
 * Times the registration of a large generated SoundFont beside a plain read of the same file by
 * cat. Both benchmarks get the file from one shared object, built on first use, so the cost of
 * writing it falls outside the timed loops. Both report wall-clock time, which includes waiting
 * for the disk or for another process.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "audio/AudioTestFiles.h"
#include "bench/extractors/ToolRun.h"
#include "framework/storage/FileHelpers.h"
#include "music/library/instruments/SoundfontRegistry.h"

namespace {

// A 140 MB SoundFont: 70 million sample frames under 128 presets. Made once
// and removed at exit.
struct LargeSoundfont {
  LargeSoundfont() {
    folder = "/tmp/quorl_bench_" + std::to_string(getpid()) + "_sf/Soundfonts";
    CreateDirectoryPath(folder.c_str());
    path = folder + "/large.sf2";
    std::vector<audiotest::SoundfontPresetSpec> presets;
    // Gives the presets the numbers 0 to 127, each with its own name.
    for (int i = 0; i < 128; i++) presets.push_back({"Preset " + std::to_string(i), 0, i});
    made = audiotest::WriteSineSoundfont(path, presets, 70000000);
  }
  // Files go before folders, as rmdir removes just empty ones. Cutting the path at its last slash
  // gives the parent folder, which goes last.
  ~LargeSoundfont() {
    unlink((path + ".mvINST").c_str());
    unlink(path.c_str());
    rmdir(folder.c_str());
    rmdir(folder.substr(0, folder.rfind('/')).c_str());
  }
  std::string folder, path;
  bool made = false;
};

// A function-local static is built on the first call and destroyed at normal exit, which is when
// the files are deleted.
LargeSoundfont& Large() {
  static LargeSoundfont large;
  return large;
}

// Registering lists the presets and writes the instrument file.
void BM_RegisterLargeSoundfont(benchmark::State& state) {
  LargeSoundfont& large = Large();
  if (!large.made) {
    state.SkipWithError("could not write the SoundFont");
    return;
  }
  for (auto _ : state) {
    // Removes the instrument file left by the previous pass, so that each registration has to
    // write it again. In the first pass there may be none, and the failed unlink is ignored.
    unlink((large.path + ".mvINST").c_str());
    SoundfontRegistry registry(nullptr);
    registry.SetStatusFunction([](const char*, const char*) {});
    benchmark::DoNotOptimize(registry.RegisterSoundfontFile(large.path.c_str()));
  }
}
BENCHMARK(BM_RegisterLargeSoundfont)->Unit(benchmark::kMillisecond)->UseRealTime();

// The standard tool reading the same file, for comparison.
void BM_CatLargeSoundfont(benchmark::State& state) {
  LargeSoundfont& large = Large();
  std::string out;
  for (auto _ : state) {
    if (RunBenchTool("cat", {large.path}, &out) != 0) {
      state.SkipWithError("cat did not run");
      return;
    }
    out.clear();
  }
}
BENCHMARK(BM_CatLargeSoundfont)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
