#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/support/Status.h"

// Ticks per quarter note of every file we write.
constexpr int32_t kMidiFileDivision = 96;

// One conductor-track meta event: tick in file ticks from the export start,
// meta type and its data.
struct MidiConductorEvent {
  int32_t tick = 0;
  int32_t type = 0;
  int32_t length = 0;
  uint8_t data[128] = {};
};
using MidiConductorEvents = std::vector<MidiConductorEvent>;

// Builds a Standard MIDI File in memory: chunk structure and the event
// primitives that count bytes for the track lengths. One writer per call, so
// exports on different threads never share state.
class MidiWriter {
 public:
  // Without it errors go to standard output.
  std::function<void(const char* text)> onerror;
  // Writes one track's body; returns the delta time before its end-of-track.
  std::function<int32_t(MidiWriter& writer, int32_t track)> writetrack;

  // Header and every track, each closed by FF 2F 00 (mf_write).
  void Write(int32_t format, int32_t tracks, int32_t division);

  // The byte (low eight bits); returns it.
  int32_t WriteByte(int32_t byte);
  // Values below 2^28 are exact; a negative value is written as its low
  // seven bits in one byte.
  void WriteVarLen(int64_t value);
  // Returns the length.
  int32_t WriteMetaEvent(int32_t delta, int32_t type, const uint8_t* data, int32_t length);
  // No running status is ever used; a channel above 15 is reported and cut
  // to its low four bits. Returns the length.
  int32_t WriteChannelEvent(int32_t delta, int32_t status, int32_t channel, const uint8_t* data,
                            int32_t length);
  // 00 FF 51 03 and the low three bytes, most significant first.
  void WriteTempoEvent(int32_t microseconds_per_quarter);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Put32(uint32_t value);
  std::vector<uint8_t> bytes_;
};

// The meta exponent of a time-signature denominator (1, 2, 4, 8, 16); any
// other value counts as a quarter.
int32_t MidiDenominatorExponent(int32_t denominator);
// Tempos that cannot be written (0, NaN) become 120 BPM, others are held to
// 1..999 BPM.
float ClampMidiTempo(float bpm);
// The largest value a tempo meta event holds.
constexpr int32_t kMaxMidiTempoMicroseconds = 0xFFFFFF;
// Microseconds per quarter of a tempo after ClampMidiTempo, at most
// kMaxMidiTempoMicroseconds.
int32_t MidiTempoMicroseconds(float bpm);

// Writes the body of track `track` (from 0) of the caller's tracks.
using MidiTrackWriter = int32_t (*)(MidiWriter& writer, int32_t track, void* context);

// A format-1 file at 96 ticks per quarter: a conductor track (name, time
// signature, tempo, then the conductor changes sorted by tick) and n tracks
// from the track writer. The file is built in memory and replaces the old one
// only once it is wholly written. 0, or -1 with any old file kept.
status_t WriteMidiFile(const char* path, int32_t n, int32_t tempo, MidiTrackWriter track_writer,
                       void* writer_context, const MidiConductorEvents* changes,
                       const char* track_name, int32_t numerator, int32_t denominator);

// The same file's bytes, for callers that keep them in memory.
std::vector<uint8_t> BuildMidiFile(int32_t n, int32_t tempo, MidiTrackWriter track_writer,
                                   void* writer_context, const MidiConductorEvents* changes,
                                   const char* track_name, int32_t numerator, int32_t denominator);
