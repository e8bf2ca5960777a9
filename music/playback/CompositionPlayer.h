#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/engine/Player.h"

class Chord;
class Composition;
class Instrument;
class MidiOutput;
class PlaybackRoad;
class RTSequencer;
class SoundfontHost;
class Track;

// The transport state for a host that drives the player itself.
struct HostTransportInfo {
  static constexpr int32_t kChanged = 0x1;
  static constexpr int32_t kPlaying = 0x2;
  static constexpr int32_t kLooping = 0x4;
  static constexpr int32_t kValidFields = 0x2400;  // tempo and time signature
  static constexpr int32_t kValidQuarterNotes = 0x200;
  static constexpr int32_t kValidBars = 0x1800;  // bar start and loop points

  double sample_position = 0;
  double sample_rate = 0;
  double system_time = 0;  // microseconds
  double quarter_notes = 0;
  double tempo = 0;
  double bar_start = 0;
  double loop_start = 0;
  double loop_end = 0;
  int32_t numerator = 0;
  int32_t denominator = 0;
  int32_t reserved[3] = {};
  int32_t flags = 0;
};

// Plays one composition inside the playback engine. Events are rendered a
// quarter note (a window) at a time; each block sends the events whose
// sample falls into it to the synthesiser's queue (SoundFont instruments) or
// the sequencer (MIDI instruments); plug-in instruments are skipped. After a
// stop the next block releases the notes and the audio tracks' last value
// fades out over 40 frames.
//
// Threads: the block operations run on the render thread under the engine's
// lock. Every other operation takes that lock itself once the player is
// attached, so a window thread may call them while blocks render; a caller
// that does not own the player reaches it through PlaybackEngine::WithPlayer
// (a retired player is deleted 3 s after it finished). The callbacks run on
// the thread that caused them, with the engine's lock held.
class CompositionPlayer : public Player {
 public:
  static constexpr int32_t kWindowTicks = 256;
  static constexpr int32_t kFadeFrames = 40;
  static constexpr float kFadeFactor = 0.9f;
  static constexpr int32_t kPorts = 128;
  // A block starting further than this after the previous block's end is a jump.
  static constexpr int64_t kJumpSamples = 16;
  static constexpr uint8_t kAllNotesOff = 123;

  using PositionCallback = void (*)(uint32_t tick, float tempo, void* data);
  using FinishedCallback = void (*)(void* data);
  using LoopFunction = std::function<void(CompositionPlayer*)>;

  CompositionPlayer(Composition* composition, bool owns_composition, bool auto_remove,
                    bool callbacks_enabled);
  ~CompositionPlayer() override;

  // Where the player finds windows, instruments and held keys (by default
  // the composition layer's), the synthesiser (by default the engine's) and
  // the MIDI output (by default the process-wide one).
  void SetRoad(PlaybackRoad* road);
  void SetSoundfontHost(SoundfontHost* host) { synth_ = host; }
  void SetMidiOutput(MidiOutput* output) { midi_output_ = output; }

  void SetCallbacks(PositionCallback position, FinishedCallback finished, void* data);
  void SetLoopFunction(LoopFunction function);

  void Play(int32_t start_tick, int32_t loop_start_tick, int32_t end_tick, bool loop);
  bool Stop(bool at_end);
  void Stop(int32_t mode) override { Stop(mode != 0); }
  void StopAndFinish();
  void StopNow();
  int64_t SetEndPosition(int32_t end_tick, bool loop);
  Composition* GetComposition() const { return composition; }
  Composition* CurrentComposition() const;
  void SetComposition(Composition* composition);
  void SetAutoRemove(bool on);
  void SetRange(int32_t start_tick, int32_t end_tick);
  void SetStartTick(int32_t tick);
  int32_t UpdateTick();
  void RetimeAfterTempoChange();
  // The player takes the composition (and deletes one it replaces when it
  // owns compositions).
  void QueueComposition(Composition* next);
  void QueueChord(const Chord& chord);
  void SwapPendingComposition();

  bool IsPlaying() const { return playing.load(); }
  int32_t StartTick() const { return start_tick_; }
  int32_t EndTick() const { return end_tick_; }
  int64_t EndSample() const { return end_sample_; }
  bool Loops() const { return loop_; }
  int64_t CurrentSongSample() const { return current_song_sample_; }
  int32_t WindowStartTick() const { return window_start_tick_; }
  // How many windows were rendered (for tests and statistics).
  int64_t WindowsRendered() const { return windows_rendered_; }

