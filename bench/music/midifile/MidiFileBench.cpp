/*
 * Times the MIDI import path at two depths over the same generated file: the full import with
 * track classification, and the bare reader with a note callback. The gap between the two shows
 * what import and classification add. Both report bytes per second from the real file size.
 */
#include <benchmark/benchmark.h>

#include "bench/music/midifile/LoadMidiFile.h"
#include "music/midifile/MidiFileImport.h"
#include "music/midifile/MidiFileReader.h"

namespace {

// Built on the first call and shared afterwards, so generation stays out of the timed loops.
const std::vector<uint8_t>& LoadFile() {
  static const std::vector<uint8_t> file = MakeLoadMidiFile(1 << 20);
  return file;
}

// Parse, import and classify one megabyte of MIDI file.
void BM_ImportAndClassify1MB(benchmark::State& state) {
  const std::vector<uint8_t>& file = LoadFile();
  for (auto _ : state) {
    MidiFileImport import;
    import.LoadBytes(file.data(), int64_t(file.size()));
    import.ClassifyTracks();
    benchmark::DoNotOptimize(import.length);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ImportAndClassify1MB)->Unit(benchmark::kMillisecond);

// The reader alone, with every note delivered to a callback.
void BM_ReadCallbacks1MB(benchmark::State& state) {
  const std::vector<uint8_t>& file = LoadFile();
  for (auto _ : state) {
    int64_t notes = 0;
    // A new reader in each pass starts again at the first byte.
    MidiReader reader;
    reader.SetInput(file.data(), int64_t(file.size()));
    // Counting gives the callback a visible result, so the compiler cannot drop the work.
    reader.onnoteon = [&notes](int32_t, int32_t, int32_t) { notes++; };
    mfread(reader);
    benchmark::DoNotOptimize(notes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadCallbacks1MB)->Unit(benchmark::kMillisecond);

}  // namespace
