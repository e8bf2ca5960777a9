#pragma once

// A composition of tracks whose notes a test lists, played through a road
// double that renders them window by window, holds each track's instrument
// and held keys, and plays audio tracks as a constant.

#include <cstdint>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/RTSequencer.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/PClock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/library/instruments/Instrument.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/playback/CompositionPlayer.h"
#include "music/playback/PlaybackRoad.h"
#include "tests/music/composition/CompositionFixture.h"

namespace playtest {

struct Note {
  int32_t tick;
  int32_t length;
  uint8_t key;
  uint8_t velocity;
};

class FakeRoad : public PlaybackRoad {
 public:
  void RenderMidiEvents(Composition& composition, int32_t start, int32_t end) override {
    windows.emplace_back(start, end);
    for (int32_t i = 0; i < composition.CountTracks(); i++) {
      Track* track = composition.TrackAt(i);
      MVMIDIEventList* list = track->CurrentEventList();
      if (!list->Lock()) continue;
      list->Clear();
      for (const Note& n : notes[track]) {
        if (n.tick >= start && n.tick < end)
          list->AddTickEvent(n.tick, n.length, MIDIEvent::kCompactNoteOn, n.velocity, n.key);
        int32_t off = n.tick + n.length;
        if (off >= start && off < end)
          list->AddTickEvent(off, 0, MIDIEvent::kCompactNoteOff, 0, n.key);
      }
      list->Unlock();
    }
  }
  void FlagTrackItemsForRefresh(Composition&) override { refreshes++; }
  void Invalidate(Track& track, int32_t from, int32_t to, bool regenerate) override {
    invalidated.push_back(track.GetId());
  }
  const Instrument* InstrumentOf(const Track& track) override {
    auto found = instruments.find(&track);
    return found == instruments.end() ? nullptr : found->second.get();
  }
  void ResetPlaybackState(Track& track) override { held[&track].clear(); }
  void CollectHeldKeys(const Track& track, std::vector<int32_t>& keys) override {
    keys.assign(held[&track].begin(), held[&track].end());
  }
  void CountKey(Track& track, int16_t key, bool on) override {
    if (on)
      held[&track].insert(key);
    else
      held[&track].erase(key);
  }
  void RenderAudio(Track&, int64_t, float* mix, int32_t frames) override {
    for (int32_t i = 0; i < 2 * frames; i++) mix[i] += audio_value;
  }

  // A phrase plays the notes listed for it, at its position.
  void EmitPhraseEvents(PhraseInstance& phrase, int32_t from, int32_t to,
                        MVMIDIEventList* list) override {
    emitted.emplace_back(from, to);
    for (const Note& n : phrase_notes) {
      int32_t on = phrase.pos + n.tick, off = on + n.length;
      if (on >= from && on < to)
        list->AddTickEvent(on, n.length, MIDIEvent::kNoteOn, n.velocity, n.key);
      if (off >= from && off < to) list->AddTickEvent(off, 0, MIDIEvent::kNoteOff, 0, n.key);
    }
    list->AddTickEvent(phrase.pos, 0, MIDIEvent::kProgramChange, 0, 5);  // skipped by audition
  }

  void SetKind(const Track* track, int32_t kind) {
    auto instrument = std::make_unique<Instrument>();
    instrument->kind = kind;
    instruments[track] = std::move(instrument);
  }

