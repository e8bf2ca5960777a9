/*
 * Builds small Standard MIDI Files in memory and brings notes into a form that tests can compare.
 * The event helpers append raw messages at absolute file ticks to a vector; TrackChunk sorts the
 * vector, turns the ticks into deltas and closes the chunk. Load hands the finished bytes to an
 * importer. NoteOns and ImportedNotes then reduce the rendered side and the imported side to the
 * same tuples, so that one equality check covers tick, key and velocity.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/midifile/MidiFileImport.h"
#include "music/notes/automation/MVMIDIEventList.h"
#include "tests/music/midifile/SmfFixtures.h"

// Standard MIDI Files made in code for the playback road: events at
// absolute file ticks, sorted into track chunks.
namespace road {

struct Event {
  int64_t tick;
  std::vector<uint8_t> bytes;
};

// Seven bits at a time are taken from the low end, so the bytes are collected first and pushed in
// reverse. All but the last byte written carry the high bit: 200 is collected as 48, 81 hex and
// written as 81 48.
inline void PutVarLen(smf::Bytes& out, uint32_t v) {
  uint8_t buffer[5];
  int n = 0;
  buffer[n++] = uint8_t(v & 0x7F);
  while ((v >>= 7) != 0) buffer[n++] = uint8_t(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(buffer[--n]);
}

inline smf::Bytes TrackChunk(std::vector<Event> events) {
  // The sort has to be stable: events on the same tick keep the order they were added in, so a
  // note-off stays before the next note-on of that tick.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  smf::Bytes body;
  int64_t last = 0;
  for (const Event& e : events) {
    PutVarLen(body, uint32_t(e.tick - last));
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    last = e.tick;
  }
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  return smf::Chunk("MTrk", body);
}

inline void Note(std::vector<Event>& out, int channel, int64_t at, int64_t length, int key,
                 int velocity) {
  out.push_back({at, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)}});
  out.push_back({at + length, {uint8_t(0x80 | channel), uint8_t(key), 0}});
}

inline void Name(std::vector<Event>& out, const std::string& name) {
  // The length is a single byte, so a name must stay below 128 bytes to be a valid variable-length
  // quantity.
  Event e{0, {0xFF, 0x03, uint8_t(name.size())}};
  e.bytes.insert(e.bytes.end(), name.begin(), name.end());
  out.push_back(e);
}

// The time of a quarter note goes out as three bytes, highest first: 600000 becomes 09 27 C0 hex.
inline void Tempo(std::vector<Event>& out, int64_t at, int32_t microseconds) {
  out.push_back({at,
                 {0xFF, 0x51, 0x03, uint8_t(microseconds >> 16), uint8_t(microseconds >> 8),
                  uint8_t(microseconds)}});
}

// The denominator is given as a power of two, so 3 and 2 mean 3/4.
inline void Signature(std::vector<Event>& out, int numerator, int exponent) {
  out.push_back({0, {0xFF, 0x58, 0x04, uint8_t(numerator), uint8_t(exponent), 24, 8}});
}

inline void Program(std::vector<Event>& out, int channel, int program) {
  out.push_back({0, {uint8_t(0xC0 | channel), uint8_t(program)}});
}

// A conductor track at 100 BPM in 3/4, a piano track "Piano" (program 0,
// channel 0) of three notes and a drum track (channel 9, no name) of two,
// at 480 ticks a quarter.
inline smf::Bytes SongFile() {
  std::vector<Event> conductor;
  Tempo(conductor, 0, 600000);
  Signature(conductor, 3, 2);
  std::vector<Event> piano;
  Name(piano, "Piano");
  Program(piano, 0, 0);
  Note(piano, 0, 0, 480, 60, 100);
  Note(piano, 0, 480, 240, 64, 90);
  Note(piano, 0, 960, 480, 67, 80);
  std::vector<Event> drums;
  Note(drums, 9, 0, 120, 36, 127);
  Note(drums, 9, 720, 120, 38, 64);
  return smf::Join(
      {smf::Header(1, 3, 480), TrackChunk(conductor), TrackChunk(piano), TrackChunk(drums)});
}

inline void Load(MidiFileImport& import, const smf::Bytes& file) {
  import.LoadBytes(file.data(), int64_t(file.size()));
  import.ClassifyTracks();
}

// (tick, key, velocity) of every note-on of a list.
using NoteOn = std::tuple<int32_t, int32_t, int32_t>;
inline std::vector<NoteOn> NoteOns(MVMIDIEventList* list) {
  std::vector<NoteOn> out;
  for (int32_t i = 0; i < list->CountEvents(); i++) {
    const MIDIEvent* e = list->EventAt(i);
    if (e->type == MIDIEvent::kCompactNoteOn || e->type == MIDIEvent::kNoteOn)
      out.emplace_back(e->tick, int32_t(e->data0), int32_t(e->data1));
  }
  return out;
}

// The notes of an imported track in engine ticks.
inline std::vector<NoteOn> ImportedNotes(const MidiImportTrack& track, int32_t division) {
  std::vector<NoteOn> out;
  for (int32_t i = 0; i < track.notes.CountItems(); i++) {
    const MidiImportNote& n = track.notes[i];
    // The division truncates: at 480 ticks a quarter, position 720 becomes 384.
    out.emplace_back(int32_t(n.position * 256 / division), n.note, n.velocity);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace road
