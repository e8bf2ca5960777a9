// The MIDI input manager: held keys, recording, listeners on the worker,
// transport messages, MIDI thru and the "MIDITimer" timeouts.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/AudioTestFiles.h"
#include "audio/LoopbackSequencerClient.h"
#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/MidiInputManager.h"
#include "audio/midi/MidiOutput.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/PClock.h"
#include "framework/app/PLooper.h"
#include "framework/app/PMessage.h"

using audiotest::Bytes;
using audiotest::LoopbackClient;

namespace {

// Status in the low byte, then the data bytes: Pack(0x90, 60, 100) is 0x643C90.
int32_t Pack(int32_t status, int32_t data1, int32_t data2) {
  return status | (data1 << 8) | (data2 << 16);
}

// Records what the listeners see.
struct ListenLog {
  // Guards the lists, which a listener fills on the manager's worker while the test thread empties
  // them.
  std::mutex mutex;
  std::vector<int32_t> messages;
  std::vector<int32_t> held_counts;
  // What Listen answers; true keeps the message from being played through. The tests change it
  // only after Heard() has let the worker finish.
  bool consume = false;

  static bool Listen(void* data, int32_t message, int32_t held_count, const uint8_t*) {
    auto* self = static_cast<ListenLog*>(data);
    std::lock_guard<std::mutex> hold(self->mutex);
    self->messages.push_back(message);
    self->held_counts.push_back(held_count);
    return self->consume;
  }
  // Empties both lists together, so that they stay in step for the next messages.
  std::vector<int32_t> Take() {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<int32_t> out;
    out.swap(messages);
    held_counts.clear();
    return out;
  }
};

// The transport callback gets no data pointer, so its values have to go into a global, which the
// test clears first.
std::vector<int32_t> gTransport;
void OnTransport(int32_t value) {
  gTransport.push_back(value);
}

// Runs a manager on a virtual clock, so times in the tests are exact. The clock is installed
// before SetUp creates the manager, and TearDown destroys the manager while the clock and the
// listener's log still exist.
class InputTest : public testing::Test {
 protected:
  InputTest() : scoped_(&clock_) {}
  void SetUp() override {
    manager_ = std::make_unique<MidiInputManager>();
    manager_->AddListener(&ListenLog::Listen, &seen_);
  }
  void TearDown() override { manager_.reset(); }

  void Send(int32_t status, int32_t data1, int32_t data2, int32_t time = -1) {
    MidiInputManager::HandleMessage(Pack(status, data1, data2), time, manager_.get());
  }
  // Listeners run on the worker, so the log is complete only once the manager is idle; taking it
  // earlier could miss messages.
  std::vector<int32_t> Heard() {
    EXPECT_TRUE(manager_->WaitIdle());
    return seen_.Take();
  }

  PVirtualClock clock_;
  PScopedClock scoped_;
  ListenLog seen_;
  std::unique_ptr<MidiInputManager> manager_;
};

TEST_F(InputTest, VelocityZeroIsANoteOffThatReleasesTheKey) {
  manager_->StartRecording(nullptr, false, 0, 0);
  Send(0x95, 60, 100);
  EXPECT_TRUE(manager_->IsKeyHeld(60));
  // The clock counts microseconds and recorded times are milliseconds, so this gives the time 5
  // expected below.
  clock_.Advance(5000);
  Send(0x95, 60, 0);
  EXPECT_FALSE(manager_->IsKeyHeld(60));
  int32_t time = 0, message = 0;
  ASSERT_EQ(manager_->RecordedCount(), 2);
  ASSERT_TRUE(manager_->RecordedEventAt(1, &time, &message));
  // The note-on with velocity 0 is stored as a real note-off, with its channel kept: 0x95 becomes
  // 0x85.
  EXPECT_EQ(message, Pack(0x85, 60, 0));
  EXPECT_EQ(time, 5);
  // An index past the end fails and sets both outputs to -1.
  EXPECT_FALSE(manager_->RecordedEventAt(2, &time, &message));
  EXPECT_EQ(time, -1);
  EXPECT_EQ(message, -1);
  EXPECT_EQ(Heard(), (std::vector<int32_t>{Pack(0x95, 60, 100), Pack(0x85, 60, 0)}));
}

TEST_F(InputTest, WaitingForTheFirstNote) {
  manager_->SetRecordMode(MidiInputManager::kRecordModeAll);
  manager_->StartRecording(nullptr, true, 0, 0);
  clock_.Advance(700000);
  Send(0xB0, 7, 100);  // no clock start, not recorded
  EXPECT_EQ(manager_->RecordedCount(), 0);
  clock_.Advance(300000);
  // This note starts the recording's clock: it is stored at time 0, although a second has passed
  // since StartRecording and 12345 is handed in as its time.
  Send(0x90, 62, 90, 12345);
  clock_.Advance(250000);
  Send(0xB0, 7, 90);  // now every message is recorded
  std::vector<RecordedMidiEvent> taken = manager_->TakeRecording();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].time, 0);
  EXPECT_EQ(taken[0].message, Pack(0x90, 62, 90));
  EXPECT_EQ(taken[1].time, 250);
  EXPECT_EQ(manager_->RecordedCount(), 0);
  EXPECT_EQ(manager_->HeldKeyCount(), 0);  // taking starts afresh
}

