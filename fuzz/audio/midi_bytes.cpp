// Feeds arbitrary device bytes to the MIDI input parser in two pieces: every
// message it yields has a status byte, data bytes below 0x80, and a system
// exclusive message within bounds that starts with F0 and ends with F7.
#include <cstdint>
#include <cstdlib>

#include "audio/midi/MidiByteParser.h"

namespace {

void Check(const MidiMessage& message, void*) {
  if (message.sysex) {
    if (message.sysex_size < 2 || message.sysex_size > MidiByteParser::kMaxSysex) abort();
    if (message.sysex[0] != 0xF0 || message.sysex[message.sysex_size - 1] != 0xF7) abort();
    for (size_t i = 1; i + 1 < message.sysex_size; i++)
      if (message.sysex[i] >= 0x80) abort();
    return;
  }
  if (message.status < 0x80 || message.data1 >= 0x80 || message.data2 >= 0x80) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  MidiByteParser parser;
  size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  parser.Feed(data, cut, &Check, nullptr);
  parser.Feed(data + cut, size - cut, &Check, nullptr);
  return 0;
}
