// Chord lookups of a generation pass: 10,000 in-order GetChordAt calls over
// a song of 500 chords, each a bar long. Goal: within 1 ms, by halving on
// the start-ordered list; beside it the walk that stops at the first later
// start, which gives the same answers (checked before timing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "music/phrases/harmony/HarmonyContext.h"

namespace {

constexpr int32_t kChords = 500;
constexpr int32_t kLookups = 10000;
constexpr int32_t kBar = 1024;

struct Song {
  std::vector<std::unique_ptr<Chord>> chords;
  HarmonyContext context;

  Song() {
    for (int32_t i = 0; i < kChords; i++) {
      auto chord = std::make_unique<Chord>();
      chord->ConstructFromName("tmp");
      chord->position = i * kBar;
      context.AddChord(chord.get());
      chords.push_back(std::move(chord));
    }
  }
};

int32_t TickOf(int32_t lookup) {
  return int32_t(int64_t(lookup) * kChords * kBar / kLookups);
}

Chord* Walk(const PList& list, int32_t tick) {
  Chord* found = nullptr;
  for (int32_t i = 0; i < list.CountItems(); i++) {
    Chord* chord = static_cast<Chord*>(list.ItemAt(i));
    if (chord->position > tick) break;
    found = chord;
  }
  return found != nullptr ? found : static_cast<Chord*>(list.ItemAt(0));
}

void SameAnswers(Song& song) {
  for (int32_t i = -1; i <= kLookups; i++)
    if (song.context.GetChordAt(TickOf(i)) != Walk(song.context.chords, TickOf(i))) abort();
}

void InOrderGetChordAt(benchmark::State& state) {
  Song song;
  SameAnswers(song);
  for (auto _ : state) {
    for (int32_t i = 0; i < kLookups; i++)
      benchmark::DoNotOptimize(song.context.GetChordAt(TickOf(i)));
  }
}
BENCHMARK(InOrderGetChordAt)->Unit(benchmark::kMicrosecond);

void InOrderWalk(benchmark::State& state) {
  Song song;
  for (auto _ : state) {
    for (int32_t i = 0; i < kLookups; i++)
      benchmark::DoNotOptimize(Walk(song.context.chords, TickOf(i)));
  }
}
BENCHMARK(InOrderWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
