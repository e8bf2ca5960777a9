#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "extractors/midi/MidiExtractors.h"
#include "fuzz/FuzzTemp.h"
#include "music/midifile/MidiFileImport.h"

// A MIDI file from anywhere, through both extractors by its path: the
// metadata items, then the content blob, which must read back as the
// record it claims to hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const FuzzInputFile file("midi-extractors.mid", data, size);
  if (!file.ok()) return 0;
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (ExtractMidiMetadata(file.c_str(), &items, &count) == 0) FreeMetadataItems(items, count);
  void* blob = nullptr;
  int32_t blob_size = 0;
  if (ExtractMidiContent(file.c_str(), &blob, &blob_size, nullptr) == 0) {
    if (!blob || blob_size <= 0) abort();
    const auto* bytes = static_cast<const uint8_t*>(blob);
    const uint8_t* record = nullptr;
    int32_t record_length = 0;
    if (MidiBlobRecord(bytes, size_t(blob_size), &record, &record_length) != 0) abort();
    MidiFileImport import;
    if (ReadMidiBlob(bytes, size_t(blob_size), &import) != 0) abort();
    free(blob);
  }
  return 0;
}
