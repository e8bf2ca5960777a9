/*
 * Builds, copies, compares, stores and prints single phrase notes, and edits the arrays that hold
 * them by value. The make functions set a designation in the flags, and the comparisons use the
 * rendered MIDI note when there is one and fall back to that designation otherwise. Copying an
 * event clones its lanes and drops its cached level curve, while moving keeps both, so the array
 * functions shift events by moves and copy just what comes from outside. WriteRecord and
 * ReadRecord mirror each other field by field and must be changed together.
 */
#include "music/phrases/notes/PhraseNoteEvent.h"

#include <cstdio>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "framework/support/Growth.h"
#include "framework/support/PString.h"

namespace {
constexpr int32_t kEventTag = int32_t(FrameworkTag("PhNo"));
constexpr int32_t kEventVersion = 1;
// Bit of the 16-bit word that ends the fixed part of a record; when it is set, the lanes follow.
constexpr int16_t kHasLanes = 0x1;

// Pitch order of two designations that pitch resolution has not rendered.
bool DesignationHigher(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  constexpr uint32_t kChord = PhraseNoteEvent::kChordNote;
  constexpr uint32_t kScale = PhraseNoteEvent::kScaleNote;
  // Two designations are comparable when they share a kind; a chord note against a scale note
  // falls through to false.
  for (uint32_t kind : {kChord, kScale}) {
    if ((a.flags & kind) && (b.flags & kind)) {
      // The index decides within one octave, otherwise the octave does: index 0 in octave 1 is
      // above index 5 in octave 0. Step and semitone offsets are not weighed.
      if (a.octave == b.octave) return b.note_index < a.note_index;
      return b.octave < a.octave;
    }
  }
  if ((a.flags & PhraseNoteEvent::kBassNote) && (b.flags & PhraseNoteEvent::kBassNote)) return true;
  if ((a.flags & PhraseNoteEvent::kAbsolute) && (b.flags & PhraseNoteEvent::kAbsolute))
    return b.note_index < a.note_index;
  return false;
}

bool SameOffsets(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  return a.note_index == b.note_index && a.steps == b.steps && a.semitones == b.semitones &&
         a.octave == b.octave;
}

void MakeRoom(PhraseNoteArray& array) {
  if (array.CountItems() >= array.Capacity())
    array.SetCapacity(GrownCapacity(array.Capacity(), array.GrowStep()));
}
}  // namespace

void PhraseNoteEvent::CopyFrom(const PhraseNoteEvent& source) {
  // Without this check a self-assignment would throw away the event's own level curve at the end.
  if (this == &source) return;
  start = source.start;
  start_offset = source.start_offset;
  length = source.length;
  expression = source.expression;
  flags = source.flags;
  note_rendered = source.note_rendered;
  note_entered = source.note_entered;
  key_switch = source.key_switch;
  aux1 = source.aux1;
  key_switch2 = source.key_switch2;
  aux2 = source.aux2;
  aux3 = source.aux3;
  aux4 = source.aux4;
  note_index = source.note_index;
  steps = source.steps;
  semitones = source.semitones;
  octave = source.octave;
  level = source.level;
  note_class = source.note_class;
  display_tone[0] = source.display_tone[0];
  display_tone[1] = source.display_tone[1];
  display_state = source.display_state;
  aux_state = source.aux_state;
  // An empty lane list is copied as null, so code that reads a copy must test HasLanes before
  // using the pointer.
  if (source.HasLanes())
    lanes = std::make_unique<AutomationLaneList>(*source.lanes);
  else
    lanes.reset();
  // The old curve was built from the level just overwritten, so it cannot be kept.
  level_curve.reset();
}

PhraseNoteEvent PhraseNoteEvent::MakeAbsolute(int32_t start, int32_t length, int32_t midi_note,
                                              uint8_t level) {
  PhraseNoteEvent e;
  e.start = start;
  e.length = length;
  // The index is a signed byte: 0..127 fits, while 128 would turn into -128. note_rendered keeps
  // its default of 0 here, unlike in SetAbsoluteNote.
  e.note_index = int8_t(midi_note);
  e.level = level;
  e.flags = kGeneratedAbsolute;
  return e;
}

