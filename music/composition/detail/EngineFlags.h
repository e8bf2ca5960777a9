#pragma once

#include <atomic>
#include <cstdint>

// Process-wide switches of playback that the renderers of compositions read
// (they live with the compositions, which the engine plays without reading
// them). Any thread may read or set them.

// MIDI events come from outside: exports write no bank or program events.
extern std::atomic<bool> gEngineExternalEvents;
// The engine runs as a sequencer: a track sends its program at tick 0.
extern std::atomic<bool> gEngineSequencerMode;
// Timing clocks go out with the first MIDI track (off; nothing here sets it).
extern std::atomic<int32_t> gEngineMidiClock;
