/*
 * Gives chord values their life cycle: the empty state, construction, copying, comparison, a debug
 * text and the stream record. Construction starts from Clear, so the later steps set just what
 * differs from the empty chord. CopyFrom is the plain field-by-field copy; CopyConstruct builds on
 * it and then resets some state, while CopyDefinitionFrom takes over the chord but leaves position
 * and length alone. WriteRecord and ReadRecord must agree on the order of fields, because the
 * record carries no field marks.
 */
#include "music/library/chords/Chord.h"

#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/library/chords/TextFields.h"
#include "music/library/chords/VoicingSpec.h"

namespace {

constexpr uint32_t kChordTag = FrameworkTag("chrd");
constexpr uint8_t kChordVersion = 1;

const int16_t kMajorTriad[3] = {0, 4, 7};

}  // namespace

Chord::Chord() {
  // Zero every plain field; the two texts are already empty.
  name[0] = shortname[0] = display_name[0] = 0;
  Clear();
}

// Delegating to the default constructor gives every field a defined value before CopyConstruct
// assigns over it.
Chord::Chord(const Chord& source) : Chord() {
  CopyConstruct(source);
}

// The unset marks are negative because 0 is a real value for them: bass 0 is a pitch class and
// octave 0 an octave. The valid flag starts true, yet IsValid still refuses the cleared chord for
// its empty name and zero note count.
void Chord::Clear() {
  memset(name, 0, sizeof name);
  memset(shortname, 0, sizeof shortname);
  memset(display_name, 0, sizeof display_name);
  note_count = 0;
  memset(notes, 0, sizeof notes);
  bass = -1;
  kind = 0;
  harmony = 0;
  memset(voicing_codes, 0, sizeof voicing_codes);
  memset(voicing_alternatives, 0, sizeof voicing_alternatives);
  // The end mark in the first slot makes the list empty; zeroed bytes alone would hold no end
  // mark.
  voicing_alternatives[0] = kAlternativesEnd;
  memset(position_codes, 0, sizeof position_codes);
  voicing_spec.SetTo(nullptr);
  saved_voicing_spec.SetTo(nullptr);
  saved_octave = -10;
  memset(saved_voicing_codes, 0, sizeof saved_voicing_codes);
  base = 0;
  octave = -1;
  relative = false;
  degree_notes = false;
  base_accidental = 0;
  bass_accidental = 0;
  tone_count = 0;
  memset(tones, 0, sizeof tones);
  rendered_count = 0;
  memset(rendered, 0, sizeof rendered);
  flags = 0;
  length = 0;
  position = 0;
  valid = true;
}

// Base stays 0 from Clear, so this is the triad on C. The short symbols begin with a comma, which
// makes the first one empty: the display suffix of a major chord is no text at all.
void Chord::SetToMajor() {
  Clear();
  CopyTextField(name, sizeof name, "Major");
  CopyTextField(shortname, sizeof shortname, ",M,Maj");
  note_count = 3;
  memcpy(notes, kMajorTriad, sizeof kMajorTriad);
}

// With absolute set, the first value fixes the root and the notes become offsets from it: 62, 66,
// 69 gives octave 5, base 2 and notes 0, 4, 7. The name "tmp" ignores the values, kind and bass
// passed in.
void Chord::ConstructWithNotes(const char* chord_name, int32_t count, const int16_t* values,
                               int8_t chord_kind, int16_t chord_bass, bool absolute) {
  Clear();
  if (chord_name != nullptr && strcmp(chord_name, "tmp") == 0) {
    SetToMajor();
  } else {
    CopyTextField(name, sizeof name, chord_name);
    if (count < 0) count = 0;
    // The clamp keeps the memcpy within the notes array. With null values the count is still
    // stored, and the notes remain the zeros left by Clear.
    if (count > kMaxNotes) count = kMaxNotes;
    note_count = count;
    if (values != nullptr) memcpy(notes, values, sizeof(int16_t) * size_t(count));
    kind = chord_kind;
    bass = chord_bass;
    if (absolute && count > 0) {
      // Held in a local because the loop turns notes[0] into 0 on its first pass, and the later
      // notes still need the old value.
      int16_t first = notes[0];
      octave = first / 12;
      base = int16_t(first % 12);
      for (int32_t i = 0; i < count; i++) notes[i] = int16_t(notes[i] - first);
    }
  }
  degree_notes = false;
  UpdateHarmony();
}

