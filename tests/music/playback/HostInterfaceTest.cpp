// A host that drives the player block by block: event records, jumps, blocks
// before the song, the engine's all-notes-off and the transport record.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "music/playback/CompositionPlayer.h"
#include "tests/music/playback/PlaybackDoubles.h"

using playtest::AddTrack;
using playtest::FakeRoad;
using playtest::MakeSong;
using playtest::Queued;
using playtest::QueueOf;

namespace {

class HostTest : public testing::Test {
 protected:
  HostTest() : scoped_(&clock_) {}

  void SetUp() override {
    engine_ = std::make_unique<PlaybackEngine>();
    engine_->SetSoundfontHost(nullptr);
    engine_->Sequencer()->SetSlaved(true);
    song_ = MakeSong(4096, 120.0f);
    midi_ = AddTrack(*song_, Track::kInstrumentTrack, 17);  // port 1, channel 1
    road_.notes[midi_] = {{0, 256, 60, 100}, {512, 64, 62, 90}};
    player_ = new CompositionPlayer(song_.get(), false, false, false);
    player_->SetRoad(&road_);
    player_->SetSoundfontHost(&synth_);
    engine_->AddPlayer(player_, &key_);
  }
  void TearDown() override {
    engine_->RemovePlayer(player_);
    delete player_;
    engine_.reset();
  }

  void Play(bool loop = false, int32_t end = -1) {
    engine_->WithPlayer(
        &key_, [&](Player* p) { static_cast<CompositionPlayer*>(p)->Play(0, 0, end, loop); });
  }

  // Slot 1 as a second player would see it (the first player's song
  // position is the block start itself).
  int32_t Collect(bool started, int64_t a, int32_t n, int32_t delta = 0, bool first = false) {
    count_ = 0;
    player_->CollectBlockEvents(started, false, first, a, n, &count_, records_, 0, delta);
    return count_;
  }

  PVirtualClock clock_;
  PScopedClock scoped_;
  SoundfontHost synth_{0.2f, false, false, 48000};
  FakeRoad road_;
  std::unique_ptr<PlaybackEngine> engine_;
  std::unique_ptr<Composition> song_;
  Track* midi_ = nullptr;
  CompositionPlayer* player_ = nullptr;
  int key_ = 0;
  int32_t count_ = 0;
  MidiEventRecord records_[PlaybackEngine::kMaximumEvents];
};

TEST_F(HostTest, RecordsCarryTheNoteLengthOnNoteOnsOnly) {
  Play();
  ASSERT_EQ(Collect(true, 0, 480, 7), 1);
  const MidiEventRecord& on = records_[0];
  EXPECT_EQ(on.type, 1);
  EXPECT_EQ(on.size, 32);
  EXPECT_EQ(on.delta_frames, 7);
  EXPECT_EQ(on.reserved1, 0);
  EXPECT_EQ(on.reserved2, 24000);  // 256 ticks at 120 bpm
  EXPECT_EQ(on.reserved3, 0);
  EXPECT_EQ(on.status, 0x91);
  EXPECT_EQ(on.data1, 60);
  EXPECT_EQ(on.data2, 100);
  EXPECT_EQ(on.port, 1);
  EXPECT_EQ(road_.held[midi_].count(60), 1u);  // counted on the track
  int64_t a = 480;
  for (; a < 24000; a += 480) ASSERT_EQ(Collect(false, a, 480), 0) << a;
  ASSERT_EQ(Collect(false, a, 480, 3), 1);
  EXPECT_EQ(records_[0].status, 0x81);
  EXPECT_EQ(records_[0].reserved2, 0);
  EXPECT_EQ(records_[0].delta_frames, 3);
  EXPECT_TRUE(road_.held[midi_].empty());
}

TEST_F(HostTest, AGapOfMoreThanSixteenSamplesIsAJump) {
  Play();
  Collect(true, 0, 480);
  struct Case {
    int64_t start;
    int64_t song_sample;  // where the player stands afterwards
  };
  // After 480 come 490 (10 later: no jump), then 987 (17 after 970: a jump
  // restarts at the start tick), then 1400 (before 987's end + 16: none),
  // then 100 (before the previous block: a jump).
  const Case cases[] = {{490, 490}, {987, 0}, {1400, 413}, {100, 0}};
  for (const Case& c : cases) {
    Collect(false, c.start, 480);
    EXPECT_EQ(player_->CurrentSongSample(), c.song_sample) << c.start;
  }
}

TEST_F(HostTest, AJumpReleasesTheHeldKeysFirst) {
  Play();
  ASSERT_EQ(Collect(true, 0, 480), 1);  // key 60 held
  int32_t n = Collect(false, 5000, 480, 11);
  ASSERT_GE(n, 2);
  EXPECT_EQ(records_[0].status, 0x81);  // channel 17: port 1, channel 1
  EXPECT_EQ(records_[0].data1, 60);
  EXPECT_EQ(records_[0].data2, 64);
  EXPECT_EQ(records_[0].delta_frames, 11);
  EXPECT_EQ(records_[0].port, 1);
  EXPECT_EQ(records_[1].status, 0x91);  // the restart plays tick 0 again
}

TEST_F(HostTest, BlocksBeforeTheSongAreCutOrIgnored) {
  Play();
  EXPECT_EQ(Collect(true, -500, 480), 0);
  EXPECT_TRUE(road_.windows.size() == 1u);  // only Play's window
  ASSERT_EQ(Collect(true, -100, 480, 5), 1);
  EXPECT_EQ(records_[0].delta_frames, 5);  // sample 0 of the block cut to [0, 380)
  EXPECT_EQ(player_->CurrentSongSample(), 0);
  // The next block follows the cut one without a jump.
  Collect(false, 380, 480);
  EXPECT_EQ(player_->CurrentSongSample(), 380);
}

TEST_F(HostTest, EngineAllNotesOffReachesEveryTrackKind) {
  Track* sf2 = AddTrack(*song_, Track::kInstrumentTrack, 4);
  Track* plugin = AddTrack(*song_, Track::kInstrumentTrack, 6);
  AddTrack(*song_, Track::kFolderTrack, 0);
  road_.SetKind(sf2, Instrument::kKindSoundfont);
  road_.SetKind(plugin, Instrument::kKindVst3);
  road_.held[midi_] = {60, 64};
  road_.held[plugin] = {70};
  int32_t count = 0;
  engine_->AllNotesOff(1234, 9, &count, records_);
  ASSERT_EQ(count, 2);
  for (int32_t i = 0; i < 2; i++) {
    EXPECT_EQ(records_[i].type, 1);
    EXPECT_EQ(records_[i].delta_frames, 9);
    EXPECT_EQ(records_[i].status, 0x81);
    EXPECT_EQ(records_[i].data1, i == 0 ? 60 : 64);
    EXPECT_EQ(records_[i].data2, 64);
    EXPECT_EQ(records_[i].port, 1);
  }
  std::vector<Queued> queued = QueueOf(synth_);
  // The engine has no synthesiser of its own here: the player's queue is
  // not the engine's, so the SoundFont release goes nowhere.
  EXPECT_TRUE(queued.empty());
  engine_->SetSoundfontHost(&synth_);
  count = 0;
  engine_->AllNotesOff(1234, 9, &count, records_);
  EXPECT_EQ(count, 0);  // the held keys were reset, VST ones too
  EXPECT_TRUE(road_.held[plugin].empty());
  queued = QueueOf(synth_);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], (Queued{1234, 0xB0, 4, 123, 0}));
  engine_->SetSoundfontHost(nullptr);
}

