#include "bench/music/midifile/LoadMidiFile.h"

#include "music/midifile/MidiFileWriter.h"

namespace {

struct Load {
  int32_t notes_per_track;
};

int32_t WriteLoadTrack(MidiWriter& w, int32_t track, void* context) {
  const Load* load = static_cast<const Load*>(context);
  int32_t channel = track == 7 ? 9 : track;
  const uint8_t program[1] = {uint8_t(track * 8)};
  w.WriteChannelEvent(0, 0xC0, channel, program, 1);
  for (int32_t i = 0; i < load->notes_per_track; i++) {
    uint8_t key = uint8_t(36 + (i * 7 + track * 5) % 48);
    const uint8_t on[2] = {key, uint8_t(64 + i % 60)}, off[2] = {key, 0};
    w.WriteChannelEvent(i % 3 == 0 ? 0 : 24, 0x90, channel, on, 2);
    w.WriteChannelEvent(track == 7 ? 0 : 20, 0x80, channel, off, 2);
    if (i % 16 == 0) {
      const uint8_t controller[2] = {7, uint8_t(i % 128)};
      w.WriteChannelEvent(0, 0xB0, channel, controller, 2);
    }
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> MakeLoadMidiFile(int32_t bytes) {
  // A note is two events of four bytes, and a controller every sixteenth.
  Load load{bytes / 8 / 8};
  return BuildMidiFile(8, 120, WriteLoadTrack, &load, nullptr, "Load", 4, 4);
}
