#pragma once

#include <cstdint>
#include <vector>

class Composition;
class Instrument;
class MVMIDIEventList;
class PhraseInstance;
class Track;

// What playing needs of a composition and its tracks beyond the tempo map
// and the track list: rendering windows of events, the tracks' instruments
// and their held-key state, and the audio of audio tracks. The composition
// layer provides it (CompositionRoad); tests put doubles in its place.
//
// Threads: the player calls it on the render thread under the engine's lock,
// and on interface threads from Play.
class PlaybackRoad {
 public:
  virtual ~PlaybackRoad() = default;

  // Fills every track's current event list with the events of ticks
  // [start, end), each at its tick with its duration in ticks.
  virtual void RenderMidiEvents(Composition& composition, int32_t start, int32_t end) = 0;
  // The tracks send their start state (programs, controllers) again at the
  // next render.
  virtual void FlagTrackItemsForRefresh(Composition& composition) = 0;
  // Invalidates a tick range of the track, regenerating it when asked.
  virtual void Invalidate(Track& track, int32_t from, int32_t to, bool regenerate) = 0;
  // The instrument the track plays through; null plays as a MIDI program.
  virtual const Instrument* InstrumentOf(const Track& track) = 0;
  // Forgets which keys the track holds.
  virtual void ResetPlaybackState(Track& track) = 0;
  virtual void CollectHeldKeys(const Track& track, std::vector<int32_t>& keys) = 0;
  virtual void CountKey(Track& track, int16_t key, bool on) = 0;
  // Adds `frames` stereo frames of an audio track from song sample `sample`
  // into the interleaved mix.
  virtual void RenderAudio(Track& track, int64_t sample, float* mix, int32_t frames) = 0;
  // Appends the MIDI events of a placed phrase's rendered notes that fall in
  // the track ticks [from, to).
  virtual void EmitPhraseEvents(PhraseInstance& phrase, int32_t from, int32_t to,
                                MVMIDIEventList* list) = 0;
};

// The road of the composition layer (never null).
PlaybackRoad* DefaultPlaybackRoad();
// Installs a road for players made from now on (null: the composition's).
void SetDefaultPlaybackRoad(PlaybackRoad* road);