TEST_F(HostTest, TransportFlagsAndValues) {
  HostTransportInfo info;
  CompositionPlayer::FillTransportInfo(nullptr, &info);
  EXPECT_EQ(info.flags, 0x2400);
  EXPECT_EQ(info.tempo, 120.0);
  EXPECT_EQ(info.numerator, 4);
  EXPECT_EQ(info.denominator, 4);
  EXPECT_EQ(info.sample_position, 0.0);
  EXPECT_GT(info.sample_rate, 0.0);
  EXPECT_GT(info.system_time, 0.0);

  AudioRenderer renderer;
  engine_->SetRenderer(&renderer);
  Play(true, 1024);
  player_->DispatchBlockEvents(0, 480, nullptr, nullptr, nullptr);
  renderer.SetSamplePosition(48000);
  CompositionPlayer::FillTransportInfo(engine_.get(), &info);
  EXPECT_EQ(info.flags, 0x2400 | 0x200 | 0x1800 | 0x2 | 0x1 | 0x4);
  EXPECT_EQ(info.sample_position, 48000.0);
  EXPECT_EQ(info.quarter_notes, 2.0);
  EXPECT_EQ(info.loop_end, 4.0);
  EXPECT_EQ(info.tempo, 120.0);
  CompositionPlayer::FillTransportInfo(engine_.get(), &info);
  EXPECT_EQ(info.flags, 0x2400 | 0x200 | 0x1800 | 0x2 | 0x4);  // changed once only
  engine_->StopPlayer(&key_);
  CompositionPlayer::FillTransportInfo(engine_.get(), &info);
  EXPECT_EQ(info.flags, 0x2400 | 0x200 | 0x1800 | 0x1 | 0x4);
  EXPECT_EQ(info.sample_position, 0.0);
  EXPECT_EQ(info.quarter_notes, 0.0);
  CompositionPlayer::FillTransportInfo(engine_.get(), &info);
  EXPECT_EQ(info.flags, 0x2400 | 0x200 | 0x1800 | 0x4);
  engine_->SetRenderer(nullptr);
}

}  // namespace
