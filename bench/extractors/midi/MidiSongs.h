#pragma once

#include <cstdint>
#include <vector>

// The generated songs of the MIDI column benchmarks: format 0 and 1, tempos
// of 60 to 179 BPM, several signatures and up to six note tracks of a
// 64-note pattern each; song i is the same on every run.
namespace midi_bench {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline void Chunk(Bytes& out, const char* name, const Bytes& body) {
  out.insert(out.end(), name, name + 4);
  Put32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// A song of `tracks` note tracks (a conductor track first for format 1),
// each a bar-long pattern of 64 notes.
inline Bytes MakeBenchSong(int i) {
  const int format = i % 3 == 0 ? 0 : 1;
  const int note_tracks = format == 0 ? 1 : 1 + i % 6;
  const int bpm = 60 + (i * 7) % 120;
  const uint8_t numerator = uint8_t(2 + i % 6), power = uint8_t(1 + i % 3);
  const uint32_t micros = uint32_t(60000000 / bpm);
  Bytes conductor = {0x00,
                     0xff,
                     0x51,
                     0x03,
                     uint8_t(micros >> 16),
                     uint8_t(micros >> 8),
                     uint8_t(micros),
                     0x00,
                     0xff,
                     0x58,
                     0x04,
                     numerator,
                     power,
                     24,
                     8};
  auto notes = [&](Bytes& track, int channel) {
    for (int n = 0; n < 64; n++) {
      track.insert(track.end(), {0x00, uint8_t(0x90 | channel), uint8_t(40 + n % 24), 90});
      track.insert(track.end(), {0x60, uint8_t(0x80 | channel), uint8_t(40 + n % 24), 0});
    }
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});
  };
  Bytes file;
  const int chunks = format == 0 ? 1 : note_tracks + 1;
  Chunk(file, "MThd", {0, uint8_t(format), 0, uint8_t(chunks), 0x01, 0xe0});
  if (format == 0) {
    conductor.pop_back();  // one track: the conductor events lead into the notes
    conductor.push_back(8);
    notes(conductor, 0);
    Chunk(file, "MTrk", conductor);
    return file;
  }
  conductor.insert(conductor.end(), {0x00, 0xff, 0x2f, 0x00});
  Chunk(file, "MTrk", conductor);
  for (int t = 0; t < note_tracks; t++) {
    Bytes track;
    notes(track, t);
    Chunk(file, "MTrk", track);
  }
  return file;
}

}  // namespace midi_bench

using midi_bench::MakeBenchSong;
