#pragma once

#include <initializer_list>
#include <string>

#include "music/notes/NoteList.h"

namespace notes_testing {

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
