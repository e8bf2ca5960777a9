/*
 * Manages how a chord's tones are spread and where its root and bass lie. A voicing lives in three
 * fields that belong together: the spec text, the encoded shifts and the alternatives to the
 * chosen shifts. ClearVoicing resets them, and both spec setters start from it. NoteAt and
 * NoteFromTop render before they read tones, while the bass and root queries compute from base,
 * bass and octave directly. A negative octave means none is set, and a negative bass means the
 * chord has no bass of its own.
 */
#include <cstring>

#include "music/library/chords/Chord.h"
#include "music/library/chords/VoicingSpec.h"
#include "music/library/scales/Scale.h"

namespace {

// The part of the spec for a chord of n notes: the first of size n, else of
// the next smaller size that exists; empty when none fits.
PString PartForNoteCount(const PString& spec, int32_t n) {
  for (int32_t size = n; size >= 0; size--) {
    PString part = VoicingPartForSize(spec, size);
    if (part.Length() > 0) return part;
  }
  return PString();
}

// Length of the item at i of a code block (header and shifts), 0 at the end.
int32_t ItemLength(const uint8_t* codes, int32_t i) {
  if (i >= Chord::kCodeBytes || codes[i] == 0) return 0;
  // The low five bits of a header count the shift bytes after it: 66 & 31 = 2 gives a length of 3.
  // 255 stands alone and must be tested first, or it would claim 31 shifts.
  return codes[i] == 255 ? 1 : 1 + (codes[i] & 31);
}

}  // namespace

// Leaves the octave alone, which the placement trials rely on.
void Chord::ClearVoicing() {
  memset(voicing_codes, 0, sizeof voicing_codes);
  memset(voicing_alternatives, 0, sizeof voicing_alternatives);
  // Zeros would read as an entry for item 0 with no shifts, so the end byte is needed even in an
  // empty list.
  voicing_alternatives[0] = kAlternativesEnd;
  voicing_spec.SetTo(nullptr);
}

// Encodes the part twice, once with all shifts of each item and once with the chosen ones, and
// records the difference as alternatives. An entry is the item index, a count and the shifts: with
// shifts 0, 12, -12 and 0 chosen, item 1 gives 1, 2, 12, 244.
void Chord::ApplyVoicingSpec(const PString& spec) {
  PString text = spec;  // spec may be our own field
  ClearVoicing();
  voicing_spec = text;
  if (text.Length() == 0) return;
  PString part = PartForNoteCount(text, note_count);
  uint8_t full[kCodeBytes];
  EncodeVoicingPart(part.Text(), full, kCodeBytes);
  EncodeVoicingPartChosen(part.Text(), voicing_codes, kCodeBytes);
  // Walk both encodings item by item; each item's further shifts become an
  // entry. Entries that would not fit beside the end byte are left out.
  int32_t f = 0, c = 0, used = 0;
  for (int32_t index = 0;; index++) {
    // The same item can differ in length between the two encodings, so each has its own offset.
    int32_t fl = ItemLength(full, f), cl = ItemLength(voicing_codes, c);
    if (fl == 0 || cl == 0) break;
    int8_t chosen = cl > 1 && c + 1 < kCodeBytes ? int8_t(voicing_codes[c + 1]) : 0;
    int8_t further[32];
    int32_t n = 0;
    for (int32_t k = 1; k < fl && f + k < kCodeBytes; k++)
      if (int8_t(full[f + k]) != chosen && n < 32) further[n++] = int8_t(full[f + k]);
    // The entry needs 2 + n bytes and the end byte one more. Stopping here also leaves out the
    // later items.
    if (used + 2 + n > kCodeBytes - 1) break;
    voicing_alternatives[used++] = uint8_t(index);
    voicing_alternatives[used++] = uint8_t(n);
    for (int32_t k = 0; k < n; k++) voicing_alternatives[used++] = uint8_t(further[k]);
    f += fl;
    c += cl;
  }
  voicing_alternatives[used] = kAlternativesEnd;
}

