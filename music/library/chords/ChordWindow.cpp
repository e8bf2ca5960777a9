/*
 * Collects the notes sounding in a stretch of time as weighted pitch classes and keeps such
 * windows in a growable array. Notes enter a window either by duration or by mere presence, and
 * both ways fold the pitch to its class and track the lowest pitch. The array moves windows with
 * ChordWindow::Assign whenever it grows, inserts or removes.
 */
#include "music/library/chords/ChordWindow.h"

#include <algorithm>

// A new field must be copied here too, or it is lost when the array shifts or grows.
void ChordWindow::Assign(ChordWindow& target, const ChordWindow& source) {
  if (&target == &source) return;
  target.start = source.start;
  target.length = source.length;
  target.matched = source.matched;
  target.entries = source.entries;
  target.entries.SetGrowStep(kEntryGrowStep);
  target.lowest_pitch = source.lowest_pitch;
  target.total_weight = source.total_weight;
  target.chord.CopyFrom(source.chord);
}

PitchClassWeight* ChordWindow::EntryOf(int32_t pitch) {
  int32_t pc = FloorMod(pitch, 12);
  return entries.FindIf(
      [pc](const PitchClassWeight* entry) { return FloorMod(entry->pitch_class, 12) == pc; });
}

// A negative lowest_pitch means that no note has been seen yet.
void ChordWindow::UpdateLowest(int32_t pitch) {
  if (lowest_pitch < 0 || lowest_pitch > pitch) lowest_pitch = int16_t(pitch);
}

// A note within the window counts in full; one cut by an edge counts its inner part times the
// factor. For a window from 100 to 200 and factor 0.5, 120 to 160 weighs 40, 80 to 150 weighs 25
// and 50 to 250 weighs 50. On false the weight is not written.
bool NoteWeightInWindow(int32_t start, int32_t length, float factor, const NoteSpan& note,
                        float& weight) {
  int32_t s = start;
  int32_t e = start + length;
  if (note.end < s || note.start >= e) return false;
  if (note.start >= s && note.end <= e)
    weight = float(note.end - note.start);
  else if (note.start < s && note.end < e)
    weight = float(note.end - s) * factor;
  else if (note.start < s)
    weight = float(length) * factor;
  else
    weight = float(e - note.start) * factor;
  return true;
}

// With a window from 100 to 200 and tolerance 10, a note from 95 to 205 is in, but one from 192 to
// 205 is out because it starts too near the end.
bool NoteInBlockWindow(int32_t start, int32_t length, int32_t tolerance, const NoteSpan& note) {
  int32_t s = start;
  int32_t e = start + length;
  if (note.start < s - tolerance) return false;
  if (note.start >= e - tolerance && note.start <= e + tolerance) return false;
  return note.end <= e + tolerance;
}

void ChordWindow::AddNoteWeight(ChordWindow& window, float factor, const NoteSpan& note) {
  float weight;
  if (!NoteWeightInWindow(window.start, window.length, factor, note, weight)) return;
  if (PitchClassWeight* entry = window.EntryOf(note.pitch))
    entry->weight += weight;
  else
    window.entries.Append({FloorMod(note.pitch, 12), weight});
  window.UpdateLowest(note.pitch);
}

// Repeated notes of a pitch class add nothing, but can still lower the lowest pitch.
void ChordWindow::AddNotePresence(ChordWindow& window, int32_t tolerance, const NoteSpan& note) {
  if (!NoteInBlockWindow(window.start, window.length, tolerance, note)) return;
  if (window.EntryOf(note.pitch) == nullptr)
    window.entries.Append({FloorMod(note.pitch, 12), 1.0f});
  window.UpdateLowest(note.pitch);
}

// Forcing allows shrinking, which drops the windows beyond the new capacity.
void ChordWindowArray::Reserve(int32_t capacity, bool force) {
  if (!force && capacity_ >= capacity) return;
  if (capacity < 1) capacity = 1;
  std::unique_ptr<ChordWindow[]> block(new ChordWindow[size_t(capacity)]);
  int32_t kept = std::min(count_, capacity);
  for (int32_t i = 0; i < kept; i++) ChordWindow::Assign(block[i], windows_[i]);
  windows_ = std::move(block);
  capacity_ = capacity;
  count_ = kept;
}

// Unlike Reserve, a new block does not take over the old contents: the windows kept in the count
// are fresh ones.
void ChordWindowArray::Reallocate(int32_t capacity) {
  if (capacity < 1) capacity = 1;
  if (capacity == capacity_) return;
  windows_.reset(new ChordWindow[size_t(capacity)]);
  capacity_ = capacity;
  count_ = std::min(count_, capacity);
}

void ChordWindowArray::RemoveAt(int32_t index) {
  if (index < 0 || index >= count_) return;
  for (int32_t i = index; i + 1 < count_; i++) ChordWindow::Assign(windows_[i], windows_[i + 1]);
  count_--;
}

// Clamps the index and does not return null; an empty array gives slot 0 without counting it.
ChordWindow* ChordWindowArray::ElementAt(int32_t index) {
  if (windows_ == nullptr) Reallocate(1);
  if (index >= count_) index = count_ - 1;
  if (index < 0) index = 0;
  return &windows_[index];
}

void ChordWindowArray::FreeStorage() {
  windows_.reset();
  capacity_ = 0;
  count_ = 0;
}

ChordWindow* ChordWindowArray::Append() {
  return InsertAt(count_);
}

// An index out of range appends. Capacity grows 1, 2, 4, 8, and growth invalidates pointers handed
// out earlier.
ChordWindow* ChordWindowArray::InsertAt(int32_t index) {
  if (index < 0 || index > count_) index = count_;
  if (count_ >= capacity_) Reserve(std::max(2 * capacity_, count_ + 1), true);
  // Shifts from the end down, so no window is overwritten before it is copied.
  for (int32_t i = count_; i > index; i--) ChordWindow::Assign(windows_[i], windows_[i - 1]);
  // The slot may still hold a shifted or removed window, so it is reset.
  ChordWindow fresh;
  ChordWindow::Assign(windows_[index], fresh);
  count_++;
  return &windows_[index];
}
