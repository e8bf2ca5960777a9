#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/notes/NoteListTesting.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace phrase_testing {

using notes_testing::Hex;

constexpr uint32_t kSel = PhraseNoteEvent::kSelected;
constexpr uint32_t kLock = PhraseNoteEvent::kLocked;

// An absolute note rendered to its MIDI note.
inline PhraseNoteEvent Note(int32_t start, int32_t length, int32_t midi = 60) {
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, length, midi, 100);
  e.note_rendered = int16_t(midi);
  return e;
}

inline PhraseNoteEvent Deleted() {
  PhraseNoteEvent e;
  e.flags = PhraseNoteEvent::kDeleted;
  return e;
}

inline PhraseNoteList List(int32_t length, std::initializer_list<PhraseNoteEvent> events) {
  PhraseNoteList list(length);
  for (const PhraseNoteEvent& e : events) list.AppendEvent(e);
  return list;
}

// The starts in list order; a deleted slot shows as "x".
inline std::string Starts(const PhraseNoteList& list) {
  std::string out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    if (i) out += " ";
    const PhraseNoteEvent& e = list.EventAt(i);
    out += e.IsDeleted() ? std::string("x") : std::to_string(e.start);
  }
  return out;
}

// "start+length" per event, in list order.
inline std::string Spans(const PhraseNoteList& list) {
  std::string out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    if (i) out += " ";
    const PhraseNoteEvent& e = list.EventAt(i);
    out += std::to_string(e.start) + "+" + std::to_string(e.length);
  }
  return out;
}

inline std::vector<int32_t> Values(const TArray<int32_t>& a) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < a.CountItems(); i++) out.push_back(a[i]);
  return out;
}

// FNV-1a over the list's 'nlst' record, as 16 hex digits.
inline std::string RecordDigest(const PhraseNoteList& list) {
  PBuffer out;
  list.WriteRecord(out);
  uint64_t h = 0xcbf29ce484222325ULL;
  for (int32_t i = 0; i < out.Position(); i++) {
    h ^= out.Data()[i];
    h *= 0x100000001b3ULL;
  }
  char text[24];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Dump without its first line, which names the list's address.
inline std::string DumpBody(const PhraseNoteList& list) {
  std::string text = list.Dump().Text();
  const size_t eol = text.find('\n');
  return eol == std::string::npos ? std::string() : text.substr(eol + 1);
}

}  // namespace phrase_testing