// Unlike ApplyVoicingSpec, this puts the full encoding into voicing_codes and leaves the
// alternatives empty. The text is copied first because VoicingSpec hands out a reference to the
// field that ClearVoicing resets.
void Chord::SetVoicingSpec(const PString& spec) {
  PString text = spec;
  ClearVoicing();
  voicing_spec = text;
  if (text.Length() == 0) return;
  PString part = PartForNoteCount(text, note_count);
  EncodeVoicingPart(part.Text(), voicing_codes, kCodeBytes);
}

PString Chord::VoicingSpecText() const {
  if (voicing_spec.Length() == 0 && voicing_codes[0] != 0) {
    PString codes;
    VoicingCodesToText(voicing_codes, codes);
    return PString("Custom@") + codes;
  }
  return voicing_spec;
}

// Stores the text built from bare codes, so that a reference can be returned. It refers to the
// field itself and changes with the next voicing.
const PString& Chord::VoicingSpec() {
  if (voicing_spec.Length() == 0 && voicing_codes[0] != 0) voicing_spec = VoicingSpecText();
  return voicing_spec;
}

// Writes the other shifts of an item relative to its current one: with 12 chosen and 0 and -12
// stored, the results are -12 and -24. Returns the number written, so a null out or a capacity of
// 0 gives 0 and not the size needed.
int32_t Chord::VoicingAlternatives(int32_t position, int32_t* out, int32_t capacity) const {
  if (position < 0) return 0;
  int32_t i = 0;
  int8_t chosen = 0;
  for (int32_t item = 0; i < kCodeBytes && voicing_codes[i] != 0; item++) {
    uint8_t header = voicing_codes[i];
    if (item == position) {
      if (header != 255 && (header & 31) > 0 && i + 1 < kCodeBytes)
        chosen = int8_t(voicing_codes[i + 1]);
      break;
    }
    i += header == 255 ? 1 : 1 + (header & 31);
  }
  int32_t a = 0;
  while (a + 1 < kCodeBytes && voicing_alternatives[a] != kAlternativesEnd) {
    int32_t index = voicing_alternatives[a];
    int32_t count = voicing_alternatives[a + 1];
    if (index == position) {
      int32_t written = 0;
      for (int32_t k = 0; k < count && a + 2 + k < kCodeBytes; k++) {
        int8_t shift = int8_t(voicing_alternatives[a + 2 + k]);
        if (shift != chosen && written < capacity && out != nullptr)
          out[written++] = shift - chosen;
      }
      return written;
    }
    a += 2 + count;
  }
  return 0;
}

// An inversion outside 1 to 5 leaves the chord without a voicing. The octave is dropped in each
// case.
void Chord::SetInversion(int32_t inversion, const Scale* scale) {
  ClearVoicing();
  octave = -1;
  static const char* const kSpecs[] = {kFirstInversionSpec, kSecondInversionSpec,
                                       kThirdInversionSpec, kFourthInversionSpec,
                                       kFifthInversionSpec};
  if (inversion >= 1 && inversion <= 5) SetVoicingSpec(PString(kSpecs[inversion - 1]));
  Render(scale);
}

int16_t Chord::NoteAt(int32_t index, const Scale* scale) {
  if (note_count == 0) return 60;
  Render(scale);
  int32_t count = tone_count < kMaxNotes ? tone_count : kMaxNotes;
  if (count <= 0) return 60;
  // With tones 60, 64, 67, index -1 takes tone 2 an octave down, 55, and index -4 gives 43. An
  // index above the top does not repeat upwards but gives 60.
  if (index >= 0) return index < count ? tones[index] : 60;
  // Below the lowest position the chord repeats an octave down.
  return int16_t(tones[FloorMod(index, count)] + 12 * FloorDiv(index, count));
}

