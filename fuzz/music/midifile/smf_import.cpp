// Reads arbitrary bytes as a Standard MIDI File, whole and in small blocks,
// imports and classifies them: no read may pass the input, both reads see
// the same events, every stored record must read back to the same bytes,
// and the reader's callbacks must see only bytes of the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/midifile/MidiFileImport.h"
#include "music/midifile/MidiFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  // An exact copy, so a read past the end meets the sanitizer's red zone.
  std::vector<uint8_t> bytes(data, data + size);

  // Read whole, then handed in by small blocks: both see the same events.
  int64_t seen[2] = {0, 0};
  for (int pass = 0; pass < 2; pass++) {
    MidiReader reader;
    if (pass == 0) {
      reader.SetInput(bytes.data(), int64_t(bytes.size()));
    } else {
      const int64_t block = data[0] % 13 + 1;
      reader.SetBlockInput(
          [&bytes, block, at = size_t(0)](uint8_t* out, int64_t room) mutable {
            const size_t n = std::min({size_t(room), size_t(block), bytes.size() - at});
            memcpy(out, bytes.data() + at, n);
            at += n;
            return int64_t(n);
          },
          int64_t(bytes.size()));
    }
    reader.mergesysex = size & 1;
    int64_t& sum = seen[pass];
    reader.onerror = [&sum](const char* text) { sum += text[0]; };
    reader.onsysex = [&](int32_t n, const uint8_t* b) { sum += n + b[0]; };
    reader.ontext = [&](int32_t, int32_t n, const uint8_t* b) {
      if (n > 0) sum += b[n - 1];
    };
    reader.onothermeta = [&](int32_t, int32_t n, const uint8_t* b) {
      if (n > int32_t(size)) abort();
      if (n > 0) sum += b[0];
    };
    reader.onnoteon = [&](int32_t c, int32_t n, int32_t v) {
      sum += c + n * 3 + v * 7 + reader.tracktime;
    };
    mfread(reader);
  }
  if (seen[0] != seen[1]) abort();

  MidiFileImport import;
  import.LoadBytes(bytes.data(), int64_t(bytes.size()));
  import.ClassifyTracks();
  int32_t notes = 0;
  for (int32_t i = 0; i < import.tracks.CountItems(); i++)
    notes += import.tracks.ItemAt(i)->notes.CountItems();
  // Every note takes at least three bytes of the file.
  if (notes > int32_t(size / 3) + 1) abort();

  PBuffer first;
  import.Write(first);
  first.SetPosition(0);
  MidiFileImport back;
  if (back.Read(first) != kOk) abort();
  PBuffer second;
  back.Write(second);
  if (second.Position() != first.Position() ||
      memcmp(first.Data(), second.Data(), size_t(first.Position())) != 0)
    abort();
  return 0;
}
