#include "music/playback/CompositionPlayer.h"

#include <cstring>
#include <optional>

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/MidiOutput.h"
#include "audio/midi/RTSequencer.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/PClock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/chords/Chord.h"
#include "music/library/instruments/Instrument.h"
#include "music/playback/InstrumentAudio.h"
#include "music/playback/PlaybackRoad.h"

namespace {

constexpr float kDefaultTempo = 120.0f;
constexpr int32_t kDefaultRate = 48000;

bool IsPluginKind(int32_t kind) {
  return kind == Instrument::kKindVsti || kind == Instrument::kKindVst3;
}

}  // namespace

// The engine's lock for the caller's thread once the player is attached:
// the window thread's changes never meet a block half-way.
class CompositionPlayer::Hold {
 public:
  explicit Hold(CompositionPlayer& player) {
    if (player.engine) fHold.emplace(*player.engine);
  }

 private:
  std::optional<PlaybackEngine::InterfaceHold> fHold;
};

struct CompositionPlayer::Route {
  int32_t kind;
  uint8_t channel;
  const Instrument* instrument;
};

CompositionPlayer::CompositionPlayer(Composition* composition_in, bool owns_composition,
                                     bool auto_remove, bool callbacks_enabled)
    : road_(DefaultPlaybackRoad()),
      auto_remove_(auto_remove),
      owns_composition_(owns_composition),
      callbacks_enabled_(callbacks_enabled) {
  // What it plays is timed at the rate of the output it plays through.
  AttachOutputSampleRate();
  composition = composition_in;
}

CompositionPlayer::~CompositionPlayer() {
  if (owns_composition_) {
    if (pending_composition != composition) delete pending_composition;
    delete composition;
    for (Composition* queued : queued_compositions_) delete queued;
  }
  for (Chord* chord : queued_chords_) delete chord;
}

void CompositionPlayer::SetRoad(PlaybackRoad* road) {
  Hold hold(*this);
  road_ = road ? road : DefaultPlaybackRoad();
}

void CompositionPlayer::SetCallbacks(PositionCallback position, FinishedCallback finished,
                                     void* data) {
  Hold hold(*this);
  position_callback_ = position;
  finished_callback_ = finished;
  callback_data_ = data;
}

void CompositionPlayer::SetLoopFunction(LoopFunction function) {
  Hold hold(*this);
  loop_function_ = std::move(function);
}

// ---------------------------------------------------------------- plumbing

SoundfontHost* CompositionPlayer::Synth() {
  if (synth_) return synth_;
  return engine ? engine->Synth() : nullptr;
}

RTSequencer* CompositionPlayer::Sequencer() {
  return engine ? engine->Sequencer() : nullptr;
}

MidiOutput* CompositionPlayer::Output() {
  return midi_output_ ? midi_output_ : MidiOutput::Instance();
}

int32_t CompositionPlayer::Rate() {
  AudioRenderer* renderer = engine ? engine->Renderer() : nullptr;
  if (!renderer) renderer = AudioRenderer::Current();
  return renderer ? renderer->SampleRate() : kDefaultRate;
}

CompositionPlayer::Route CompositionPlayer::RouteOf(const Track& track) {
  const Instrument* instrument = road_->InstrumentOf(track);
  return Route{instrument ? instrument->kind : Instrument::kKindMidi,
               uint8_t(track.GetMidiChannel() & 0xFF), instrument};
}

int64_t CompositionPlayer::EndSampleFor(Composition* song) const {
  if (!song) return 0;
  if (end_tick_ >= 0) return song->TickToSample(end_tick_);
  CompositionNode* root = song->GetRootNode();
  return song->TickToSample(root ? root->length : 0);
}

float CompositionPlayer::NodeTempo(int32_t tick) {
  CompositionNode* node = composition ? composition->NodeAt(tick) : nullptr;
  return node ? node->EffectiveTempo() : kDefaultTempo;
}

