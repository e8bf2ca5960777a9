#pragma once

#include <cstdint>

// One note of a NoteList, 32 bytes. `note` is a MIDI note or whatever index
// or scale step the list's user works with; -1000 means no note. A negative
// `len` or a -1000 `note` marks the event for removal.
struct NoteEvent {
  static constexpr int32_t kNoNote = -1000;
  static constexpr int32_t kSelected = 1;
  static constexpr int32_t kLocked = 2;

  int32_t pos;  // start in ticks
  int32_t len;  // length in ticks
  int32_t note;
  int32_t semi;    // semitones added by the list's user
  int32_t octave;  // octaves added by the list's user
  float velo;      // 0.0 to 1.0
  int32_t id;      // for the list's user, e.g. an index into a source list
  int32_t flags;   // kSelected, kLocked; other bits carried unchanged

  int32_t End() const { return int32_t(uint32_t(pos) + uint32_t(len)); }
  bool IsMarked() const { return len < 0 || note == kNoNote; }
};

static_assert(sizeof(NoteEvent) == 32);
