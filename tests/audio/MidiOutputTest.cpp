/*
 * Checks MIDI output and input by comparing the exact bytes that reach, or come from, an in-memory
 * sequencer client. Most tests build a fixture, open a port by name, send messages and then drain
 * the client with Take, which returns what arrived since the last drain. Input runs the other way:
 * a separate thread calls the callback that opening an input installed in the client, and a
 * listener collects the parsed messages. The later tests use the process-wide output and the input
 * manager, whose references are counted, so every Acquire there needs its Release. The last one
 * feeds the byte parser directly.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/LoopbackSequencerClient.h"
#include "audio/midi/MidiInputManager.h"
#include "audio/midi/MidiOutput.h"
#include "audio/midi/RTSequencer.h"
#include "platform/alsa/SequencerClient.h"

namespace {

using audiotest::Bytes;
using audiotest::LoopbackClient;

// The output owns the client, so the raw client pointer is valid only while output lives.
struct Fixture {
  explicit Fixture(std::vector<std::string> outputs = {"USB MIDI"},
                   std::vector<std::string> inputs = {"Keyboard"}) {
    // The raw pointer has to be taken before the move, because owned is empty afterwards.
    auto owned = std::make_unique<LoopbackClient>(outputs, inputs);
    client = owned.get();
    output = std::make_unique<MidiOutput>(std::move(owned));
  }
  // Fills a slot by hand and calls the callback a sequencer would call, so a message takes the
  // scheduled path without any timer. The time stays 0 because nothing here waits for it.
  void Event(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2) {
    EventSlot slot;
    slot.time = 0;
    slot.callback = &MidiOutput::SendEvent;
    slot.target = output.get();
    slot.status = status;
    slot.channel = channel;
    slot.data1 = data1;
    slot.data2 = data2;
    MidiOutput::SendEvent(&slot);
  }
  LoopbackClient* client;
  std::unique_ptr<MidiOutput> output;
};

// Held keys are kept as one bit per channel for each key. Controller 123 on channel 2 is turned
// into a note-off for each key marked there, in ascending key order, and the controller message
// itself is not among the bytes sent.
TEST(MidiOutput, AllNotesOffReleasesTheChannelsHeldKeysOnly) {
  Fixture f;
  ASSERT_EQ(f.output->Open("USB MIDI"), kOk);
  f.Event(0x90, 2, 60, 100);
  f.Event(0x90, 3, 60, 100);
  f.Event(0x90, 2, 64, 0);  // velocity 0 still marks the key
  f.Event(0x90, 3, 64, 90);
  f.Event(0x90, 20, 200, 5);  // channel and key out of range: sent masked, not marked
  // Drops the note-ons, so the next Take shows only what controller 123 causes.
  f.client->Take();
  f.Event(0xB0, 2, 123, 0);
  EXPECT_EQ(f.client->Take(), (std::vector<Bytes>{{0x82, 60, 0}, {0x82, 64, 0}}));
  // Key 60 was held on channels 2 and 3, a mask of 4 + 8 = 12. Releasing channel 2 must leave 8,
  // the bit of channel 3.
  EXPECT_EQ(f.output->HeldMask(60), 1u << 3);
  EXPECT_EQ(f.output->HeldMask(64), 1u << 3);
  f.output->ReleaseChannelNotes(0, 3);
  EXPECT_EQ(f.client->Take(), (std::vector<Bytes>{{0x83, 60, 0}, {0x83, 64, 0}}));
}

// All cases share one fixture and one open port, so a case must not depend on what an earlier one
// sent.
TEST(MidiOutput, MessagesAsBytes) {
  Fixture f;
  ASSERT_EQ(f.output->Open("USB MIDI"), kOk);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the
    // fixture as its argument.
    void (*send)(Fixture&);
    std::vector<Bytes> bytes;
  };
  // Values wider than seven bits are split. 0x1234 gives the low part 0x34 for controller 7 + 32 =
  // 39 and the high part 0x1234 >> 7 = 0x24 for controller 7. Pitch bend 0x2001 gives 0x01 and
  // then 0x40. A pressure of 0x85 is masked to 0x05, and a bank of -1 leaves the bank messages
  // out.
  const Case cases[] = {
      {"program only", [](Fixture& f) { f.output->SendProgram(5, 5, -1, -1); }, {{0xC5, 5}}},
      {"bank and program",
       [](Fixture& f) { f.output->SendProgram(1, 7, 2, 3); },
       {{0xB1, 0, 2}, {0xB1, 32, 3}, {0xC1, 7}}},
      {"14-bit controller: partner first",
       [](Fixture& f) { f.output->ControlChange14(0, 7, 0x1234); },
       {{0xB0, 39, 0x34}, {0xB0, 7, 0x24}}},
      {"pitch bend", [](Fixture& f) { f.output->PitchBend(4, 0x2001); }, {{0xE4, 0x01, 0x40}}},
      {"pressure", [](Fixture& f) { f.output->ChannelPressure(2, 0x85); }, {{0xD2, 0x05}}},
      {"stop", [](Fixture& f) { f.output->SendStop(-1); }, {{0xFC}}},
      {"stop elsewhere", [](Fixture& f) { f.output->SendStop(3); }, {}},
      {"song position and select as events",
       [](Fixture& f) {
         // Song position carries both data bytes, while song select carries one, so its second
         // data byte is not sent.
         f.Event(0xF2, 0, 0x10, 0x20);
         f.Event(0xF3, 0, 5, 0);
       },
       {{0xF2, 0x10, 0x20}, {0xF3, 5}}},
      {"full time code",
       [](Fixture& f) { f.Event(kMidiPseudoFullTimecode, 0, 0, 0); },
       {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0, 0, 0, 0, 0xF7}}},
      {"quarter frames",
       [](Fixture& f) { f.Event(kMidiPseudoQuarterFrames, 0, 0, 0); },
       {{0xF1, 0x00},
        {0xF1, 0x10},
        {0xF1, 0x20},
        {0xF1, 0x30},
        {0xF1, 0x40},
        {0xF1, 0x50},
        {0xF1, 0x60},
        {0xF1, 0x70}}},
      {"locate",
       [](Fixture& f) { f.Event(kMidiPseudoLocate, 0, 0, 0); },
       {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0, 0, 0, 0, 0, 0xF7}}},
      {"machine command",
       [](Fixture& f) { f.Event(kMidiPseudoMachineCommand, 0, 2, 0); },
       {{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}}},
  };
  for (const Case& c : cases) {
    c.send(f);
    // Take also empties the client, which keeps the bytes of one case out of the next.
    EXPECT_EQ(f.client->Take(), c.bytes) << c.name;
  }
}

// Time is counted in units of 1/10000 second. The expected values fit a frame of 417 units cut
// into 100 subframes: 9999 holds 23 frames (9591) with 408 left, and 408 * 100 / 417 rounds down
// to 97. A negative time gives all zeros.
TEST(MidiOutput, SplitTimecodeTable) {
  struct Case {
    int64_t time;
    Timecode expected;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0}},
      {36000000LL + 2 * 600000 + 3 * 10000 + 5 * 417 + 100, {1, 2, 3, 5, 23}},
      {9999, {0, 0, 0, 23, 97}},
      {599999, {0, 0, 59, 23, 97}},
      {-5, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Timecode t = SplitTimecode(c.time);
    EXPECT_EQ(t.hours, c.expected.hours) << c.time;
    EXPECT_EQ(t.minutes, c.expected.minutes) << c.time;
    EXPECT_EQ(t.seconds, c.expected.seconds) << c.time;
    EXPECT_EQ(t.frames, c.expected.frames) << c.time;
    EXPECT_EQ(t.subframes, c.expected.subframes) << c.time;
  }
  EXPECT_EQ(SplitTimecodeSeconds(61.5).minutes, 1);
  // 256 ticks make a quarter, so 256 * 120 ticks are 120 quarters; the full minute must carry over
  // and leave 0 seconds.
  EXPECT_EQ(SplitTimecodeTicks(256 * 120, 120).seconds, 0);  // 120 quarters at 120/min: 60 s
  EXPECT_EQ(SplitTimecodeTicks(256 * 120, 120).minutes, 1);
}

// The first port that is not the through port wins. With no such port the name is "None", which
// Open accepts as a request to stay closed.
TEST(MidiOutput, DefaultOutputSkipsTheThroughPort) {
  struct Case {
    std::vector<std::string> ports;
    const char* expected;
  };
  const Case cases[] = {
      {{"Midi Through Port-0", "USB MIDI"}, "USB MIDI"},
      {{"Midi Through Port-0"}, "None"},
      {{}, "None"},
      {{"USB MIDI"}, "USB MIDI"},
      {{"Synth A", "Synth B"}, "Synth A"},
  };
  for (const Case& c : cases) {
    // The port list is fixed when the client is built, so each case needs its own fixture.
    Fixture f(c.ports);
    PString name;
    f.output->DefaultOutputName(&name);
    EXPECT_STREQ(name.Text(), c.expected) << c.ports.size();
  }
  Fixture f;
  PString input;
  f.output->DefaultInputName(&input);
  EXPECT_STREQ(input.Text(), "Keyboard");
}

// The device id is the position in the port list, so "B" gives 1, and -1 means closed. An unknown
// name is refused before the current connection is touched, whereas "None" closes it and succeeds.
TEST(MidiOutput, OpeningByName) {
  Fixture f({"A", "B"});
  ASSERT_EQ(f.output->Open("B"), kOk);
  EXPECT_EQ(f.client->connected, 21);
  EXPECT_EQ(f.output->Open("B"), kOk);  // already open: not opened again
  EXPECT_EQ(f.client->connects, 1);
  EXPECT_EQ(f.output->Open("C"), kError);  // unknown: state kept
  EXPECT_TRUE(f.output->IsOpen());
  EXPECT_EQ(f.output->DeviceId(), 1);
  f.output->NoteOn(0, 60, 100);
  // Proves that the connection itself survived the failed Open, not just the flag and the id.
  EXPECT_EQ(f.client->Take().size(), 1u);
  EXPECT_EQ(f.output->Open("None"), kOk);
  EXPECT_FALSE(f.output->IsOpen());
  EXPECT_EQ(f.output->DeviceId(), -1);
  f.output->NoteOn(0, 60, 100);  // a closed output sends nothing
  EXPECT_TRUE(f.client->Take().empty());
  // The output is closed by now, so a refused connection must report the error and leave it
  // closed.
  f.client->refuse_connect = true;
  EXPECT_EQ(f.output->Open("A"), kError);
  EXPECT_FALSE(f.output->IsOpen());
}

TEST(MidiOutput, WithoutSequencerEverythingIsClosed) {
  // The braces matter: with parentheses this line would declare a function instead of defining a
  // variable.
  MidiOutput output(std::unique_ptr<SequencerClient>{});
  // With no client handed in, the outcome depends on the machine, so the expectations below hold
  // only where no sequencer is available.
  if (SequencerAvailable()) GTEST_SKIP() << "a sequencer exists here";
  std::vector<MidiDeviceEntry> list;
  EXPECT_EQ(output.ListOutputDevices(&list), 0);
  EXPECT_EQ(output.Open("USB MIDI"), kError);
  // Asking for "None" needs no sequencer, so it succeeds where a real port name fails.
  EXPECT_EQ(output.Open("None"), kOk);
  output.NoteOn(0, 60, 1);  // goes nowhere, without error
}

// Filled on the thread that delivers input. The mutex covers those writes; the tests read messages
// without it, but only after that thread was joined or when they fed the parser themselves.
struct Received {
  std::mutex mutex;
  std::vector<Bytes> messages;
};

// A message with a sysex pointer is copied in full length. Any other is stored as three bytes,
// with 0 for data it does not have, so a lone 0xF8 is expected as {0xF8, 0, 0}. The time is
// ignored.
void Collect(const MidiMessage& message, int64_t milliseconds, void* data) {
  auto* received = static_cast<Received*>(data);
  std::lock_guard<std::mutex> guard(received->mutex);
  if (message.sysex)
    received->messages.emplace_back(message.sysex, message.sysex + message.sysex_size);
  else
    received->messages.push_back({message.status, message.data1, message.data2});
}

TEST(MidiInput, OpensByNameAndParsesOnTheInputThread) {
  Fixture f;
  Received received;
  MidiInput& input = f.output->Input();
  input.SetListener(&Collect, &received);
  EXPECT_EQ(input.Open("Nope"), kError);
  ASSERT_EQ(input.Open("Keyboard"), kOk);
  // Opening is what installs the callback in the client; the device thread below calls it.
  ASSERT_NE(f.client->input, nullptr);
  // The stream is cut after 62, so the second piece starts with the velocity of a note whose
  // status byte came in the first. The parser must therefore keep both the running status and the
  // half-filled message between calls. 0xFE is reported at once, ahead of the controller message
  // it interrupts, which still completes with 99.
  const Bytes stream = {0x90, 60,   100,  62,   0,  // running status
                        0xF8,                       // real time
                        0xF0, 0x7E, 0x01, 0xF7,     // system exclusive
                        0x45,                       // stray data byte
                        0xB1, 7,    0xFE, 99};      // real time inside a message
  std::thread device([&] {
    // In two pieces, cut inside a message.
    f.client->input(stream.data(), 4, f.client->input_data);
    f.client->input(stream.data() + 4, stream.size() - 4, f.client->input_data);
  });
  // Joining first is what allows the messages to be read without the lock.
  device.join();
  EXPECT_EQ(received.messages, (std::vector<Bytes>{{0x90, 60, 100},
                                                   {0x90, 62, 0},
                                                   {0xF8, 0, 0},
                                                   {0xF0, 0x7E, 0x01, 0xF7},
                                                   {0xFE, 0, 0},
                                                   {0xB1, 7, 99}}));
  EXPECT_EQ(input.Open(""), kOk);
  EXPECT_FALSE(input.IsOpen());
  // Closing withdraws the callback, so the client has nothing left to call.
  EXPECT_EQ(f.client->input, nullptr);
}

// Says, when the instance owning it is deleted, whether its input was
// stopped first.
struct TrackedClient : LoopbackClient {
  // Both flags belong to the test and are written from the destructor, so they must outlive the
  // client.
  TrackedClient(bool* deleted, bool* input_stopped)
      : LoopbackClient({"Synth"}, {"Keys"}), deleted_(deleted), input_stopped_(input_stopped) {}
  // The base part is still alive here, so input can be read; a null callback means the input was
  // closed before the client went away.
  ~TrackedClient() override {
    *deleted_ = true;
    *input_stopped_ = input == nullptr;
  }
  bool* deleted_;
  bool* input_stopped_;
};

TEST(MidiOutput, AcquireMakesAFreshThruOutputUntilTheLastRelease) {
  // This instance is still used after Acquire has put another in its place, so acquiring must not
  // delete it.
  MidiOutput* old = MidiOutput::Instance();
  MidiInputManager* manager = MidiInputManager::Acquire();
  manager->ListenTo(old->Input());
  MidiThruInstrument midi;
  midi.kind = MidiThruInstrument::kMidi;
  manager->SetDefaultThruInstrument(midi);
  // Sets a kind and a channel that differ from the defaults, so that the reset by the first
  // Acquire can be seen.
  manager->SwitchThruTarget(&midi, 5);

  bool deleted = false, input_stopped = false;
  auto owned = std::make_unique<TrackedClient>(&deleted, &input_stopped);
  TrackedClient* client = owned.get();
  MidiOutput* output = MidiOutput::Acquire(std::move(owned));
  ASSERT_NE(output, old);
  EXPECT_EQ(MidiOutput::Instance(), output);
  // The first reference starts thru afresh, default instrument included.
  int32_t channel = -1;
  EXPECT_EQ(manager->ThruTarget(&channel).kind, MidiThruInstrument::kNone);
  EXPECT_EQ(channel, 0);
  // Input now reaches the manager from the fresh output only.
  EXPECT_EQ(old->Input().ListenerData(), nullptr);
  EXPECT_EQ(output->Input().ListenerData(), manager);

  // A second reference shares the instance and leaves thru alone.
  manager->SwitchThruTarget(&midi, 2);
  EXPECT_EQ(MidiOutput::Acquire(), output);
  EXPECT_EQ(manager->ThruTarget(&channel).kind, MidiThruInstrument::kMidi);
  EXPECT_EQ(channel, 2);

  // A key on the input device is played through on the acquired output.
  ASSERT_EQ(output->Open("Synth"), kOk);
  ASSERT_EQ(output->Input().Open("Keys"), kOk);
  std::thread device([&] {
    const uint8_t on[] = {0x90, 60, 100};
    client->input(on, sizeof on, client->input_data);
  });
  device.join();
  // The join shows only that the bytes were delivered; the manager must finish playing them
  // through before the output is looked at.
  ASSERT_TRUE(manager->WaitIdle());
  // The key came in on channel 0 and leaves on channel 2, the thru channel set above: 0x90 becomes
  // 0x92.
  EXPECT_EQ(client->Take(), (std::vector<Bytes>{{0x92, 60, 100}}));
  EXPECT_EQ(output->HeldMask(60), 1u << 2);

  // Two references were taken, so the first release must change nothing: the instance stays and
  // its input stays open. The second deletes the instance and its client.
  MidiOutput::Release();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(MidiOutput::Existing(), output);
  EXPECT_NE(client->input, nullptr);
  MidiOutput::Release();
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(input_stopped);
  EXPECT_EQ(MidiOutput::Existing(), nullptr);
  MidiOutput::Release();  // one too many: nothing to do
  MidiInputManager::Release();
}

TEST(MidiOutput, InputStopsReachingAReleasedManager) {
  // The manager has to disappear with the single Release below; a reference held elsewhere in the
  // process would keep it alive.
  if (MidiInputManager::Existing()) GTEST_SKIP() << "a process-wide manager lives already";
  auto owned = std::make_unique<LoopbackClient>(std::vector<std::string>{"Synth"},
                                                std::vector<std::string>{"Keys"});
  LoopbackClient* client = owned.get();
  MidiOutput* output = MidiOutput::Acquire(std::move(owned));
  // The output exists first here and nobody calls ListenTo, so acquiring the manager must connect
  // it to the input by itself.
  MidiInputManager* manager = MidiInputManager::Acquire();
  EXPECT_EQ(output->Input().ListenerData(), manager);
  ASSERT_EQ(output->Input().Open("Keys"), kOk);
  MidiInputManager::Release();
  EXPECT_EQ(output->Input().ListenerData(), nullptr);
  // Input after the manager is gone goes nowhere, not to freed memory.
  std::thread device([&] {
    const uint8_t on[] = {0x90, 60, 100};
    // The input is still open and its callback still installed; only the listener is gone, so the
    // message has to end there.
    client->input(on, sizeof on, client->input_data);
  });
  device.join();
  MidiOutput::Release();
}

TEST(MidiByteParser, BoundsSystemExclusive) {
  Received received;
  MidiByteParser parser;
  // Adapts the parser's callback, which carries no time, to Collect.
  auto feed = [&](const Bytes& bytes) {
    parser.Feed(
        bytes.data(), bytes.size(), [](const MidiMessage& m, void* d) { Collect(m, 0, d); },
        &received);
  };
  // The limit counts the start and end bytes too, so this message of exactly kMaxSysex bytes must
  // arrive whole.
  Bytes longest(MidiByteParser::kMaxSysex, 0x11);
  longest.front() = 0xF0;
  longest.back() = 0xF7;
  feed(longest);
  // One byte over the limit drops the whole message; no shortened one is delivered.
  Bytes too_long(MidiByteParser::kMaxSysex + 1, 0x22);
  too_long.front() = 0xF0;
  too_long.back() = 0xF7;
  feed(too_long);
  feed({0xF0, 1, 2, 0x90, 60, 1});  // cut short by a status: dropped
  feed({0xF7, 5, 0xC3, 9});         // an end without a start, then a program change
  ASSERT_EQ(received.messages.size(), 3u);
  EXPECT_EQ(received.messages[0], longest);
  EXPECT_EQ(received.messages[1], (Bytes{0x90, 60, 1}));
  // A program change has a single data byte, so it is complete at 9 and the second data value is
  // 0.
  EXPECT_EQ(received.messages[2], (Bytes{0xC3, 9, 0}));
}

}  // namespace