void CompositionPlayer::CallPosition(int32_t tick, float tempo) {
  if (position_callback_ && callbacks_enabled_)
    position_callback_(uint32_t(tick), tempo, callback_data_);
}

// ---------------------------------------------------------------- control

void CompositionPlayer::Play(int32_t start_tick, int32_t loop_start_tick, int32_t end_tick,
                             bool loop) {
  Hold hold(*this);
  if (composition) {
    for (int32_t i = 0; i < composition->CountTracks(); i++) {
      Track* track = composition->TrackAt(i);
      if (track->GetKind() != Track::kFolderTrack) road_->ResetPlaybackState(*track);
    }
  }
  suspended.store(false);
  if (composition) {
    composition->RebuildTempoTiming(nullptr, Rate());
    road_->RenderMidiEvents(*composition, 0, kWindowTicks);
  }
  start_tick_ = start_tick;
  loop_start_tick_ = loop_start_tick;
  end_tick_ = end_tick;
  end_sample_ = EndSampleFor(composition);
  loop_ = loop;
  tracks_reset_ = true;
  restart_pending_ = true;
  playing.store(true);
  CallPosition(start_tick, NodeTempo(start_tick));
}

bool CompositionPlayer::Stop(bool /*at_end*/) {
  Hold hold(*this);
  if (!queued_chords_.empty() && composition) {
    Chord* chord = queued_chords_.front();
    if (CompositionNode* root = composition->GetRootNode()) root->chord.CopyFrom(*chord);
    if (Track* first = composition->TrackAt(0))
      road_->Invalidate(*first, 0, Composition::kEndOfSong, true);
    queued_chords_.erase(queued_chords_.begin());
    delete chord;
    start_tick_ = 0;
    end_tick_ = -1;
    end_sample_ = EndSampleFor(composition);
    restart_pending_ = true;
    return false;
  }
  if (!queued_compositions_.empty()) {
    start_tick_ = 0;
    end_tick_ = -1;
    restart_pending_ = true;
    Composition* previous = composition;
    composition = queued_compositions_.front();
    pending_composition = nullptr;
    // Its map may still count in another rate: positions here are the
    // device's samples.
    if (composition) composition->RebuildTempoTiming(nullptr, Rate());
    end_sample_ = EndSampleFor(composition);
    queued_compositions_.clear();
    if (owns_composition_ && previous != composition) delete previous;
    return false;
  }
  playing.store(false);
  stop_pending_ = true;
  for (bool& flag : notes_off_pending_) flag = true;
  fade_pending_ = true;
  if (finished_callback_ && callbacks_enabled_) finished_callback_(callback_data_);
  return false;
}

void CompositionPlayer::StopAndFinish() {
  Hold hold(*this);
  Stop(false);
  finished.store(true);
}

void CompositionPlayer::StopNow() {
  Hold hold(*this);
  if (suspended.load() && composition) {
    for (int32_t i = 0; i < composition->CountTracks(); i++) {
      Track* track = composition->TrackAt(i);
      if (track->GetKind() == Track::kFolderTrack || track->IsSilenced()) continue;
      Route route = RouteOf(*track);
      if (IsPluginKind(route.kind) || route.kind == Instrument::kKindSoundfont) continue;
      Output()->ReleaseChannelNotes(0, route.channel);
    }
    if (RTSequencer* sequencer = Sequencer()) sequencer->Reset();
  }
  playing.store(false);
  stop_pending_ = true;
  for (bool& flag : notes_off_pending_) flag = true;
  fade_pending_ = true;
}

int64_t CompositionPlayer::SetEndPosition(int32_t end_tick, bool loop) {
  Hold hold(*this);
  end_tick_ = end_tick;
  loop_ = loop;
  if (loop) loop_start_tick_ = start_tick_;
  end_sample_ = EndSampleFor(composition);
  return end_sample_;
}

