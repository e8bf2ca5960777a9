#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/FourCC.h"
#include "music/midifile/TempoLimits.h"
#include "music/notes/TimeSignature.h"

class CompositionNode;

constexpr uint32_t kSongInfoTag = FrameworkTag("sngi");
constexpr uint8_t kSongInfoVersion = 1;
// Sample positions of a composition that plays through MIDI alone are
// microseconds.
constexpr int32_t kMidiOnlySampleRate = 1000000;

// The sample rate of the sound output that plays compositions, 0 while none
// runs. Attached from above (the compositions link no sound output); null
// detaches, and then every composition counts as without an output.
using OutputSampleRateFunction = int32_t (*)();
void SetOutputSampleRateSource(OutputSampleRateFunction source);
int32_t OutputSampleRate();

// One stretch of constant tempo and time signature.
struct TempoSegment {
  int32_t sample_rate = 0;  // the effective rate the sample fields were computed for
  int32_t start_tick = 0;
  int32_t length = 0;
  float tempo = 0.0f;      // BPM, held to kMinTempo..kMaxTempo when built
  float end_tempo = 0.0f;  // > 0: a linear ramp from tempo to end_tempo
  TimeSignature signature;
  const CompositionNode* node = nullptr;  // the node that opened it; not owned
  int64_t start_sample = 0;
  int64_t samples = 0;
  uint16_t flags = 0;
};

// A finished tempo map. Never changed once published: a rebuild makes a new
// one and swaps it in, so a player converting on another thread keeps the
// map it took for as long as it holds it.
struct TempoMapSnapshot {
  std::vector<TempoSegment> segments;  // ascending start ticks

  int64_t TickToSample(int32_t tick) const;
  // `hint` is the segment used last (any value is safe); it is updated.
  int32_t SampleToTick(int64_t sample, int32_t* hint) const;
  int64_t BeatToSample(double beats) const;
  float TempoAt(int32_t tick) const;
  TimeSignature TimeSignatureAt(int32_t tick) const;
  void TickToBarBeat(int32_t tick, int32_t* bar, int32_t* beat, TimeSignature* signature,
                     int32_t* origin, const TimeSignature& root_signature) const;
  int32_t SignatureStartAt(int32_t tick) const;
  // The segment holding the tick, -1 outside the map.
  int32_t SegmentAt(int32_t tick) const;
};

// Tempos that cannot divide (NaN, infinite, 0 or below, tiny) are held to
// kMinTempo..kMaxTempo; NaN and 0 read as the global tempo.
float ClampTempo(float bpm);
// The sample fields of a segment list for a rate and a rate divisor (0 counts
// as 1, above 1 divides, below 0 multiplies).
void TimeTempoSegments(std::vector<TempoSegment>& segments, int32_t rate, int32_t divisor);