TEST_F(InputTest, HeldKeysAreCountedWhenTheirFlagChanges) {
  manager_->StartRecording(nullptr, false, 0, 0);
  // held and recorded are the totals expected after the step, not changes.
  struct Step {
    int32_t status, key, velocity;
    int32_t held;
    int32_t recorded;
  };
  // Key 0xC8 loses its top bit and becomes 0x48, and velocity 0xFF becomes 0x7F. The last step
  // then releases key 0x48 from channel 15, which shows that held keys are kept by key number,
  // whatever the channel.
  const Step steps[] = {
      {0x90, 60, 100, 1, 1},    {0x90, 60, 100, 1, 2},  // a repeated note-on
      {0x80, 61, 0, 1, 2},                              // a stray note-off: not recorded
      {0x80, 60, 0, 0, 3},      {0x80, 60, 0, 0, 3},    // released once only
      {0x90, 0xC8, 0xFF, 1, 4},                         // data bytes held to 7 bits
      {0x9F, 0x48, 0, 0, 5},                            // key 0x48 on another channel
  };
  for (const Step& s : steps) {
    Send(s.status, s.key, s.velocity);
    EXPECT_EQ(manager_->HeldKeyCount(), s.held) << s.status << " " << s.key;
    EXPECT_EQ(manager_->RecordedCount(), s.recorded) << s.status << " " << s.key;
  }
  std::vector<int32_t> seen = Heard();
  ASSERT_EQ(seen.size(), 7u);  // listeners see the stray note-off too
  EXPECT_EQ(seen[2], Pack(0x80, 61, 0));
  EXPECT_EQ(seen[5], Pack(0x90, 0x48, 0x7F));
}

TEST_F(InputTest, SystemMessagesGoToTheTransport) {
  gTransport.clear();
  Send(0xFA, 0, 0);  // no callback yet: dropped
  manager_->SetTransportCallback(&OnTransport);
  Send(0xFA, 0, 0);
  Send(0xFB, 0, 0);
  Send(0xFC, 0, 0);
  // Song position: the data bytes 5 and 1 carry 7 bits each, low part first, so the position is 5
  // + 1 * 128 = 133.
  Send(0xF2, 5, 1);
  Send(0xFE, 0, 0);
  Send(0xF8, 0, 0);
  Send(0x90, 40, 1);
  // Start, continue and stop arrive as 0, 1 and 2. Active sensing (0xFE) and clock (0xF8) bring no
  // callback, and none of the system messages reaches the listener.
  EXPECT_EQ(gTransport, (std::vector<int32_t>{0, 1, 2, 2131}));
  EXPECT_EQ(Heard(), std::vector<int32_t>{Pack(0x90, 40, 1)});
}

