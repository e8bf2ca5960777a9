// Reads arbitrary bytes as the 'MIDf' record: counts are checked against the
// bytes left, and what reads must write back to a record that reads the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/midifile/MidiFileImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  MidiFileImport import;
  if (import.Read(in) != kOk) return 0;
  if (in.Position() > int32_t(size)) abort();
  import.ClassifyTracks();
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
