#pragma once

#include <cstdint>

class AudioRenderer;
class Composition;
class Instrument;
class MidiOutput;
class PhraseInstance;
class PhraseNoteList;
class PlaybackRoad;
class RTSequencer;
class SoundfontHost;
class Track;

// Plays single notes, placed phrases and phrase notes outside a running
// composition, and silences them, measured on the renderer's device position:
// SoundFont instruments through the synthesiser's sample-stamped queue, MIDI
// instruments through the sequencer and the MIDI output; plug-in instruments
// are never played here.
//
// Threads: any interface thread; the queue and the sequencer take their own
// locks, and the device position is read once per operation.
class NoteAudition {
 public:
  // The extra argument of the note operations: a keyswitch key and its
  // velocity, a controller and its value; key or controller 128 and up
  // means none.
  static constexpr uint32_t kNoPacking = 0xFFFFFFFF;
  static constexpr int64_t kKeyswitchSamples = 2000;
  static constexpr uint8_t kKeyswitchOffVelocity = 64;
  static constexpr uint8_t kStartKeyswitchVelocity = 100;
  static constexpr uint8_t kDefaultVelocity = 64;
  static constexpr uint8_t kAllNotesOff = 123;
  static constexpr uint8_t kAllSoundOff = 120;
  static constexpr float kDefaultTempo = 120.0f;

  explicit NoteAudition(AudioRenderer& renderer);

  // By default: the composition layer's road, the engine's synthesiser and
  // the process-wide MIDI output.
  void SetRoad(PlaybackRoad* road);
  void SetSoundfontHost(SoundfontHost* host) { synth_ = host; }
  void SetMidiOutput(MidiOutput* output) { output_ = output; }

  // Samples of `ticks` at a tempo and rate, truncated toward zero.
  static int64_t TicksToSamples(int32_t ticks, int32_t rate, float tempo);
  // Limited to 127; 0 (and below) becomes 64.
  static uint8_t NoteVelocity(int32_t velocity);

  void SyncSoundfontClock(Composition* composition);
  void AuditionTrackNote(Track* track, int32_t length, int32_t key, int32_t velocity,
                         uint32_t packing);
  void PlayTrackNote(Track* track, int32_t start, int32_t length, int32_t key, int32_t velocity,
                     uint32_t packing);
  void PlayInstrumentNote(float tempo, const Instrument* preset, int32_t channel, int32_t start,
                          int32_t length, int32_t key, int32_t velocity, uint32_t packing);
  void StartInstrumentNote(const Instrument* preset, int32_t channel, int32_t key, int32_t velocity,
                           uint32_t packing);
  void SelectInstrument(const Instrument* preset, int32_t channel);
  void AllNotesOff(Composition* composition);
  void InstrumentNotesOff(const Instrument* preset, int32_t channel);
  void TrackNotesOff(Track* track);
  void ResetAllChannels();
  void PlayPhrase(Track* track, PhraseInstance* phrase);
  void PlayPhraseNotes(const Instrument* preset, int32_t channel, const PhraseNoteList& notes,
                       float tempo);

 private:
  SoundfontHost* Synth();
  RTSequencer* Sequencer();
  MidiOutput* Output();
  int32_t KindOf(const Instrument* preset) const;
  int32_t KindOf(const Track& track);
  // Through the queue (SoundFont) or the sequencer at an absolute time.
  void Send(bool soundfont, int64_t time, uint8_t status, uint8_t channel, uint8_t data1,
            uint8_t data2);
  // The note of PlayTrackNote and PlayInstrumentNote; `midi_keyswitch_off`
  // adds the keyswitch's note-off on the sequencer route.
  void PlayNote(int32_t kind, uint8_t channel, int64_t on, int64_t off, int32_t key,
                uint8_t velocity, uint32_t packing, bool midi_keyswitch_off);

  AudioRenderer& renderer_;
  PlaybackRoad* road_;
  SoundfontHost* synth_ = nullptr;
  MidiOutput* output_ = nullptr;
};
