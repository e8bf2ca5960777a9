#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "framework/support/Status.h"
#include "framework/support/TObjectArray.h"
#include "music/notes/automation/AutomationCurve.h"
#include "music/notes/automation/AutomationLaneList.h"

class PBuffer;
class PString;
class Scale;

// The note of a phrase: a span in ticks (256 a quarter note) and a pitch
// designated relative to the harmony in force (a chord note, a scale step,
// the bass or an absolute MIDI note, each with step, semitone and octave
// offsets), with a level, an expression factor, two key-switch codes, its
// own controller lanes and the MIDI note pitch resolution last gave it.
// Events live by value in event arrays; an event owns its lanes and its
// level curve. Used on the thread of its owner.
struct PhraseNoteEvent {
  // Bits of `flags`.
  static constexpr uint32_t kChordNote = 0x1;
  static constexpr uint32_t kScaleNote = 0x2;
  static constexpr uint32_t kScaleXNote = 0x4;
  static constexpr uint32_t kSemitoneNote = 0x8;
  static constexpr uint32_t kSemitoneOffset = 0x10;
  static constexpr uint32_t kStepOffset = 0x40;
  static constexpr uint32_t kBassNote = 0x80;
  static constexpr uint32_t kNoOctaveFold = 0x100;
  static constexpr uint32_t kCountedFromTop = 0x200;
  static constexpr uint32_t kSelected = 0x400;
  static constexpr uint32_t kGenerated = 0x800;
  // Marked in the piano roll (0x800 is taken by kGenerated).
  static constexpr uint32_t kMarked = 0x1000;
  static constexpr uint32_t kExtendedBeyondChord = 0x2000;
  static constexpr uint32_t kAbsolute = 0x4000;
  static constexpr uint32_t kImported = 0x8000;
  static constexpr uint32_t kSnapTieBreak = 0x10000;
  static constexpr uint32_t kNoTranspose = 0x80000;
  static constexpr uint32_t kSnapToScale = 0x100000;
  static constexpr uint32_t kRemovalFlag = 0x200000;
  static constexpr uint32_t kTransientMark = 0x400000;
  static constexpr uint32_t kLocked = 0x800000;
  // The designation kind: bits 0x1 to 0x200.
  static constexpr uint32_t kDesignationMask = 0x3FF;
  // Every generated absolute note carries these.
  static constexpr uint32_t kGeneratedAbsolute = kAbsolute | kSemitoneOffset;
  // Not a combination of bits: the mark of a deleted slot.
  static constexpr uint32_t kDeleted = 0xFFFFFFFFu;

  // Level byte: 0..127 a velocity, these three accent codes, any other value
  // of 128 or more reads as velocity 100.
  static constexpr uint8_t kStrongAccent = 255;
  static constexpr uint8_t kMediumAccent = 254;
  static constexpr uint8_t kWeakAccent = 253;

  // `note_rendered` when pitch resolution found no pitch.
  static constexpr int16_t kUnresolved = -1000;
  static constexpr int32_t kNoKeySwitch = -1;

  PhraseNoteEvent() = default;
  PhraseNoteEvent(const PhraseNoteEvent& other) { CopyFrom(other); }
  PhraseNoteEvent& operator=(const PhraseNoteEvent& other) {
    CopyFrom(other);
    return *this;
  }
  // Moving keeps the lanes and the level curve (an array growing moves its
  // events).
  PhraseNoteEvent(PhraseNoteEvent&& other) noexcept = default;
  PhraseNoteEvent& operator=(PhraseNoteEvent&& other) noexcept = default;
  ~PhraseNoteEvent() = default;

  static PhraseNoteEvent CopyConstruct(const PhraseNoteEvent& source) { return source; }
  // Every field; the lanes only when they hold a point; never the level curve.
  void CopyFrom(const PhraseNoteEvent& source);

  static PhraseNoteEvent MakeAbsolute(int32_t start, int32_t length, int32_t midi_note,
                                      uint8_t level);
  static PhraseNoteEvent MakeScaleNote(int32_t start, int32_t length, int32_t degree,
                                       int32_t semitones, int32_t octave);
  static PhraseNoteEvent MakeChordNote(int32_t start, int32_t length, int32_t chord_index,
                                       int32_t steps, int32_t semitones, int32_t octave);
  static PhraseNoteEvent MakePlain(int32_t start, int32_t length);

  // Flags become exactly absolute and imported (the selection goes too);
  // the offsets and the lanes go.
  void SetAbsoluteNote(int32_t midi_note);
  bool SameNote(const PhraseNoteEvent& other) const;
  bool IsHigherThan(const PhraseNoteEvent& other) const;
  bool IsLowerThan(const PhraseNoteEvent& other) const;
  void NormalizeScaleIndex(int32_t scale_size);