TEST_F(InputTest, ThruPlaysWhatNoListenerConsumedAndReleasesOnASwitch) {
  auto owned = std::make_unique<LoopbackClient>(std::vector<std::string>{"Out"});
  // Ownership moves to the output in the next line; this pointer stays usable while the output
  // lives.
  LoopbackClient* client = owned.get();
  MidiOutput output(std::move(owned));
  ASSERT_EQ(output.Open("Out"), kOk);
  // Throws away anything sent while opening, so that later checks see only what was played
  // through.
  client->Take();
  manager_->SetMidiOutput(&output);

  MidiThruInstrument midi;
  midi.kind = MidiThruInstrument::kMidi;
  manager_->SwitchThruTarget(&midi, 3);
  // The notes come in on channels 0 and 1, and both must leave on the target's channel 3.
  Send(0x90, 60, 100);
  Send(0x91, 64, 90);
  Send(0xD0, 30, 0);
  Send(0xE0, 1, 64);
  Send(0xA0, 1, 2);  // key pressure is not played through
  // Called for its wait: thru is decided after the listeners have answered, so the client's log
  // may be read only once the worker is idle.
  Heard();
  EXPECT_EQ(client->Take(),
            (std::vector<Bytes>{{0x93, 60, 100}, {0x93, 64, 90}, {0xD3, 30}, {0xE3, 1, 64}}));
  seen_.consume = true;
  Send(0x90, 67, 100);
  Heard();
  EXPECT_TRUE(client->Take().empty());
  seen_.consume = false;
  // Forgets keys 60, 64 and 67, still down from above, so that the switch below has just the two
  // keys pressed next to release.
  manager_->ClearHeldKeys();
  Send(0x90, 60, 100);
  Send(0x90, 64, 100);
  Heard();
  client->Take();

  // Two keys held: the old target gets their note-offs.
  MidiThruInstrument other;
  other.kind = MidiThruInstrument::kMidi;
  manager_->SwitchThruTarget(&other, 5);
  // The note-offs use the old channel 3, not 5, and are expected by the time SwitchThruTarget
  // returns, so there is no wait here. The keys still count as held afterwards, which matters for
  // the last switch.
  EXPECT_EQ(client->Take(), (std::vector<Bytes>{{0x83, 60, 0}, {0x83, 64, 0}}));
  int32_t channel = -1;
  EXPECT_EQ(manager_->ThruTarget(&channel).kind, MidiThruInstrument::kMidi);
  EXPECT_EQ(channel, 5);

  // Without a thru track: the default instrument on channel 0, no pressure.
  manager_->SwitchThruTarget(nullptr, 0);
  Send(0x90, 50, 100);
  Heard();
  EXPECT_TRUE(client->Take().empty());  // no default yet
  manager_->SetDefaultThruInstrument(midi);
  Send(0x95, 50, 100);
  Send(0xD5, 20, 0);
  Heard();
  EXPECT_EQ(client->Take(), (std::vector<Bytes>{{0x90, 50, 100}}));
  MidiThruInstrument plugin;
  plugin.kind = MidiThruInstrument::kVsti;
  // Keys 60 and 64 were pressed two targets ago and 50 since then; no note-off has come in for
  // them, so this switch releases all three, in key order.
  manager_->SwitchThruTarget(&plugin, 2);
  // Every key still down is released on the default instrument's channel 0.
  EXPECT_EQ(client->Take(), (std::vector<Bytes>{{0x80, 50, 0}, {0x80, 60, 0}, {0x80, 64, 0}}));
  // The target is now a plugin, so nothing may reach the MIDI output, not even through the default
  // instrument.
  Send(0x90, 52, 100);
  Heard();
  EXPECT_TRUE(client->Take().empty());
}

TEST(MidiInputThru, ASoundfontTargetIsHeardInTheOfflineWav) {
  std::string folder = audiotest::MakeTempFolder("midithru");
  std::string sf2 = folder + "/Sine.sf2", wav = folder + "/thru.wav";
  ASSERT_TRUE(audiotest::WriteSineSoundfont(sf2));
  {
    // The inner scope ends the renderer, engine and host before the WAV file is read. The host is
    // declared first, so it outlives the objects that are given its address.
    SoundfontHost host(0.2f, false, false, 48000);
    int32_t id = host.LoadSoundfont(sf2.c_str());
    ASSERT_GE(id, 0);
    // Channel 4 is also the one given to SwitchThruTarget below. The note comes in on channel 0
    // and would find no program selected there.
    ASSERT_EQ(host.SelectProgram(id, 0, 0, 4), kOk);
    PlaybackEngine engine;
    engine.SetSoundfontHost(&host);
    AudioRenderer renderer;
    renderer.AttachEngine(&engine);
    engine.SetRenderer(&renderer);
    ASSERT_EQ(renderer.SetDevice("Offline", wav.c_str(), 48000, 10, 0, false, nullptr), kOk);
    ASSERT_EQ(renderer.Start(), kOk);
    MidiInputManager manager;
    manager.SetSoundfontHost(&host);
    MidiThruInstrument target;
    target.kind = MidiThruInstrument::kSoundfont;
    manager.SwitchThruTarget(&target, 4);
    // A block is 10 ms, 480 frames at 48 kHz, so 20 blocks are 9600 frames.
    ASSERT_EQ(renderer.PumpOffline(20), 9600);  // silence first
    MidiInputManager::HandleMessage(Pack(0x90, 60, 100), -1, &manager);
    // The note is passed on by the worker. Without this wait the blocks below could be rendered
    // before it reaches the host.
    ASSERT_TRUE(manager.WaitIdle());
    ASSERT_EQ(renderer.PumpOffline(100), 48000);
    renderer.Stop();
    renderer.Shutdown();
  }
  audiotest::Wav out;
  ASSERT_TRUE(audiotest::ReadWav(wav, &out));
  // The window ends 600 frames before the note can start at 9600. The limit allows about two
  // 16-bit steps of noise.
  EXPECT_LT(audiotest::Rms(out, 0, 9000), 2.0 / 32768);
  // Frames 20000 to 50000 lie well after the start of the note and inside the 57600 frames
  // written.
  EXPECT_GT(audiotest::Rms(out, 20000, 30000), 0.01);
  audiotest::RemoveFolder(folder);
}