// The degree may lie outside the scale; NormalizeScaleIndex folds it later. The level stays at the
// default strong accent, which reads as velocity 127.
PhraseNoteEvent PhraseNoteEvent::MakeScaleNote(int32_t start, int32_t length, int32_t degree,
                                               int32_t semitones, int32_t octave) {
  PhraseNoteEvent e;
  e.start = start;
  e.length = length;
  e.note_index = int8_t(degree);
  e.semitones = int8_t(semitones);
  e.octave = int8_t(octave);
  e.flags = kScaleNote;
  return e;
}

PhraseNoteEvent PhraseNoteEvent::MakeChordNote(int32_t start, int32_t length, int32_t chord_index,
                                               int32_t steps, int32_t semitones, int32_t octave) {
  PhraseNoteEvent e;
  e.start = start;
  e.length = length;
  e.note_index = int8_t(chord_index);
  e.steps = int8_t(steps);
  e.semitones = int8_t(semitones);
  e.octave = int8_t(octave);
  e.flags = kChordNote;
  return e;
}

// With no kind bit in the flags, SameNote is false for such an event, even against itself.
PhraseNoteEvent PhraseNoteEvent::MakePlain(int32_t start, int32_t length) {
  PhraseNoteEvent e;
  e.start = start;
  e.length = length;
  return e;
}

void PhraseNoteEvent::SetAbsoluteNote(int32_t midi_note) {
  flags = kAbsolute | kImported;
  note_index = int8_t(midi_note);
  // The rendered note is set at once, so for 0..127 the event compares by pitch without waiting
  // for pitch resolution.
  note_rendered = int16_t(midi_note);
  note_entered = int16_t(midi_note);
  steps = 0;
  semitones = 0;
  octave = 0;
  lanes.reset();
}

// The first kind this event carries, in the order chord, scale, bass, decides the outcome, and the
// other event must have it too. Absolute notes compare by index alone, without their offsets.
bool PhraseNoteEvent::SameNote(const PhraseNoteEvent& other) const {
  for (uint32_t kind : {kChordNote, kScaleNote, kBassNote}) {
    if (flags & kind) return (other.flags & kind) && SameOffsets(*this, other);
  }
  if ((flags & kAbsolute) && (other.flags & kAbsolute)) return note_index == other.note_index;
  return false;
}

bool PhraseNoteEvent::IsHigherThan(const PhraseNoteEvent& other) const {
  // An unresolved pitch of -1000 becomes 64536 as an unsigned 16-bit value and so fails the
  // valid-note test. Equal rendered notes give false.
  if (HasValidNote()) return !other.HasValidNote() || other.note_rendered < note_rendered;
  if (other.HasValidNote()) return false;
  return DesignationHigher(*this, other);
}

// A valid note counts as lower than an unresolved one, just as IsHigherThan counts it as higher,
// so a search for either end of a chord prefers notes that have a pitch.
bool PhraseNoteEvent::IsLowerThan(const PhraseNoteEvent& other) const {
  if (HasValidNote()) return !other.HasValidNote() || other.note_rendered > note_rendered;
  if (other.HasValidNote()) return false;
  return DesignationHigher(other, *this);
}

// Moves whole scales between index and octave, so the step they name together stays the same. In a
// scale of 7, index -1 in octave 0 becomes 6 in octave -1, and index 9 becomes 2 one octave up. A
// size below 1 is refused because the loops would not end.
void PhraseNoteEvent::NormalizeScaleIndex(int32_t scale_size) {
  if (!(flags & kScaleNote) || scale_size < 1) return;
  int32_t index = note_index;
  int32_t oct = octave;
  while (index < 0) {
    index += scale_size;
    oct--;
  }
  while (index >= scale_size) {
    index -= scale_size;
    oct++;
  }
  note_index = int8_t(index);
  octave = int8_t(oct);
}

// The result is within 0..127 for any byte, so callers can calculate with it directly.
int32_t AccentLevelToVelocity(uint8_t level) {
  if (level < 128) return level;
  switch (level) {
    case PhraseNoteEvent::kStrongAccent:
      return 127;
    case PhraseNoteEvent::kMediumAccent:
      return 100;
    case PhraseNoteEvent::kWeakAccent:
      return 76;
    default:
      return 100;
  }
}

