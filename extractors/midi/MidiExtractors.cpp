#include "extractors/midi/MidiExtractors.h"

#include <cstdlib>
#include <cstring>

#include "filemanager/model/MetadataItem.h"
#include "filemanager/model/ProgramLog.h"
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
// Revision 2: the content record carries the tempo and signature maps and the
// columns count through them; what revision 1 stored is extracted again.
// Revision 3: files timed in frames of a time code count their real times
// (tempo, duration and the preview's record); what revision 2 stored keeps
// the times of quarter notes and is extracted again.
constexpr int32_t kMidiExtractorVersion = 3 * kExtractorVersion1;

ExtractorDescriptor gMidiExtractors[] = {
    {"MIDI Extractor", nullptr, "Parses MIDI files", nullptr, kMidiMasks, kExtractorContent,
     kMidiExtractorVersion, reinterpret_cast<void*>(&ExtractMidiContent), nullptr},
    {"MIDI Metadata Extractor", nullptr,
     "Extracts {Tempo}, {Signature}, {Scale}, {Tracks}, {Format}, {Duration}, {Markers} from "
     "standard MIDI files",
     "Tempo: {Tempo}|Signature: {Signature}|Scale: {Scale}|Duration: {Duration}|Bars.Beats: "
     "{Bars.Beats}",
     kMidiMasks, kExtractorMetadata, kMidiExtractorVersion,
     reinterpret_cast<void*>(&ExtractMidiMetadata), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

ExtractorDescriptor* GetMidiExtractors() {
  return gMidiExtractors;
}

int32_t ExtractMidiContent(const char* path, void** blob, int32_t* size, const uint8_t* stop) {
  *blob = nullptr;
  *size = 0;
  LogExtractorStart("ExtractMIDIContent", path);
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

namespace {

// A signature as the columns count it: num beats of B ticks of the
// program's scale (256 a quarter note).
struct ColumnMeter {
  int64_t num = 4;
  int64_t beat = 256;
};

ColumnMeter MeterOf(uint8_t numerator, uint8_t denominator) {
  ColumnMeter m;
  m.num = int8_t(numerator) <= 0 ? 4 : numerator;
  if (m.num <= 16) {
    switch (denominator) {
      case 1:
        m.beat = 1024;
        break;
      case 2:
        m.beat = 512;
        break;
      case 8:
        m.beat = 128;
        break;
      case 16:
        m.beat = 64;
        break;
      default:
        m.beat = 256;
        break;
    }
  }
  return m;
}

// Bar and beat (from 1) of an end position in the program's ticks. Each
// signature change starts a new bar, as the composition's bar grid does; a
// bar cut short by the change still counts.
void BarAndBeat(const MidiSignatureChange* changes, int32_t count, int32_t division, int64_t end,
                long long* bar, long long* beat) {
  ColumnMeter meter;
  int64_t bars = 0;
  int64_t from = 0;
  for (int32_t i = 0; i < count; i++) {
    const int64_t at = int64_t(__int128(changes[i].position) * kTicksPerQuarter / division);
    if (at >= end) break;
    if (at > from) {
      const int64_t bar_length = meter.beat * meter.num;
      bars += (at - from + bar_length - 1) / bar_length;
      from = at;
    }
    meter = MeterOf(changes[i].numerator, changes[i].denominator);
  }
  const int64_t beats = (end - from) / meter.beat;
  *bar = static_cast<long long>(bars + beats / meter.num + 1);
  *beat = static_cast<long long>(beats % meter.num + 1);
}

// The columns of a file whose signature map is given, its playing time
// already known.
MidiColumns ColumnsOf(const MidiSignatureChange* changes, int32_t count, int32_t division,
                      int32_t length, double duration) {
  MidiColumns out;
  if (division <= 0) return out;
  const int64_t len = length;
  const int64_t quarters = (len + division - 1) / division;
  out.duration = duration;
  long long bar, beat;
  BarAndBeat(changes, count, division, quarters * kTicksPerQuarter, &bar, &beat);
  out.bars_beats = FormatString("%lld.%lld", bar, beat);
  BarAndBeat(changes, count, division, (len / division) * kTicksPerQuarter, &bar, &beat);
  out.bars_beats_ticks = FormatString("%lld.%lld.%03lld", bar, beat,
                                      static_cast<long long>(len % division));
  return out;
}

}  // namespace

MidiColumns ComputeMidiColumns(uint8_t numerator, uint8_t denominator, int32_t division,
                               int32_t length, float tempo) {
  if (division <= 0) return MidiColumns();
  const int64_t quarters = (int64_t(length) + division - 1) / division;
  MidiSignatureChange only;
  only.numerator = numerator;
  only.denominator = denominator;
  return ColumnsOf(&only, 1, division, length,
                   tempo > 0 ? double(quarters) * 60.0 / double(tempo) : 0);
}

MidiColumns ComputeMidiColumns(const MidiFileImport& import) {
  const int32_t division = import.division;
  // An import made without a file has no maps: its single values hold.
  if (import.tempo_changes.IsEmpty() && import.signature_changes.IsEmpty())
    return ComputeMidiColumns(import.numerator, import.denominator, division, import.length,
                              import.tempo);
  if (division <= 0) return MidiColumns();
  const int64_t quarters = (int64_t(import.length) + division - 1) / division;
  return ColumnsOf(import.signature_changes.Items(), import.signature_changes.CountItems(),
                   division, import.length, import.SecondsAt(quarters * division));
}

int32_t ExtractMidiMetadata(const char* path, MetadataItem** items, int32_t* count) {
  *items = nullptr;
  *count = 0;
  LogExtractorStart("ExtractMIDIMetadata", path);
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
  const MidiColumns columns = ComputeMidiColumns(import);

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
