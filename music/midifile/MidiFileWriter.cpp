/*
 * Builds a format-1 MIDI file as one growing byte vector and can save it to disk. WriteMidiFile
 * gets its bytes from BuildMidiFile, which sets a track callback on a fresh MidiWriter and calls
 * Write. Write emits the header, then calls back once per track, and the callback adds events
 * through the writer's primitives. Those end in WriteByte, so the size of bytes_ is enough to work
 * out a track's length. Write appends and never clears, hence a new writer for each file.
 */
#include "music/midifile/MidiFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/storage/FileHelpers.h"
#include "music/midifile/MidiFileReader.h"

namespace {

constexpr int32_t kMetaTrackName = 0x03;
constexpr int32_t kMetaTimeSignature = 0x58;
constexpr uint8_t kClocksPerClick = 0x18;
constexpr uint8_t kThirtySecondsPerQuarter = 0x08;

}  // namespace

int32_t MidiWriter::WriteByte(int32_t byte) {
  bytes_.push_back(uint8_t(byte));
  return byte & 0xFF;
}

void MidiWriter::Put32(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) WriteByte(int32_t((value >> shift) & 0xFF));
}

// Packs seven-bit groups into buffer with the lowest group deepest, then sends buffer low byte
// first, so the most significant group leads. Bit 7 marks the bytes that have a successor and also
// ends the sending loop. For 200, buffer becomes 0x4881 and the output is 81 48.
void MidiWriter::WriteVarLen(int64_t value) {
  if (value < 0) {
    WriteByte(int32_t(value & 0x7F));
    return;
  }
  uint32_t v = uint32_t(value);
  uint32_t buffer = v & 0x7F;
  while ((v >>= 7) != 0) {
    buffer <<= 8;
    buffer |= (v & 0x7F) | 0x80;
  }
  for (;;) {
    WriteByte(int32_t(buffer & 0xFF));
    if (buffer & 0x80)
      buffer >>= 8;
    else
      break;
  }
}

int32_t MidiWriter::WriteMetaEvent(int32_t delta, int32_t type, const uint8_t* data,
                                   int32_t length) {
  WriteVarLen(delta);
  WriteByte(0xFF);
  WriteByte(type);
  WriteVarLen(length);
  for (int32_t i = 0; i < length; i++) WriteByte(data[i]);
  return length;
}

int32_t MidiWriter::WriteChannelEvent(int32_t delta, int32_t status, int32_t channel,
                                      const uint8_t* data, int32_t length) {
  // The cut must come before the OR below, or the extra channel bits would change the event kind
  // in the status byte. Channel 17 is written as channel 1.
  if (channel > 15) {
    ReportMidiError(onerror, "error: MIDI channel greater than 16");
    channel &= 0x0F;
  }
  WriteVarLen(delta);
  WriteByte((status | channel) & 0xFF);
  for (int32_t i = 0; i < length; i++) WriteByte(data[i]);
  return length;
}

// 500000 microseconds (120 BPM) is 0x07A120 and goes out as 07 A1 20.
void MidiWriter::WriteTempoEvent(int32_t microseconds_per_quarter) {
  const uint8_t data[3] = {uint8_t(microseconds_per_quarter >> 16),
                           uint8_t(microseconds_per_quarter >> 8),
                           uint8_t(microseconds_per_quarter)};
  WriteMetaEvent(0, 0x51, data, 3);
}

void MidiWriter::Write(int32_t format, int32_t tracks, int32_t division) {
  if (!writetrack) ReportMidiError(onerror, "mf_write() called without setting Mf_writetrack");
  for (char c : {'M', 'T', 'h', 'd'}) WriteByte(c);
  Put32(6);
  for (int32_t v : {format, tracks, division}) {
    WriteByte((v >> 8) & 0xFF);
    WriteByte(v & 0xFF);
  }
  for (int32_t i = 0; i < tracks; i++) {
    // Kept as an offset, not a pointer, because the callback grows bytes_ and may move its
    // storage.
    size_t start = bytes_.size();
    for (char c : {'M', 'T', 'r', 'k'}) WriteByte(c);
    // Placeholder for the length, which is known only after the callback has written the body.
    Put32(0);
    int32_t delta = writetrack ? writetrack(*this, i) : 0;
    WriteVarLen(delta);
    WriteByte(0xFF);
    WriteByte(0x2F);
    WriteByte(0x00);
    // The 8 bytes of tag and length field do not count, but the end-of-track event does: a track
    // without events, closed at delta 0, has a length of 4.
    uint32_t count = uint32_t(bytes_.size() - start - 8);
    for (int k = 0; k < 4; k++) bytes_[start + 4 + size_t(k)] = uint8_t(count >> (24 - 8 * k));
  }
}