// Copying a chord onto itself returns at once, without any of the resets below.
void Chord::CopyConstruct(const Chord& source) {
  if (&source == this) return;
  // The definition and the state; what belongs to one display or one voice
  // leading starts afresh.
  CopyFrom(source);
  memset(display_name, 0, sizeof display_name);
  memset(position_codes, 0, sizeof position_codes);
  saved_voicing_spec.SetTo(nullptr);
  // Degree notes are scale step numbers and mean nothing without a scale, so a copy holding them
  // is always marked relative.
  relative = source.relative || source.degree_notes;
  valid = true;
  UpdateHarmony();
}

void Chord::CopyConstructOrEmpty(const Chord* source) {
  if (source == nullptr)
    Clear();
  else
    CopyConstruct(*source);
}

// The self test is needed because memcpy must not be given overlapping memory. A new field has to
// be added here too, or assignment and ReadRecord would silently drop it.
Chord& Chord::CopyFrom(const Chord& source) {
  if (&source == this) return *this;
  memcpy(name, source.name, sizeof name);
  memcpy(shortname, source.shortname, sizeof shortname);
  memcpy(display_name, source.display_name, sizeof display_name);
  note_count = source.note_count;
  memcpy(notes, source.notes, sizeof notes);
  bass = source.bass;
  kind = source.kind;
  harmony = source.harmony;
  memcpy(voicing_codes, source.voicing_codes, sizeof voicing_codes);
  memcpy(voicing_alternatives, source.voicing_alternatives, sizeof voicing_alternatives);
  memcpy(position_codes, source.position_codes, sizeof position_codes);
  voicing_spec = source.voicing_spec;
  saved_voicing_spec = source.saved_voicing_spec;
  saved_octave = source.saved_octave;
  memcpy(saved_voicing_codes, source.saved_voicing_codes, sizeof saved_voicing_codes);
  base = source.base;
  octave = source.octave;
  relative = source.relative;
  degree_notes = source.degree_notes;
  base_accidental = source.base_accidental;
  bass_accidental = source.bass_accidental;
  tone_count = source.tone_count;
  memcpy(tones, source.tones, sizeof tones);
  rendered_count = source.rendered_count;
  memcpy(rendered, source.rendered, sizeof rendered);
  flags = source.flags;
  length = source.length;
  position = source.position;
  valid = source.valid;
  return *this;
}

// Position, length, display name and the rendered notes are not touched, so the chord keeps its
// place in time while its content changes.
void Chord::CopyDefinitionFrom(const Chord& source, bool keep_own_voicing) {
  // The source's spec is read before anything is overwritten: source and
  // target may be one chord.
  PString spec = keep_own_voicing ? voicing_spec : source.voicing_spec;
  if (&source != this) {
    memcpy(name, source.name, sizeof name);
    memcpy(shortname, source.shortname, sizeof shortname);
    note_count = source.note_count;
    memcpy(notes, source.notes, sizeof notes);
    kind = source.kind;
    bass = source.bass;
    base = source.base;
    base_accidental = source.base_accidental;
    bass_accidental = source.bass_accidental;
    degree_notes = source.degree_notes;
    relative = source.relative || source.degree_notes;
    tone_count = source.tone_count;
    memcpy(tones, source.tones, sizeof tones);
    octave = source.octave;
    flags = source.flags;
    valid = source.valid;
  }
  // This is kNothingSaved: an octave saved for the previous definition must not be put back on the
  // new one.
  saved_octave = -10;
  // Applied after the notes are in place, since a spec is decoded for the note count the chord has
  // at that moment.
  ApplyVoicingSpec(spec);
  UpdateHarmony();
}

