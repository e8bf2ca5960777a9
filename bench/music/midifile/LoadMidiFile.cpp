/*
 * Builds two kinds of MIDI file in memory for benchmarks. The plain one hands a track callback to
 * BuildMidiFile and sizes it by a note count worked out from the wanted bytes. The varied one is
 * assembled byte by byte: each track is generated into its own buffer until it reaches its share
 * of the size, then appended behind a chunk header with its length. No clock or system random
 * source is used, so equal sizes give equal files.
 */
#include "bench/music/midifile/LoadMidiFile.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "music/midifile/MidiFileWriter.h"

namespace {

// Carries the note count through the untyped context pointer to the track callback.
struct Load {
  int32_t notes_per_track;
};

int32_t WriteLoadTrack(MidiWriter& w, int32_t track, void* context) {
  const Load* load = static_cast<const Load*>(context);
  // The last track plays on channel 9 counted from zero, the General MIDI drum channel.
  int32_t channel = track == 7 ? 9 : track;
  const uint8_t program[1] = {uint8_t(track * 8)};
  w.WriteChannelEvent(0, 0xC0, channel, program, 1);
  for (int32_t i = 0; i < load->notes_per_track; i++) {
    // Keys stay within 36 to 83. As 7 and 48 share no factor, a track goes through all 48 keys
    // before one repeats.
    uint8_t key = uint8_t(36 + (i * 7 + track * 5) % 48);
    const uint8_t on[2] = {key, uint8_t(64 + i % 60)}, off[2] = {key, 0};
    // Every third note starts right at the end of the one before; the others wait 24 ticks.
    w.WriteChannelEvent(i % 3 == 0 ? 0 : 24, 0x90, channel, on, 2);
    w.WriteChannelEvent(track == 7 ? 0 : 20, 0x80, channel, off, 2);
    if (i % 16 == 0) {
      const uint8_t controller[2] = {7, uint8_t(i % 128)};
      w.WriteChannelEvent(0, 0xB0, channel, controller, 2);
    }
  }
  return 0;
}

// A small fixed generator, so that the file is the same on every machine.
struct Lcg {
  uint32_t state;
  uint32_t Next(uint32_t below) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so eight are dropped. The bound
    // must not be zero.
    return (state >> 8) % below;
  }
};

// Groups of seven bits are collected lowest first and written highest first, with the top bit set
// on all but the last byte: 480 becomes 0x83 0x60. Zero still gives one byte. Four bytes hold 28
// bits, and higher bits are lost.
void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  int n = 0;
  do {
    bytes[n++] = uint8_t(value & 0x7F);
    value >>= 7;
  } while (value && n < 4);
  while (n-- > 0) out.push_back(uint8_t(bytes[n] | (n > 0 ? 0x80 : 0)));
}

// Most significant byte first, as MIDI files need: 480 in two bytes is 0x01 0xE0.
void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// One track's events, written with running status: a status byte only when
// it differs from the last one written.
struct TrackBytes {
  std::vector<uint8_t> data;
  // No status byte equals -1, so the next event has to write its status in full.
  int last_status = -1;
  void Event(uint32_t delta, uint8_t status, std::initializer_list<uint8_t> values) {
    PutVarLen(data, delta);
    if (status != last_status) data.push_back(status);
    last_status = status;
    data.insert(data.end(), values);
  }
  void Meta(uint32_t delta, uint8_t type, const uint8_t* bytes, size_t length) {
    PutVarLen(data, delta);
    data.push_back(0xFF);
    data.push_back(type);
    PutVarLen(data, uint32_t(length));
    data.insert(data.end(), bytes, bytes + length);
    last_status = -1;  // a meta event cancels running status
  }
  void Text(uint32_t delta, uint8_t type, const char* text) {
    Meta(delta, type, reinterpret_cast<const uint8_t*>(text), strlen(text));
  }
  void Tempo(uint32_t delta, uint32_t microseconds_per_quarter) {
    // The tempo event holds 24 bits: 500,000 is written as 07 A1 20.
    const uint8_t bytes[3] = {uint8_t(microseconds_per_quarter >> 16),
                              uint8_t(microseconds_per_quarter >> 8),
                              uint8_t(microseconds_per_quarter)};
    Meta(delta, 0x51, bytes, sizeof bytes);
  }
};