  // Engine slots.
  void CollectBlockEvents(bool started, bool reset, bool first_player, int64_t position,
                          int32_t frames, int32_t* event_count, MidiEventRecord* events,
                          int32_t slot, int32_t delta_base) override;
  void DispatchBlockEvents(int64_t position, uint32_t frames, float* mix, float* scratch_a,
                           float* scratch_b) override;
  void MixAudioTracks(int64_t position, uint32_t frames, float* mix) override;
  void AllNotesOff(SoundfontHost* synth, int64_t time, int32_t delta, int32_t* event_count,
                   MidiEventRecord* events) override;
  PlaybackSource* Source() const override;
  // Anything but a composition leaves the player with none.
  void ReplaceSource(PlaybackSource* source) override;

  // What the player plays, and what replaces it at the next block; both
  // change under the engine's lock.
  Composition* composition = nullptr;
  Composition* pending_composition = nullptr;

  // Host-driven playback.
  void PositionInfo(int64_t device_sample, int64_t* song_sample, int32_t* tick, float* tempo,
                    int32_t* numerator, int32_t* denominator);
  int64_t RestartAt(int64_t microseconds);
  int64_t CurrentSamplePosition();
  // Fills the record from the first player of `engine` (none: defaults).
  static void FillTransportInfo(PlaybackEngine* engine, HostTransportInfo* info);

 private:
  class Hold;
  struct Route;
  // How a block's events leave: through the queue and the sequencer, or as
  // records for a host.
  struct HostOutput {
    int32_t* count;
    MidiEventRecord* events;
    int32_t port;
    int32_t delta_offset;
  };

  Route RouteOf(const Track& track);
  SoundfontHost* Synth();
  RTSequencer* Sequencer();
  MidiOutput* Output();
  int32_t Rate();
  int64_t EndSampleFor(Composition* composition) const;
  int32_t NextWindowStart(int64_t sample);
  void RenderWindow(int32_t start_tick);
  // Step 8 of a block: the events of the current window inside [a, a + n).
  void SendWindowEvents(int64_t a, int64_t n, bool recompute, const HostOutput* host);
  void ReleaseTrack(Track& track, int64_t a, const HostOutput* host);
  void Restart(int64_t a, bool always_flag);
  // Song position and block end after the jump.
  void LoopJump(int64_t s, int64_t n, int64_t* position, int64_t* block_end,
                const HostOutput* host);
  void CallPosition(int32_t tick, float tempo);
  // The engine's all-notes-off over every player (this one alone when
  // detached).
  void ReleaseAllPlayers(int64_t time, int32_t delta, int32_t* event_count,
                         MidiEventRecord* events);
  // The effective tempo of the deepest node at the tick (120 without one).
  float NodeTempo(int32_t tick);
  // Steps 7 to 9 of a block; false when the song ended.
  bool RunWindows(int64_t a, int64_t n, int64_t v, int64_t e, bool rendered_fresh,
                  const HostOutput* host);

  PlaybackRoad* road_;
  SoundfontHost* synth_ = nullptr;
  MidiOutput* midi_output_ = nullptr;
  int32_t window_start_tick_ = -1;
  int64_t window_start_sample_ = -1;
  int64_t window_end_sample_ = -1;
  int64_t restart_song_sample_ = 0;
  int64_t current_song_sample_ = 0;
  int64_t block_start_ = 0;
  int32_t block_frames_ = 0;
  int64_t pending_seek_ = -1;
  int32_t current_tick_ = 0;
  bool tick_valid_ = false;
  int32_t window_length_ = kWindowTicks;
  int32_t start_tick_ = 0;
  int32_t end_tick_ = -1;
  int64_t end_sample_ = 0;
  int32_t loop_start_tick_ = 0;
  bool loop_ = false;
  int64_t restart_block_sample_ = 0;
  int64_t restart_block_time_ = 0;  // microseconds, sequencer-driven playback
  bool tracks_reset_ = false;
  bool restart_pending_ = false;
  bool auto_remove_;
  bool previous_playing_ = false;
  bool stop_pending_ = false;
  bool notes_off_pending_[kPorts] = {};
  bool fade_pending_ = false;
  bool owns_composition_;
  std::vector<Composition*> queued_compositions_;
  std::vector<Chord*> queued_chords_;
  float fade_left_ = 0;
  float fade_right_ = 0;
  bool callbacks_enabled_;
  PositionCallback position_callback_ = nullptr;
  FinishedCallback finished_callback_ = nullptr;
  void* callback_data_ = nullptr;
  LoopFunction loop_function_;
  int64_t windows_rendered_ = 0;
  // The previous host block, for jump detection.
  int64_t host_block_start_ = 0;
  int64_t host_block_end_ = 0;
  bool host_block_known_ = false;
};
