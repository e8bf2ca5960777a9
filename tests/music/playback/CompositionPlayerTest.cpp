// The composition player block by block: the engine renders blocks without a
// synthesiser, so what the player queued stays in the synthesiser's queue
// and is read back from its dump.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "framework/app/PlaybackSource.h"
#include "music/playback/CompositionPlayer.h"
#include "tests/music/playback/PlaybackDoubles.h"

using playtest::AddTrack;
using playtest::FakeRoad;
using playtest::MakeSong;
using playtest::Queued;
using playtest::QueueOf;
using playtest::Samples;

namespace {

class PlayerTest : public playtest::EngineBlocks {
 protected:
  CompositionPlayer* Attach(Composition* song, bool owns, bool auto_remove) {
    return EngineBlocks::Attach(song, owns, auto_remove, &road_);
  }

  FakeRoad road_;
};

TEST_F(PlayerTest, NoteOnsQueueAtTheSamplesOfTheirTicks) {
  const float tempo = 90.0f;
  auto song = MakeSong(1024, tempo);
  Track* track = AddTrack(*song, Track::kInstrumentTrack, 2);
  road_.SetKind(track, Instrument::kKindSoundfont);
  const int32_t ticks[] = {0, 100, 256, 300, 700, 1000};
  for (int32_t t : ticks) road_.notes[track].push_back({t, 20, uint8_t(60 + t % 12), 100});
  CompositionPlayer* player = Attach(song.get(), false, true);
  Play(0, 0, -1, false);
  EXPECT_EQ(positions_, std::vector<int32_t>{0});
  EXPECT_EQ(tempos_, std::vector<float>{tempo});

  const int64_t origin = 480;
  int64_t a = origin;
  bool checked_type = false;
  for (int32_t b = 0; b < 400 && engine_->CountPlayers() > 0; b++, a += 480) {
    Block(a, 480);
    if (!checked_type && player->IsPlaying()) {
      // The compact note-on was sent as 0x90 and stays 0x90 in the list.
      MVMIDIEventList* list = track->CurrentEventList();
      ASSERT_GT(list->CountEvents(), 0);
      EXPECT_EQ(list->EventAt(0)->type, MIDIEvent::kNoteOn);
      checked_type = true;
    }
  }
  EXPECT_EQ(engine_->CountPlayers(), 0);  // finished and retired
  EXPECT_EQ(finished_calls_, 1);

  std::vector<Queued> expected;
  for (int32_t t : ticks) {
    uint8_t key = uint8_t(60 + t % 12);
    expected.push_back({uint32_t(origin + Samples(t, tempo)), 0x90, 2, key, 100});
    expected.push_back({uint32_t(origin + Samples(t + 20, tempo)), 0x80, 2, key, 0});
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Queued& x, const Queued& y) { return x.time < y.time; });
  std::vector<Queued> queued = QueueOf(synth_);
  ASSERT_EQ(queued.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(queued[i], expected[i]) << i;
  // The release block: all notes off on the track's channel.
  const Queued& last = queued.back();
  EXPECT_EQ(last.status, 0xB0u);
  EXPECT_EQ(last.channel, 2u);
  EXPECT_EQ(last.data1, 123u);
  EXPECT_GE(int64_t(last.time), origin + Samples(1024, tempo));
  // Each window rendered once (the first also by Play).
  std::vector<std::pair<int32_t, int32_t>> windows = {
      {0, 256}, {0, 256}, {256, 512}, {512, 768}, {768, 1024}};
  EXPECT_EQ(road_.windows, windows);
}

TEST_F(PlayerTest, ABlockEndingAtAWindowEndRendersNoNewWindow) {
  auto song = MakeSong(1024, 120.0f);
  Track* track = AddTrack(*song, Track::kInstrumentTrack, 0);
  road_.SetKind(track, Instrument::kKindSoundfont);
  CompositionPlayer* player = Attach(song.get(), false, true);
  Play(0, 0, -1, false);
  // 256 ticks at 120 bpm are 24000 samples: 50 blocks of 480.
  for (int32_t b = 0; b < 50; b++) Block(int64_t(b) * 480, 480);
  EXPECT_EQ(road_.windows.size(), 2u);
  Block(24000, 480);
  EXPECT_EQ(road_.windows.size(), 3u);
  EXPECT_EQ(road_.windows.back(), std::make_pair(256, 512));
  engine_->RemovePlayer(player);
  delete player;
}

TEST_F(PlayerTest, LoopRepeatsTwoBeatsWithTheLoopStartInTheJumpBlock) {
  auto song = MakeSong(2048, 120.0f);
  Track* track = AddTrack(*song, Track::kInstrumentTrack, 1);
  road_.SetKind(track, Instrument::kKindSoundfont);
  road_.notes[track] = {{0, 128, 60, 90}, {256, 128, 62, 90}, {600, 10, 70, 90}};
  CompositionPlayer* player = Attach(song.get(), false, false);
  int32_t loops = 0;
  player->SetLoopFunction([&loops](CompositionPlayer*) { loops++; });
  Play(0, 0, 512, true);
  const int64_t origin = 1000;
  // Blocks of 512 frames do not divide the loop's 48000 samples: the jumps
  // fall inside blocks.
  const int32_t blocks = 300;
  for (int32_t b = 0; b < blocks; b++) {
    int64_t a = origin + int64_t(b) * 512;
    size_t before = QueueOf(synth_).size();
    Block(a, 512);
    std::vector<Queued> queued = QueueOf(synth_);
    // Whatever a block queued lies inside it.
    for (size_t i = before; i < queued.size(); i++) {
      EXPECT_GE(int64_t(queued[i].time), a);
      EXPECT_LT(int64_t(queued[i].time), a + 512);
    }
  }
  const int64_t end = origin + int64_t(blocks) * 512;
  std::vector<Queued> expected;
  for (int64_t pass = 0; origin + pass * 48000 < end; pass++) {
    int64_t base = origin + pass * 48000;
    if (pass > 0) expected.push_back({uint32_t(base), 0xB0, 1, 123, 0});
    expected.push_back({uint32_t(base), 0x90, 1, 60, 90});
    if (base + 12000 < end) expected.push_back({uint32_t(base + 12000), 0x80, 1, 60, 0});
    if (base + 24000 < end) expected.push_back({uint32_t(base + 24000), 0x90, 1, 62, 90});
    if (base + 36000 < end) expected.push_back({uint32_t(base + 36000), 0x80, 1, 62, 0});
  }
  EXPECT_EQ(QueueOf(synth_), expected);  // the note at tick 600 never plays
  EXPECT_EQ(loops, 3);
  EXPECT_EQ(positions_, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_EQ(finished_calls_, 0);
  engine_->RemovePlayer(player);
  delete player;
}

TEST_F(PlayerTest, TheEndReleasesNotesOnceAndTheEngineDeletesThePlayerLater) {
  auto song = MakeSong(512, 120.0f);
  Track* sf2 = AddTrack(*song, Track::kInstrumentTrack, 0);
  Track* drums = AddTrack(*song, Track::kDrumTrack, 9);
  Track* midi = AddTrack(*song, Track::kInstrumentTrack, 4);
  Track* plugin = AddTrack(*song, Track::kInstrumentTrack, 5);
  road_.SetKind(sf2, Instrument::kKindSoundfont);
  road_.SetKind(drums, Instrument::kKindSoundfont);
  road_.SetKind(plugin, Instrument::kKindVsti);
  for (Track* t : {sf2, drums, midi, plugin}) road_.notes[t] = {{0, 600, 40, 100}};
  Attach(song.get(), false, true);
  Play(0, 0, -1, false);
  int64_t a = 0;
  while (finished_calls_ == 0 && a < 200000) {
    Block(a, 480);
    a += 480;
  }
  ASSERT_EQ(finished_calls_, 1);
  EXPECT_GE(a, 48000);
  size_t queued_before = QueueOf(synth_).size();
  // The MIDI output took the note-on (the sequencer marks it sounding).
  RTSequencer* sequencer = engine_->Sequencer();
  PList due;
  sequencer->TakeDueEvents(a, &due);
  ASSERT_EQ(due.CountItems(), 1);
  sequencer->ReleaseSlot(static_cast<EventSlot*>(due.ItemAt(0)));
  Block(a, 480);  // the release block
  std::vector<Queued> queued = QueueOf(synth_);
  ASSERT_EQ(queued.size(), queued_before + 2);
  EXPECT_EQ(queued[queued_before], (Queued{uint32_t(a), 0xB0, 0, 123, 0}));
  EXPECT_EQ(queued[queued_before + 1], (Queued{uint32_t(a), 0xB0, 9, 123, 0}));
  // The MIDI track's channel is released through the sequencer (its later
  // events cancelled), then the flush marker; the plug-in track gets nothing.
  sequencer->TakeDueEvents(a + 1, &due);
  ASSERT_EQ(due.CountItems(), 1);
  EXPECT_EQ(static_cast<EventSlot*>(due.ItemAt(0))->callback, nullptr);
  for (int32_t i = 0; i < due.CountItems(); i++)
    sequencer->ReleaseSlot(static_cast<EventSlot*>(due.ItemAt(i)));
  EXPECT_EQ(engine_->CountPlayers(), 1);
  Block(a + 480, 480);  // retired
  EXPECT_EQ(engine_->CountPlayers(), 0);
  EXPECT_EQ(engine_->CountRetired(), 1);
  EXPECT_EQ(finished_calls_, 1);

  int32_t count = 0;
  MidiEventRecord records[PlaybackEngine::kMaximumEvents];
  clock_.Advance(2900000);
  engine_->CollectEvents(false, 0, 0, 16, &count, records, 0);  // purges
  EXPECT_EQ(engine_->CountRetired(), 1);
  clock_.Advance(200000);
  engine_->CollectEvents(false, 0, 0, 16, &count, records, 0);
  EXPECT_EQ(engine_->CountRetired(), 0);
}

TEST_F(PlayerTest, QueuedCompositionAndChordPlayOnAtTheEnd) {
  auto first = MakeSong(256, 120.0f);
  auto second = MakeSong(512, 120.0f);
  Track* one = AddTrack(*first, Track::kInstrumentTrack, 0);
  Track* two = AddTrack(*second, Track::kInstrumentTrack, 3);
  road_.SetKind(one, Instrument::kKindSoundfont);
  road_.SetKind(two, Instrument::kKindSoundfont);
  road_.notes[one] = {{0, 64, 50, 80}};
  road_.notes[two] = {{0, 64, 55, 81}};
  CompositionPlayer* player = Attach(first.get(), false, true);
  Play(0, 0, -1, false);
  engine_->WithPlayer(&key_, [&](Player* p) {
    static_cast<CompositionPlayer*>(p)->QueueComposition(second.get());
  });
  int64_t a = 0;
  for (; a < 24000; a += 480) Block(a, 480);
  EXPECT_EQ(player->GetComposition(), first.get());
  Block(a, 480);  // past the end: the queued composition takes over
  EXPECT_EQ(player->GetComposition(), second.get());
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_EQ(player->EndSample(), 48000);
  a += 480;
  Block(a, 480);  // restarts at tick 0 of the second song
  std::vector<Queued> queued = QueueOf(synth_);
  EXPECT_NE(std::find(queued.begin(), queued.end(), Queued{uint32_t(a), 0x90, 3, 55, 81}),
            queued.end());

  // A queued chord becomes the root's chord and the song plays again.
  Chord chord;
  const int16_t notes[] = {0, 3, 7};
  chord.ConstructWithNotes("Queued", 3, notes, 0, -1, false);
  engine_->WithPlayer(&key_,
                      [&](Player* p) { static_cast<CompositionPlayer*>(p)->QueueChord(chord); });
  for (a += 480; a < 24480 + 48000; a += 480) Block(a, 480);
  Block(a, 480);
  EXPECT_STREQ(second->GetRootNode()->chord.name, "Queued");
  EXPECT_EQ(road_.invalidated, std::vector<int32_t>{two->GetId()});
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_EQ(finished_calls_, 0);
  engine_->RemovePlayer(player);
  delete player;
}

TEST_F(PlayerTest, AudioTracksFadeOutOverFortyFramesAfterAStop) {
  auto song = MakeSong(4096, 120.0f);
  AddTrack(*song, Track::kAudioTrack, 0);
  Attach(song.get(), false, true);
  Play(0, 0, -1, false);
  Block(0, 480);
  const float* mix = engine_->MixBuffer();
  for (int32_t i = 0; i < 480; i++) ASSERT_EQ(mix[2 * i], 0.5f) << i;
  engine_->StopPlayer(&key_);
  Block(480, 480);
  float expected = 0.5f;
  for (int32_t i = 0; i < 40; i++) {
    EXPECT_FLOAT_EQ(mix[2 * i], expected) << i;
    EXPECT_FLOAT_EQ(mix[2 * i + 1], expected) << i;
    expected *= 0.9f;
  }
  for (int32_t i = 40; i < 480; i++) ASSERT_EQ(mix[2 * i], 0.0f) << i;
  EXPECT_EQ(finished_calls_, 1);
}

TEST_F(PlayerTest, APlayerSwapsCompositionsItDoesNotOwnWithoutDeletingThem) {
  auto a = MakeSong(1024, 120.0f);
  auto b = MakeSong(2048, 120.0f);
  CompositionPlayer* player = Attach(a.get(), false, false);
  Play(0, 0, -1, false);
  Block(0, 480);
  engine_->WithPlayer(
      &key_, [&](Player* p) { static_cast<CompositionPlayer*>(p)->pending_composition = b.get(); });
  Block(480, 480);
  EXPECT_EQ(player->GetComposition(), b.get());
  EXPECT_EQ(player->EndSample(), 192000);  // the new song's end
  engine_->RemovePlayer(player);
  delete player;
  EXPECT_EQ(a->CountTracks(), 0);  // still alive: the sanitizer checks the rest

  // A player that owns its compositions deletes the one it replaces.
  auto* owned = new CompositionPlayer(MakeSong(256, 120.0f).release(), true, false, false);
  owned->SetRoad(&road_);
  engine_->AddPlayer(owned, &key_);
  owned->pending_composition = MakeSong(512, 120.0f).release();
  owned->SwapPendingComposition();
  engine_->RemovePlayer(owned);
  delete owned;
}

// The engine sees compositions only as sources; the player plays nothing
// from a source that is no composition.
TEST_F(PlayerTest, TheEngineHandsThePlayerItsComposition) {
  class Foreign : public PlaybackSource {};
  auto a = MakeSong(1024, 120.0f);
  auto b = MakeSong(2048, 120.0f);
  auto c = MakeSong(512, 120.0f);
  CompositionPlayer* player = Attach(a.get(), false, false);
  EXPECT_EQ(player->Source(), static_cast<PlaybackSource*>(a.get()));
  player->pending_composition = b.get();

  engine_->SetPlayerComposition(0, c.get());
  EXPECT_EQ(player->GetComposition(), c.get());
  EXPECT_EQ(player->pending_composition, nullptr);
  EXPECT_EQ(player->Source(), static_cast<PlaybackSource*>(c.get()));

  Foreign foreign;
  engine_->SetPlayerComposition(0, &foreign);
  EXPECT_EQ(player->GetComposition(), nullptr);
  EXPECT_EQ(player->Source(), nullptr);
  engine_->RemovePlayer(player);
  delete player;
}

TEST_F(PlayerTest, MidiInstrumentsGoThroughTheSequencer) {
  auto song = MakeSong(1024, 120.0f);
  Track* midi = AddTrack(*song, Track::kInstrumentTrack, 3);  // no instrument: a MIDI program
  road_.notes[midi] = {{0, 256, 64, 70}};
  CompositionPlayer* player = Attach(song.get(), false, false);
  Play(0, 0, -1, false);
  for (int64_t a = 480; a < 480 + 30000; a += 480) Block(a, 480);
  PList due;
  RTSequencer* sequencer = engine_->Sequencer();
  sequencer->TakeDueEvents(1 << 30, &due);
  ASSERT_EQ(due.CountItems(), 2);
  auto* on = static_cast<EventSlot*>(due.ItemAt(0));
  auto* off = static_cast<EventSlot*>(due.ItemAt(1));
  EXPECT_EQ(on->time, 480);
  EXPECT_EQ(on->status, 0x90);
  EXPECT_EQ(on->channel, 3);
  EXPECT_EQ(on->data1, 64);
  EXPECT_EQ(on->data2, 70);
  EXPECT_EQ(off->time, 480 + 24000);
  EXPECT_EQ(off->status, 0x80);
  for (int32_t i = 0; i < due.CountItems(); i++)
    sequencer->ReleaseSlot(static_cast<EventSlot*>(due.ItemAt(i)));
  EXPECT_TRUE(QueueOf(synth_).empty());
  engine_->RemovePlayer(player);
  delete player;
}

TEST_F(PlayerTest, PositionsTicksAndRestarts) {
  auto song = MakeSong(4096, 120.0f);
  Track* sf2 = AddTrack(*song, Track::kInstrumentTrack, 0);
  Track* midi = AddTrack(*song, Track::kInstrumentTrack, 3);
  road_.SetKind(sf2, Instrument::kKindSoundfont);
  road_.notes[sf2] = {{1024, 64, 72, 100}};
  CompositionPlayer* player = Attach(song.get(), false, false);
  Play(0, 0, -1, false);
  int64_t a = 0;
  for (; a <= 24000; a += 480) Block(a, 480);
  EXPECT_EQ(player->UpdateTick(), 256);
  int64_t song_sample = 0;
  int32_t tick = 0, numerator = 0, denominator = 0;
  float tempo = 0;
  player->PositionInfo(48000, &song_sample, &tick, &tempo, &numerator, &denominator);
  EXPECT_EQ(song_sample, 48000);
  EXPECT_EQ(tick, 512);
  EXPECT_EQ(tempo, 120.0f);
  EXPECT_EQ(numerator, 4);
  EXPECT_EQ(denominator, 4);

  // A new start tick restarts at the next block, releasing the notes.
  positions_.clear();
  player->SetStartTick(1024);
  EXPECT_EQ(positions_, std::vector<int32_t>{1024});
  Block(a, 480);
  EXPECT_EQ(player->CurrentSongSample(), 96000);
  std::vector<Queued> queued = QueueOf(synth_);
  EXPECT_NE(std::find(queued.begin(), queued.end(), Queued{uint32_t(a), 0x90, 0, 72, 100}),
            queued.end());
  // The release went out before the synthesiser's clock moved to the
  // restart: its dumped time is not the block's.
  EXPECT_EQ(std::count_if(queued.begin(), queued.end(),
                          [](const Queued& q) { return q.status == 0xB0 && q.data1 == 123; }),
            1);
  a += 480;
  Block(a, 480);
  int32_t now_tick = player->UpdateTick();
  player->RetimeAfterTempoChange();
  a += 480;
  Block(a, 480);
  EXPECT_EQ(player->CurrentSongSample(), song->TickToSample(now_tick));
  EXPECT_EQ(player->CurrentSamplePosition(), player->CurrentSongSample());

  // Sequencer-driven: a restart schedules the MIDI tracks' all-notes-off and
  // the position callback just before it.
  RTSequencer* sequencer = engine_->Sequencer();
  sequencer->Reset();
  EXPECT_EQ(player->RestartAt(5000000), 0);  // the loop start, tick 0
  EXPECT_EQ(sequencer->CountPending(), 2);
  EXPECT_EQ(player->StartTick(), 0);

  // Stopping at once while suspended silences the MIDI output's channels
  // and empties the sequencer.
  player->suspended.store(true);
  player->StopNow();
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_EQ(sequencer->CountPending(), 0);
  player->suspended.store(false);
  size_t before = QueueOf(synth_).size();
  a += 480;
  Block(a, 480);
  EXPECT_EQ(QueueOf(synth_).size(), before + 1);  // the release block
  (void)midi;
  engine_->RemovePlayer(player);
  delete player;
}

// A window thread plays, stops, loops and swaps while blocks render.
TEST_F(PlayerTest, WindowThreadControlsWhileBlocksRender) {
  auto a = MakeSong(1024, 120.0f);
  auto b = MakeSong(512, 140.0f);
  for (Composition* song : {a.get(), b.get()}) {
    Track* track = AddTrack(*song, Track::kInstrumentTrack, 0);
    road_.SetKind(track, Instrument::kKindSoundfont);
    road_.notes[track] = {{0, 100, 60, 100}, {300, 100, 62, 100}};
    AddTrack(*song, Track::kAudioTrack, 1);
  }
  CompositionPlayer* player = Attach(a.get(), false, false);
  player->SetSoundfontHost(nullptr);  // nothing to queue into
  std::atomic<bool> done{false};
  std::atomic<int32_t> commands{0};
  std::thread window([&] {
    for (int32_t i = 0; !done.load(); i++, commands.store(i)) {
      engine_->WithPlayer(&key_, [&](Player* p) {
        auto* cp = static_cast<CompositionPlayer*>(p);
        switch (i % 5) {
          case 0:
            cp->Play(0, 0, -1, false);
            break;
          case 1:
            cp->SetEndPosition(256, true);
            break;
          case 2:
            cp->pending_composition = (i / 5) % 2 ? a.get() : b.get();
            break;
          case 3:
            cp->Stop(false);
            break;
          default:
            cp->Play(128, 0, 512, true);
            break;
        }
      });
      std::this_thread::yield();
    }
  });
  // Every command goes in many times while blocks render, however slowly
  // the window thread gets going on a loaded machine.
  int64_t k = 0;
  for (; k < 10000 || (commands.load() < 100 && k < 100000000); k++)
    engine_->RenderBlock(nullptr, k * 64, 64);
  done.store(true);
  window.join();
  EXPECT_GE(commands.load(), 100);

  // The player came out of it whole: it stops, and plays a song from its
  // start to its end.
  ASSERT_TRUE(engine_->WithPlayer(&key_, [&](Player* p) {
    auto* cp = static_cast<CompositionPlayer*>(p);
    cp->SetComposition(a.get());
    cp->StopNow();
  }));
  EXPECT_FALSE(player->IsPlaying());
  Play(0, 0, -1, false);
  engine_->RenderBlock(nullptr, k++ * 64, 64);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_EQ(player->CurrentComposition(), a.get());
  const int64_t end = player->EndSample();
  EXPECT_EQ(end, a->TickToSample(1024));
  for (int64_t blocks = 0; player->IsPlaying() && blocks * 64 <= end + 48000; blocks++)
    engine_->RenderBlock(nullptr, k++ * 64, 64);
  EXPECT_FALSE(player->IsPlaying()) << "ran past its end";
  engine_->RemovePlayer(player);
  delete player;
}

}  // namespace