Composition* CompositionPlayer::CurrentComposition() const {
  return pending_composition ? pending_composition : composition;
}

void CompositionPlayer::SetComposition(Composition* song) {
  Hold hold(*this);
  composition = song;
  pending_composition = nullptr;
}

void CompositionPlayer::SetAutoRemove(bool on) {
  Hold hold(*this);
  auto_remove_ = on;
}

void CompositionPlayer::SetRange(int32_t start_tick, int32_t end_tick) {
  Hold hold(*this);
  start_tick_ = start_tick;
  end_tick_ = end_tick;
  end_sample_ = EndSampleFor(composition);
}

void CompositionPlayer::SetStartTick(int32_t tick) {
  Hold hold(*this);
  start_tick_ = tick;
  restart_pending_ = true;
  if (playing.load()) CallPosition(tick, NodeTempo(tick));
}

int32_t CompositionPlayer::UpdateTick() {
  Hold hold(*this);
  if (!composition) return current_tick_;
  current_tick_ =
      composition->SampleToTick(block_start_ + restart_song_sample_ - restart_block_sample_);
  tick_valid_ = true;
  return current_tick_;
}

void CompositionPlayer::RetimeAfterTempoChange() {
  Hold hold(*this);
  if (!composition) return;
  pending_seek_ = composition->TickToSample(tick_valid_ ? current_tick_ : UpdateTick());
  end_sample_ = EndSampleFor(composition);
  tracks_reset_ = true;
  restart_pending_ = true;
}

void CompositionPlayer::QueueComposition(Composition* next) {
  Hold hold(*this);
  // A queued composition belongs to the player only when it owns its
  // compositions; else its owner deletes it.
  if (owns_composition_)
    for (Composition* queued : queued_compositions_)
      if (queued != next) delete queued;
  queued_compositions_.clear();
  if (next) queued_compositions_.push_back(next);
}

void CompositionPlayer::QueueChord(const Chord& chord) {
  Hold hold(*this);
  auto* copy = new Chord();
  copy->CopyFrom(chord);
  queued_chords_.push_back(copy);
}

void CompositionPlayer::SwapPendingComposition() {
  Hold hold(*this);
  if (!pending_composition) return;
  Composition* previous = composition;
  composition = pending_composition;
  pending_composition = nullptr;
  composition->RebuildTempoTiming(nullptr, Rate());
  if (end_tick_ < 0) end_sample_ = EndSampleFor(composition);
  // The preview's player plays a composition it does not own: deleting it
  // here would free what its owner frees again.
  if (owns_composition_ && previous != composition) delete previous;
}

// ---------------------------------------------------------------- blocks

int32_t CompositionPlayer::NextWindowStart(int64_t sample) {
  // Without a window the tick of the sample decides: a window start of -1
  // would give windows off the quarter-note grid.
  if (window_start_tick_ >= 0 &&
      composition->IsSampleInTickRange(sample, window_start_tick_ + kWindowTicks,
                                       window_start_tick_ + 2 * kWindowTicks))
    return window_start_tick_ + kWindowTicks;
  int32_t tick = composition->SampleToTick(sample);
  if (tick < 0) return 0;
  return tick - tick % kWindowTicks;
}

void CompositionPlayer::RenderWindow(int32_t start_tick) {
  window_start_tick_ = start_tick;
  int32_t end = start_tick + window_length_;
  if (end_tick_ >= 0 && end > end_tick_) end = end_tick_;
  road_->RenderMidiEvents(*composition, start_tick, end);
  window_start_sample_ = composition->TickToSample(start_tick);
  window_end_sample_ = composition->TickToSample(start_tick + window_length_);
  windows_rendered_++;
}