// There is no Clear here: base, octave, bass and voicing stay as they were. Used slots are packed
// to the front, so 0, 4, 7, 255, 10, 255, 255 becomes four notes 0, 4, 7, 10.
void Chord::SetFromNoteSlots(const char* chord_name, const uint16_t slots[7]) {
  CopyTextField(name, sizeof name, chord_name);
  int32_t count = 0;
  for (int32_t i = 0; i < 7; i++)
    if (slots[i] != 255) notes[count++] = int16_t(slots[i]);
  note_count = count;
  kind = 0;
  UpdateHarmony();
}

// Two empty chords are equal whatever their other fields hold. Name, octave, position and length
// are not compared themselves, so the same chord at two places in a song can be equal.
bool Chord::Equals(const Chord* other) const {
  if (other == nullptr) return false;
  if (IsEmpty()) return other->IsEmpty();
  if (other->IsEmpty() || note_count != other->note_count) return false;
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++)
    if (notes[i] != other->notes[i]) return false;
  if (bass != other->bass || bass_accidental != other->bass_accidental || base != other->base ||
      base_accidental != other->base_accidental || kind != other->kind ||
      relative != other->relative || degree_notes != other->degree_notes)
    return false;
  return VoicingSpecText() == other->VoicingSpecText();
}

// Replaces the text in out instead of appending to it. The counts are printed as stored, while
// each list stops after kMaxNotes values.
void Chord::Dump(PString& out) const {
  out = FormatString("Chord(%p) @ 0x%X (len=%X): base=%d octave=%d bass=%d ",
                     static_cast<const void*>(this), uint32_t(position), uint32_t(length), base,
                     octave, bass);
  out += FormatString("%d{", note_count);
  for (int32_t i = 0; i < note_count && i < kMaxNotes; i++) out += FormatString("%d ", notes[i]);
  out += FormatString("}%d rendered:{", rendered_count);
  for (int32_t i = 0; i < rendered_count && i < kMaxNotes; i++)
    out += FormatString("%d ", rendered[i]);
  out += "}\n";
}

// Harmony, tones, rendered notes, flags and the voicing alternatives are not part of the record.
// Any change in the order or width of a field must be made in ReadRecord as well.
status_t Chord::WriteRecord(PBuffer& buffer) const {
  buffer.WriteUInt32(kChordTag);
  buffer.WriteUInt8(kChordVersion);
  buffer.WriteText(name);
  buffer.WriteText(shortname);
  buffer.WriteInt8(kind);
  buffer.WriteUInt8(relative ? 1 : 0);
  buffer.WriteInt16(bass);
  buffer.WriteInt16(base);
  buffer.WriteInt8(base_accidental);
  buffer.WriteInt8(bass_accidental);
  buffer.WriteInt32(octave);
  buffer.WriteInt32(position);
  buffer.WriteInt32(length);
  buffer.WriteUInt8(valid ? 1 : 0);
  buffer.WriteUInt8(degree_notes ? 1 : 0);
  buffer.WriteString(voicing_spec);
  // The clamped count is what gets written, so it matches the number of values that follow even
  // when note_count is out of range.
  int32_t count = note_count < 0 ? 0 : (note_count > kMaxNotes ? kMaxNotes : note_count);
  buffer.WriteInt32(count);
  for (int32_t i = 0; i < count; i++) buffer.WriteInt16(notes[i]);
  int32_t codes = VoicingCodesLength(voicing_codes);
  buffer.WriteInt32(codes);
  buffer.WriteBytes(voicing_codes, codes);
  buffer.WriteInt32(saved_octave);
  int32_t saved = VoicingCodesLength(saved_voicing_codes);
  buffer.WriteInt32(saved);
  buffer.WriteBytes(saved_voicing_codes, saved);
  // ReadRecord skips this closing word, and also accepts a record that ends without it.
  buffer.WriteInt16(0);
  return kOk;
}

