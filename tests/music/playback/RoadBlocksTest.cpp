// The composition player block by block on the composition's own road:
// Standard MIDI Files generated here are imported into compositions, whose
// tracks render their notes window by window, and what the player queued is
// read back from the synthesiser's queue dump (the engine renders without a
// synthesiser).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/playback/CompositionPlayer.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/music/playback/PlaybackDoubles.h"

using playtest::Queued;
using playtest::QueueOf;
using playtest::Samples;

namespace {

// A file's notes: (file tick, length, key, velocity) on one channel.
struct FileNote {
  int64_t tick;
  int64_t length;
  int key;
  int velocity;
};

// A format-1 file: a conductor at `tempo_us` in 4/4 and one track a channel.
smf::Bytes OneChannelFile(int32_t division, int32_t tempo_us, int channel,
                          const std::vector<FileNote>& notes) {
  std::vector<road::Event> conductor;
  road::Tempo(conductor, 0, tempo_us);
  road::Signature(conductor, 4, 2);
  std::vector<road::Event> track;
  road::Name(track, "Lead");
  road::Program(track, channel, 0);
  for (const FileNote& n : notes) road::Note(track, channel, n.tick, n.length, n.key, n.velocity);
  return smf::Join({smf::Header(1, 2, division), road::TrackChunk(conductor),
                    road::TrackChunk(track)});
}

std::unique_ptr<Composition> Import(const smf::Bytes& file) {
  MidiFileImport import;
  road::Load(import, file);
  std::unique_ptr<Composition> song(ToComposition(import, false));
  if (song)
    for (int32_t i = 0; i < song->CountTracks(); i++)
      song->TrackAt(i)->instrument.kind = Instrument::kKindSoundfont;
  return song;
}

std::vector<Queued> Only(const std::vector<Queued>& queued, unsigned status) {
  std::vector<Queued> out;
  for (const Queued& q : queued)
    if (q.status == status) out.push_back(q);
  return out;
}

// The player on the composition's own road (none set).
class RoadBlocksTest : public playtest::EngineBlocks {
 protected:
  CompositionPlayer* Attach(Composition* song, bool owns, bool auto_remove) {
    return EngineBlocks::Attach(song, owns, auto_remove, nullptr);
  }
};

// Each note-on at 48000 × ticks × 15 / (64 × tempo) after the start, for
// file divisions that do and do not match the engine's 256 a quarter.
TEST_F(RoadBlocksTest, ImportedNoteOnsQueueAtTheSamplesOfTheirTicks) {
  struct Case {
    const char* name;
    int32_t division;
    int32_t tempo_us;
    float tempo;
    int channel;
    std::vector<FileNote> notes;
  };
  const Case cases[] = {
      {"96 a quarter at 120", 96, 500000, 120.0f, 2,
       {{0, 24, 60, 100}, {36, 12, 62, 90}, {99, 30, 64, 80}, {150, 6, 65, 70}, {261, 30, 67, 60}}},
      {"480 a quarter at 100", 480, 600000, 100.0f, 5,
       {{0, 240, 48, 127}, {480, 240, 50, 64}, {1200, 120, 52, 1}, {1800, 300, 55, 100}}},
      {"256 a quarter at 150", 256, 400000, 150.0f, 0, {{0, 64, 72, 100}, {700, 20, 73, 101}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    synth_.ClearQueue();
    finished_calls_ = 0;
    auto song = Import(OneChannelFile(c.division, c.tempo_us, c.channel, c.notes));
    ASSERT_NE(song, nullptr);
    Attach(song.get(), false, true);
    Play(0, 0, -1, false);
    const int64_t origin = 480;
    int64_t a = origin;
    for (int32_t b = 0; b < 2000 && engine_->CountPlayers() > 0; b++, a += 480) Block(a, 480);
    EXPECT_EQ(engine_->CountPlayers(), 0);  // finished and retired
    EXPECT_EQ(finished_calls_, 1);

    std::vector<Queued> expected;
    for (const FileNote& n : c.notes) {
      const int64_t ticks = n.tick * 256 / c.division;
      expected.push_back({uint32_t(origin + Samples(ticks, c.tempo)), 0x90, unsigned(c.channel),
                          unsigned(n.key), unsigned(n.velocity)});
    }
    EXPECT_EQ(Only(QueueOf(synth_), 0x90), expected);
    // Every note is released.
    EXPECT_EQ(Only(QueueOf(synth_), 0x80).size(), c.notes.size());
  }
}

// A format-0 file: one chunk holding several channels; its note-ons go out
// as 0x90 on their channels and the rendered lists keep them note-ons.
TEST_F(RoadBlocksTest, AFormatZeroFilePlaysItsChannelsAsNoteOns) {
  std::vector<road::Event> events;
  road::Tempo(events, 0, 500000);
  road::Note(events, 0, 0, 96, 60, 100);
  road::Note(events, 3, 96, 96, 64, 90);
  road::Note(events, 9, 192, 48, 36, 127);
  auto song = Import(smf::Join({smf::Header(0, 1, 96), road::TrackChunk(events)}));
  ASSERT_NE(song, nullptr);
  ASSERT_GE(song->CountTracks(), 1);
  Attach(song.get(), false, true);
  Play(0, 0, -1, false);
  bool checked_type = false;
  int64_t a = 0;
  for (int32_t b = 0; b < 2000 && engine_->CountPlayers() > 0; b++, a += 480) {
    Block(a, 480);
    for (int32_t t = 0; t < song->CountTracks() && !checked_type && engine_->CountPlayers() > 0;
         t++) {
      MVMIDIEventList* list = song->TrackAt(t)->CurrentEventList();
      for (int32_t i = 0; i < list->CountEvents(); i++) {
        const MIDIEvent* e = list->EventAt(i);
        if (e->type == MIDIEvent::kCompactNoteOn) ADD_FAILURE() << "a compact note-on was left";
        if (e->type == MIDIEvent::kNoteOn) checked_type = true;
      }
    }
  }
  EXPECT_TRUE(checked_type);
  const std::vector<Queued> expected = {{0, 0x90, 0, 60, 100},
                                        {uint32_t(Samples(256, 120.0f)), 0x90, 3, 64, 90},
                                        {uint32_t(Samples(512, 120.0f)), 0x90, 9, 36, 127}};
  EXPECT_EQ(Only(QueueOf(synth_), 0x90), expected);
}

// 256 ticks at 120 bpm are 24000 samples, 50 blocks of 480: the block
// ending exactly at the window's end leaves the next window unrendered, and
// the note on the window's edge goes out in the block starting there.
TEST_F(RoadBlocksTest, ABlockEndingAtAWindowEndRendersNoNewWindow) {
  auto song = Import(OneChannelFile(480, 500000, 4, {{0, 120, 60, 90}, {480, 120, 64, 91}}));
  ASSERT_NE(song, nullptr);
  ASSERT_EQ(song->CountTracks(), 1);
  CompositionPlayer* player = Attach(song.get(), false, false);
  Play(0, 0, -1, false);
  auto highest_tick = [&] {
    int32_t highest = -1;
    MVMIDIEventList* list = song->TrackAt(0)->CurrentEventList();
    for (int32_t i = 0; i < list->CountEvents(); i++)
      highest = std::max(highest, list->EventAt(i)->tick);
    return highest;
  };
  for (int32_t b = 0; b < 50; b++) Block(int64_t(b) * 480, 480);
  EXPECT_LT(highest_tick(), 256);
  EXPECT_EQ(Only(QueueOf(synth_), 0x90), (std::vector<Queued>{{0, 0x90, 4, 60, 90}}));
  Block(24000, 480);
  EXPECT_GE(highest_tick(), 256);
  EXPECT_EQ(Only(QueueOf(synth_), 0x90),
            (std::vector<Queued>{{0, 0x90, 4, 60, 90}, {24000, 0x90, 4, 64, 91}}));
  engine_->RemovePlayer(player);
  delete player;
}

// Loop 0–512 at 120 bpm: two beats (48000 samples) repeat, and the loop
// start's note goes out in the block that holds the jump.
TEST_F(RoadBlocksTest, ALoopRepeatsTwoBeatsWithTheLoopStartInTheJumpBlock) {
  auto song = Import(OneChannelFile(480, 500000, 1,
                                    {{0, 240, 60, 90}, {480, 240, 62, 90}, {1125, 20, 70, 90}}));
  ASSERT_NE(song, nullptr);
  CompositionPlayer* player = Attach(song.get(), false, false);
  int32_t loops = 0;
  player->SetLoopFunction([&loops](CompositionPlayer*) { loops++; });
  Play(0, 0, 512, true);
  const int64_t origin = 1000;
  const int32_t blocks = 300;  // 512-frame blocks do not divide 48000
  for (int32_t b = 0; b < blocks; b++) {
    const int64_t a = origin + int64_t(b) * 512;
    const size_t before = QueueOf(synth_).size();
    Block(a, 512);
    const std::vector<Queued> queued = QueueOf(synth_);
    for (size_t i = before; i < queued.size(); i++) {
      EXPECT_GE(int64_t(queued[i].time), a);
      EXPECT_LT(int64_t(queued[i].time), a + 512);
    }
  }
  const int64_t end = origin + int64_t(blocks) * 512;
  std::vector<Queued> expected;
  for (int64_t pass = 0; origin + pass * 48000 < end; pass++) {
    const int64_t base = origin + pass * 48000;
    expected.push_back({uint32_t(base), 0x90, 1, 60, 90});
    if (base + 24000 < end) expected.push_back({uint32_t(base + 24000), 0x90, 1, 62, 90});
  }
  EXPECT_EQ(Only(QueueOf(synth_), 0x90), expected);  // the note past the loop never plays
  // Each jump releases the channel, at the jump.
  std::vector<Queued> releases = Only(QueueOf(synth_), 0xB0);
  ASSERT_EQ(releases.size(), 3u);
  for (size_t i = 0; i < releases.size(); i++) {
    EXPECT_EQ(releases[i], (Queued{uint32_t(origin + int64_t(i + 1) * 48000), 0xB0, 1, 123, 0}));
  }
  EXPECT_EQ(loops, 3);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_EQ(finished_calls_, 0);
  engine_->RemovePlayer(player);
  delete player;
}

// The end without a loop: the finished callback once, a release block with
// all notes off on each channel the song uses, retirement in the next
// block, and the retired player deleted three seconds later.
TEST_F(RoadBlocksTest, TheEndReleasesEachChannelOnceAndThePlayerGoesLater) {
  MidiFileImport import;
  road::Load(import, road::SongFile());
  std::unique_ptr<Composition> song(ToComposition(import, false));
  ASSERT_NE(song, nullptr);
  for (int32_t i = 0; i < song->CountTracks(); i++)
    song->TrackAt(i)->instrument.kind = Instrument::kKindSoundfont;
  CompositionPlayer* player = Attach(song.get(), false, true);
  Play(0, 0, -1, false);
  const int64_t end_sample = player->EndSample();
  ASSERT_GT(end_sample, 0);
  int64_t a = 0;
  while (finished_calls_ == 0 && a < 2000000) {
    Block(a, 480);
    a += 480;
  }
  ASSERT_EQ(finished_calls_, 1);
  EXPECT_GE(a, end_sample);
  EXPECT_LT(a, end_sample + 2 * 480);
  const size_t before = QueueOf(synth_).size();
  Block(a, 480);  // the release block
  const std::vector<Queued> queued = QueueOf(synth_);
  std::vector<Queued> released(queued.begin() + long(before), queued.end());
  std::sort(released.begin(), released.end(),
            [](const Queued& x, const Queued& y) { return x.channel < y.channel; });
  EXPECT_EQ(released, (std::vector<Queued>{{uint32_t(a), 0xB0, 0, 123, 0},
                                           {uint32_t(a), 0xB0, 9, 123, 0}}));
  EXPECT_EQ(engine_->CountPlayers(), 1);
  Block(a + 480, 480);
  EXPECT_EQ(engine_->CountPlayers(), 0);
  EXPECT_EQ(engine_->CountRetired(), 1);
  EXPECT_EQ(finished_calls_, 1);

  int32_t count = 0;
  MidiEventRecord records[PlaybackEngine::kMaximumEvents];
  clock_.Advance(2900000);
  engine_->CollectEvents(false, 0, 0, 16, &count, records, 0);
  EXPECT_EQ(engine_->CountRetired(), 1);
  clock_.Advance(200000);
  engine_->CollectEvents(false, 0, 0, 16, &count, records, 0);
  EXPECT_EQ(engine_->CountRetired(), 0);
  (void)player;
}

// A queued imported composition takes over at the end of the first and
// plays its own notes from tick 0.
TEST_F(RoadBlocksTest, AQueuedCompositionPlaysOnAtTheEnd) {
  auto first = Import(OneChannelFile(480, 500000, 0, {{0, 240, 50, 80}}));
  auto second = Import(OneChannelFile(480, 500000, 3, {{0, 240, 55, 81}, {960, 240, 57, 82}}));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  CompositionPlayer* player = Attach(first.get(), false, true);
  Play(0, 0, -1, false);
  const int64_t first_end = player->EndSample();
  engine_->WithPlayer(&key_, [&](Player* p) {
    static_cast<CompositionPlayer*>(p)->QueueComposition(second.get());
  });
  // The queue's times are read back at the synthesiser's current start,
  // which the takeover moves: the first song's notes are read before it.
  std::vector<Queued> first_ons;
  int64_t a = 0;
  for (; player->GetComposition() == first.get() && a < first_end + 48000; a += 480) {
    first_ons = Only(QueueOf(synth_), 0x90);
    Block(a, 480);
  }
  EXPECT_EQ(first_ons, (std::vector<Queued>{{0, 0x90, 0, 50, 80}}));
  ASSERT_EQ(player->GetComposition(), second.get());
  EXPECT_TRUE(player->IsPlaying());
  for (int32_t b = 0; b < 400 && player->IsPlaying(); b++, a += 480) Block(a, 480);
  std::vector<Queued> ons = Only(QueueOf(synth_), 0x90);
  ASSERT_EQ(ons.size(), 3u);
  EXPECT_EQ(ons[1].channel, 3u);
  EXPECT_EQ(ons[1].data1, 55u);
  EXPECT_GE(int64_t(ons[1].time), first_end);
  EXPECT_LE(int64_t(ons[1].time), first_end + 2 * 480);
  EXPECT_EQ(ons[2], (Queued{uint32_t(ons[1].time + 48000), 0x90, 3, 57, 82}));
  EXPECT_EQ(finished_calls_, 1);
  engine_->RemovePlayer(player);
  delete player;
}

// A queued chord becomes the root's chord at the end of the song, whose
// tracks are rendered anew and play again from the start.
TEST_F(RoadBlocksTest, AQueuedChordBecomesTheRootsChordAndTheSongPlaysOn) {
  auto song = Import(OneChannelFile(480, 500000, 2, {{0, 240, 60, 80}}));
  ASSERT_NE(song, nullptr);
  CompositionPlayer* player = Attach(song.get(), false, true);
  Play(0, 0, -1, false);
  const int64_t end = player->EndSample();
  Chord chord;
  const int16_t notes[] = {0, 3, 7};
  chord.ConstructWithNotes("Queued", 3, notes, 0, -1, false);
  engine_->WithPlayer(&key_,
                      [&](Player* p) { static_cast<CompositionPlayer*>(p)->QueueChord(chord); });
  int64_t a = 0;
  for (; a < end + 2 * 480; a += 480) Block(a, 480);
  EXPECT_STREQ(song->GetRootNode()->chord.name, "Queued");
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_EQ(finished_calls_, 0);
  // The note at tick 0 went out again at the restart.
  const std::vector<Queued> ons = Only(QueueOf(synth_), 0x90);
  ASSERT_EQ(ons.size(), 2u);
  EXPECT_EQ(ons[1].channel, 2u);
  EXPECT_EQ(ons[1].data1, 60u);
  engine_->RemovePlayer(player);
  delete player;
}

// A player that does not own its compositions swaps one imported song for
// another while playing and leaves both alive (the sanitizer checks the
// rest); the second one's notes play.
TEST_F(RoadBlocksTest, ANonOwningPlayerSwapsImportedCompositions) {
  auto a = Import(OneChannelFile(480, 500000, 0, {{0, 240, 60, 100}, {1920, 240, 61, 100}}));
  auto b = Import(OneChannelFile(480, 500000, 6, {{0, 240, 70, 100}, {480, 240, 71, 100}}));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  CompositionPlayer* player = Attach(a.get(), false, false);
  Play(0, 0, -1, false);
  Block(0, 480);
  engine_->WithPlayer(
      &key_, [&](Player* p) { static_cast<CompositionPlayer*>(p)->pending_composition = b.get(); });
  int64_t at = 480;
  Block(at, 480);
  EXPECT_EQ(player->GetComposition(), b.get());
  for (int32_t i = 0; i < 200; i++) Block(at += 480, 480);
  std::vector<Queued> ons = Only(QueueOf(synth_), 0x90);
  EXPECT_TRUE(std::any_of(ons.begin(), ons.end(),
                          [](const Queued& q) { return q.channel == 6 && q.data1 == 71; }));
  EXPECT_FALSE(std::any_of(ons.begin(), ons.end(), [](const Queued& q) { return q.data1 == 61; }));
  engine_->RemovePlayer(player);
  delete player;
  EXPECT_EQ(a->CountTracks(), 1);
  EXPECT_EQ(b->CountTracks(), 1);
}

// An audio clip on the composition's own road sounds in the mix and, after
// a stop, fades over forty frames by 0.9 a frame.
TEST_F(RoadBlocksTest, AudioClipsFadeOutOverFortyFramesAfterAStop) {
  auto song = playtest::MakeSong(4096, 120.0f);
  Track* audio = song->AddAudioTrack();
  ASSERT_NE(audio, nullptr);
  constexpr int32_t kFrames = 48000;
  std::vector<float> level(size_t(kFrames) * 2, 0.5f);
  auto* clip = new PhraseInstance;
  ASSERT_EQ(clip->phrase_def.SetAudioSamples(level.data(), kFrames), 0);
  clip->clip_samples = kFrames;
  ASSERT_TRUE(audio->PreparePhrase(clip, 0));
  Attach(song.get(), false, true);
  Play(0, 0, -1, false);
  Block(0, 480);
  const float* mix = engine_->MixBuffer();
  const float sounding = mix[2 * 479];
  ASSERT_GT(sounding, 0.1f);
  for (int32_t i = 100; i < 480; i++) ASSERT_FLOAT_EQ(mix[2 * i], sounding) << i;
  engine_->StopPlayer(&key_);
  Block(480, 480);
  float expected = sounding;
  for (int32_t i = 0; i < 40; i++) {
    EXPECT_NEAR(mix[2 * i], expected, 1e-6f) << i;
    EXPECT_NEAR(mix[2 * i + 1], expected, 1e-6f) << i;
    expected *= 0.9f;
  }
  for (int32_t i = 40; i < 480; i++) ASSERT_EQ(mix[2 * i], 0.0f) << i;
  EXPECT_EQ(finished_calls_, 1);
}

}  // namespace