void CompositionPlayer::SendWindowEvents(int64_t a, int64_t n, bool recompute,
                                         const HostOutput* host) {
  SoundfontHost* synth = Synth();
  RTSequencer* sequencer = Sequencer();
  MidiOutput* output = Output();
  const int64_t offset = restart_block_sample_ - restart_song_sample_;
  for (int32_t i = 0; i < composition->CountTracks(); i++) {
    Track* track = composition->TrackAt(i);
    if (track->GetKind() == Track::kFolderTrack || track->IsSilenced()) continue;
    MVMIDIEventList* list = track->CurrentEventList();
    if (!list || !list->Lock()) continue;
    Route route = RouteOf(*track);
    bool plugin = IsPluginKind(route.kind);
    // A host takes MIDI events only for the port its slot serves.
    bool host_port = !host || route.kind != Instrument::kKindMidi || !route.instrument ||
                     route.instrument->soundfont_folder == host->port;
    for (int32_t k = 0; k < list->CountEvents(); k++) {
      MIDIEvent* event = list->EventAt(k);
      if (recompute) {
        event->time = uint64_t(composition->TickToSample(event->tick) + offset);
        int64_t end_tick = int64_t(event->tick) + event->duration;
        if (end_tick > Composition::kEndOfSong) end_tick = Composition::kEndOfSong;
        event->endTime = composition->TickToSample(int32_t(end_tick)) + offset;
      }
      int64_t t = int64_t(event->time);
      if (t < a || t >= a + n || plugin) continue;
      if (event->type == MIDIEvent::kCompactNoteOn) event->type = MIDIEvent::kNoteOn;
      if (event->type == MIDIEvent::kCompactNoteOff) event->type = MIDIEvent::kNoteOff;
      uint8_t status = event->type;
      uint8_t data0 = uint8_t(event->data0 & 0x7F);
      uint8_t data1 = uint8_t(event->data1 & 0x7F);
      if (route.kind == Instrument::kKindSoundfont) {
        if (synth) synth->QueueEvent(uint32_t(t), status, route.channel, data0, data1);
      } else if (host) {
        if (!host_port || !host->count || !host->events || *host->count < 0 ||
            *host->count >= PlaybackEngine::kMaximumEvents)
          continue;
        MidiEventRecord& record = host->events[*host->count];
        record.type = 1;
        record.size = int32_t(sizeof(MidiEventRecord));
        record.delta_frames = int32_t(t + host->delta_offset - a);
        record.reserved1 = 0;
        record.reserved2 = status == MIDIEvent::kNoteOn ? int32_t(event->endTime - t) : 0;
        record.reserved3 = 0;
        reinterpret_cast<uint8_t*>(&record.reserved4)[0] = 0;  // detune
        record.status = uint8_t(status | (route.channel & 0x0F));
        record.data1 = data0;
        record.data2 = data1;
        record.port = uint8_t(route.channel >> 4);
        ++*host->count;
        if (status == MIDIEvent::kNoteOn && data1 > 0)
          road_->CountKey(*track, int16_t(data0), true);
        else if (status == MIDIEvent::kNoteOff || status == MIDIEvent::kNoteOn)
          road_->CountKey(*track, int16_t(data0), false);
      } else if (sequencer) {
        sequencer->ScheduleMidi(t - a, false, &MidiOutput::SendEvent, output, status, route.channel,
                                data0, data1);
      }
    }
    list->Unlock();
  }
}

