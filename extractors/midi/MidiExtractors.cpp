#include "extractors/midi/MidiExtractors.h"

#include <cstdlib>
#include <cstring>

#include "filemanager/model/MetadataItem.h"
#include "framework/storage/PBuffer.h"
#include "music/composition/midifile/MidiChordAnalysis.h"
#include "music/midifile/MidiFileImport.h"

namespace {

constexpr const char* kMidiMasks = "*.mid;*.midi;*.smf";
// Value type codes: text, integer, double, and a duration in seconds.
constexpr int16_t kTypeText = 1;
constexpr int16_t kTypeInteger = 2;
constexpr int16_t kTypeReal = 3;
constexpr int16_t kTypeDuration = 67;
// The program counts 256 ticks a quarter note.
constexpr int64_t kTicksPerQuarter = 256;
// The "Scale" value when the analysis finds none.
constexpr const char* kNoScale = "-";

ExtractorDescriptor gMidiExtractors[] = {
    {"MIDI Extractor", nullptr, "Parses MIDI files", nullptr, kMidiMasks, kExtractorContent,
     kExtractorVersion1, reinterpret_cast<void*>(&ExtractMidiContent), nullptr},
    {"MIDI Metadata Extractor", nullptr,
     "Extracts {Tempo}, {Signature}, {Scale}, {Tracks}, {Format}, {Duration}, {Markers} from "
     "standard MIDI files",
     "Tempo: {Tempo}|Signature: {Signature}|Scale: {Scale}|Duration: {Duration}|Bars.Beats: "
     "{Bars.Beats}",
     kMidiMasks, kExtractorMetadata, kExtractorVersion1, reinterpret_cast<void*>(&ExtractMidiMetadata),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

ExtractorDescriptor* GetMidiExtractors() {
  return gMidiExtractors;
}

int32_t ExtractMidiContent(const char* path, void** blob, int32_t* size, const uint8_t* stop) {
  *blob = nullptr;
  *size = 0;
  // Each call has its own importer: extractions on several workers run side
  // by side.
  MidiFileImport import;
  if (import.Load(path) != kOk || !import.IsValid()) return -1;
  import.ClassifyTracks();
  if (stop && *stop) return -1;
  PBuffer record;
  if (import.Write(record) != kOk) return -1;
  const int32_t n = record.Position();
  if (n <= 0 || n > INT32_MAX - int32_t(kMidiBlobHeader)) return -1;
  auto* out = static_cast<uint8_t*>(malloc(size_t(n) + kMidiBlobHeader));
  if (!out) return -3;
  const uint32_t code = kBlobMidi;
  std::memcpy(out, &code, 4);
  std::memcpy(out + 4, &n, 4);
  std::memcpy(out + kMidiBlobHeader, record.Data(), size_t(n));
  *blob = out;
  *size = n + int32_t(kMidiBlobHeader);
  return 0;
}

int32_t MidiBlobRecord(const uint8_t* blob, size_t length, const uint8_t** record,
                       int32_t* record_length) {
  *record = nullptr;
  *record_length = 0;
  if (!blob || length < kMidiBlobHeader) return -1;
  uint32_t code;
  int32_t n;
  std::memcpy(&code, blob, 4);
  std::memcpy(&n, blob + 4, 4);
  if (code != kBlobMidi || n < 0 || size_t(n) != length - kMidiBlobHeader) return -1;
  *record = blob + kMidiBlobHeader;
  *record_length = n;
  return 0;
}

int32_t ReadMidiBlob(const uint8_t* blob, size_t length, MidiFileImport* import) {
  const uint8_t* record;
  int32_t n;
  if (MidiBlobRecord(blob, length, &record, &n) != 0) return -1;
  PBuffer buffer(record, n);
  return import->Read(buffer) == kOk ? 0 : -1;
}

MidiColumns ComputeMidiColumns(uint8_t numerator, uint8_t denominator, int32_t division,
                               int32_t length, float tempo) {
  MidiColumns out;
  int64_t num = numerator;
  if (int8_t(numerator) <= 0) num = 4;
  int64_t beat = 256;  // ticks of the program's scale
  if (num <= 16) {
    switch (denominator) {
      case 1:
        beat = 1024;
        break;
      case 2:
        beat = 512;
        break;
      case 8:
        beat = 128;
        break;
      case 16:
        beat = 64;
        break;
      default:
        beat = 256;
        break;
    }
  }
  if (division <= 0) return out;
  const int64_t len = length;
  const int64_t quarters = (len + division - 1) / division;
  out.duration = tempo > 0 ? double(quarters) * 60.0 / double(tempo) : 0;
  int64_t beats = quarters * kTicksPerQuarter / beat;
  out.bars_beats = FormatString("%lld.%lld", static_cast<long long>(beats / num + 1),
                                static_cast<long long>(beats % num + 1));
  beats = (len / division) * kTicksPerQuarter / beat;
  out.bars_beats_ticks =
      FormatString("%lld.%lld.%03lld", static_cast<long long>(beats / num + 1),
                   static_cast<long long>(beats % num + 1), static_cast<long long>(len % division));
  return out;
}

int32_t ExtractMidiMetadata(const char* path, MetadataItem** items, int32_t* count) {
  *items = nullptr;
  *count = 0;
  MidiFileImport import;
  if (import.Load(path) != kOk || !import.IsValid()) return -1;
  import.ClassifyTracks();
  // Markers of ordinary files name song sections, not chords.
  ChordsFromMarkers.store(0);
  MidiChordAnalysis analysis;
  AnalyzeMidiChords(import, analysis, 0, -1);
  PString scale = kNoScale;
  if (analysis.scales.CountItems() > 0) {
    PString name = analysis.scales.ItemAt(0)->GetDisplayName();
    if (name.Length() > 0) scale = name;
  }
  const MidiColumns columns = ComputeMidiColumns(import.numerator, import.denominator,
                                                 import.division, import.length, import.tempo);

  MetadataItemArray array;
  if (!array.Reserve(9)) return -3;
  array.Add()->SetString(
      "Signature",
      FormatString("%u/%u", unsigned(import.numerator), unsigned(import.denominator)).Text(),
      kTypeText);
  array.Add()->SetDouble("Tempo", double(import.tempo), kTypeReal);
  array.Add()->SetInteger("Tracks", import.header_track_count, kTypeInteger);
  array.Add()->SetInteger("Format", import.format, kTypeInteger);
  array.Add()->SetString("Scale", scale.Text(), kTypeText);
  array.Add()->SetDouble("Duration", columns.duration, kTypeDuration);
  array.Add()->SetString("Bars.Beats", columns.bars_beats.Text(), kTypeText);
  array.Add()->SetString("Bars.Beats.Ticks", columns.bars_beats_ticks.Text(), kTypeText);
  if (import.markers.CountItems() > 0) {
    PString joined;
    for (int32_t i = 0; i < import.markers.CountItems(); i++) {
      if (i > 0) joined += ", ";
      joined += import.markers[i].text;
    }
    array.Add()->SetString("Markers", joined.Text(), kTypeText);
  }
  for (int32_t i = 0; i < array.Count(); i++)
    if ((array.Items()[i].kind & 0xf) == kTypeText && !array.Items()[i].value.text) return -3;
  return array.Detach(items, count);
}
