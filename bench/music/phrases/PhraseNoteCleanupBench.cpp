// The three same-pitch clean-ups of phrase note lists on 5,000 notes holding
// 2,000 mergeable pairs, beside a sort by (pitch, start) and one sweep over
// the same events, which is the least such a clean-up can cost. Goals: each
// clean-up within 50 ms and within five times the sweep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "music/phrases/notes/PhraseNoteList.h"

namespace {

// 1,000 single notes and 2,000 pairs of a note and a same-pitch note
// starting 8 ticks later inside it, in order of start.
PhraseNoteList Notes() {
  std::mt19937 random(61);
  PhraseNoteList list(1 << 30);
  int32_t tick = 0;
  int32_t singles = 1000, pairs = 2000;
  while (singles + pairs > 0) {
    const int32_t pitch = 36 + int32_t(random() % 48);
    const bool pair = pairs > 0 && (singles == 0 || random() % 3 != 0);
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(tick, 120, pitch, 100);
    e.note_rendered = int16_t(pitch);
    list.AppendEvent(e);
    if (pair) {
      e.start += 8;
      list.AppendEvent(e);
      pairs--;
    } else {
      singles--;
    }
    tick += 16 + int32_t(random() % 64);
  }
  return list;
}

void MergeOverlappingSameNotes(benchmark::State& state) {
  const PhraseNoteList notes = Notes();
  for (auto _ : state) {
    PhraseNoteList list = notes;
    list.TimeEdits().MergeOverlappingSameNotes(16, true, false);
    benchmark::DoNotOptimize(list.CountEvents());
  }
}
BENCHMARK(MergeOverlappingSameNotes)->Unit(benchmark::kMillisecond);

void FixOverlaps(benchmark::State& state) {
  const PhraseNoteList notes = Notes();
  for (auto _ : state) {
    PhraseNoteList list = notes;
    list.TimeEdits().FixOverlaps();
    benchmark::DoNotOptimize(list.CountEvents());
  }
}
BENCHMARK(FixOverlaps)->Unit(benchmark::kMillisecond);

void RemoveDuplicateNotes(benchmark::State& state) {
  const PhraseNoteList notes = Notes();
  for (auto _ : state) {
    PhraseNoteList list = notes;
    list.TimeEdits().RemoveDuplicateNotes();
    benchmark::DoNotOptimize(list.CountEvents());
  }
}
BENCHMARK(RemoveDuplicateNotes)->Unit(benchmark::kMillisecond);

// The reference: copy, sort by (pitch, start), and merge each note into the
// one before it when they overlap.
void SortedSweep(benchmark::State& state) {
  const PhraseNoteList notes = Notes();
  for (auto _ : state) {
    PhraseNoteList list = notes;
    std::vector<PhraseNoteEvent*> order;
    order.reserve(size_t(list.CountEvents()));
    for (int32_t i = 0; i < list.CountEvents(); i++) order.push_back(&list.EventAt(i));
    std::sort(order.begin(), order.end(), [](const PhraseNoteEvent* a, const PhraseNoteEvent* b) {
      return a->note_rendered != b->note_rendered ? a->note_rendered < b->note_rendered
                                                  : a->start < b->start;
    });
    int32_t merged = 0;
    for (size_t i = 1; i < order.size(); i++) {
      PhraseNoteEvent& a = *order[i - 1];
      const PhraseNoteEvent& b = *order[i];
      if (a.note_rendered == b.note_rendered && b.start < a.End()) {
        a.length = int32_t(std::max(a.End(), b.End()) - a.start);
        merged++;
      }
    }
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(SortedSweep)->Unit(benchmark::kMillisecond);

}  // namespace