void CompositionPlayer::ReleaseTrack(Track& track, int64_t a, const HostOutput* host) {
  Route route = RouteOf(track);
  if (IsPluginKind(route.kind)) return;
  if (route.kind == Instrument::kKindSoundfont) {
    if (SoundfontHost* synth = Synth())
      synth->QueueEvent(uint32_t(a), MIDIEvent::kControlChange, route.channel, kAllNotesOff, 0);
    return;
  }
  if (host) {
    std::vector<int32_t> keys;
    road_->CollectHeldKeys(track, keys);
    for (int32_t key : keys) {
      if (!host->count || !host->events || *host->count < 0 ||
          *host->count >= PlaybackEngine::kMaximumEvents)
        break;
      MidiEventRecord& record = host->events[*host->count];
      std::memset(&record, 0, sizeof(record));
      record.type = 1;
      record.size = int32_t(sizeof(MidiEventRecord));
      record.delta_frames = host->delta_offset;
      record.status = uint8_t(MIDIEvent::kNoteOff | (route.channel & 0x0F));
      record.data1 = uint8_t(key & 0x7F);
      record.data2 = 64;
      record.port = uint8_t(route.channel >> 4);
      ++*host->count;
    }
    return;
  }
  if (RTSequencer* sequencer = Sequencer())
    sequencer->ReleaseChannel(sequencer->HostPosition(), true, &MidiOutput::SendEvent, Output(),
                              route.channel, -1);
}

void CompositionPlayer::Restart(int64_t a, bool always_flag) {
  if (tracks_reset_ || always_flag) {
    road_->FlagTrackItemsForRefresh(*composition);
  } else {
    for (int32_t i = 0; i < composition->CountTracks(); i++) {
      Track* track = composition->TrackAt(i);
      if (track->GetKind() == Track::kFolderTrack) continue;
      road_->ResetPlaybackState(*track);
      if (!track->IsSilenced()) ReleaseTrack(*track, a, nullptr);
    }
  }
  restart_block_sample_ = a;
  start_sample.store(a);
  restart_song_sample_ = composition->TickToSample(start_tick_);
  if (pending_seek_ >= 0) {
    restart_song_sample_ = pending_seek_;
    current_song_sample_ = pending_seek_;
    pending_seek_ = -1;
    tick_valid_ = false;
  }
  window_start_sample_ = -1;
  if (SoundfontHost* synth = Synth()) synth->SyncClock(int32_t(restart_block_sample_));
  window_start_tick_ = -1;
  restart_pending_ = false;
  tracks_reset_ = false;
}

void CompositionPlayer::LoopJump(int64_t s, int64_t n, int64_t* position, int64_t* block_end,
                                 const HostOutput* host) {
  SwapPendingComposition();
  if (loop_function_) loop_function_(this);
  for (int32_t i = 0; i < composition->CountTracks(); i++) {
    Track* track = composition->TrackAt(i);
    if (track->GetKind() == Track::kFolderTrack) continue;
    // The host's note-offs need the held keys before they are forgotten.
    if (host && !track->IsSilenced()) ReleaseTrack(*track, s, host);
    road_->ResetPlaybackState(*track);
    if (!host && !track->IsSilenced()) ReleaseTrack(*track, s, nullptr);
  }
  start_tick_ = loop_start_tick_;
  restart_block_sample_ = s;
  start_sample.store(s);
  window_start_tick_ = -1;
  restart_song_sample_ = composition->TickToSample(loop_start_tick_);
  if (position) *position = restart_song_sample_;
  if (block_end) *block_end = restart_song_sample_ + n;
  window_start_sample_ = -1;
  road_->FlagTrackItemsForRefresh(*composition);
  CallPosition(start_tick_, composition->TempoAt(start_tick_));
}

bool CompositionPlayer::RunWindows(int64_t a, int64_t n, int64_t v, int64_t e, bool rendered_fresh,
                                   const HostOutput* host) {
  bool fresh = rendered_fresh;
  if (window_start_sample_ < 0 || v < window_start_sample_ || v >= window_end_sample_) {
    RenderWindow(NextWindowStart(v));
    fresh = true;
  }
  SendWindowEvents(a, n, fresh, host);
  if (e > window_end_sample_) {
    if (e < end_sample_) {
      RenderWindow(NextWindowStart(e));
    } else if (!loop_) {
      Stop(true);
      return false;
    } else {
      int64_t jump = a + n - (e - window_end_sample_);
      LoopJump(jump, n, nullptr, nullptr, host);
      window_start_tick_ = start_tick_;
      window_start_sample_ = restart_song_sample_;
      window_end_sample_ = composition->TickToSample(start_tick_ + window_length_);
      int32_t end = start_tick_ + window_length_;
      if (end_tick_ >= 0 && end > end_tick_) end = end_tick_;
      road_->RenderMidiEvents(*composition, start_tick_, end);
      windows_rendered_++;
    }
    SendWindowEvents(a, n, true, host);
  }
  return true;
}

