/*
 * Chooses the instrument on which live MIDI input is heard, by turning a track or preset into the
 * small description the input manager works with. The road supplies a track's instrument, while
 * its channel comes from the track itself.
 */
#include "music/playback/MidiThru.h"

#include "music/composition/Track.h"
#include "music/library/instruments/Instrument.h"
#include "music/playback/PlaybackRoad.h"

// A null instrument is described as a MIDI instrument without a plug-in.
MidiThruInstrument ThruInstrumentOf(const Instrument* instrument, int32_t channel) {
  MidiThruInstrument thru;
  thru.kind = instrument ? instrument->kind : Instrument::kKindMidi;
  thru.plugin_loaded = instrument && instrument->plugin != nullptr;
  thru.channel = channel;
  return thru;
}

void SetMidiThruTrack(Track* track, int32_t /*unused*/, const Instrument* default_instrument,
                      PlaybackRoad* road, MidiInputManager* manager) {
  if (!road) road = DefaultPlaybackRoad();
  if (!manager) manager = MidiInputManager::Instance();
  // The default is handed over before the target switches, so with a null track it is already in
  // place when the target goes away. A default without a channel gets channel 0.
  if (default_instrument) {
    int32_t channel = default_instrument->channel ? *default_instrument->channel : 0;
    manager->SetDefaultThruInstrument(ThruInstrumentOf(default_instrument, channel));
  }
  if (!track) {
    manager->SwitchThruTarget(nullptr, 0);
    return;
  }
  MidiThruInstrument thru = ThruInstrumentOf(road->InstrumentOf(*track), track->GetMidiChannel());
  manager->SwitchThruTarget(&thru, track->GetMidiChannel());
}

void SetMidiThruChannel(int32_t channel, MidiInputManager* manager) {
  (manager ? manager : MidiInputManager::Instance())->SetThruChannel(channel);
}

MidiThruInstrument GetMidiThruTarget(int32_t* channel, MidiInputManager* manager) {
  return (manager ? manager : MidiInputManager::Instance())->ThruTarget(channel);
}

void InstallMidiInputRoute() {
  // The instrument argument is ignored, since SetMidiThruTrack asks the road for it.
  Track::SetMidiInputRoute([](Track* track, Instrument*, void*) {
    SetMidiThruTrack(track, 0, nullptr);
  });
}