  std::map<const Track*, std::vector<Note>> notes;
  std::map<const Track*, std::unique_ptr<Instrument>> instruments;
  std::map<const Track*, std::set<int32_t>> held;
  std::vector<std::pair<int32_t, int32_t>> windows;
  std::vector<int32_t> invalidated;
  std::vector<Note> phrase_notes;
  std::vector<std::pair<int32_t, int32_t>> emitted;
  int32_t refreshes = 0;
  float audio_value = 0.5f;
};

// A song of `ticks` ticks (one chord node) at `tempo`.
inline std::unique_ptr<Composition> MakeSong(int32_t ticks, float tempo) {
  auto song = std::make_unique<Composition>();
  CompositionNode* line = tree::OneLine(*song, {ticks});
  line->ChildAt(0)->tempo = tempo;
  song->UpdateLayout();
  return song;
}

inline Track* AddTrack(Composition& song, int32_t kind, int32_t channel) {
  auto* track = new Track(kind, song.CountTracks() + 1, &song);
  track->SetMidiChannel(channel);
  song.AddTrack(track);
  return track;
}

// Samples of `ticks` at a tempo, as the engine counts them.
inline int64_t Samples(int64_t ticks, float tempo, int32_t rate = 48000) {
  return int64_t(double(ticks * 15 * rate) / double(float(tempo * 64.0)));
}

struct Queued {
  uint32_t time;
  unsigned status;
  unsigned channel;
  unsigned data1;
  unsigned data2;
  bool operator==(const Queued& o) const {
    return time == o.time && status == o.status && channel == o.channel && data1 == o.data1 &&
           data2 == o.data2;
  }
};

// The synthesiser queue, parsed from its dump, at host sample times (the
// queue holds synthesiser times).
inline std::vector<Queued> QueueOf(SoundfontHost& host) {
  std::vector<Queued> out;
  PString text = host.QueueText();
  const char* p = text.Text();
  int host_start = 0, synth_start = 0;
  sscanf(p, "am_sf2_dump_events host_start_sample_position=%d  synth_start_sample_position=%d",
         &host_start, &synth_start);
  while ((p = strstr(p, " [")) != nullptr) {
    Queued q{};
    unsigned time = 0;
    int index = 0;
    if (sscanf(p, " [%d]: time=%u  command=0x%X  ch=0x%X  data=0x%X 0x%X", &index, &time, &q.status,
               &q.channel, &q.data1, &q.data2) == 6) {
      q.time = time + uint32_t(host_start) - uint32_t(synth_start);
      out.push_back(q);
    }
    p += 2;
  }
  return out;
}

// An engine rendering blocks without a synthesiser, on a virtual clock: what
// a player queues stays in `synth_`'s queue. The sequencer is slaved to the
// device position the blocks set, so it keeps its events in host samples
// and fires none.
class EngineBlocks : public testing::Test {
 protected:
  EngineBlocks() : scoped_(&clock_) {}

  void SetUp() override {
    engine_ = std::make_unique<PlaybackEngine>();
    engine_->SetSoundfontHost(nullptr);
    engine_->Sequencer()->SetSlaved(true);
    engine_->Sequencer()->SetClockSource(&device_);
  }
  void TearDown() override { engine_.reset(); }

  // Adds a player queuing into `synth_`, on `road` (null: the composition's
  // own), calling this fixture's OnPosition and OnFinished.
  CompositionPlayer* Attach(Composition* song, bool owns, bool auto_remove, PlaybackRoad* road) {
    auto* player = new CompositionPlayer(song, owns, auto_remove, true);
    if (road) player->SetRoad(road);
    player->SetSoundfontHost(&synth_);
    player->SetCallbacks(&EngineBlocks::OnPosition, &EngineBlocks::OnFinished, this);
    engine_->AddPlayer(player, &key_);
    return player;
  }

  void Play(int32_t start, int32_t loop_start, int32_t end, bool loop) {
    ASSERT_TRUE(engine_->WithPlayer(&key_, [&](Player* p) {
      static_cast<CompositionPlayer*>(p)->Play(start, loop_start, end, loop);
    }));
  }

  void Block(int64_t a, int32_t n) {
    device_.store(a);
    engine_->RenderBlock(nullptr, a, n);
  }

  static void OnPosition(uint32_t tick, float tempo, void* data) {
    auto* self = static_cast<EngineBlocks*>(data);
    self->positions_.push_back(int32_t(tick));
    self->tempos_.push_back(tempo);
  }
  static void OnFinished(void* data) { static_cast<EngineBlocks*>(data)->finished_calls_++; }

  PVirtualClock clock_;
  PScopedClock scoped_;
  SoundfontHost synth_{0.2f, false, false, 48000};
  std::atomic<int64_t> device_{0};
  std::unique_ptr<PlaybackEngine> engine_;
  int key_ = 0;
  std::vector<int32_t> positions_;
  std::vector<float> tempos_;
  int32_t finished_calls_ = 0;
};

}  // namespace playtest
