/*
 * Checks the playback engine block by block on the calling thread, with players that record each
 * call instead of making music. A block or an event collection goes from the engine through its
 * list of players and on to the ring buffer, the renderer or the caller's event array. Players are
 * found by the address of an owner key, and all entry points share one lock. Ownership is the main
 * rule: a player marked finished belongs to the engine, which retires and later deletes it, while
 * other players must be removed by their owner before they die. A virtual clock makes the
 * retirement delay exact, and the last test runs a real render thread against interface calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/AudioRingBuffer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/MidiOutput.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "framework/app/PlaybackSource.h"
#include "tests/framework/app/ThreadState.h"

namespace {

// Has no content because only its address matters: the tests check which source a player holds.
class TestSource : public PlaybackSource {};

// Records what the engine asks of it; counts its own deletion.
class TestPlayer : public Player {
 public:
  // Without a counter the deletion goes unrecorded, as for players the test itself owns.
  explicit TestPlayer(std::atomic<int>* deleted = nullptr) : deleted_(deleted) {}
  ~TestPlayer() override {
    if (deleted_) ++*deleted_;
  }
  void DispatchBlockEvents(int64_t position, uint32_t frames, float* mix, float* a,
                           float* b) override {
    dispatched.push_back(position);
  }
  void MixAudioTracks(int64_t position, uint32_t frames, float* mix) override {
    mixed.push_back(position);
    // The mix is interleaved stereo, so a block of 480 frames has 960 samples.
    for (uint32_t i = 0; i < 2 * frames; i++) mix[i] += add;
  }
  void CollectBlockEvents(bool started, bool reset, bool first, int64_t position, int32_t frames,
                          int32_t* count, MidiEventRecord* events, int32_t slot,
                          int32_t delta_base) override {
    collected.push_back(position);
  }
  void Stop(int32_t mode) override {
    // Counts the call and then lets the base class do the real stop, which clears playing.
    stops++;
    Player::Stop(mode);
  }
  void AllNotesOff(SoundfontHost* synth, int64_t time, int32_t delta, int32_t* event_count,
                   MidiEventRecord* events) override {
    notes_off++;
  }
  PlaybackSource* Source() const override { return source; }
  // States the contract for changing a source: the engine must hold its lock and must have stopped
  // the player first. A breach of either order fails the test from inside this call.
  void ReplaceSource(PlaybackSource* replacement) override {
    EXPECT_TRUE(engine->Lock().IsLockedByCaller());
    EXPECT_FALSE(playing.load());
    source = replacement;
  }

  // One block position per call, so both the size and the values can be checked.
  std::vector<int64_t> dispatched, mixed, collected;
  float add = 0;
  int stops = 0;
  int notes_off = 0;
  PlaybackSource* source = nullptr;

 private:
  std::atomic<int>* deleted_;
};

// The members are in a needed order: the virtual clock is installed before the engine is built and
// outlives it, since destruction runs in reverse.
class PlaybackEngineTest : public testing::Test {
 protected:
  PlaybackEngineTest() : clock_(), scoped_(&clock_) { engine_.SetSoundfontHost(nullptr); }

  PVirtualClock clock_;
  PScopedClock scoped_;
  PlaybackEngine engine_;
  AudioRingBuffer ring_{128000, 256000, 8};
  // Only the addresses of the keys are used; their values mean nothing.
  int key_a_ = 0, key_b_ = 0;
};

// A finished player moves through two stages: the next block takes it off the player list, and an
// AddPlayer more than three seconds later deletes it.
TEST_F(PlaybackEngineTest, FinishedPlayerIsRetiredThenDeletedAfterThreeSeconds) {
  std::atomic<int> deleted{0};
  // A bare pointer, because once finished the player is the engine's to delete.
  auto* player = new TestPlayer(&deleted);
  engine_.AddPlayer(player, &key_a_);
  engine_.RenderBlock(&ring_, 0, 480);
  EXPECT_EQ(player->dispatched.size(), 1u);

  player->finished = true;
  engine_.RenderBlock(&ring_, 480, 480);
  EXPECT_EQ(engine_.CountPlayers(), 0);
  EXPECT_EQ(engine_.FindPlayer(&key_a_), nullptr);
  EXPECT_EQ(engine_.CountRetired(), 1);

  // Purges run when a player is added; rendering only retires.
  std::atomic<int> other_deleted{0};
  // The steps add up to 2900000 + 100000 = 3000000 microseconds, which is not enough; one more
  // microsecond is.
  clock_.Advance(2900000);
  engine_.AddPlayer(new TestPlayer(&other_deleted), &key_b_);
  EXPECT_EQ(deleted, 0);
  clock_.Advance(100000);  // exactly 3 s: not yet "more than"
  engine_.AddPlayer(new TestPlayer(&other_deleted), &key_b_);
  EXPECT_EQ(deleted, 0);
  clock_.Advance(1);
  // Shows that a block does not purge even when the time is up, so no player is deleted while
  // rendering.
  engine_.RenderBlock(&ring_, 960, 480);
  EXPECT_EQ(deleted, 0);
  engine_.AddPlayer(new TestPlayer(&other_deleted), &key_b_);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(engine_.CountRetired(), 0);
  engine_.DeleteAllPlayers();
  // The three players added for the second key were never playing, so none replaced another and
  // all three were still there to be deleted.
  EXPECT_EQ(other_deleted, 3);
}

TEST_F(PlaybackEngineTest, FinishedPlayerReplacedBeforeTheNextBlockIsStillDeleted) {
  std::atomic<int> deleted{0};
  auto* finished = new TestPlayer(&deleted);
  // Only a playing player is replaced by the next one for the same key, so this flag is needed to
  // reach that path.
  finished->playing = true;
  engine_.AddPlayer(finished, &key_a_);
  finished->finished = true;  // handed to the engine
  auto next = std::make_unique<TestPlayer>();
  engine_.AddPlayer(next.get(), &key_a_);
  EXPECT_EQ(engine_.CountPlayers(), 1);
  // The replaced player had finished, so it must go to the retired list; merely dropping it would
  // leak it, since no block ever saw it finished.
  EXPECT_EQ(engine_.CountRetired(), 1);
  clock_.Advance(3000001);
  TestPlayer other;
  engine_.AddPlayer(&other, &key_b_);  // purges
  EXPECT_EQ(deleted, 1);
  // Players owned by the test must be taken out before they are destroyed, otherwise the engine
  // would keep pointers to dead objects.
  engine_.RemovePlayer(&other);
  engine_.RemovePlayer(next.get());
}

// One key may have several players as long as the earlier ones are not playing.
TEST_F(PlaybackEngineTest, AddingForAnOwnerReplacesOnlyAPlayingPlayer) {
  auto first = std::make_unique<TestPlayer>();
  auto second = std::make_unique<TestPlayer>();
  engine_.AddPlayer(first.get(), &key_a_);
  engine_.AddPlayer(second.get(), &key_a_);
  EXPECT_EQ(engine_.CountPlayers(), 2);  // the first was not playing
  engine_.RemovePlayer(second.get());

  first->playing = true;
  engine_.AddPlayer(second.get(), &key_a_);
  // The first player was taken off the list but not deleted: it had not finished, so its
  // unique_ptr still owns it. That is why only the second is removed at the end.
  EXPECT_EQ(engine_.CountPlayers(), 1);
  EXPECT_EQ(engine_.FindPlayer(&key_a_), second.get());
  // Adding also sets the player's links back to the engine and to its owner key.
  EXPECT_EQ(second->engine, &engine_);
  EXPECT_EQ(second->owner_key, &key_a_);
  engine_.RemovePlayer(second.get());
}

// The result counts as 1 only when a player was actually stopped; an idle player and an unknown
// key both give 0.
TEST_F(PlaybackEngineTest, StopPlayerActsOnlyOnAPlayingPlayer) {
  auto player = std::make_unique<TestPlayer>();
  engine_.AddPlayer(player.get(), &key_a_);
  EXPECT_EQ(engine_.StopPlayer(&key_a_), 0);
  EXPECT_EQ(player->stops, 0);
  player->playing = true;
  EXPECT_EQ(engine_.StopPlayer(&key_a_), 1);
  EXPECT_EQ(player->stops, 1);
  EXPECT_FALSE(player->playing);
  EXPECT_EQ(engine_.StopPlayer(&key_b_), 0);

  int calls = 0;
  // The function runs with the engine lock held, so it may change the player. For an unknown key
  // it is not run at all and the result is false; the 10 would show up in calls if it were.
  EXPECT_TRUE(engine_.WithPlayer(&key_a_, [&](Player* p) {
    EXPECT_TRUE(engine_.Lock().IsLockedByCaller());
    calls += p == player.get();
  }));
  EXPECT_FALSE(engine_.WithPlayer(&key_b_, [&](Player*) { calls += 10; }));
  EXPECT_EQ(calls, 1);
  engine_.RemovePlayer(player.get());
}

// The engine reads nothing of a source: it hands one over and ends the
// notes only of players that play something.
TEST_F(PlaybackEngineTest, SourcesPassThroughThePlayersInterface) {
  TestSource song;
  auto silent = std::make_unique<TestPlayer>();
  auto player = std::make_unique<TestPlayer>();
  engine_.AddPlayer(silent.get(), &key_a_);
  engine_.AddPlayer(player.get(), &key_b_);
  player->playing = true;

  // The number is the position in the player list, so 1 is the player added second. It is stopped
  // first and only then given the source.
  engine_.SetPlayerComposition(1, &song);
  EXPECT_EQ(player->stops, 1);
  EXPECT_EQ(player->Source(), &song);
  EXPECT_EQ(silent->Source(), nullptr);
  engine_.SetPlayerComposition(5, &song);  // no player there: nothing happens

  int32_t count = 0;
  MidiEventRecord events[PlaybackEngine::kMaximumEvents];
  // The player is no longer playing at this point yet still gets the call: having a source
  // decides, not the playing flag. Once the source is null, the count stays at 1.
  engine_.AllNotesOff(0, 0, &count, events);
  EXPECT_EQ(player->notes_off, 1);
  EXPECT_EQ(silent->notes_off, 0);

  engine_.SetPlayerComposition(1, nullptr);
  engine_.AllNotesOff(0, 0, &count, events);
  EXPECT_EQ(player->notes_off, 1);
  engine_.RemovePlayer(silent.get());
  engine_.RemovePlayer(player.get());
}

TEST_F(PlaybackEngineTest, BlockRunsPlayersSynthAndCallbackInOrder) {
  AudioRenderer renderer;
  renderer.AttachEngine(&engine_);
  engine_.SetRenderer(&renderer);
  auto player = std::make_unique<TestPlayer>();
  auto suspended = std::make_unique<TestPlayer>();
  // Suspending holds back the block's events only; the player's audio tracks are still mixed.
  suspended->suspended = true;
  player->add = 0.25f;
  engine_.AddPlayer(player.get(), &key_a_);
  engine_.AddPlayer(suspended.get(), &key_b_);
  struct Seen {
    float first = 0;
  } seen;
  // The callback comes after the players, finds their 0.25 in the mix and adds 1.25, for 1.5 in
  // all.
  renderer.SetRenderCallback(
      [](int64_t, uint32_t frames, float* mix, void* data) {
        static_cast<Seen*>(data)->first = mix[0];  // the player's audio is in
        for (uint32_t i = 0; i < 2 * frames; i++) mix[i] += 1.25f;
      },
      &seen);
  engine_.RenderBlock(&ring_, 4800, 480);
  EXPECT_EQ(player->dispatched, std::vector<int64_t>{4800});
  EXPECT_TRUE(suspended->dispatched.empty());
  EXPECT_EQ(suspended->mixed, std::vector<int64_t>{4800});
  EXPECT_EQ(seen.first, 0.25f);

  // 1.5 at gain 1: the block is clamped, the peak keeps the signed value.
  std::vector<float> out(960);
  int32_t got = 0;
  ring_.Read(out.data(), 480, &got);
  ASSERT_EQ(got, 480);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[959], 1.0f);
  EXPECT_EQ(renderer.PeakLeft(), 1.5f);
  EXPECT_EQ(renderer.PeakRight(), 1.5f);

  // The gain is applied before the clamp: 1.5 * 0.5 = 0.75. Clamping first would give 0.5.
  renderer.SetMasterGain(0.5f);
  engine_.RenderBlock(&ring_, 5280, 480);
  ring_.Read(out.data(), 480, &got);
  EXPECT_EQ(out[0], 0.75f);
  // The callback writes to a local variable, so it is taken out before that variable goes away.
  renderer.ClearRenderCallback();
  engine_.RemovePlayer(player.get());
  engine_.RemovePlayer(suspended.get());
  renderer.Shutdown();
}

TEST_F(PlaybackEngineTest, EmptyEngineStillWritesSilence) {
  engine_.RenderBlock(&ring_, 0, 480);
  EXPECT_EQ(ring_.FramesAvailable(), 480);
  // Filled with a value other than 0, so the zeros checked below must have come from the ring.
  std::vector<float> out(960, 5.0f);
  int32_t got = 0;
  ring_.Read(out.data(), 480, &got);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // Blocks beyond the mix buffer are cut to it.
  AudioRingBuffer big(200000, 400000, 8);
  engine_.RenderBlock(&big, 0, 300000);
  EXPECT_EQ(big.FramesAvailable(), PlaybackEngine::kMaximumFrames);
}

// The first player in the list follows the host position, while the second is given a count of its
// own that starts at 0 and grows by the 512 frames of each block.
TEST_F(PlaybackEngineTest, CollectEventsStartsANewSlotAtZero) {
  AudioRenderer renderer;
  engine_.SetRenderer(&renderer);
  auto first = std::make_unique<TestPlayer>();
  auto second = std::make_unique<TestPlayer>();
  first->playing = true;
  second->playing = true;
  engine_.AddPlayer(first.get(), &key_a_);
  engine_.AddPlayer(second.get(), &key_b_);
  MidiEventRecord events[PlaybackEngine::kMaximumEvents];
  int32_t count = 0;
  engine_.CollectEvents(true, 96000, 0, 512, &count, events, 3);
  engine_.CollectEvents(true, 96512, 0, 512, &count, events, 3);
  EXPECT_EQ(first->collected, (std::vector<int64_t>{96000, 96512}));
  EXPECT_EQ(second->collected, (std::vector<int64_t>{0, 512}));
  // Two blocks of 512 frames move the renderer's position to 1024, whatever the host position was.
  EXPECT_EQ(renderer.GetSamplePosition(), 1024);
  // Not running: the first player is skipped.
  engine_.CollectEvents(false, 97024, 0, 512, &count, events, 3);
  EXPECT_EQ(first->collected.size(), 2u);
  EXPECT_EQ(second->collected.size(), 3u);
  engine_.RemovePlayer(first.get());
  engine_.RemovePlayer(second.get());
  renderer.Shutdown();
}

TEST_F(PlaybackEngineTest, CollectEventsHandsOutTheSequencersDueEvents) {
  AudioRenderer renderer;
  renderer.AttachEngine(&engine_);
  engine_.SetRenderer(&renderer);
  RTSequencer* sequencer = engine_.Sequencer();
  ASSERT_NE(sequencer, nullptr);
  sequencer->SetRunning(false);  // the block host takes the events, not the timer
  // The assertion leaves only this lambda when it fails, so the test goes on.
  auto schedule = [&](int64_t time, uint8_t channel, uint8_t key) {
    ASSERT_EQ(sequencer->ScheduleMidi(time, true, &MidiOutput::SendEvent, nullptr, 0x90, channel,
                                      key, 100),
              kOk);
  };
  // 48 kHz, blocks of 480 frames = 10 ms of the clock each.
  schedule(120, 1, 60);
  // The channel byte carries the port in its high four bits and the channel in the low four: 0x12
  // is port 1, channel 2, and the status comes out as 0x92.
  schedule(300, 0x12, 62);  // port 1, channel 2
  schedule(600, 3, 64);     // the next block
  MidiEventRecord events[PlaybackEngine::kMaximumEvents];
  int32_t count = 0;
  // The 7 is added to every offset, so the event at sample 120 is placed at 127 and the one at 300
  // at 307. The event at 600 lies past the 480 frames of this block and stays pending.
  engine_.CollectEvents(true, 0, 7, 480, &count, events, 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(events[0].delta_frames, 127);
  EXPECT_EQ(events[0].status, 0x91);
  EXPECT_EQ(events[0].data1, 60);
  EXPECT_EQ(events[0].port, 0);
  EXPECT_EQ(events[0].type, 1);
  EXPECT_EQ(events[0].size, 32);
  EXPECT_EQ(events[1].delta_frames, 307);
  EXPECT_EQ(events[1].status, 0x92);
  EXPECT_EQ(events[1].port, 1);
  EXPECT_EQ(renderer.GetSamplePosition(), 480);

  clock_.Advance(10000);
  schedule(100, 4, 66);  // already past: at the block's start
  // The count is both read and written: new records go behind those already counted, so it has to
  // be set back for each block.
  count = 0;
  engine_.CollectEvents(true, 480, 7, 480, &count, events, 0);
  ASSERT_EQ(count, 2);
  // The late event sorts first and is placed at the block's start, 0 + 7. The one left over lands
  // at 600 - 480 + 7 = 127.
  EXPECT_EQ(events[0].data1, 66);
  EXPECT_EQ(events[0].delta_frames, 7);
  EXPECT_EQ(events[1].data1, 64);
  EXPECT_EQ(events[1].delta_frames, 127);
  // Handed out: the slots are free again.
  EXPECT_EQ(sequencer->CountPending(), 0);
  EXPECT_EQ(sequencer->FindFreeSlot(), 0);

  // A full event area takes no more records; the rest are dropped.
  for (int i = 0; i < 3; i++) schedule(960, 5, uint8_t(i));
  clock_.Advance(10000);
  // Leaves room for a single record with three events due. All three slots must still be given
  // back, or dropped events would slowly use up the pool.
  count = PlaybackEngine::kMaximumEvents - 1;
  engine_.CollectEvents(true, 960, 0, 480, &count, events, 0);
  EXPECT_EQ(count, PlaybackEngine::kMaximumEvents);
  EXPECT_EQ(sequencer->CountPending(), 0);
  EXPECT_EQ(sequencer->FindFreeSlot(), 0);
  renderer.Shutdown();
}

TEST_F(PlaybackEngineTest, BoundLockMakesOtherThreadsReturnAtOnce) {
  auto player = std::make_unique<TestPlayer>();
  engine_.AddPlayer(player.get(), &key_a_);
  // Makes the lock look held by another thread. Calls then give up at once instead of waiting:
  // lookups return null and a block writes nothing to the ring.
  engine_.Lock().SetOwner(kNoThreadsId);  // some other thread
  EXPECT_EQ(engine_.FindPlayer(&key_a_), nullptr);
  EXPECT_EQ(engine_.AddPlayer(player.get(), &key_b_), nullptr);
  engine_.RenderBlock(&ring_, 0, 480);
  EXPECT_EQ(ring_.FramesAvailable(), 0);
  EXPECT_TRUE(player->dispatched.empty());
  // Owner 0 unbinds the lock; without that, RemovePlayer would return early and leave a pointer to
  // a player about to die.
  engine_.Lock().SetOwner(0);
  engine_.RemovePlayer(player.get());
}

// A player that finished after the last block is the engine's: deleted
// with the engine, as retired ones are; the others stay their owners'.
TEST(PlaybackEngineEnd, DeletesFinishedPlayersNeverRetired) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  std::atomic<int> deleted{0};
  auto kept = std::make_unique<TestPlayer>(&deleted);
  int keys[3];
  {
    // The inner scope ends the engine while the counter, the keys and the kept player are still
    // alive.
    PlaybackEngine engine;
    engine.SetSoundfontHost(nullptr);
    AudioRingBuffer ring(4800, 48000, 8);
    auto* retired = new TestPlayer(&deleted);
    auto* late = new TestPlayer(&deleted);
    engine.AddPlayer(retired, &keys[0]);
    engine.AddPlayer(late, &keys[1]);
    engine.AddPlayer(kept.get(), &keys[2]);
    retired->finished = true;
    engine.RenderBlock(&ring, 0, 480);
    EXPECT_EQ(engine.CountRetired(), 1);
    // No block follows, so only the engine's destructor can notice this flag.
    late->finished = true;  // after the last block
  }
  // The retired and the late player are gone; the third was never finished, so it is left to its
  // unique_ptr.
  EXPECT_EQ(deleted, 2);
  kept.reset();
  EXPECT_EQ(deleted, 3);
}

// A render loop running block after block, as on a device that takes
// blocks as fast as they come, still lets every interface call in.
TEST(PlaybackEngineEnd, InterfaceCallsGetInBetweenBackToBackBlocks) {
  PlaybackEngine engine;
  engine.SetSoundfontHost(nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::thread render([&] {
    while (!stop.load()) {
      // Rendering goes on without a ring, so nothing slows the loop down between two uses of the
      // lock.
      engine.RenderBlock(nullptr, blocks.load() * 64, 64);
      blocks++;
    }
  });
  int key = 0;
  for (int i = 0; i < 2000; i++) {
    // The player lives on the stack for one round only. RemovePlayer must have got the lock and
    // taken it out before the destructor runs, as the render thread would otherwise reach a dead
    // player.
    TestPlayer player;
    engine.AddPlayer(&player, &key);
    engine.WithPlayer(&key, [](Player* p) { p->suspended = !p->suspended; });
    engine.RemovePlayer(&player);
  }
  EXPECT_EQ(engine.CountPlayers(), 0);
  stop = true;
  render.join();
}

}  // namespace
