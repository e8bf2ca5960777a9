/*
 * Times the rhythm and pattern generators, each with its default parameters. GENERATOR_BENCH turns
 * a describe function into a registered benchmark that calls RunGenerator, which sets up the
 * processor and a rhythm of eighths and then runs it in the timed loop. The phrase container has
 * its own benchmark because it needs source phrases as inputs. The note selection parser is
 * installed during static initialisation, before any of them runs.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "music/generators/pattern/BassGenerator.h"
#include "music/generators/pattern/ChordGenerator.h"
#include "music/generators/pattern/GenericGenerator.h"
#include "music/generators/pattern/NoteSelection.h"
#include "music/generators/pattern/ModernChordPattern.h"
#include "music/generators/pattern/OstinatoGenerator.h"
#include "music/generators/pattern/PhraseContainer.h"
#include "music/generators/pattern/PianoChordPattern.h"
#include "music/generators/pattern/RhythmMapper.h"
#include "music/generators/pattern/StrumPattern.h"
#include "music/generators/rhythm/DivisionRhythms.h"
#include "music/generators/rhythm/ModernRhythms.h"
#include "music/generators/rhythm/PatternRhythms.h"
#include "music/generators/rhythm/SubdivisionRhythm.h"
#include "music/generators/rhythm/WeightedRhythms.h"
#include "music/phrases/notes/DesignationList.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

using Describe = void (*)(PhraseProcessor*);

// The pattern generators read their note selections with the phrase
// library's parser, as at start-up.
const bool kParserInstalled = (SetNoteSelectionParser(ParseDesignationList), true);

// One run of a generator with its defaults filling 16 bars of 4/4, the
// pattern generators on a rhythm of eighths. Goal: within 1 ms each.
void RunGenerator(benchmark::State& state, Describe describe, int32_t length) {
  PhraseProcessor processor;
  describe(&processor);
  for (int32_t i = 0; i < processor.CountParams(); i++) processor.EnsureParamSeeds(i);
  auto instance = std::make_unique<PhraseInstance>();
  instance->SetLength(length);
  PhraseNoteList eighths(length);
  for (int32_t at = 0; at < length; at += 128)
    eighths.AddEvent(PhraseNoteEvent::MakePlain(at, 128));
  // The mapper's source phrase: the same eighths.
  instance->mapper_notes = eighths;
  // The rhythm is restored on every pass because the instance is reused and a rhythm generator may
  // leave its own result there. Both note lists are counted, so the same loop serves generators
  // that write notes and those that write rhythm.
  for (auto _ : state) {
    instance->GetPhraseDef().rhythm_notes = eighths;
    processor.Run(instance.get(), nullptr);
    benchmark::DoNotOptimize(instance->GetPhraseDef().notes.CountEvents());
    benchmark::DoNotOptimize(instance->GetPhraseDef().rhythm_notes.CountEvents());
  }
}

constexpr int32_t kSixteenBars = 16 * 1024;
// Defines BM_<name> and registers it. The name must be unique in this file, and the last line
// leaves out the semicolon, which the use supplies. To add a generator, include its header and add
// one line below.
#define GENERATOR_BENCH(name, describe)          \
  void BM_##name(benchmark::State& state) {      \
    RunGenerator(state, describe, kSixteenBars); \
  }                                              \
  BENCHMARK(BM_##name)->Unit(benchmark::kMicrosecond)

GENERATOR_BENCH(SchillingerInterference, DescribeSchillingerInterference);
GENERATOR_BENCH(Subdivision, DescribeSubdivision);
GENERATOR_BENCH(Polyrhythm, DescribePolyrhythm);
GENERATOR_BENCH(GenericRhythm, DescribeGenericRhythm);
GENERATOR_BENCH(ProbabilisticRhythm, DescribeProbabilisticRhythm);
GENERATOR_BENCH(EuclideanRhythm, DescribeEuclideanRhythm);
GENERATOR_BENCH(SmoothRhythm, DescribeSmoothRhythm);
GENERATOR_BENCH(ModernRhythm, DescribeModernRhythm);
GENERATOR_BENCH(ModernRandomRhythm, DescribeModernRandomRhythm);
GENERATOR_BENCH(ModernIrregularRhythm, DescribeModernIrregularRhythm);
GENERATOR_BENCH(ModernRhythmPatterns, DescribeModernRhythmPatterns);
GENERATOR_BENCH(RetroRhythm, DescribeRetroRhythm);
GENERATOR_BENCH(SimpleDivisions, DescribeSimpleDivisions);
GENERATOR_BENCH(ToggleDivisions, DescribeToggleDivisions);
// The entries from here on come from the pattern generators, which take the eighths in
// rhythm_notes as their input rhythm.
GENERATOR_BENCH(ChordGenerator, DescribeChordGenerator);
GENERATOR_BENCH(BassGenerator, DescribeBassGenerator);
GENERATOR_BENCH(RandomNoteGenerator, DescribeRandomNoteGenerator);
GENERATOR_BENCH(OstinatoGenerator, DescribeOstinatoGenerator);
GENERATOR_BENCH(GenericGenerator, DescribeGenericGenerator);
GENERATOR_BENCH(PianoChordPattern, DescribePianoChordPatternGenerator);
GENERATOR_BENCH(StrumPattern, DescribeStrumPatternGenerator);
GENERATOR_BENCH(ModernChordPattern, DescribeModernChordPatternGenerator);
// Needs mapper_notes as well; RunGenerator fills it for every generator, so no special setup is
// needed here.
GENERATOR_BENCH(RhythmMapper, DescribeRhythmMapper);

// Rhythm fitting runs "Smooth Rhythm" on 4 bars 20,000 times. Goal: 15 us.
void BM_SmoothRhythmFourBars(benchmark::State& state) {
  // At the goal of 15 us, the 20,000 runs of a fitting take 0.3 seconds.
  RunGenerator(state, DescribeSmoothRhythm, 4 * 1024);
}
BENCHMARK(BM_SmoothRhythmFourBars)->Unit(benchmark::kMicrosecond);

// The container on its cached sub-phrases: two 4-beat phrases of eighths
// arranged over 16 bars, generated again on every run.
void BM_PhraseContainerCached(benchmark::State& state) {
  PhraseProcessor processor;
  DescribePhraseContainer(&processor);
  for (int32_t i = 0; i < processor.CountParams(); i++) processor.EnsureParamSeeds(i);
  // Two inputs of 1024 ticks, eight eighths each. The length is set on the definition and again in
  // Clear, and the two must agree.
  for (int32_t k = 0; k < 2; k++) {
    auto def = std::make_unique<PhraseDef>();
    def->length = 1024;
    def->notes.Clear(1024);
    for (int32_t at = 0; at < 1024; at += 128)
      def->notes.AddEvent(PhraseNoteEvent::MakePlain(at, 128));
    // The processor takes over the definition, so the inputs live as long as it does.
    processor.inputs.push_back(std::move(def));
  }
  auto instance = std::make_unique<PhraseInstance>();
  instance->SetLength(kSixteenBars);
  // One run before the timing, so the loop measures repeated runs and leaves out any work done
  // just the first time.
  processor.Run(instance.get(), nullptr);
  for (auto _ : state) {
    processor.Run(instance.get(), nullptr);
    benchmark::DoNotOptimize(instance->GetPhraseDef().notes.CountEvents());
  }
}
BENCHMARK(BM_PhraseContainerCached)->Unit(benchmark::kMicrosecond);

}  // namespace