// The timeout messages, collected from a looper that is not running.
TEST_F(InputTest, TimerPostsSilenceAndFirstNoteTimeoutsButNotWhileAKeyIsHeld) {
  // Not run until the end of the test, so posted messages stay in its queue and can be counted.
  PLooper target("timeouts");
  manager_->StartRecording(&target, false, 1, 2);
  // The timer thread must be asleep before the clock moves, or its first period would start from a
  // later time and the counts would shift.
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  // Runs exactly one poll: move the clock a period, wait until the sleeper due has woken, then
  // until it sleeps again. Counting before that could miss a message still being posted.
  auto step = [&] {
    clock_.Advance(MidiInputManager::kTimerPeriod);
    ASSERT_TRUE(clock_.WaitForDueSleepers());
    ASSERT_TRUE(clock_.WaitForSleepers(1));
  };
  for (int32_t i = 0; i < 10; i++) step();  // 2.0 s: not yet beyond
  EXPECT_EQ(target.CountQueued(), 0);
  step();  // 2.2 s without a first note
  EXPECT_EQ(target.CountQueued(), 1);
  step();
  EXPECT_EQ(target.CountQueued(), 2);  // again at every poll

  Send(0x90, 60, 100);  // a key held: silence is not timed
  for (int32_t i = 0; i < 10; i++) step();
  EXPECT_EQ(target.CountQueued(), 2);
  Send(0x80, 60, 0);  // recorded: the silence counts from here
  // Five polls of 200 ms make 1.0 s, which just reaches the silence limit of 1 s; only going
  // beyond it posts a message.
  for (int32_t i = 0; i < 5; i++) step();
  EXPECT_EQ(target.CountQueued(), 2);
  step();  // 1.2 s of silence
  EXPECT_EQ(target.CountQueued(), 3);
  manager_->StopRecording();
  // One more poll after stopping, to show that the count stays at 3.
  step();
  EXPECT_EQ(target.CountQueued(), 3);

  // Each message carries the manager as a pointer.
  std::mutex mutex;
  std::condition_variable done;
  std::vector<void*> pointers;
  // The filter is a plain function with one data pointer, so the three locals it needs are bundled
  // here.
  struct Sink {
    std::mutex* mutex;
    std::condition_variable* done;
    std::vector<void*>* pointers;
  } sink{&mutex, &done, &pointers};
  target.AddFilter(
      MidiInputManager::kTimeoutWhat,
      [](void* data, PMessage* message) {
        auto* s = static_cast<Sink*>(data);
        void* pointer = nullptr;
        message->FindPointer(MidiInputManager::kTimeoutItem, &pointer);
        std::lock_guard<std::mutex> hold(*s->mutex);
        s->pointers->push_back(pointer);
        s->done->notify_all();
        return true;
      },
      &sink);
  // From here the queued messages are handled on the looper's own thread, hence the lock and the
  // wait below.
  ASSERT_GT(target.Run(), 0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(
        done.wait_for(lock, std::chrono::seconds(30), [&] { return pointers.size() == 3; }));
  }
  for (void* p : pointers) EXPECT_EQ(p, manager_.get());
}

// Input from one thread while another adds and removes listeners.
TEST_F(InputTest, ListenersComeAndGoWhileInputArrives) {
  std::atomic<bool> done{false};
  ListenLog other;
  std::thread input([&] {
    // Even values of i send velocity 0 to even keys, which are never pressed, so half of the input
    // is stray note-offs. Listeners hear those too, so every message counts.
    for (int32_t i = 0; i < 3000; i++) Send(0x90 | (i % 16), i % 128, i % 2 ? 100 : 0);
    done.store(true);
  });
  while (!done.load()) {
    manager_->AddListener(&ListenLog::Listen, &other);
    std::this_thread::yield();
    manager_->RemoveListener(&ListenLog::Listen, &other);
  }
  // All input must have been handed in before Heard() waits for the worker.
  input.join();
  // The permanent listener must get every message while the list changes around it. How many the
  // other one hears depends on timing, so that is not checked.
  EXPECT_EQ(Heard().size(), 3000u);
}

}  // namespace
