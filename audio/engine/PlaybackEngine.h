#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/Player.h"
#include "framework/app/PLock.h"
#include "framework/support/PList.h"

class AudioRenderer;
class AudioRingBuffer;
class RTSequencer;
class SoundfontHost;

// The mixer: renders one block at a time on the render thread from the
// players' events, the SoundFont synthesiser, the players' audio and the
// application's render callback, applies the master gain, tracks peaks,
// clamps and appends the block to the ring.
//
// Threads: every operation except PlayerAt, RetirePlayer and PurgeRetired
// takes the engine's (recursive) lock; those three expect the caller to hold
// it. The rendering calls give way to interface calls waiting for the lock,
// so that a render loop running back to back cannot keep them out; interface
// code that takes the lock itself does so through InterfaceHold. A player pointer obtained from the
// engine stays valid only while the caller holds the lock: a retired player is deleted 3 s after it
// finished, whoever still points at it. Interface code reaches a player by its owner key through
// WithPlayer.
class PlaybackEngine {
 public:
  static constexpr int32_t kMaximumFrames = 192000;
  static constexpr int32_t kMaximumEvents = 500;
  static constexpr int64_t kRetireMicroseconds = 3000000;

  PlaybackEngine();
  ~PlaybackEngine();
  PlaybackEngine(const PlaybackEngine&) = delete;
  PlaybackEngine& operator=(const PlaybackEngine&) = delete;

  void SetRenderer(AudioRenderer* renderer);
  AudioRenderer* Renderer() const { return fRenderer; }
  // The engine's real-time MIDI sequencer, made and deleted with it.
  RTSequencer* Sequencer() const { return fSequencer.get(); }
  // The synthesiser rendered in every block: by default the application's one
  // (SoundfontHost::Instance) once it exists.
  void SetSoundfontHost(SoundfontHost* host);

  Player* AddPlayer(Player* player, const void* owner_key);
  Player* FindPlayer(const void* owner_key);
  int32_t StopPlayer(const void* owner_key);
  void RemovePlayer(Player* player);
  void StopPlayerAt(int32_t index);
  void SetPlayerComposition(int32_t index, PlaybackSource* composition);
  void DeleteAllPlayers();
  Player* PlayerAt(int32_t index);
  int32_t CountPlayers();
  void RetirePlayer(Player* player);
  void PurgeRetired();
  int32_t CountRetired();

  // Runs `function(player)` under the lock with the first player of that
  // owner; false (and no call) when there is none.
  template <typename Function>
  bool WithPlayer(const void* owner_key, Function function) {
    if (fLock.IsBoundElsewhere()) return false;
    InterfaceHold hold(*this);
    Player* player = FindPlayerLocked(owner_key);
    if (!player) return false;
    function(player);
    return true;
  }

  PLock& Lock() { return fLock; }

  // Holds the engine's lock for an interface thread, announced to the
  // rendering calls so they let it in.
  class InterfaceHold {
   public:
    explicit InterfaceHold(PlaybackEngine& engine);
    ~InterfaceHold();
    InterfaceHold(const InterfaceHold&) = delete;
    InterfaceHold& operator=(const InterfaceHold&) = delete;

   private:
    PlaybackEngine& fEngine;
  };

  // Renders one block of `frames` frames (at most kMaximumFrames) into the ring.
  void RenderBlock(AudioRingBuffer* ring, int64_t position, int32_t frames);

  // Block interface for an outside host. `events` holds kMaximumEvents
  // records; the sequencer's due events are appended after the players'.
  void CollectEvents(bool running, int64_t position, int32_t delta_base, int32_t frames,
                     int32_t* event_count, MidiEventRecord* events, int32_t slot);
  void RenderSplit(bool running, int64_t position, int32_t frames, float* left, float* right);
  // Ends every sounding note of every player that has a composition (see
  // Player::AllNotesOff); `events` holds kMaximumEvents records.
  void AllNotesOff(int64_t time, int32_t delta, int32_t* event_count, MidiEventRecord* events);

  // The synthesiser the blocks render (null when none exists yet); players
  // queue their SoundFont events in it.
  SoundfontHost* Synth();

  const float* MixBuffer() const { return fMix.data(); }

 private:
  struct Retirement {
    int64_t time;
    Player* player;
  };

  Player* FindPlayerLocked(const void* owner_key);
  // Appends the sequencer's events due before slot_position + frames.
  void TakeSequencerEvents(int64_t slot_position, int32_t delta_base, int32_t frames,
                           int32_t* event_count, MidiEventRecord* events);
  // Gain, peaks and clamping of `frames` mix frames.
  void FinishMix(int32_t frames);
  void RetireFinishedAt(int32_t* index);
  // Waits, without the lock, while interface calls wait for it.
  void GiveWay();

  PList fRetired;  // Retirement*, owned
  AudioRenderer* fRenderer = nullptr;
  PList fPlayers;  // Player*
  PLock fLock;
  std::atomic<int32_t> fWaiting{0};  // interface calls waiting for fLock
  SoundfontHost* fSynth = nullptr;
  bool fSynthSet = false;
  std::vector<float> fMix;
  std::vector<float> fScratchA;
  std::vector<float> fScratchB;
  bool fRunning = false;
  bool fReset = false;
  int64_t fSlotPositions[16];
  std::unique_ptr<RTSequencer> fSequencer;
};
