/*
 * Times every registered variation on the same phrase of triads. The benchmarks are not written
 * out: kRegistered walks the registry during static initialisation and registers RunPhrase for
 * each name, and RunTrack too for those that can run in a track chain. Both restore the phrase
 * from an untouched source before each run, and BM_CopyOnly measures that copy alone.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// A static inside a function is built on first use, so the registry is ready when kRegistered asks
// for it before main. It is never deleted.
const DescribeRegistry& Registry() {
  static const DescribeRegistry* registry = [] {
    auto* r = new DescribeRegistry;
    RegisterVariations(r);
    return r;
  }();
  return *registry;
}

std::unique_ptr<PhraseInstance> Triads() {
  auto instance = std::make_unique<PhraseInstance>();
  instance->len = 16 * 1024;
  instance->rendered_notes.Clear(16 * 1024);
  const int16_t pitches[3] = {60, 64, 67};
  for (int32_t at = 0; at < 16 * 1024; at += 64)
    for (int32_t k = 0; k < 3; k++) {
      // Each note carries both its chord position k and the pitch already rendered for it, 60, 64
      // or 67. With 256 start points this makes 768 notes.
      PhraseNoteEvent e = PhraseNoteEvent::MakeChordNote(at, 64, k, 0, 0, 0);
      e.note_rendered = pitches[k];
      instance->rendered_notes.AppendEvent(e);
    }
  return instance;
}

// Settings under which the variations do their work: strums that move,
// swing, legato, random monophony.
void Busy(PhraseProcessor& p) {
  if (p.name == "Strumming") p.SetParamValue(1, 50);
  if (p.name == "Swing") p.SetParamValue(1, 60);
  if (p.name == "Staccato-Legato") p.SetParamValue(0, 40);
  if (p.name == "Make Monophonic") p.SetParamValue(0, 2);
  if (p.name == "Simplify Phrase") p.SetParamValue(0, 4);
}

void RunPhrase(benchmark::State& state, const std::string& name) {
  std::unique_ptr<PhraseProcessor> processor = Registry().Create(name.c_str());
  Busy(*processor);
  HarmonyContext harmony;
  harmony.SetDefault();
  const std::unique_ptr<PhraseInstance> source = Triads();
  PhraseInstance work;
  work.len = source->len;
  for (auto _ : state) {
    // Without this each run would work on the output of the one before, and the amount of work
    // would drift.
    work.rendered_notes = source->rendered_notes;
    processor->Run(&work, &harmony);
    benchmark::DoNotOptimize(work.rendered_notes.CountEvents());
  }
}

void RunTrack(benchmark::State& state, const std::string& name) {
  std::unique_ptr<PhraseProcessor> processor = Registry().Create(name.c_str());
  Busy(*processor);
  HarmonyContext harmony;
  harmony.SetDefault();
  const std::unique_ptr<PhraseInstance> source = Triads();
  PhraseInstance work;
  work.len = source->len;
  VariationRange range;
  // The range points at work itself, so it is set once and stays valid while the notes inside are
  // replaced on each pass.
  range.phrases = {&work};
  // Far beyond the 16,384 ticks of the phrase, so the end of the range cuts nothing off.
  range.end_tick = 0x7FFFFF;
  for (auto _ : state) {
    work.rendered_notes = source->rendered_notes;
    RunTrackChain({processor.get()}, &range, &harmony);
    benchmark::DoNotOptimize(work.rendered_notes.CountEvents());
  }
}

// The copy alone, to read the figures above against.
void BM_CopyOnly(benchmark::State& state) {
  const std::unique_ptr<PhraseInstance> source = Triads();
  PhraseNoteList work;
  for (auto _ : state) {
    work = source->rendered_notes;
    benchmark::DoNotOptimize(work.CountEvents());
  }
}
BENCHMARK(BM_CopyOnly)->Unit(benchmark::kMicrosecond);

// Each variation the program registers, on 16 bars of 4/4 in sixteenth-note
// triads: 768 notes, one fresh copy of the phrase per run (the copy is part
// of the time).
const bool kRegistered = [] {
  // A variation added to RegisterVariations gets its benchmarks here without further work.
  for (const std::string& name : Registry().Names()) {
    benchmark::RegisterBenchmark(("Phrase/" + name).c_str(), RunPhrase, name)
        ->Unit(benchmark::kMicrosecond);
    std::unique_ptr<PhraseProcessor> p = Registry().Create(name.c_str());
    // A processor is created just to read its flags and is dropped at the end of the pass.
    if (p && (p->kind_flags & PhraseProcessor::kKindTrackChain) != 0)
      benchmark::RegisterBenchmark(("Track/" + name).c_str(), RunTrack, name)
          ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
