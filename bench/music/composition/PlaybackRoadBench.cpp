/*
 * Follows a generated five-minute MIDI song through import, conversion to a Composition, track
 * generation and rendering. One benchmark times that whole chain; the other two start from the
 * finished composition that Prepared returns and time just a short render window or the export to
 * a MIDI file. The song's bytes are built once and shared.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/midifile/MidiFileImport.h"

namespace {

// The variable-length numbers of MIDI: seven bits a byte, highest group first, 0x80 on all but the
// last. The deltas used here, 100 and 20, each fit in one byte.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t buffer[5];
  int n = 0;
  buffer[n++] = uint8_t(v & 0x7F);
  while ((v >>= 7) != 0) buffer[n++] = uint8_t(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(buffer[--n]);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Five minutes at 120 BPM (600 beats, 480 a quarter), 16 tracks of
// sixteenth notes, every second track with a second voice: about 57,600
// notes.
const std::vector<uint8_t>& FiveMinuteSong() {
  static const std::vector<uint8_t> file = [] {
    constexpr int32_t kTracks = 16;
    constexpr int32_t kSixteenths = 600 * 4;
    // The last two bytes, 0x01E0, are 480 ticks to the quarter. No tempo event is written, so the
    // MIDI default of 120 BPM holds and 600 quarters last 300 seconds.
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks, 0x01, 0xE0};
    for (int32_t t = 0; t < kTracks; t++) {
      std::vector<uint8_t> body;
      const uint8_t channel = uint8_t(t == 9 ? 9 : t % 16);
      body.insert(body.end(), {0x00, uint8_t(0xC0 | channel), uint8_t(t * 5)});
      // The eight odd tracks double each note: 16 * 2400 + 8 * 2400 = 57,600.
      const bool two = (t & 1) != 0;
      for (int32_t i = 0; i < kSixteenths; i++) {
        const uint8_t key = uint8_t(48 + (i * 7 + t * 3) % 36);
        body.insert(body.end(), {0x00, uint8_t(0x90 | channel), key, uint8_t(60 + i % 60)});
        if (two) body.insert(body.end(), {0x00, uint8_t(0x90 | channel), uint8_t(key + 4), 70});
        // A step is 100 ticks of sound and 20 of rest, together 120, a quarter of 480. The next
        // note-on has delta 0, so it falls on the same tick as the controller that closes this
        // step.
        PutVarLen(body, 100);
        body.insert(body.end(), {uint8_t(0x80 | channel), key, 0});
        if (two) body.insert(body.end(), {0x00, uint8_t(0x80 | channel), uint8_t(key + 4), 0});
        PutVarLen(body, 20);
        body.insert(body.end(), {0xB0, 0x07, 100});  // one controller per step
      }
      body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
      out.insert(out.end(), {'M', 'T', 'r', 'k'});
      Put32(out, uint32_t(body.size()));
      out.insert(out.end(), body.begin(), body.end());
    }
    return out;
  }();
  return file;
}

// Does the untimed part for the benchmarks below. The import is a local and is gone by the time
// the caller uses the composition.
std::unique_ptr<Composition> Prepared() {
  const std::vector<uint8_t>& file = FiveMinuteSong();
  MidiFileImport import;
  import.LoadBytes(file.data(), int64_t(file.size()));
  import.ClassifyTracks();
  std::unique_ptr<Composition> c(ToComposition(import, false));
  c->GenerateTracks();
  return c;
}

// The MIDI preview's road for the whole song.
void BM_FileToEventsFiveMinutes16Tracks(benchmark::State& state) {
  const std::vector<uint8_t>& file = FiveMinuteSong();
  int64_t notes = 0;
  for (auto _ : state) {
    MidiFileImport import;
    import.LoadBytes(file.data(), int64_t(file.size()));
    import.ClassifyTracks();
    std::unique_ptr<Composition> c(ToComposition(import, false));
    c->GenerateTracks();
    benchmark::DoNotOptimize(c->RenderMidiEvents(0, c->GetRootNode()->length, 0, true));
    // Set back to zero on each pass, so the counter reports the notes of one file and not a sum
    // over the iterations.
    notes = 0;
    for (int32_t i = 0; i < import.tracks.CountItems(); i++)
      notes += import.tracks.ItemAt(i)->notes.CountItems();
  }
  state.counters["notes"] = double(notes);
}
BENCHMARK(BM_FileToEventsFiveMinutes16Tracks)->Unit(benchmark::kMillisecond);

// The player's step: the next 256-tick window of 16 tracks.
void BM_Window256Of16Tracks(benchmark::State& state) {
  std::unique_ptr<Composition> c = Prepared();
  const int32_t end = c->GetRootNode()->length;
  int32_t from = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->RenderMidiEvents(from, from + 256, 0, true));
    from += 256;
    // Starts over at the beginning, so any number of iterations keeps rendering inside the song;
    // the last window before the wrap may reach past the end.
    if (from >= end) from = 0;
  }
}
BENCHMARK(BM_Window256Of16Tracks)->Unit(benchmark::kMicrosecond);

void BM_ExportMidi50kNotes(benchmark::State& state) {
  std::unique_ptr<Composition> c = Prepared();
  // The process id keeps two runs at the same time from writing to one file. Every pass writes
  // this same path, and it is removed after the loop.
  const std::string path = "/tmp/quorl_bench_export_" + std::to_string(getpid()) + ".mid";
  for (auto _ : state) benchmark::DoNotOptimize(c->ExportMidi(path.c_str(), 0, 0, true));
  unlink(path.c_str());
}
BENCHMARK(BM_ExportMidi50kNotes)->Unit(benchmark::kMillisecond);

}  // namespace
