#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/midi/MidiByteParser.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

class SequencerClient;
struct EventSlot;

struct MidiDeviceEntry {
  int32_t id;
  PString name;
};

// Pseudo statuses of sequencer events: MIDI time code and machine control.
constexpr uint8_t kMidiPseudoMachineCommand = 0xF0;
constexpr uint8_t kMidiPseudoQuarterFrames = 0xF4;
constexpr uint8_t kMidiPseudoLocate = 0xF9;
constexpr uint8_t kMidiPseudoFullTimecode = 0xFD;
constexpr uint8_t kMidiAllNotesOff = 123;

// A time split into 24-frame time code.
struct Timecode {
  int32_t hours, minutes, seconds, frames, subframes;
};
// `time` in units of 100 microseconds.
Timecode SplitTimecode(int64_t time);
Timecode SplitTimecodeSeconds(double seconds);
Timecode SplitTimecodeTicks(int64_t ticks, double tempo);

class MidiOutput;

// What the open input device receives, message by message, on the input
// thread; `milliseconds` counts from when the device was opened.
using MidiInputListener = void (*)(const MidiMessage& message, int64_t milliseconds, void* data);

// The input side of the MIDI devices: one input port of the sequencer client
// connected to the chosen device. Bytes from the device are parsed here
// (they come from outside: lengths are bounded, stray bytes dropped).
class MidiInput {
 public:
  explicit MidiInput(MidiOutput& output) : fOutput(output) {}
  ~MidiInput();

  // 0, or -1; "None" or "" closes.
  status_t Open(const char* name);
  status_t OpenById(int32_t id);
  void Stop();
  bool IsOpen() const { return fOpen; }
  int32_t DeviceId() const { return fId; }
  // Runs on the input thread. Once SetListener returns, the previous
  // listener is not running and will not be called again.
  void SetListener(MidiInputListener listener, void* data);
  // Clears the listener only when it is the one with `data`.
  void RemoveListener(void* data);
  // The data of the current listener (null: none).
  void* ListenerData();

  // The client's input function.
  static void OnBytes(const uint8_t* bytes, size_t size, void* input);

 private:
  static void OnMessage(const MidiMessage& message, void* input);

  MidiOutput& fOutput;
  int32_t fId = -1;
  bool fOpen = false;
  int64_t fStartTime = 0;  // monotonic microseconds
  MidiByteParser fParser;  // input thread only
  std::mutex fListenerLock;  // held while the listener runs
  MidiInputListener fListener = nullptr;
  void* fListenerData = nullptr;
};

// The process-wide MIDI device object: one output and one input device,
// chosen by name among the ports of one sequencer client, short and long
// messages, and the table of keys it switched on per channel.
//
// Device ids are indexes into the current port list. Without a sequencer
// (no device, or none on this machine) every list is empty and every send
// goes nowhere, without error.
//
// Threads: the device operations (lists, Open) run on one interface thread
// at a time. Sends may come from any thread (SendEvent from the sequencer's
// timer thread, thru from the input thread); the held-key table is atomic.
class MidiOutput {
 public:
  static constexpr int32_t kNone = -1;
  using PartnerFunction = uint8_t (*)(int32_t controller);

  // `client` null: the system's sequencer is opened on first use.
  explicit MidiOutput(std::unique_ptr<SequencerClient> client = nullptr);
  ~MidiOutput();
  MidiOutput(const MidiOutput&) = delete;
  MidiOutput& operator=(const MidiOutput&) = delete;

  // The process-wide instance, made on first use; it is also the output
  // MIDI thru sends through.
  static MidiOutput* Instance();
  // Reference-counted alternative. The first reference clears the MIDI-thru
  // target and makes a fresh instance (on `client`, or on the system's
  // sequencer) that Instance answers from then on; the process-wide input
  // manager listens to its input. An instance made by Instance before stays
  // alive (callers may hold it) but is closed. The last Release stops the
  // input and deletes the instance: callers release only once nothing
  // scheduled for it is pending any more.
  static MidiOutput* Acquire(std::unique_ptr<SequencerClient> client = nullptr);
  static void Release();
  // The process-wide instance when one exists; never makes one.
  static MidiOutput* Existing();

  int32_t ListOutputDevices(std::vector<MidiDeviceEntry>* list);
  int32_t ListInputDevices(std::vector<MidiDeviceEntry>* list);
  void DefaultOutputName(PString* name);
  void DefaultInputName(PString* name);
  status_t Open(const char* name);
  status_t OpenById(int32_t id);
  bool IsOpen() const { return fOutputOpen; }
  int32_t DeviceId() const { return fOutputId; }
  MidiInput& Input() { return fInput; }

  // The sequencer's callback: target is the MidiOutput.
  static void SendEvent(EventSlot* slot);

  void NoteOn(int32_t channel, int32_t key, int32_t velocity);
  void NoteOff(int32_t channel, int32_t key, int32_t velocity);
  void ControlChange(int32_t channel, int32_t controller, int32_t value);
  void ControlChange14(int32_t channel, int32_t controller, int32_t value);
  void PitchBend(int32_t channel, int32_t value);
  void ChannelPressure(int32_t channel, int32_t value);
  void SendProgram(int32_t channel, int32_t program, int32_t bank_msb, int32_t bank_lsb);
  void ReleaseChannelNotes(int32_t unused, int32_t channel);
  // Any port other than -1 is ignored.
  void SendStop(int32_t port);

  // Where a controller's low 7 bits go (0xFF: none). By default 0-31 pair
  // with 32-63; the music layer installs its controller table.
  void SetPartnerFunction(PartnerFunction function) { fPartner.store(function); }

  // Bit c of key k's mask is set while k sounds on channel c.
  uint16_t HeldMask(int32_t key) const;

  SequencerClient* Client();

 private:
  friend class MidiInput;

  void SendShort(uint8_t status, uint8_t data1, uint8_t data2);
  void SendLong(const uint8_t* bytes, size_t size);
  void SetHeld(int32_t channel, int32_t key, bool on);
  void SendPseudo(const EventSlot& slot);

  std::unique_ptr<SequencerClient> fClient;
  bool fClientTried = false;
  int32_t fOutputId = kNone;
  bool fOutputOpen = false;
  std::atomic<uint16_t> fHeld[128];
  std::atomic<PartnerFunction> fPartner{nullptr};
  std::mutex fSendMutex;  // guards the client against a concurrent reopen
  MidiInput fInput{*this};
};