void CompositionPlayer::DispatchBlockEvents(int64_t a, uint32_t frames, float* /*mix*/,
                                            float* /*scratch_a*/, float* /*scratch_b*/) {
  Hold hold(*this);
  SwapPendingComposition();
  const int64_t n = frames;
  if (stop_pending_) {
    if (composition) {
      for (int32_t i = 0; i < composition->CountTracks(); i++) {
        Track* track = composition->TrackAt(i);
        if (track->GetKind() == Track::kFolderTrack || track->IsSilenced()) continue;
        ReleaseTrack(*track, a, nullptr);
      }
    }
    if (RTSequencer* sequencer = Sequencer())
      sequencer->ScheduleMidi(sequencer->HostPosition(), true, nullptr, nullptr, 0, 0, 0, 0);
    stop_pending_ = false;
    if (!playing.load() && auto_remove_) finished.store(true);
    return;
  }
  if (!playing.load() || !composition) return;
  block_start_ = a;
  block_frames_ = int32_t(frames);
  if (restart_pending_) Restart(a, false);
  int64_t v = restart_song_sample_ + a - restart_block_sample_;
  int64_t e = v + n;
  current_song_sample_ = v;
  bool fresh = false;
  if (v >= end_sample_) {
    if (!loop_) {
      Stop(true);
      return;
    }
    LoopJump(a, n, &v, &e, nullptr);
    fresh = true;
  }
  if (!RunWindows(a, n, v, e, fresh, nullptr)) return;
  SwapPendingComposition();
}

void CompositionPlayer::MixAudioTracks(int64_t a, uint32_t frames, float* mix) {
  Hold hold(*this);
  SwapPendingComposition();
  if (!mix) return;
  if (fade_pending_) {
    int32_t count = frames < uint32_t(kFadeFrames) ? int32_t(frames) : kFadeFrames;
    for (int32_t i = 0; i < count; i++) {
      mix[2 * i] += fade_left_;
      mix[2 * i + 1] += fade_right_;
      fade_left_ *= kFadeFactor;
      fade_right_ *= kFadeFactor;
    }
    fade_pending_ = false;
    return;
  }
  if (!playing.load() || !composition) return;
  int32_t n = frames < 1 ? 480 : int32_t(frames);
  if (n > PlaybackEngine::kMaximumFrames) n = PlaybackEngine::kMaximumFrames;
  float last_left = mix[2 * (n - 1)], last_right = mix[2 * (n - 1) + 1];
  int64_t song = composition->TickToSample(start_tick_) + a - restart_block_sample_;
  for (int32_t i = 0; i < composition->CountTracks(); i++) {
    Track* track = composition->TrackAt(i);
    if (track->GetKind() != Track::kAudioTrack || track->IsSilenced()) continue;
    road_->RenderAudio(*track, song, mix, n);
  }
  fade_left_ = mix[2 * (n - 1)] - last_left;
  fade_right_ = mix[2 * (n - 1) + 1] - last_right;
}

// ---------------------------------------------------------------- host interface

