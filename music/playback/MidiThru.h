#pragma once

#include <cstdint>

#include "audio/midi/MidiInputManager.h"

class Instrument;
class PlaybackRoad;
class Track;

// What MIDI thru plays on for an instrument on a channel.
MidiThruInstrument ThruInstrumentOf(const Instrument* instrument, int32_t channel);

// Makes the track's instrument the MIDI-thru target (null: none), releasing
// the keys held on the input on the previous target. A given default
// instrument plays while no track is the target. `manager` null: the
// process-wide one; `road` null: the composition layer's.
void SetMidiThruTrack(Track* track, int32_t unused, const Instrument* default_instrument,
                      PlaybackRoad* road = nullptr, MidiInputManager* manager = nullptr);
void SetMidiThruChannel(int32_t channel, MidiInputManager* manager = nullptr);
// The current thru instrument and channel, or the default one on channel 0.
MidiThruInstrument GetMidiThruTarget(int32_t* channel, MidiInputManager* manager = nullptr);

// From now on, arming a track for live input makes it the thru target of
// the process-wide input manager on the composition layer's road;
// disarming leaves no target.
void InstallMidiInputRoute();
