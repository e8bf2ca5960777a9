/*
 * Times loading and saving a large composition file, with a plain read of the same bytes as the
 * yardstick. All three benchmarks get their file from FiveMegabyteFile, which builds and saves it
 * on the first call and afterwards just returns the path. Each calls it before its timed loop, so
 * the building is not measured.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// A composition file of about 5 MB: 16 tracks of 200 phrases, each phrase
// with 16 notes.
const std::string& FiveMegabyteFile() {
  // The static makes the build happen once per process, even though the benchmark library may call
  // a function several times while it settles the iteration count.
  static const std::string path = [] {
    // Static because its address is handed to SetVariationSource and must stay valid after this
    // lambda returns.
    static DescribeRegistry registry;
    RegisterVariations(&registry);
    SetVariationSource(&registry);
    Composition c;
    auto* part = new CompositionNode();
    part->SetName("Part 1");
    c.GetRootNode()->AddChild(part);
    auto* line = new CompositionNode();
    line->SetName("Line 1");
    part->AddChild(line);
    for (int32_t i = 0; i < 256; i++) {
      auto* node = new CompositionNode();
      node->length = 4096;
      node->chord.SetToMajor();
      line->AddChild(node);
    }
    c.MarkStructureChanged();
    c.UpdateLayout();
    for (int32_t t = 0; t < 16; t++) {
      Track* track = c.AddInstrumentTrack(nullptr, false);
      for (int32_t k = 0; k < 200; k++) {
        auto* p = new PhraseInstance;
        p->SetLength(1024);
        // Sixteen notes 64 ticks apart fill the 1024 ticks of the phrase; 16 * 200 * 16 gives
        // 51,200 notes in the file.
        for (int32_t n = 0; n < 16; n++)
          p->phrase_def.notes.AppendEvent(
              PhraseNoteEvent::MakeAbsolute(n * 64, 60, 48 + (n * 7 + k) % 36, 90));
        track->PreparePhrase(p, k * 1024);
      }
    }
    std::string file = "/tmp/quorl_bench_composition_" + std::to_string(getpid()) + ".mvCOMP";
    c.Save(file.c_str());
    return file;
  }();
  return path;
}

void CompositionLoad(benchmark::State& state) {
  const std::string& path = FiveMegabyteFile();
  for (auto _ : state) {
    // A new composition per pass, so no load meets the contents of the last one; building and
    // destroying it is part of the time.
    Composition c;
    benchmark::DoNotOptimize(c.Load(path.c_str()));
  }
  PBuffer bytes;
  bytes.ReadFromFile(path.c_str());
  state.counters["bytes"] = double(bytes.Capacity());
}
BENCHMARK(CompositionLoad)->Unit(benchmark::kMillisecond);

void CompositionSave(benchmark::State& state) {
  const std::string& path = FiveMegabyteFile();
  Composition c;
  c.Load(path.c_str());
  // Saving to a second name keeps the shared file as the other benchmarks expect it.
  const std::string out = path + ".out";
  for (auto _ : state) benchmark::DoNotOptimize(c.Save(out.c_str()));
  std::remove(out.c_str());
}
BENCHMARK(CompositionSave)->Unit(benchmark::kMillisecond);

// The peer: the bytes alone, read as cat reads them.
void CompositionFileRead(benchmark::State& state) {
  const std::string& path = FiveMegabyteFile();
  for (auto _ : state) {
    PBuffer bytes;
    benchmark::DoNotOptimize(bytes.ReadFromFile(path.c_str()));
  }
}
BENCHMARK(CompositionFileRead)->Unit(benchmark::kMillisecond);

}  // namespace