void CompositionPlayer::AllNotesOff(SoundfontHost* synth, int64_t time, int32_t delta,
                                    int32_t* event_count, MidiEventRecord* events) {
  Hold hold(*this);
  if (!composition) return;
  for (int32_t i = 0; i < composition->CountTracks(); i++) {
    Track* track = composition->TrackAt(i);
    if (track->GetKind() == Track::kFolderTrack) continue;
    Route route = RouteOf(*track);
    if (route.kind == Instrument::kKindSoundfont) {
      if (synth)
        synth->QueueEvent(uint32_t(time), MIDIEvent::kControlChange, route.channel, kAllNotesOff,
                          0);
    } else if (!IsPluginKind(route.kind)) {
      HostOutput host{event_count, events, 0, delta};
      ReleaseTrack(*track, time, &host);
    }
    road_->ResetPlaybackState(*track);
  }
}

PlaybackSource* CompositionPlayer::Source() const {
  return composition;
}

void CompositionPlayer::ReplaceSource(PlaybackSource* source) {
  composition = dynamic_cast<Composition*>(source);
  pending_composition = nullptr;
}

void CompositionPlayer::ReleaseAllPlayers(int64_t time, int32_t delta, int32_t* event_count,
                                          MidiEventRecord* events) {
  if (engine)
    engine->AllNotesOff(time, delta, event_count, events);
  else
    AllNotesOff(Synth(), time, delta, event_count, events);
}

void CompositionPlayer::CollectBlockEvents(bool started, bool reset, bool first_player,
                                           int64_t position, int32_t frames, int32_t* event_count,
                                           MidiEventRecord* events, int32_t slot,
                                           int32_t delta_base) {
  Hold hold(*this);
  SwapPendingComposition();
  int64_t a = position, n = frames;
  if (n <= 0 || a + n <= 0) return;
  if (a < 0) {
    n += a;
    a = 0;
  }
  HostOutput host{event_count, events, slot, delta_base};
  int32_t port = slot < 0 ? 0 : slot >= kPorts ? kPorts - 1 : slot;
  if (notes_off_pending_[port]) {
    ReleaseAllPlayers(a, delta_base, event_count, events);
    notes_off_pending_[port] = false;
    stop_pending_ = false;
    if (auto_remove_) finished.store(true);
    return;
  }
  if (!composition) return;
  bool jump =
      !reset && host_block_known_ && (a > host_block_end_ + kJumpSamples || a < host_block_start_);
  // The first player starts the block's records; the others append to them.
  if (event_count && first_player) *event_count = 0;
  host_block_start_ = a;
  host_block_end_ = a + n;
  host_block_known_ = true;
  if (jump && !started) ReleaseAllPlayers(a, delta_base, event_count, events);
  block_start_ = a;
  block_frames_ = int32_t(n);
  if (jump || started) {
    Restart(a, true);
    if (first_player) {
      restart_song_sample_ = a;
      restart_block_sample_ = a;
    }
  }
  int64_t v = restart_song_sample_ + a - restart_block_sample_;
  int64_t e = v + n;
  current_song_sample_ = v;
  bool fresh = false;
  if (!first_player && v >= end_sample_) {
    if (loop_) {
      LoopJump(a, n, &v, &e, &host);
      fresh = true;
    } else if (v > end_sample_) {
      ReleaseAllPlayers(a, delta_base, event_count, events);
      Stop(true);
      return;
    }
  }
  RunWindows(a, n, v, e, fresh, &host);
}

void CompositionPlayer::PositionInfo(int64_t device_sample, int64_t* song_sample, int32_t* tick,
                                     float* tempo, int32_t* numerator, int32_t* denominator) {
  Hold hold(*this);
  int64_t song = device_sample + restart_song_sample_ - restart_block_sample_;
  if (song_sample) *song_sample = song;
  if (!composition) return;
  int32_t t = composition->SampleToTick(song);
  if (tick) *tick = t;
  if (tempo) *tempo = composition->TempoAt(t);
  TimeSignature signature = composition->TimeSignatureAt(t);
  if (numerator) *numerator = signature.beats;
  if (denominator) *denominator = signature.beat_unit;
}