namespace {

// Reads a code block of the stored length: 1 to 64 bytes are kept, any
// other length leaves the block empty; the position always moves past it.
void ReadCodeBlock(PBuffer& buffer, uint8_t* codes) {
  memset(codes, 0, Chord::kCodeBytes);
  int32_t length = buffer.ReadInt32();
  int32_t at = buffer.Position();
  if (length >= 1 && length <= Chord::kCodeBytes) {
    // A block cut off by the end of the buffer yields the bytes that are there; the rest of codes
    // stays zero.
    int32_t available = buffer.Capacity() - at;
    int32_t n = length < available ? length : available;
    if (n > 0) memcpy(codes, buffer.Data() + at, size_t(n));
  }
  // The sum is formed in 64 bits so that a huge stored length cannot wrap around; a target past
  // the end stops at the capacity.
  int64_t next = int64_t(at) + length;
  if (next < 0 || next > buffer.Capacity()) next = buffer.Capacity();
  buffer.SetPosition(int32_t(next));
}

// A text field read whole, of which at most size - 1 bytes are kept.
void ReadTextField(PBuffer& buffer, char* field, int32_t size) {
  // Reading the whole text first puts the position behind it even when the field keeps less.
  PString text;
  buffer.ReadStringInto(text);
  CopyTextField(field, size, text.Text());
}

}  // namespace

status_t Chord::ReadRecord(PBuffer& buffer) {
  int32_t start = buffer.Position();
  if (start < 0 || start >= buffer.Capacity()) return kError;
  // The tests run in stream order and stop at the first failure, so the version byte is read just
  // when the tag matched and a byte is left. Refusal puts the position back to the start of the
  // record.
  if (buffer.ReadUInt32() != kChordTag || buffer.Position() >= buffer.Capacity() ||
      buffer.ReadUInt8() != kChordVersion) {
    buffer.SetPosition(start);
    return kError;
  }
  // Read into a copy, so a refused record leaves this chord as it was.
  Chord read;
  // Starting from the present chord lets fields that the record does not carry keep their values.
  read.CopyFrom(*this);
  ReadTextField(buffer, read.name, sizeof read.name);
  ReadTextField(buffer, read.shortname, sizeof read.shortname);
  read.kind = buffer.ReadInt8();
  read.relative = buffer.ReadUInt8() != 0;
  read.bass = buffer.ReadInt16();
  read.base = buffer.ReadInt16();
  read.base_accidental = buffer.ReadInt8();
  read.bass_accidental = buffer.ReadInt8();
  read.octave = buffer.ReadInt32();
  read.position = buffer.ReadInt32();
  read.length = buffer.ReadInt32();
  read.valid = buffer.ReadUInt8() != 0;
  read.degree_notes = buffer.ReadUInt8() != 0;
  PString spec;
  buffer.ReadStringInto(spec);
  // The spec is decoded for the note count the chord had before this
  // record: the notes follow it.
  read.ApplyVoicingSpec(spec);
  int32_t count = buffer.ReadInt32();
  // Each note takes two bytes, so a count of 3 needs 6 bytes remaining. The product is formed in
  // 64 bits, and the test comes before the loop that fills the array.
  if (count < 0 || count > kMaxNotes || int64_t(count) * 2 > buffer.Remaining()) {
    buffer.SetPosition(start);
    return kError;
  }
  read.note_count = count;
  for (int32_t i = 0; i < count; i++) read.notes[i] = buffer.ReadInt16();
  // The stored codes are read after the spec was applied, so they have the last word on
  // voicing_codes.
  ReadCodeBlock(buffer, read.voicing_codes);
  read.saved_octave = buffer.ReadInt32();
  ReadCodeBlock(buffer, read.saved_voicing_codes);
  if (buffer.Remaining() >= 2) buffer.ReadInt16();
  CopyFrom(read);
  return kOk;
}