std::vector<uint8_t> VariedTrack(int32_t track, size_t bytes) {
  TrackBytes t;
  // Each track number gives its own seed, so tracks differ from one another but not from run to
  // run.
  Lcg random{uint32_t(track) * 7919u + 17u};
  const uint8_t channel = track == 9 ? 9 : uint8_t(track % 16);
  t.Text(0, 0x03, "Part");  // the track name
  if (track == 0) t.Tempo(0, 500000);  // 120 BPM
  t.Event(0, uint8_t(0xC0 | channel), {uint8_t((track * 9) % 128)});
  uint8_t held[4] = {};
  int held_count = 0;
  int bend = 8192;
  while (t.data.size() < bytes) {
    // One draw sets both the delay and the kind of event. Below 60 the delay is under 96 ticks,
    // and below 70 a chord follows. From 95 up the delay is 2,000 to 21,999 ticks, which may need
    // three bytes, and a pitch bend follows.
    const uint32_t choice = random.Next(100);
    // Delta times from a few ticks to several beats: one to three bytes.
    const uint32_t delta = choice < 60 ? random.Next(96) : choice < 95 ? 96 + random.Next(1800)
                                                                        : 2000 + random.Next(20000);
    // The notes held end first, some as note-ons of velocity 0.
    for (int i = 0; i < held_count; ++i) {
      if (random.Next(2))
        t.Event(i == 0 ? delta : 0, uint8_t(0x90 | channel), {held[i], 0});
      else
        t.Event(i == 0 ? delta : 0, uint8_t(0x80 | channel), {held[i], uint8_t(random.Next(128))});
    }
    // The delay is spent once: on the first note released, or on the next event if none was held.
    const uint32_t after = held_count ? 0 : delta;
    held_count = 0;
    if (choice < 70) {
      // A chord of one to four notes, all at once.
      const int notes = 1 + int(random.Next(4));
      const uint8_t root = uint8_t(channel == 9 ? 35 + random.Next(47) : 36 + random.Next(48));
      for (int i = 0; i < notes; ++i) {
        // Offsets are 0, 4, 8 and 11 for pitched tracks and 0 to 3 for drums. The highest key is
        // 83 + 11 = 94, within the limit of 127.
        held[i] = uint8_t(root + (channel == 9 ? i : i * 4 - (i > 2)));
        t.Event(i == 0 ? after : 0, uint8_t(0x90 | channel), {held[i], uint8_t(1 + random.Next(127))});
      }
      held_count = notes;
    } else if (choice < 85) {
      const uint8_t controllers[] = {1, 7, 10, 11, 64, 91, 93};
      // Values in braces are evaluated left to right, so the two draws happen in the same order
      // with every compiler.
      t.Event(after, uint8_t(0xB0 | channel),
              {controllers[random.Next(sizeof controllers)], uint8_t(random.Next(128))});
    } else {
      // A short pitch-bend sweep.
      const int steps = 3 + int(random.Next(8));
      for (int i = 0; i < steps; ++i) {
        // The bend carries on from the last sweep and is held to 14 bits. It is sent low seven
        // bits first, so the centre, 8192, is 0x00 0x40.
        bend = std::max(0, std::min(16383, bend + int(random.Next(2049)) - 1024));
        t.Event(i == 0 ? after : 1 + random.Next(10), uint8_t(0xE0 | channel),
                {uint8_t(bend & 0x7F), uint8_t(bend >> 7)});
      }
    }
  }
  // Ends the last chord, so that no note is left sounding when the track stops.
  for (int i = 0; i < held_count; ++i) t.Event(i == 0 ? 48 : 0, uint8_t(0x80 | channel), {held[i], 64});
  // The end-of-track event, which must close every track chunk.
  t.data.insert(t.data.end(), {0x00, 0xFF, 0x2F, 0x00});
  return t.data;
}

}  // namespace

std::vector<uint8_t> MakeVariedMidiFile(int32_t bytes) {
  constexpr int32_t kTracks = 15;
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  PutBig(file, kTracks, 2);
  PutBig(file, 480, 2);
  for (int32_t track = 0; track < kTracks; ++track) {
    // The track is built first because its chunk header needs the final length. A track stops
    // after passing its share, so the file comes out somewhat larger than asked.
    const std::vector<uint8_t> data = VariedTrack(track, size_t(bytes / kTracks));
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBig(file, uint32_t(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
  }
  return file;
}

std::vector<uint8_t> MakeLoadMidiFile(int32_t bytes) {
  // A note is two events of four bytes, and a controller every sixteenth.
  Load load{bytes / 8 / 8};
  // For 1,048,576 bytes this is 16,384 notes in each of 8 tracks, at 8 bytes a note; controllers
  // and headers come on top.
  return BuildMidiFile(8, 120, WriteLoadTrack, &load, nullptr, "Load", 4, 4);
}