int64_t CompositionPlayer::RestartAt(int64_t microseconds) {
  Hold hold(*this);
  SwapPendingComposition();
  if (!composition) return 0;
  if (loop_function_) loop_function_(this);
  RTSequencer* sequencer = Sequencer();
  for (int32_t i = 0; i < composition->CountTracks(); i++) {
    Track* track = composition->TrackAt(i);
    if (track->GetKind() == Track::kFolderTrack) continue;
    road_->ResetPlaybackState(*track);
    if (track->IsSilenced() || !sequencer) continue;
    Route route = RouteOf(*track);
    if (route.kind == Instrument::kKindMidi)
      sequencer->ScheduleMidiMicroseconds(microseconds, true, &MidiOutput::SendEvent, Output(),
                                          MIDIEvent::kControlChange, route.channel, kAllNotesOff,
                                          0);
  }
  // The position callback runs from the sequencer just before the restart.
  if (sequencer && position_callback_ && callbacks_enabled_)
    sequencer->ScheduleMidiMicroseconds(
        microseconds - 1, true,
        [](EventSlot* slot) {
          auto* player = static_cast<CompositionPlayer*>(slot->target);
          player->CallPosition(player->start_tick_, player->NodeTempo(player->start_tick_));
        },
        this, 0, 0, 0, 0);
  road_->FlagTrackItemsForRefresh(*composition);
  start_tick_ = loop_start_tick_;
  window_start_tick_ = -1;
  window_start_sample_ = -1;
  restart_song_sample_ = composition->TickToSample(start_tick_);
  restart_block_time_ = microseconds;
  return restart_song_sample_;
}

int64_t CompositionPlayer::CurrentSamplePosition() {
  Hold hold(*this);
  if (!suspended.load() || !composition) return current_song_sample_;
  RTSequencer* sequencer = Sequencer();
  if (!sequencer) return current_song_sample_;
  return (sequencer->BaseNow() - restart_block_time_) * int64_t(composition->TempoMapSampleRate()) /
         1000000;
}

void CompositionPlayer::FillTransportInfo(PlaybackEngine* engine, HostTransportInfo* info) {
  if (!info) return;
  *info = HostTransportInfo();
  AudioRenderer* renderer = engine ? engine->Renderer() : nullptr;
  info->sample_rate = renderer ? renderer->SampleRate() : kDefaultRate;
  info->system_time = double(SystemTimeMicroseconds());
  info->tempo = kDefaultTempo;
  info->numerator = 4;
  info->denominator = 4;
  info->flags = HostTransportInfo::kValidFields;
  if (!engine) return;
  PlaybackEngine::InterfaceHold hold(*engine);
  auto* player = dynamic_cast<CompositionPlayer*>(engine->PlayerAt(0));
  if (!player || !player->composition) return;
  Composition* song = player->composition;
  int64_t device = renderer ? renderer->GetSamplePosition() : 0;
  int64_t position = device + player->restart_song_sample_ - player->restart_block_sample_;
  int32_t tick = song->SampleToTick(position);
  bool playing_now = player->playing.load();
  info->sample_position = playing_now ? double(position) : 0;
  info->quarter_notes = playing_now ? tick / 256.0 : 0;
  info->tempo = song->TempoAt(tick);
  info->numerator = song->TimeSignatureAt(tick).beats & 0xFF;
  info->denominator = 4;
  info->bar_start = player->start_tick_ / 256.0;
  info->loop_start = player->loop_start_tick_ / 256.0;
  info->loop_end = player->end_tick_ / 256.0;
  int32_t flags = HostTransportInfo::kValidFields | HostTransportInfo::kValidQuarterNotes |
                  HostTransportInfo::kValidBars;
  if (playing_now) flags |= HostTransportInfo::kPlaying;
  if (playing_now != player->previous_playing_) flags |= HostTransportInfo::kChanged;
  player->previous_playing_ = playing_now;
  if (player->loop_) flags |= HostTransportInfo::kLooping;
  info->flags = flags;
}
