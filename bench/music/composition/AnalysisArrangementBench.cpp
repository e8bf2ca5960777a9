/*
 * Times two separate jobs: chord analysis of an imported MIDI file, and arranging phrases along a
 * line by a form. The first writes its MIDI file in memory with PutVarLen and Put32, imports and
 * classifies it once, then repeats just the analysis. The second sets up a small composition, four
 * phrase definitions and two variations, then calls ArrangeByForm again and again on one track. In
 * both, the setup stays outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/TrackArrangement.h"
#include "music/composition/midifile/MidiChordAnalysis.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "tests/music/library/LibraryFixture.h"

namespace {

// Cuts v into groups of seven bits, lowest first, then writes them in reverse, so the highest
// group leads and every byte but the last carries 0x80. For 200 the buffer holds 0x48, 0x81 and
// the output is 0x81, 0x48. Five bytes are enough for 32 bits.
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

// About 50 KB: 16 tracks of quarter-note chord tones over a I-IV-V-I loop.
const std::vector<uint8_t>& SixteenTrackFile() {
  static const std::vector<uint8_t> file = [] {
    constexpr int32_t kTracks = 16;
    constexpr int32_t kQuarters = 400;
    const int roots[4] = {0, 5, 7, 0};
    const int tones[3] = {0, 4, 7};
    // Format 1 with 96 ticks to the quarter, so the delta of 96 before each note-off is one
    // quarter.
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks, 0, 96};
    for (int32_t t = 0; t < kTracks; t++) {
      std::vector<uint8_t> body;
      // Channel 9 is percussion in General MIDI, so track 9 shares channel 8 with track 8.
      const uint8_t channel = uint8_t(t == 9 ? 8 : t % 16);
      for (int32_t q = 0; q < kQuarters; q++) {
        // The root moves every four quarters, the chord tone every quarter. For t = 1, q = 5 this
        // is 48 + 5 + 0 + 12 = 65.
        const uint8_t key = uint8_t(48 + roots[(q / 4) % 4] + tones[(q + t) % 3] + 12 * (t % 3));
        body.insert(body.end(), {0x00, uint8_t(0x90 | channel), key, 80});
        PutVarLen(body, 96);
        body.insert(body.end(), {uint8_t(0x80 | channel), key, 0});
      }
      body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
      out.insert(out.end(), {'M', 'T', 'r', 'k'});
      // The length goes before the data, so the body must be complete first: 400 * 8 + 4 = 3204
      // bytes.
      Put32(out, uint32_t(body.size()));
      out.insert(out.end(), body.begin(), body.end());
    }
    return out;
  }();
  return file;
}

void BM_AnalyzeMidiChords(benchmark::State& state) {
  LibraryFixture library;
  const std::vector<uint8_t>& bytes = SixteenTrackFile();
  MidiFileImport import;
  import.LoadBytes(bytes.data(), int64_t(bytes.size()));
  import.ClassifyTracks();
  for (auto _ : state) {
    MidiChordAnalysis result;
    AnalyzeMidiChords(import, result, 0, -1);
    benchmark::DoNotOptimize(result.chords.CountItems());
  }
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_AnalyzeMidiChords)->Unit(benchmark::kMillisecond);

// A line of 16 bars arranged from four source phrases of a bar by a form
// row with two variations; the phrases are not generated.
void BM_ArrangeSixteenBars(benchmark::State& state) {
  Composition song;
  CompositionNode* part = new CompositionNode();
  part->SetName("Part 1");
  song.GetRootNode()->AddChild(part);
  CompositionNode* line = new CompositionNode();
  line->SetName("Line 1");
  line->length = 16 * 1024;
  part->AddChild(line);
  song.MarkStructureChanged();
  song.UpdateLayout();
  Track* track = song.AddInstrumentTrack(nullptr, false);
  std::vector<std::unique_ptr<PhraseDef>> defs;
  std::vector<std::unique_ptr<PhraseProcessor>> variations;
  ArrangementInput input;
  for (int32_t i = 0; i < 4; i++) {
    auto def = std::make_unique<PhraseDef>();
    def->length = 1024;
    for (int32_t n = 0; n < 8; n++)
      def->notes.AppendEvent(PhraseNoteEvent::MakeChordNote(n * 128, 128, n % 3, 0, 0, 0));
    // The input takes raw pointers; defs and variations own the objects and must outlive the loop.
    input.definitions.push_back(def.get());
    input.lengths.push_back(1024);
    defs.push_back(std::move(def));
  }
  for (int32_t i = 0; i < 2; i++) {
    variations.push_back(std::make_unique<PhraseProcessor>());
    input.variations.push_back(variations.back().get());
  }
  for (auto _ : state) {
    ArrangeByForm(*track, line, 0, true, 4, 4, input);
    benchmark::DoNotOptimize(track->CountPhrases());
  }
}
BENCHMARK(BM_ArrangeSixteenBars)->Unit(benchmark::kMicrosecond);

}  // namespace