void PhraseNoteEvent::WriteRecord(PBuffer& buffer) const {
  buffer.WriteInt32(kEventTag);
  buffer.WriteInt32(kEventVersion);
  buffer.WriteInt32(start);
  buffer.WriteInt32(start_offset);
  buffer.WriteInt32(length);
  buffer.WriteInt32(note_index);
  buffer.WriteUInt32(flags);
  // Accent codes are written as negative numbers, 255 as -1; the cast to an unsigned byte in
  // ReadRecord restores them.
  buffer.WriteInt32(int8_t(level));
  buffer.WriteFloat(expression);
  buffer.WriteInt32(octave);
  buffer.WriteInt32(steps);
  buffer.WriteInt32(semitones);
  buffer.WriteInt32(note_entered);
  buffer.WriteInt32(note_rendered);
  // From here the order differs from the declaration order in the struct. It is part of the stored
  // format, and ReadRecord repeats it.
  buffer.WriteInt32(aux3);
  buffer.WriteInt32(aux4);
  buffer.WriteInt32(aux1);
  buffer.WriteInt32(key_switch);
  buffer.WriteInt32(aux2);
  buffer.WriteInt32(key_switch2);
  const bool has_lanes = HasLanes();
  buffer.WriteInt16(has_lanes ? kHasLanes : 0);
  if (has_lanes) lanes->Write(buffer);
}

status_t PhraseNoteEvent::ReadRecord(PBuffer& buffer) {
  // Tag and version are tested before any field is assigned, which is what leaves the event
  // untouched on failure.
  if (buffer.ReadInt32() != kEventTag) return kError;
  if (buffer.ReadInt32() != kEventVersion) return kError;
  start = buffer.ReadInt32();
  start_offset = buffer.ReadInt32();
  length = buffer.ReadInt32();
  note_index = int8_t(buffer.ReadInt32());
  flags = buffer.ReadUInt32();
  level = uint8_t(buffer.ReadInt32());
  expression = buffer.ReadFloat();
  octave = int8_t(buffer.ReadInt32());
  steps = int8_t(buffer.ReadInt32());
  semitones = int8_t(buffer.ReadInt32());
  note_entered = int16_t(buffer.ReadInt32());
  note_rendered = int16_t(buffer.ReadInt32());
  aux3 = buffer.ReadInt32();
  aux4 = buffer.ReadInt32();
  aux1 = buffer.ReadInt32();
  key_switch = buffer.ReadInt32();
  aux2 = buffer.ReadInt32();
  key_switch2 = buffer.ReadInt32();
  // Lanes from earlier use go even when the record brings none; otherwise they would attach to the
  // note just read.
  lanes.reset();
  // A record that stops after its fixed fields is accepted as one without lanes.
  if (buffer.Remaining() > 0 && (buffer.ReadInt16() & kHasLanes)) {
    lanes = std::make_unique<AutomationLaneList>();
    lanes->Read(buffer);
  }
  return kOk;
}

void PhraseNoteEvent::Dump(PString& out, int32_t index) const {
  char head[32];
  snprintf(head, sizeof head, "    [%d]: ", index);
  out.AppendText(head);
  const char* kind = "???";
  if (flags & kAbsolute)
    kind = "ABS";
  else if (flags & kChordNote)
    kind = "CHD+";
  else if (flags & kScaleNote)
    kind = "SCL+";
  else if (flags & kBassNote)
    kind = "BASS+";
  static const char* const kClassWords[] = {"out-of-scale note", "scale note", "chord note"};
  // note_class is unsigned, so this single comparison keeps the lookup inside the three words.
  const char* class_word = note_class < 3 ? kClassWords[note_class] : "error";
  char line[512];
  snprintf(line, sizeof line,
           "PhraseNoteEvent start=%.3f (%+.3f)  length=%.3f  expr=%.3f (%d)  flags=0x%X (%s)  "
           "note_rendered=%d  note_index=%d (%+d steps, %+d semi, %+d oct)  note_class=%s\n",
           double(float(start) / 256.0f), double(float(start_offset) / 256.0f),
           double(float(length) / 256.0f), double(expression), int(int8_t(level)), flags, kind,
           int(note_rendered), int(note_index), int(steps), int(semitones), int(octave),
           class_word);
  out.AppendText(line);
}