  bool IsDeleted() const { return flags == kDeleted; }
  bool IsSelected() const { return (flags & kSelected) != 0; }
  bool IsLocked() const { return (flags & kLocked) != 0; }
  // A rendered note that plays: 0..127.
  bool HasValidNote() const { return uint16_t(note_rendered) < 128; }
  // In 64 bits: notes from files may end beyond the int32 range.
  int64_t End() const { return int64_t(start) + length; }
  int64_t NominalStart() const { return int64_t(start) - start_offset; }
  bool HasLanes() const { return lanes != nullptr && !lanes->IsEmpty(); }

  // Record 'PhNo' (82 bytes without lanes).
  void WriteRecord(PBuffer& buffer) const;
  // kOk, or kError on a wrong tag or version (both consumed, the event
  // unchanged). Fields past the end read as 0.
  status_t ReadRecord(PBuffer& buffer);
  void Dump(PString& out, int32_t index) const;
  // The note's level curve, made anew or emptied: one point at tick 0
  // with the level as a fraction of 127 (PhraseDefLevels.cpp).
  AutomationCurve* MakeLevelCurve(uint8_t channel);
  // The designation text (see NoteDesignation.h) cut to fit `capacity`
  // bytes with its terminating zero; nothing for a null or empty buffer.
  void CopyDesignationText(char* out, int32_t capacity, const Scale& scale) const;

  int32_t start = 0;
  int32_t start_offset = 0;  // nominal start = start - start_offset
  int32_t length = 0;
  float expression = 1.0f;
  uint32_t flags = 0;
  int16_t note_rendered = 0;
  int16_t note_entered = 0;
  int32_t key_switch = kNoKeySwitch;
  int32_t aux1 = 0;
  int32_t key_switch2 = kNoKeySwitch;
  int32_t aux2 = 0;
  int32_t aux3 = 0;
  int32_t aux4 = 0;
  int8_t note_index = 0;
  int8_t steps = 0;
  int8_t semitones = 0;
  int8_t octave = 0;
  uint8_t level = kStrongAccent;
  uint8_t note_class = 0;            // 0 out of scale, 1 scale note, 2 chord note
  uint8_t display_tone[2] = {0, 0};  // the pitch resolver's; not stored
  uint64_t display_state = 0;        // the editor's drawing state; not stored
  uint64_t aux_state = 0;            // not stored
  std::unique_ptr<AutomationLaneList> lanes;
  // A cache built from `level` by the phrase code; never copied or stored.
  std::unique_ptr<AutomationCurve> level_curve;
};

int32_t AccentLevelToVelocity(uint8_t level);

// The event array of phrase note lists and of the temporary arrays of
// generators and editors.
using PhraseNoteArray = TObjectArray<PhraseNoteEvent>;

// A negative index, or one above the count, appends. Returns the new event.
PhraseNoteEvent& InsertPhraseNoteAt(PhraseNoteArray& array, int32_t index);
void AppendPhraseNote(PhraseNoteArray& array, const PhraseNoteEvent& event);
// A negative index, or one above the count, appends.
void InsertPhraseNoteCopyAt(PhraseNoteArray& array, const PhraseNoteEvent& event, int32_t index);
// Without force only grows; never below the count.
void ReservePhraseNoteArray(PhraseNoteArray& array, int32_t n, bool force);
// Fresh storage of n default events (at least one) unless n is the
// capacity; the count is the caller's to set.
void ReallocatePhraseNoteArray(PhraseNoteArray& array, int32_t n);
void FreePhraseNoteArray(PhraseNoteArray& array);
void RemovePhraseNoteAt(PhraseNoteArray& array, int32_t index);
// Removes in one pass of moves; the rest keep their order.
void RemovePhraseNotesIf(PhraseNoteArray& array,
                         const std::function<bool(const PhraseNoteEvent&)>& predicate);
// The same for a predicate known where it is called (the purges of long lists).
template <typename Pred>
void RemovePhraseNotesWhere(PhraseNoteArray& array, Pred remove) {
  const int32_t count = array.CountItems();
  PhraseNoteEvent* items = array.Items();
  int32_t kept = 0;
  for (int32_t i = 0; i < count; i++) {
    if (remove(static_cast<const PhraseNoteEvent&>(items[i]))) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    kept++;
  }
  // Release what the removed events owned now rather than at the next reuse.
  for (int32_t i = kept; i < count; i++) {
    items[i].lanes.reset();
    items[i].level_curve.reset();
  }
  array.SetCount(kept);
}

// Tick arithmetic is done in 64 bits; a result beyond the int32 range
// stops at its end.
inline int32_t SaturateTicks(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
}
// A float truncated toward zero that stays inside the int32 range; not a
// number is 0.
inline int32_t TruncateTicks(float v) {
  if (v != v) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}
void ForEachPhraseNote(PhraseNoteArray& array, const std::function<void(PhraseNoteEvent&)>& fn);
void ForEachPhraseNoteIndexed(PhraseNoteArray& array,
                              const std::function<void(PhraseNoteEvent&, int32_t)>& fn);
void AssignPhraseNotes(PhraseNoteArray& array, const PhraseNoteArray& source);
