// A placed phrase of 10,000 notes: resolving its pitches (goal 5 ms) and
// emitting its MIDI events (goal 10 ms, within twice a std::stable_sort of
// the 20,000 events it makes); and the memory of 500 phrases that
// regenerate on every pass with a full history (goal under 100 MB, the
// "MB" counter).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/notes/automation/MVMIDIEventList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kNotes = 10000;
// A note lasts exactly one step, so notes laid a step apart touch without overlapping and 10,000
// of them fill 640,000 ticks.
constexpr int32_t kStep = 64;
constexpr int32_t kInstances = 500;
constexpr int32_t kNotesPerInstance = 64;

// Builds the phrase that both timed benchmarks share. Note i starts at tick i * 64, so the last
// one starts at 639,936 and ends exactly at the phrase length of 640,000.
std::unique_ptr<PhraseInstance> ChordNotes() {
  auto p = std::make_unique<PhraseInstance>();
  p->SetLength(kNotes * kStep);
  p->rendered_notes = PhraseNoteList(kNotes * kStep);
  for (int32_t i = 0; i < kNotes; i++) {
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(i * kStep, kStep, 60, 100);
    e.flags = PhraseNoteEvent::kChordNote;
    // The index cycles through 0, 1, 2, 3, so neighbouring notes ask for different chord notes.
    e.note_index = int8_t(i % 4);
    p->rendered_notes.AppendEvent(e);
  }
  return p;
}

void BM_ResolvePitches(benchmark::State& state) {
  std::unique_ptr<PhraseInstance> p = ChordNotes();
  Chord chord;
  chord.SetToMajor();
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  for (auto _ : state) {
    // The range covers the whole phrase, and the same phrase is resolved again on each pass; the
    // chord and the scale are set up outside the timed loop.
    p->ResolvePitches(0, kNotes * kStep, &chord, &scale, true, false, false);
    benchmark::DoNotOptimize(p->rendered_notes.EventAt(kNotes - 1).note_rendered);
  }
}
BENCHMARK(BM_ResolvePitches)->Unit(benchmark::kMillisecond);

void BM_EmitMidiEvents(benchmark::State& state) {
  std::unique_ptr<PhraseInstance> p = ChordNotes();
  // ResolvePitches is not called in this benchmark, so the rendered pitches are written by hand.
  // They run from 60 to 71 and start over: note 13 gets 61.
  for (int32_t i = 0; i < kNotes; i++) p->rendered_notes.EventAt(i).note_rendered = 60 + i % 12;
  for (auto _ : state) {
    // A new list for each pass keeps events from piling up across passes; its construction and
    // destruction are part of the time.
    MVMIDIEventList list;
    p->EmitMidiEvents(0, INT_MAX, &list);
    benchmark::DoNotOptimize(list.CountEvents());
  }
}
BENCHMARK(BM_EmitMidiEvents)->Unit(benchmark::kMillisecond);

// The yardstick: the same number of events ordered by a stable sort.
void BM_StableSortOfTheEvents(benchmark::State& state) {
  std::vector<MIDIEvent> events(2 * kNotes);
  std::mt19937 random(7);
  for (MIDIEvent& e : events) e.tick = int32_t(random() % (kNotes * kStep));
  for (auto _ : state) {
    // Sorting works on a copy, because a second pass over the same vector would time input that is
    // already in order. The copy is included in the time.
    std::vector<MIDIEvent> copy = events;
    std::stable_sort(copy.begin(), copy.end(),
                     [](const MIDIEvent& a, const MIDIEvent& b) { return a.tick < b.tick; });
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_StableSortOfTheEvents)->Unit(benchmark::kMillisecond);

// The generator callback that Generate is meant to reach through the processor's run pointer. It
// uses neither the processor nor the harmony context, so the null context passed below does no
// harm here.
void FillNotes(PhraseProcessor*, PhraseInstance* p, HarmonyContext*) {
  p->phrase_def.notes = PhraseNoteList(kNotesPerInstance * kStep, kStep);
}

void BM_RegeneratingInstancesMemory(benchmark::State& state) {
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    std::vector<std::unique_ptr<PhraseInstance>> all;
    for (int32_t i = 0; i < kInstances; i++) {
      auto p = std::make_unique<PhraseInstance>();
      p->SetLength(kNotesPerInstance * kStep);
      p->phrase_def.flags = PhraseDef::kGenerated | PhraseDef::kRegenerateEveryPass;
      p->phrase_def.generator = std::make_unique<PhraseProcessor>();
      p->phrase_def.generator->run = FillNotes;
      // The bound is inclusive, so the loop appends one entry more than kHistoryLimit and the
      // history is measured when full.
      for (int32_t h = 0; h <= PhraseInstance::kHistoryLimit; h++) {
        p->Generate(nullptr);
        p->AppendHistoryEntry();
      }
      // The vector keeps the instances alive until the second heap reading; freed earlier, they
      // would drop out of the difference.
      all.push_back(std::move(p));
    }
    const size_t after = mallinfo2().uordblks;
    state.counters["MB"] = double(after - before) / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_RegeneratingInstancesMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
