#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One message read from a MIDI byte stream. For a system exclusive message
// `sysex` points at its bytes from F0 to F7 (valid during the call only);
// otherwise it is null and status, data1 and data2 hold the message (data
// bytes that a message does not have are 0).
struct MidiMessage {
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  const uint8_t* sysex;
  size_t sysex_size;
};

using MidiMessageFunction = void (*)(const MidiMessage& message, void* data);

// Splits bytes from a device into messages: running status, real-time bytes
// inside other messages, system exclusive up to kMaxSysex bytes (longer ones
// and ones cut short by another status byte are dropped), stray data bytes
// ignored. Keeps its state between calls, so a message may arrive in pieces.
class MidiByteParser {
 public:
  static constexpr size_t kMaxSysex = 4096;

  void Feed(const uint8_t* bytes, size_t size, MidiMessageFunction function, void* data);
  void Reset();

 private:
  static int32_t DataLength(uint8_t status);
  void Emit(MidiMessageFunction function, void* data);

  uint8_t fStatus = 0;  // running status, 0 = none
  uint8_t fData[2] = {0, 0};
  int32_t fCount = 0;
  bool fInSysex = false;
  bool fSysexTooLong = false;
  std::vector<uint8_t> fSysex;
};