// Negative indexes count down from the highest tone: with three tones, -1 becomes index 2, and -4
// becomes -1, which NoteAt continues below the chord.
int16_t Chord::NoteFromTop(int32_t index, const Scale* scale) {
  if (note_count == 0) return 60;
  if (index >= 0) return NoteAt(index, scale);
  Render(scale);
  int32_t count = tone_count < kMaxNotes ? tone_count : kMaxNotes;
  if (count <= 0) return 60;
  // The count is valid just after Render, hence the rendering here before NoteAt does its own.
  return NoteAt(index + count, scale);
}

// A relative chord looks its degree up in the scale and adds the accidental that belongs to the
// note used, bass or base. Without a scale the bare degree comes back, with neither octave nor
// accidental.
int16_t Chord::BassNote(const Scale* scale) const {
  int32_t octave_base = OctaveBase(octave);
  if (!relative) {
    if (bass >= 0) return int16_t(bass % 12 + octave_base);
    return int16_t(base + octave_base);
  }
  int32_t degree = bass >= 0 ? bass : base;
  int32_t accidental = bass >= 0 ? bass_accidental : base_accidental;
  if (scale == nullptr || !scale->HasNotes()) return int16_t(degree);
  return int16_t(scale->DegreeOffset(scale->DiatonicKind(), degree) + scale->base + octave_base +
                 accidental);
}

int16_t Chord::RootNote(const Scale* scale) const {
  if (note_count == 0) return 0;
  int32_t octave_base = OctaveBase(octave);
  if (relative) {
    if (scale == nullptr || !scale->HasNotes()) return base;
    // Keeps the index inside the scale's notes: in a scale of 7, base 9 reads degree 6.
    int32_t degree = base < 0 ? 0 : (base >= scale->note_count ? scale->note_count - 1 : base);
    return int16_t(scale->notes[degree] + scale->base + octave_base);
  }
  return int16_t(base % 12 + octave_base);
}

int16_t Chord::BassPitchClass() const {
  return bass >= 0 ? int16_t(bass % 12) : base;
}

void Chord::EnsureOctave() {
  if (octave < 0 && kind == 0) octave = 5;
}

// From 24 up the value sets the octave too: 61 gives octave 5 and base 1. From 12 to 23 it is
// folded and the octave stays, so 14 gives base 2.
void Chord::SetBase(int32_t value) {
  if (value >= 24) {
    octave = value / 12;
    base = int16_t(value % 12);
  } else if (value >= 12) {
    base = int16_t(value % 12);
  } else {
    base = int16_t(value);
  }
}

void Chord::SetBassNote(int32_t note) {
  bass = note < 0 ? -1 : int16_t(note % 12);
}

// Leaves the bass where it is; TransposeBass moves that separately. Without an octave the base
// just wraps around.
void Chord::TransposeRoot(int32_t semitones) {
  if (note_count == 0 || relative) return;
  if (octave < 0) {
    base = int16_t(FloorMod(base + semitones, 12));
    return;
  }
  // Any distance: whole octaves move the octave, the rest the base.
  int32_t pitch = base + semitones;
  // Base 10 in octave 5 moved up 5 gives 15, so octave 6 and base 3; base 1 moved down 3 gives -2,
  // so octave 4 and base 10.
  octave += FloorDiv(pitch, 12);
  base = int16_t(FloorMod(pitch, 12));
}

void Chord::TransposeBass(int32_t semitones) {
  if (relative || note_count == 0 || bass < 0) return;
  bass = int16_t(FloorMod(bass + semitones, 12));
}

// With a null target, or the chord itself as target, this chord is the one changed; otherwise it
// stays as it was.
void Chord::CopyInScale(const Scale* scale, Chord* target) {
  (void)scale;  // the copy keeps its form: a relative chord is not resolved here
  if (target != nullptr && target != this) {
    target->CopyFrom(*this);
    target->EnsureOctave();
  } else {
    EnsureOctave();
  }
}
