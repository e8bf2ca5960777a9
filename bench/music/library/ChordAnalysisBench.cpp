/*
 * Times chord detection over generated note lists and voice leading along a row of chords. The
 * detection benchmarks load a ChordDatabase on the stack, point GlobalChordDatabase at it for the
 * run, and put the former pointer back before that database is destroyed. DetectChords takes no
 * database argument, so the pointer has to be set before the call. Inputs come from fixed seeds or
 * tables and are built outside the timed loops, which keeps runs comparable.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "music/library/chords/ChordDetection.h"
#include "music/library/chords/ChordVoiceLeading.h"
#include "music/library/database/BuiltinLibraries.h"
#include "music/library/progressions/ChordDatabase.h"

namespace {

// A generated piece of 16 tracks over 150 bars of 4/4 (five minutes at 120):
// held chord tones, a bass, arpeggios and melodies, about 10,000 notes.
TArray<NoteSpan> GeneratedPiece() {
  // The C++ standard fixes the output of mt19937 for a given seed. Taking remainders instead of
  // using a distribution, whose results may differ between libraries, keeps the piece the same
  // everywhere.
  std::mt19937 random(2026);
  const int kRoots[] = {0, 5, 7, 9, 2, 7, 0, 4};
  std::vector<NoteSpan> notes;
  for (int bar = 0; bar < 150; bar++) {
    int root = kRoots[bar % 8];
    // Bars 3 and 4 of each eight, counted from zero, have roots 9 and 2 and get a minor third.
    int third = (bar % 8 == 3 || bar % 8 == 4) ? 3 : 4;
    const int tones[] = {root, root + third, root + 7, root + 10};
    int start = bar * 1024;
    for (int track = 0; track < 16; track++) {
      int octave = 36 + 12 * (track % 4);
      int per_bar = track < 4 ? 1 : (track < 10 ? 4 : 8);
      // A full bar makes 4 + 24 + 48 = 76 notes, so the cap is met in bar index 131, after 131 *
      // 76 = 9,956 notes, and the later bars add none.
      for (int k = 0; k < per_bar && int(notes.size()) < 10000; k++) {
        int step = 1024 / per_bar;
        // The remainder folds the tone into the track's octave: root 9 with third 3 gives 12,
        // which becomes 0.
        int pitch = octave + tones[(k + track) % 4] % 12;
        int offset = int(random() % 8);
        notes.push_back({start + k * step + offset, start + (k + 1) * step - 4, pitch});
      }
    }
  }
  // Notes were made track by track within a bar, so they need sorting into start order; notes with
  // equal starts may come out in either order.
  std::sort(notes.begin(), notes.end(),
            [](const NoteSpan& a, const NoteSpan& b) { return a.start < b.start; });
  TArray<NoteSpan> out;
  for (const NoteSpan& n : notes) out.Append(n);
  return out;
}

void DetectWithLibrary(benchmark::State& state, ChordDatabase& db) {
  ChordDatabase* saved = GlobalChordDatabase;
  GlobalChordDatabase = &db;
  const TArray<NoteSpan> piece = GeneratedPiece();
  // Each pitch class is weighted by the total ticks its notes last. Pitches start at 36, so the
  // remainder is a valid index from 0 to 11.
  int64_t weights[12] = {};
  for (int32_t i = 0; i < piece.CountItems(); i++)
    weights[piece[i].pitch % 12] += piece[i].end - piece[i].start;
  for (auto _ : state) {
    ChordList chords;
    DetectChords(piece, 0, -1, chords, TimeSignatureWord(4, 4), 5, weights);
    benchmark::DoNotOptimize(chords.CountItems());
  }
  state.counters["notes"] = piece.CountItems();
  state.counters["types"] = db.CountChords();
  GlobalChordDatabase = saved;
}

void DetectChordsBuiltin(benchmark::State& state) {
  ChordDatabase db;
  db.LoadText(BuiltinChordLibrary(), nullptr, Database2::kGroupsFromTagsOnly);
  DetectWithLibrary(state, db);
}
BENCHMARK(DetectChordsBuiltin)->Unit(benchmark::kMillisecond);

void DetectChords300Types(benchmark::State& state) {
  ChordDatabase db;
  db.LoadText(BuiltinChordLibrary(), nullptr, Database2::kGroupsFromTagsOnly);
  std::mt19937 random(300);
  // Tops the library up to 300 chords; a built-in library that already has that many gets none.
  for (int i = db.CountChords(); i < 300; i++) {
    std::vector<int16_t> notes = {0};
    // Each interval is 1 to 5 semitones, so the 5 to 7 notes rise strictly from 0 and reach 30 at
    // most.
    for (int k = 0; k < 4 + i % 3; k++) notes.push_back(int16_t(notes.back() + 1 + random() % 5));
    auto* chord = new Chord();
    chord->ConstructWithNotes(("Generated " + std::to_string(i)).c_str(), int32_t(notes.size()),
                              notes.data(), 0, -1, false);
    db.AddChord(chord, nullptr, true);
  }
  DetectWithLibrary(state, db);
}
BENCHMARK(DetectChords300Types)->Unit(benchmark::kMillisecond);

// Bars of four beats of four chords, each bar split into its beats: the
// detection's cost grows with the bars, not with their square (the fitted
// complexity is printed as a row of its own).
void DetectChordsSplitBars(benchmark::State& state) {
  ChordDatabase db;
  db.LoadText(BuiltinChordLibrary(), nullptr, Database2::kGroupsFromTagsOnly);
  ChordDatabase* saved = GlobalChordDatabase;
  GlobalChordDatabase = &db;
  const int32_t bars = int32_t(state.range(0));
  const int32_t beats[4][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {69, 72, 76}};
  // Chord notes enter 20 ticks apart and end together with their beat. Appending in this order
  // already gives ascending starts, so no sort is needed.
  TArray<NoteSpan> piece;
  for (int32_t bar = 0; bar < bars; bar++)
    for (int32_t b = 0; b < 4; b++)
      for (int32_t k = 0; k < 3; k++)
        piece.Append({bar * 1024 + b * 256 + k * 20, bar * 1024 + (b + 1) * 256, beats[b][k]});
  for (auto _ : state) {
    ChordList chords;
    DetectChords(piece, 0, -1, chords, TimeSignatureWord(4, 4), kDetectSplitBeats | 1, nullptr);
    benchmark::DoNotOptimize(chords.CountItems());
  }
  state.SetComplexityN(bars);
  GlobalChordDatabase = saved;
}
BENCHMARK(DetectChordsSplitBars)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// 100 chords of up to 7 notes, each led from the one before.
void VoiceLeading100Chords(benchmark::State& state) {
  std::mt19937 random(100);
  std::vector<Chord> chords(100);
  for (Chord& c : chords) {
    int16_t notes[7] = {0, 4, 7, 11, 14, 17, 21};
    // The count, 3 to 7, takes that many notes from the front of the array.
    c.ConstructWithNotes("Test", 3 + int32_t(random() % 5), notes, 0, -1, false);
    c.base = int16_t(random() % 12);
    c.octave = 5;
  }
  for (auto _ : state) {
    Chord previous = chords[0];
    previous.Render(nullptr);
    for (size_t i = 1; i < chords.size(); i++) {
      // Works on a copy, so the voicing chosen in one pass does not change the input of the next.
      Chord c = chords[i];
      c.VoiceLeadTo(true, previous, nullptr);
      c.Render(nullptr);
      previous = c;
    }
    benchmark::DoNotOptimize(previous.rendered[0]);
  }
}
BENCHMARK(VoiceLeading100Chords)->Unit(benchmark::kMillisecond);

}  // namespace
