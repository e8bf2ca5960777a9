#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "music/notes/NoteList.h"
#include "music/notes/TimeSignature.h"

namespace notes_testing {

inline TimeSignature Sig(int beats, int unit) {
  TimeSignature s;
  s.beats = int8_t(beats);
  s.beat_unit = uint8_t(unit);
  return s;
}

// "03 04 00 01": the bytes as a hex dump shows them.
inline std::string Hex(const uint8_t* bytes, int32_t count) {
  std::string out;
  char part[4];
  for (int32_t i = 0; i < count; i++) {
    snprintf(part, sizeof part, i ? " %02x" : "%02x", bytes[i]);
    out += part;
  }
  return out;
}

struct Ev {
  int32_t pos;
  int32_t len;
  int32_t note = 60;
  float velo = 1.0f;
  int32_t flags = 0;
};

inline NoteList Make(int32_t length, std::initializer_list<Ev> events) {
  NoteList list(length);
  for (const Ev& e : events) list.AddEvent(e.pos, e.len, e.note, e.velo).flags = e.flags;
  return list;
}

// The dump without its header line, which holds the list's address.
inline std::string Lines(const NoteList& list) {
  const std::string text = list.Dump().Text();
  return text.substr(text.find('\n') + 1);
}

// "pos/len/note" per event in list order, blank-separated.
inline std::string Brief(const NoteList& list) {
  std::string out;
  for (int32_t i = 0; i < list.events.CountItems(); i++) {
    const NoteEvent& e = list.events[i];
    if (!out.empty()) out += " ";
    out += std::to_string(e.pos) + "/" + std::to_string(e.len) + "/" + std::to_string(e.note);
  }
  return out;
}

}  // namespace notes_testing