// ---- the event array ----

PhraseNoteEvent& InsertPhraseNoteAt(PhraseNoteArray& array, int32_t index) {
  InsertPhraseNoteCopyAt(array, PhraseNoteEvent(), index);
  const int32_t count = array.CountItems();
  // The count already includes the new event. Inserting at 7 into an array of 3 appends at 3, and
  // since 7 is not below the new count of 4, the last slot is returned. The reference holds until
  // the storage moves.
  return array[index < 0 || index >= count ? count - 1 : index];
}

void AppendPhraseNote(PhraseNoteArray& array, const PhraseNoteEvent& event) {
  array.Append(event);
}

void InsertPhraseNoteCopyAt(PhraseNoteArray& array, const PhraseNoteEvent& event, int32_t index) {
  const int32_t count = array.CountItems();
  if (index < 0 || index >= count) {
    array.Append(event);
    return;
  }
  // The event may live in this array: copy it before anything moves.
  PhraseNoteEvent copy(event);
  MakeRoom(array);
  array.SetCount(count + 1);
  // Fetched after MakeRoom, since growing can move the storage.
  PhraseNoteEvent* items = array.Items();
  // Runs from the top down so that no event is overwritten before it has moved. With 3 events and
  // index 1, slot 2 goes to 3, then 1 to 2.
  for (int32_t i = count; i > index; i--) items[i] = std::move(items[i - 1]);
  items[index] = std::move(copy);
}

void ReservePhraseNoteArray(PhraseNoteArray& array, int32_t n, bool force) {
  if (n < array.CountItems()) n = array.CountItems();
  array.SetCapacity(n, force);
}

void ReallocatePhraseNoteArray(PhraseNoteArray& array, int32_t n) {
  if (n == array.Capacity()) return;
  const int32_t count = array.CountItems();
  array.Reallocate(n);
  array.SetCount(count);
}

void FreePhraseNoteArray(PhraseNoteArray& array) {
  array.Reset();
}

void RemovePhraseNoteAt(PhraseNoteArray& array, int32_t index) {
  const int32_t count = array.CountItems();
  if (index < 0 || index >= count) return;
  PhraseNoteEvent* items = array.Items();
  for (int32_t i = index; i + 1 < count; i++) items[i] = std::move(items[i + 1]);
  // The vacated slot would otherwise keep old field values and, when the last event is the one
  // removed, its lanes and curve too.
  items[count - 1] = PhraseNoteEvent();
  array.SetCount(count - 1);
}

void RemovePhraseNotesIf(PhraseNoteArray& array,
                         const std::function<bool(const PhraseNoteEvent&)>& predicate) {
  RemovePhraseNotesWhere(array, predicate);
}

void ForEachPhraseNote(PhraseNoteArray& array, const std::function<void(PhraseNoteEvent&)>& fn) {
  // Count and storage are read again at each step, so the loop itself does not continue on old
  // storage if the callback changes the array.
  for (int32_t i = 0; i < array.CountItems(); i++) fn(array.Items()[i]);
}

void ForEachPhraseNoteIndexed(PhraseNoteArray& array,
                              const std::function<void(PhraseNoteEvent&, int32_t)>& fn) {
  for (int32_t i = 0; i < array.CountItems(); i++) fn(array.Items()[i], i);
}

void AssignPhraseNotes(PhraseNoteArray& array, const PhraseNoteArray& source) {
  // Assigning an array to itself would lose its events, as the storage is renewed before the copy.
  if (&array == &source) return;
  const int32_t n = source.CountItems();
  array.SetCount(0);
  // Makes room for exactly the source's events, but for no fewer than one.
  array.Reallocate(n > 1 ? n : 1);
  for (int32_t i = 0; i < n; i++) array.Items()[i] = source.Items()[i];
  array.SetCount(n);
}
