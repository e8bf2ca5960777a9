#pragma once

#include <cstdint>
#include <memory>

#include "framework/support/TArray.h"
#include "music/library/chords/Chord.h"

// A note as chord analysis sees it: ticks [start, end) and a MIDI pitch.
struct NoteSpan {
  int32_t start;
  int32_t end;
  int32_t pitch;
};

// A pitch class with the weight it has in a window.
struct PitchClassWeight {
  int32_t pitch_class;
  float weight;
};

// The weight a note adds to the window [start, start + length): its
// duration inside, a note crossing a border its overlap times the factor.
// False when the note does not touch the window (a note ending at the start
// touches it with weight 0).
bool NoteWeightInWindow(int32_t start, int32_t length, float factor, const NoteSpan& note,
                        float& weight);
// Whether a note counts in a window of block chords: it starts and ends
// within the tolerance of the window's borders, and an onset at or near the
// end belongs to the next window.
bool NoteInBlockWindow(int32_t start, int32_t length, int32_t tolerance, const NoteSpan& note);

// One time window of chord detection: the weighted pitch classes that sound
// in [start, start + length) and the chord found for them. A value.
class ChordWindow {
 public:
  static constexpr int32_t kEntryGrowStep = 128;

  ChordWindow() { entries.SetGrowStep(kEntryGrowStep); }

  int32_t start = 0;
  int32_t length = 0;
  bool matched = false;
  TArray<PitchClassWeight> entries;
  int16_t lowest_pitch = 0;  // -1 none
  float total_weight = 0;
  Chord chord;

  static void Assign(ChordWindow& target, const ChordWindow& source);
  // Adds the note's duration inside the window; a note crossing a border
  // adds its overlap times the factor. A note ending at the start adds 0.
  static void AddNoteWeight(ChordWindow& window, float factor, const NoteSpan& note);
  // Adds the note's pitch class once, with weight 1, when the note starts
  // and ends within the tolerance of the window's borders.
  static void AddNotePresence(ChordWindow& window, int32_t tolerance, const NoteSpan& note);

 private:
  PitchClassWeight* EntryOf(int32_t pitch);
  void UpdateLowest(int32_t pitch);
};

// A value array of windows in one block; every window of the block is
// constructed, those beyond the count included.
class ChordWindowArray {
 public:
  ChordWindowArray() { Reallocate(1); }
  ChordWindowArray(const ChordWindowArray&) = delete;
  ChordWindowArray& operator=(const ChordWindowArray&) = delete;
  ~ChordWindowArray() { FreeStorage(); }

  // Without force only grows; the windows in use are kept.
  void Reserve(int32_t capacity, bool force);
  // Fresh windows, the old ones dropped; the count is kept.
  void Reallocate(int32_t capacity);
  void RemoveAt(int32_t index);
  // The index clamped into the windows in use (the first when empty).
  ChordWindow* ElementAt(int32_t index);
  void FreeStorage();

  // A fresh window at the end (or at index, moving the later ones up).
  ChordWindow* Append();
  ChordWindow* InsertAt(int32_t index);

  int32_t CountItems() const { return count_; }
  int32_t Capacity() const { return capacity_; }

 private:
  std::unique_ptr<ChordWindow[]> windows_;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};
