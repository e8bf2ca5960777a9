// Reads arbitrary bytes as a Standard MIDI File, imports and classifies them:
// no read may pass the input, every stored record must read back to the
// same bytes, and the reader's callbacks must see only bytes of the input.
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

  MidiReader reader;
  reader.SetInput(bytes.data(), int64_t(bytes.size()));
  reader.mergesysex = size & 1;
  int64_t seen = 0;
  reader.onerror = [](const char*) {};
  reader.onsysex = [&](int32_t n, const uint8_t* b) { seen += n + b[0]; };
  reader.ontext = [&](int32_t, int32_t n, const uint8_t* b) {
    if (n > 0) seen += b[n - 1];
  };
  reader.onothermeta = [&](int32_t, int32_t n, const uint8_t* b) {
    if (n > int32_t(size)) abort();
    if (n > 0) seen += b[0];
  };
  mfread(reader);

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
