/*
 * Measures, on the real clock, whether two MIDI messages scheduled 500 ms apart reach another
 * sequencer client with that spacing. RTSequencer hands the messages to a MidiOutput, the kernel
 * sequencer carries them to the receiver, and Arrive stamps them for the waiting test. The
 * receiver must be connected before anything is scheduled, or the first message could be missed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "audio/midi/MidiOutput.h"
#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "platform/alsa/SequencerClient.h"

namespace {

// The mutex guards both vectors, in which equal indices belong to the same message.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> messages;
  std::vector<int64_t> times;
};

void Arrive(const uint8_t* bytes, size_t size, void* data) {
  auto* arrivals = static_cast<Arrivals*>(data);
  std::lock_guard<std::mutex> guard(arrivals->mutex);
  arrivals->messages.emplace_back(bytes, bytes + size);
  arrivals->times.push_back(MonotonicMicroseconds());
  arrivals->cv.notify_all();
}

// Needs the kernel's sequencer (absent in most containers). A 500 ms note
// scheduled on the real clock reaches another client as on and off 500 ms
// apart.
TEST(MidiDeviceTiming, ScheduledNoteArrivesOnTime) {
  if (!SequencerAvailable()) GTEST_SKIP() << "no /dev/snd/seq: the kernel sequencer is not loaded";
  auto receiver = OpenAlsaSequencerClient("Quorl timing in");
  MidiOutput output(OpenAlsaSequencerClient("Quorl timing out"));
  ASSERT_TRUE(receiver && output.Client());

  std::vector<SequencerPortInfo> ports;
  output.Client()->ListPorts(true, &ports);
  int32_t target = -1;
  // The position in the list is kept, not the client number, because OpenById is given that index.
  for (size_t i = 0; i < ports.size(); i++)
    if (ports[i].client_name == "Quorl timing in") target = int32_t(i);
  ASSERT_GE(target, 0);
  ASSERT_EQ(output.OpenById(target), kOk);

  Arrivals arrivals;
  std::vector<SequencerPortInfo> sources;
  receiver->ListPorts(false, &sources);
  for (const SequencerPortInfo& port : sources) {
    if (port.client_name == "Quorl timing out") {
      ASSERT_EQ(receiver->ConnectInput(port.client, port.port, &Arrive, &arrivals), 0);
    }
  }

  RTSequencer sequencer;
  // Past the timer's first due time; 48 kHz without a clock: samples from now.
  ASSERT_EQ(sequencer.ScheduleMidi(9600, false, &MidiOutput::SendEvent, &output, 0x90, 0, 60, 100),
            kOk);
  // 24000 samples at 48 kHz are 500 ms, the gap checked below.
  ASSERT_EQ(
      sequencer.ScheduleMidi(9600 + 24000, false, &MidiOutput::SendEvent, &output, 0x80, 0, 60, 0),
      kOk);
  std::unique_lock<std::mutex> lock(arrivals.mutex);
  ASSERT_TRUE(arrivals.cv.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return arrivals.messages.size() >= 2; }));
  EXPECT_EQ(arrivals.messages, (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}, {0x80, 60, 0}}));
  int64_t apart = arrivals.times[1] - arrivals.times[0];
  // Only the gap is checked, to within 2 ms, so a delay common to both messages does not matter.
  EXPECT_NEAR(double(apart), 500000.0, 2000.0);
  // Arrive takes this mutex, so a message still being delivered would block while it is held here.
  lock.unlock();
  receiver->DisconnectInput();
}

}  // namespace
