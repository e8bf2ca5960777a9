#pragma once

#include <atomic>
#include <cstdint>

class PlaybackEngine;
class PlaybackSource;
class SoundfontHost;
struct MidiEventRecord;

// Something the playback engine plays. Players are made and owned by their
// users until the engine retires a finished one; then the engine deletes it.
//
// Threads: the flags and the start sample are atomics, read by the render
// thread while interface threads set them. The engine link, owner key and
// what the player plays change only under the engine's lock.
class Player {
 public:
  Player() = default;
  virtual ~Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Block interface for an outside host: appends this block's MIDI events.
  virtual void CollectBlockEvents(bool started, bool reset, bool first_player, int64_t position,
                                  int32_t frames, int32_t* event_count, MidiEventRecord* events,
                                  int32_t slot, int32_t delta_base) {}
  // Before the synthesiser renders: send the block's MIDI events to the
  // synthesiser queue or the sequencer; writes no audio.
  virtual void DispatchBlockEvents(int64_t position, uint32_t frames, float* mix, float* scratch_a,
                                   float* scratch_b) {}
  // After the synthesiser: adds the player's own audio into the mix.
  virtual void MixAudioTracks(int64_t position, uint32_t frames, float* mix) {}
  // Ends every note the player's tracks hold: SoundFont tracks by an
  // all-notes-off queued in `synth` at `time`, other MIDI tracks by one
  // note-off record per held key (at `delta`, while *event_count stays below
  // kMaximumEvents of the engine); the held-key state is reset. Called under
  // the engine's lock.
  virtual void AllNotesOff(SoundfontHost* synth, int64_t time, int32_t delta, int32_t* event_count,
                           MidiEventRecord* events) {}
  // Stops playing (mode 0: at once).
  virtual void Stop(int32_t mode) { playing.store(false); }
  // What the player plays (null: nothing); called under the engine's lock.
  virtual PlaybackSource* Source() const { return nullptr; }
  // Plays `source` from now on, dropping what would replace the current
  // one at the next block; a source of a kind the player does not play
  // leaves it with nothing. Called under the engine's lock, player stopped.
  virtual void ReplaceSource(PlaybackSource* source) {}

  PlaybackEngine* engine = nullptr;
  std::atomic<bool> suspended{false};
  std::atomic<bool> finished{false};
  std::atomic<int64_t> start_sample{0};
  std::atomic<bool> playing{false};
  const void* owner_key = nullptr;
};

// The block interface's MIDI event: 32 bytes, little-endian.
struct MidiEventRecord {
  int32_t type;  // always 1
  int32_t size;  // always 32
  int32_t delta_frames;
  int32_t reserved1;
  int32_t reserved2;
  int32_t reserved3;
  uint8_t status;  // with the channel's low four bits
  uint8_t data1;
  uint8_t data2;
  uint8_t port;  // channel >> 4
  int32_t reserved4;
};
static_assert(sizeof(MidiEventRecord) == 32, "the block interface's records are 32 bytes");