int32_t MidiDenominatorExponent(int32_t denominator) {
  switch (denominator) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    case 16:
      return 4;
    default:
      return 2;
  }
}

float ClampMidiTempo(float bpm) {
  // NaN is the one value unequal to itself. It has to be caught here because std::clamp would hand
  // it back unchanged.
  if (!(bpm == bpm) || bpm == 0.0f) return 120.0f;
  return std::clamp(bpm, 1.0f, 999.0f);
}

// 120 BPM gives 500000 and 999 BPM gives 60060, the fraction being dropped. The clamp to at least
// 1 BPM keeps the quotient at 60000000 or less, so the cast to int32_t cannot overflow.
int32_t MidiTempoMicroseconds(float bpm) {
  // Below about 3.6 BPM the value no longer fits the meta's 24 bits.
  return std::min(int32_t(60000000.0 / double(ClampMidiTempo(bpm))), kMaxMidiTempoMicroseconds);
}

std::vector<uint8_t> BuildMidiFile(int32_t n, int32_t tempo, MidiTrackWriter track_writer,
                                   void* writer_context, const MidiConductorEvents* changes,
                                   const char* track_name, int32_t numerator, int32_t denominator) {
  MidiWriter writer;
  // Track 0 is the conductor track, so the caller's track writer sees its own numbering from 0.
  // The reference captures are sound because the callback runs only inside writer.Write below.
  writer.writetrack = [&](MidiWriter& w, int32_t track) -> int32_t {
    if (track > 0) return track_writer ? track_writer(w, track - 1, writer_context) : 0;
    const char* name = track_name ? track_name : "";
    w.WriteMetaEvent(0, kMetaTrackName, reinterpret_cast<const uint8_t*>(name),
                     int32_t(strlen(name)));
    const uint8_t signature[4] = {uint8_t(numerator), uint8_t(MidiDenominatorExponent(denominator)),
                                  kClocksPerClick, kThirtySecondsPerQuarter};
    w.WriteMetaEvent(0, kMetaTimeSignature, signature, 4);
    w.WriteTempoEvent(MidiTempoMicroseconds(float(tempo)));
    if (changes != nullptr && !changes->empty()) {
      // Sorts a copy, since the caller's list is const. The stable sort keeps events on the same
      // tick in the order given.
      MidiConductorEvents sorted = *changes;
      std::stable_sort(
          sorted.begin(), sorted.end(),
          [](const MidiConductorEvent& a, const MidiConductorEvent& b) { return a.tick < b.tick; });
      int32_t previous = 0;
      for (const MidiConductorEvent& e : sorted) {
        int32_t length = std::clamp(e.length, 0, int32_t(sizeof e.data));
        w.WriteMetaEvent(std::max(0, e.tick - previous), e.type, e.data, length);
        // Ticks 96, 192, 192 give deltas 96, 96, 0. A negative tick is written at delta 0 and
        // leaves previous at 0, so later events keep their place.
        previous = std::max(previous, e.tick);
      }
    }
    return 0;
  };
  writer.Write(1, n + 1, kMidiFileDivision);
  return writer.Bytes();
}

status_t WriteMidiFile(const char* path, int32_t n, int32_t tempo, MidiTrackWriter track_writer,
                       void* writer_context, const MidiConductorEvents* changes,
                       const char* track_name, int32_t numerator, int32_t denominator) {
  if (path == nullptr) return kError;
  std::vector<uint8_t> bytes = BuildMidiFile(n, tempo, track_writer, writer_context, changes,
                                             track_name, numerator, denominator);
  // The byte count is passed on as an int32_t, so a larger file is refused before the path is
  // touched.
  if (bytes.size() > size_t(INT32_MAX)) return kError;
  int32_t count = int32_t(bytes.size());
  return WriteFileBytes(path, bytes.data(), count) == count ? kOk : kError;
}
