// Feeds arbitrary message and time streams to the MIDI input manager while
// recording, with the thru target switching between the MIDI output and the
// synthesiser: the held-key count always matches the held flags, listeners
// only see channel messages with seven-bit data, and the recording never
// holds more pairs than messages went in.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio/midi/MidiInputManager.h"
#include "audio/midi/MidiOutput.h"
#include "platform/alsa/SequencerClient.h"

namespace {

// An output port that drops what it is sent.
class NullClient : public SequencerClient {
 public:
  int32_t ListPorts(bool writable, std::vector<SequencerPortInfo>* out) override {
    if (writable) out->push_back({20, 0, "card", "Null"});
    return writable ? 1 : 0;
  }
  int32_t ConnectOutput(int32_t, int32_t) override { return 0; }
  void DisconnectOutput() override {}
  int32_t Send(const uint8_t*, size_t) override { return 0; }
  int32_t ConnectInput(int32_t, int32_t, SequencerInputFunction, void*) override { return 0; }
  void DisconnectInput() override {}
};

bool Check(void*, int32_t message, int32_t held_count, const uint8_t* held) {
  uint8_t status = uint8_t(message & 0xFF);
  if (status < 0x80 || status == 0xFE || status == 0xF8 || status == 0xFA || status == 0xFB ||
      status == 0xFC || status == 0xF2)
    abort();
  if (((message >> 8) & 0xFF) >= 0x80 || ((message >> 16) & 0xFF) >= 0x80 || (message >> 24) != 0)
    abort();
  int32_t flags = 0;
  for (int32_t key = 0; key < 128; key++) flags += held[key] ? 1 : 0;
  if (held_count != flags) abort();
  return (message & 0x0F) == 0x0F;  // channel 16 is consumed
}

void Transport(int32_t value) {
  if (value < 0 || value > 127 * 2048 + 127 * 16 + 3) abort();
}

struct Rig {
  Rig() : output(std::make_unique<NullClient>()) {
    output.Open("Null");
    manager.SetMidiOutput(&output);
    manager.SetSoundfontHost(nullptr);
    manager.AddListener(&Check, nullptr);
    manager.SetTransportCallback(&Transport);
  }
  MidiOutput output;
  MidiInputManager manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  static Rig* rig = new Rig();
  MidiInputManager& manager = rig->manager;
  manager.SetRecordMode(data[0] & 1);
  manager.StartRecording(nullptr, (data[0] & 2) != 0, 0, 0);
  MidiThruInstrument thru;
  thru.kind = (data[1] & 3) == 3 ? MidiThruInstrument::kNone : data[1] & 3;
  thru.channel = data[1] >> 2;
  manager.SwitchThruTarget(thru.kind == MidiThruInstrument::kNone ? nullptr : &thru, thru.channel);
  int32_t fed = 0;
  for (size_t i = 2; i + 6 <= size; i += 6) {
    int32_t message;
    int16_t time;
    std::memcpy(&message, data + i, 4);
    std::memcpy(&time, data + i + 4, 2);
    MidiInputManager::HandleMessage(message, time < -1 ? -1 : time, &manager);
    fed++;
    int32_t count = manager.HeldKeyCount();
    if (count < 0 || count > 128) abort();
  }
  if (manager.RecordedCount() > fed) abort();
  if (!manager.WaitIdle()) abort();
  manager.StopRecording();
  manager.TakeRecording();
  return 0;
}
