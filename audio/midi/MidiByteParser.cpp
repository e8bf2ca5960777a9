/*
 * Cuts a MIDI byte stream into messages with a state machine that looks at one byte at a time.
 * Feed sorts each byte into real-time, system exclusive, status or data; DataLength says how many
 * data bytes the current status needs, and Emit passes the message on when they are in. The state
 * outlives each call, so Reset is needed before an unrelated stream.
 */
#include "audio/midi/MidiByteParser.h"

namespace {

constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;
constexpr uint8_t kRealTimeFirst = 0xF8;

}  // namespace

int32_t MidiByteParser::DataLength(uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 1;
    case 0xF0:
      switch (status) {
        case 0xF1:  // time code quarter frame
        case 0xF3:  // song select
          return 1;
        case 0xF2:  // song position
          return 2;
        default:
          return 0;
      }
    default:
      return 2;
  }
}

void MidiByteParser::Reset() {
  fStatus = 0;
  fCount = 0;
  fInSysex = false;
  fSysexTooLong = false;
  fSysex.clear();
}

void MidiByteParser::Emit(MidiMessageFunction function, void* data) {
  MidiMessage message{fStatus, fCount > 0 ? fData[0] : uint8_t(0),
                      fCount > 1 ? fData[1] : uint8_t(0), nullptr, 0};
  // The count restarts but a channel status stays, so 90 3C 40 3E 40 yields two note-ons. Both are
  // settled before the callback runs.
  fCount = 0;
  // System common messages carry no running status.
  if (fStatus >= kSysexStart) fStatus = 0;
  function(message, data);
}

void MidiByteParser::Feed(const uint8_t* bytes, size_t size, MidiMessageFunction function,
                          void* data) {
  if (!bytes || !function) return;
  for (size_t i = 0; i < size; i++) {
    uint8_t byte = bytes[i];
    // Passed on at once without touching the state, so the message around it continues
    // undisturbed.
    if (byte >= kRealTimeFirst) {
      MidiMessage message{byte, 0, 0, nullptr, 0};
      function(message, data);
      continue;
    }
    if (fInSysex) {
      if (byte == kSysexEnd) {
        fInSysex = false;
        if (!fSysexTooLong && fSysex.size() < kMaxSysex) {
          fSysex.push_back(byte);
          MidiMessage message{kSysexStart, 0, 0, fSysex.data(), fSysex.size()};
          function(message, data);
        }
        fSysex.clear();
        continue;
      }
      if (byte < 0x80) {
        // Content stops at 4095 bytes, so the end byte makes at most 4096.
        if (fSysex.size() + 1 < kMaxSysex)  // room left for the end byte
          fSysex.push_back(byte);
        else
          fSysexTooLong = true;
        continue;
      }
      // Another status cuts the message short: it is dropped.
      fInSysex = false;
      fSysex.clear();
    }
    if (byte >= 0x80) {
      // A new status discards the data bytes of an unfinished message.
      fCount = 0;
      if (byte == kSysexStart) {
        fInSysex = true;
        fSysexTooLong = false;
        fSysex.clear();
        fSysex.push_back(byte);
        fStatus = 0;
        continue;
      }
      if (byte == kSysexEnd) {  // an end without a start
        fStatus = 0;
        continue;
      }
      fStatus = byte;
      if (DataLength(byte) == 0) Emit(function, data);
      continue;
    }
    if (fStatus == 0) continue;  // a data byte with no status to belong to
    fData[fCount++] = byte;
    if (fCount >= DataLength(fStatus)) Emit(function, data);
  }
}
