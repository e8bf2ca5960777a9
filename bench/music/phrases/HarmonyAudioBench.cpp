// Harmony analysis of a 64-bar 4/4 phrase against 150 chords (goal: within
// 200 ms) and of one 16/16 bar with an onset on every beat (within 1 s);
// loading a 3-minute 44.1 kHz stereo WAV as an audio phrase at 48 kHz
// (within 3 s; "sox in.wav -r 48000 out.wav" is the standard to time
// beside it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "extractors/midi/AudioPhraseReader.h"
#include "music/library/chords/Chord.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/phrases/audio/AudioPhrase.h"
#include "music/phrases/harmony/HarmonyAnalysis.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {

constexpr int32_t kChords = 150;
constexpr int32_t kBars = 64;
constexpr int32_t kRate = 44100;
constexpr int32_t kSeconds = 180;

// 150 distinct interval sets of 2 to 5 notes over the root.
const ChordDatabase& Chords() {
  // Allocated once and not deleted, so the returned reference stays valid until the process ends.
  static ChordDatabase* db = [] {
    auto* d = new ChordDatabase;
    int32_t made = 0;
    // Bit k of the mask stands for a note k semitones above the root. Odd masks keep bit 0, the
    // root, in every set: 145 has bits 0, 4 and 7, a major triad. Of the odd masks 561 have 2 to 5
    // bits, so the loop stops at 150 chords, before the masks run out.
    for (uint32_t mask = 1; mask < 4096 && made < kChords; mask += 2) {
      int16_t notes[12];
      int32_t n = 0;
      for (int32_t k = 0; k < 12; k++)
        if (mask & (1u << k)) notes[n++] = int16_t(k);
      if (n < 2 || n > 5) continue;
      Chord c;
      const std::string name = "Chord " + std::to_string(made);
      c.ConstructWithNotes(name.c_str(), n, notes, 0, -1, false);
      d->AddChord(new Chord(c), nullptr, true);
      made++;
    }
    return d;
  }();
  return *db;
}

// Sets the rendered pitch by hand to the same value as the absolute one, since the benchmarks run
// no render step before the analysis.
PhraseNoteEvent Abs(int32_t start, int32_t length, int32_t midi) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, midi, 100);
  e.note_rendered = int16_t(midi);
  return e;
}

void BM_AnalyzeHarmony64Bars(benchmark::State& state) {
  const int roots[] = {60, 65, 67, 62, 69, 64};
  for (auto _ : state) {
    // Building the phrase is kept out of the timing, and each pass analyses a new one.
    state.PauseTiming();
    PhraseInstance p;
    p.SetLength(kBars * 1024);
    for (int32_t bar = 0; bar < kBars; bar++)
      for (int32_t beat = 0; beat < 4; beat++) {
        // The root changes every two beats: bar 0 has 60 then 65, bar 1 has 65 then 67. The chord
        // of a bar's second half thus carries over into the next bar.
        const int root = roots[(bar + beat / 2) % 6];
        for (int k : {0, 4, 7})
          p.phrase_def.notes.AppendEvent(Abs(bar * 1024 + beat * 256, 256, root + k));
      }
    std::vector<std::unique_ptr<Chord>> out;
    state.ResumeTiming();
    p.AnalyzeHarmony(4 | (4 << 8), 0, Chords(), out, true, 48);
    benchmark::DoNotOptimize(out.size());
  }
}
BENCHMARK(BM_AnalyzeHarmony64Bars)->Unit(benchmark::kMillisecond);

void BM_AnalyzeCrowdedBar(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PhraseInstance p;
    p.SetLength(1024);
    // Sixteen beats of 64 ticks fill the 1024. Steps of 5 modulo 12 go through all twelve roots
    // before one repeats: 60, 65, 70, 63 and so on.
    for (int32_t b = 0; b < 16; b++)
      for (int k : {0, 4, 7})
        p.phrase_def.notes.AppendEvent(Abs(64 * b, 64, 60 + (b * 5) % 12 + k));
    std::vector<std::unique_ptr<Chord>> out;
    state.ResumeTiming();
    p.AnalyzeHarmony(16 | (16 << 8), 0, Chords(), out, false, 48);
    benchmark::DoNotOptimize(out.size());
  }
}
BENCHMARK(BM_AnalyzeCrowdedBar)->Unit(benchmark::kMillisecond);

std::string ThreeMinuteWav() {
  static const std::string path = "/tmp/quorl-bench-audio-" + std::to_string(getpid()) + ".wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return path;
  const uint32_t frames = uint32_t(kRate) * kSeconds;
  const uint32_t bytes = frames * 4;
  // These write the number as it lies in memory, so the little-endian fields of a WAV file come
  // out right on a little-endian machine.
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 of them
  // count, plus the samples.
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  // A 16-byte format block: PCM, two channels, the rate, bytes per second, 4 bytes per frame and
  // 16 bits per sample.
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  std::vector<int16_t> block(2 * 4096);
  for (uint32_t i = 0; i < frames; i += 4096) {
    // The last block is shorter: 7,938,000 frames leave 4,048 after 1,937 full blocks. The sine
    // takes its phase from i + k, so it runs on smoothly across blocks.
    const uint32_t n = std::min<uint32_t>(4096, frames - i);
    for (uint32_t k = 0; k < n; k++)
      block[2 * k] = block[2 * k + 1] =
          int16_t(16000 * std::sin(2 * 3.14159265 * 440.0 * (i + k) / kRate));
    std::fwrite(block.data(), 4, n, f);
  }
  std::fclose(f);
  return path;
}

void BM_LoadAudioThreeMinutes(benchmark::State& state) {
  const std::string path = ThreeMinuteWav();
  // The output rate differs from the file's 44,100, and it is set before the loop so that the load
  // finds it.
  SetAudioOutputRateSource([] { return 48000; });
  InstallAudioPhraseReader();
  for (auto _ : state) {
    PhraseDef def;
    benchmark::DoNotOptimize(def.SetAudioFile(path.c_str(), 120.0f));
    benchmark::DoNotOptimize(def.audio_frames);
  }
  unlink(path.c_str());
}
// One pass is fixed, because otherwise the library may call the function several times to settle
// on a count, writing the 32 MB file each time.
BENCHMARK(BM_LoadAudioThreeMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
