/*
 * Turns notes stored as relations to the harmony (a chord tone, a scale step, the bass or a fixed
 * pitch, plus offsets) into pitches, and pitches back into such relations. Resolving renders the
 * chord, transposes its tones, lets KindPitch choose a base pitch, adds steps and semitones, and
 * last snaps and shifts by octaves. ResolvePitches does this for the notes of a phrase;
 * SnapRenderedPitches then revisits the rendered notes with a voicing near a reference chord, and
 * depends on that first pass because it skips unresolved notes. The Designate functions go the
 * other way, naming a pitch by a tone or step and the remaining offset.
 */
#include "music/phrases/harmony/PitchResolution.h"

#include <algorithm>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/detail/VoicingTranspose.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

namespace {

constexpr int32_t kUnresolved = PhraseNoteEvent::kUnresolved;
constexpr int32_t kNoSideDistance = 100;
// Resolved pitches in this span widen a placed phrase's note range.
constexpr int32_t kRangeLowest = -64;
constexpr int32_t kRangeHighest = 191;
constexpr int32_t kRenderedCapacity = int32_t(sizeof(Chord::rendered) / sizeof(int16_t));

// Loops over scale.notes take their bound from here instead of note_count, so a negative or too
// large count cannot lead them outside the array.
int32_t ScaleStepCount(const Scale& scale) {
  return std::clamp<int32_t>(scale.note_count, 0, Scale::kMaxNotes);
}

int32_t StepClass(const Scale& scale, int32_t j) { return FloorMod(scale.base + scale.notes[j], 12); }

bool IsScaleClass(const Scale& scale, int32_t pitch) {
  const int32_t c = FloorMod(pitch, 12);
  for (int32_t j = 0; j < ScaleStepCount(scale); j++)
    if (StepClass(scale, j) == c) return true;
  return false;
}

bool IsToneClass(const int16_t* tones, int32_t n, int32_t pitch) {
  const int32_t c = FloorMod(pitch, 12);
  for (int32_t i = 0; i < n; i++)
    if (FloorMod(tones[i], 12) == c) return true;
  return false;
}

// The scale steps from one pitch to another, counted by whole octaves and
// then within one octave lifted into the MIDI range, where the scale's own
// count is exact: it treats pitches outside that range as all steps, and
// holds its answer in a byte.
int32_t StepsFromTo(const Scale& scale, int32_t from, int32_t to) {
  // In C major, 55 to 81 is 26 semitones: two octaves, which leaves 79 to 81. The lift of -60
  // makes that 19 to 21, one step, so the answer is 2 * 7 + 1 = 15.
  const int32_t octaves = (to - from) / 12;
  from += 12 * octaves;
  const int32_t lift = 12 * (1 - FloorDiv(std::min(from, to), 12));
  int8_t steps = 0;
  scale.StepsBetween(int16_t(from + lift), int16_t(to + lift), &steps, false);
  return octaves * ScaleStepCount(scale) + steps;
}

// Index m into the cyclic pitch list v[0..n-1] that repeats by octaves:
// negative indexes count down from below the lowest (or, counted from the
// top, down from the highest); indexes past the end fold upwards unless the
// note forbids folding. kUnresolved when it forbids it and extending is off.
int32_t CyclicPitch(const int16_t* v, int32_t n, int32_t m, uint32_t flags, bool extend,
                    bool& extended) {
  if (m < 0) {
    if ((flags & PhraseNoteEvent::kCountedFromTop) != 0) {
      m += n;
      if (m >= 0) return v[m];
    }
    // The m + 1 keeps indexes -1 to -n together in the octave just below. For 60, 64, 67, index -1
    // gives 55, -3 gives 48, and -4 starts the next octave down at 43.
    return ((m + 1) / n) * 12 - 12 + v[FloorMod(m, n)];
  }
  if (m < n) return v[m];
  if ((flags & PhraseNoteEvent::kNoOctaveFold) != 0) {
    if (!extend) return kUnresolved;
    extended = true;
  }
  // For 60, 64, 67, index 4 gives 12 + 64 = 76.
  return (m / n) * 12 + v[m % n];
}

// The scale step pitch of index m: step 0 sounds at the base above 60.
int32_t ScaleStepPitch(const Scale& scale, int32_t m, uint32_t flags, bool extend,
                       bool& extended) {
  // k divides below, so the caller must rule out a scale without steps first, as KindPitch does.
  const int32_t k = ScaleStepCount(scale);
  const int32_t b = scale.base;
  if (m < 0) {
    if ((flags & PhraseNoteEvent::kCountedFromTop) != 0) {
      m += k;
      if (m >= 0) return b + 60 + scale.notes[m];
    }
    // The octave factors join up with the plain range 0 to k - 1. In C major with base 0, index -1
    // gives 11 + 48 = 59, just under the 60 of index 0, and index 7 gives 0 + 72 = 72.
    return b + scale.notes[FloorMod(m, k)] + ((m + 1) / k + 4) * 12;
  }
  if (m < k) return b + 60 + scale.notes[m];
  if ((flags & PhraseNoteEvent::kNoOctaveFold) != 0) {
    if (!extend) return kUnresolved;
    extended = true;
  }
  return b + scale.notes[m % k] + (m / k + 5) * 12;
}

// Moves p by whole scale steps, one semitone at a time.
int32_t MoveByScaleSteps(const Scale& scale, int32_t p, int32_t s) {
  // Without any scale class to meet, the walk below would never end.
  if (ScaleStepCount(scale) == 0) return p;
  const int32_t direction = s < 0 ? -1 : 1;
  // Only scale classes that are reached count, not the starting pitch. In C major two steps up
  // from 60 pass 61 and 63 uncounted and end on 64; one step up from 61 ends on 62.
  for (int32_t counted = 0; counted < (s < 0 ? -s : s);) {
    p += direction;
    if (IsScaleClass(scale, p)) counted++;
  }
  return p;
}

// Class 2 is a chord tone, 1 a scale note and 0 neither. The chord is asked first, so a chord tone
// outside the scale is still 2.
uint8_t NoteClassOf(const int16_t* tones, int32_t n, const Scale& scale, int32_t p) {
  if (IsToneClass(tones, n, p)) return 2;
  return IsScaleClass(scale, p) ? 1 : 0;
}

int8_t ToSignedByte(int32_t v) { return int8_t(std::clamp<int32_t>(v, INT8_MIN, INT8_MAX)); }

PitchDesignation AbsoluteDesignation(int16_t pitch) {
  PitchDesignation d;
  d.flags = PhraseNoteEvent::kAbsolute;
  d.index = ToSignedByte(pitch);
  return d;
}

PitchDesignation BassDesignation() {
  PitchDesignation d;
  d.flags = PhraseNoteEvent::kBassNote | PhraseNoteEvent::kSemitoneOffset;
  return d;
}

// Keeps the rest as semitones even for a pitch inside the scale, so pitches between two steps are
// named the same way. Without any steps the pitch can only be named absolutely.
PitchDesignation ScaleDesignation(int16_t pitch, const Scale* scale) {
  if (scale == nullptr || ScaleStepCount(*scale) == 0) return AbsoluteDesignation(pitch);
  PitchDesignation d;
  d.flags = PhraseNoteEvent::kScaleNote | PhraseNoteEvent::kSemitoneOffset;
  d.index = int8_t(scale->NearestStep(pitch, &d.semitones, &d.octave));
  return d;
}

// The designation against a nearest chord tone t (tone pitch `tone`,
// semitone offset and octave shift as the chord's nearest-tone search gave).
PitchDesignation ChordToneDesignation(int32_t mode, int16_t pitch, const Scale* scale, int32_t t,
                                      int32_t tone, int8_t offset, int8_t shift) {
  // A negative t means the search found no tone, so the note is tied to the bass.
  if (t < 0) return BassDesignation();
  PitchDesignation d;
  d.index = int8_t(t);
  d.octave = shift;
  // Steps can only express a pitch that lies in the scale; others need semitones. The count starts
  // at the tone in the octave the search chose: in C major, tone 64 with shift 1 and pitch 77
  // counts from 76 to 77, one step.
  if (mode != kDesignateChordSemitones && scale != nullptr && scale->Contains(pitch)) {
    d.flags = PhraseNoteEvent::kChordNote | PhraseNoteEvent::kStepOffset;
    scale->StepsBetween(int16_t(12 * shift + tone), pitch, &d.steps, true);
  } else {
    d.flags = PhraseNoteEvent::kChordNote | PhraseNoteEvent::kSemitoneOffset;
    d.semitones = offset;
  }
  return d;
}

// What decides a note's pitch before its offsets: the chord tones r, the
// scale for steps, the scale whose steps outside the chord make the
// ScaleX list, and what the caller's transposition made of the bass, the
// absolute notes and the scale index.
struct KindInputs {
  // Borrowed from the caller. r[0] and r[n - 1] are read as the lowest and highest tone and n is a
  // divisor, so n must be at least 1.
  const int16_t* r;
  int32_t n;
  const Scale* scale;
  // Separate from `scale` because ResolvePitches transposes that one but takes the ScaleX steps
  // from the original.
  const Scale* x_scale;
  // Lets a no-fold note go past the tones, reported as extended, where it would otherwise be
  // unresolved.
  bool extend;
  // Past-the-bottom tones counted from the top obey the no-fold flag too.
  bool bound_from_top;
  // Read for scale notes only; the other kinds use note.note_index.
  int32_t step_index = 0;
  int32_t bass = 0;
  int32_t absolute_shift = 0;
};

int32_t KindPitch(const PhraseNoteEvent& note, const KindInputs& in, bool& extended) {
  // The extended mark is a result of an earlier resolution. Left in, it would make the f == 0 test
  // fail for a chord note that has no other flag.
  const uint32_t f = note.flags & ~PhraseNoteEvent::kExtendedBeyondChord;
  const int32_t m = note.note_index;
  const int32_t n = in.n;
  const int16_t* r = in.r;
  if ((f & PhraseNoteEvent::kChordNote) != 0 || f == 0) {
    if (in.bound_from_top && m < 0 && (f & PhraseNoteEvent::kCountedFromTop) != 0 &&
        m + n < 0 && (f & PhraseNoteEvent::kNoOctaveFold) != 0) {
      if (!in.extend) return kUnresolved;
      extended = true;
      const int32_t i = m + n;
      // For 60, 64, 67 and index -5, i is -2 and the pitch is 64 - 12 = 52. A chord spanning 12 or
      // more semitones is not lowered by that octave.
      return ((i + 1) / n) * 12 + r[FloorMod(i, n)] - (r[n - 1] - r[0] > 11 ? 0 : 12);
    }
    int32_t p = CyclicPitch(r, n, m, f, in.extend, extended);
    // An extended tone of a chord wider than an octave goes up one more.
    if (extended && r[n - 1] - r[0] > 11) p += 12;
    return p;
  }
  if ((f & PhraseNoteEvent::kSemitoneNote) != 0) return m;
  if ((f & PhraseNoteEvent::kBassNote) != 0) return in.bass;
  if ((f & PhraseNoteEvent::kAbsolute) != 0) return m + in.absolute_shift;
  if ((f & PhraseNoteEvent::kScaleNote) != 0) {
    // A scale without steps has no step to name.
    if (ScaleStepCount(*in.scale) == 0) return kUnresolved;
    return ScaleStepPitch(*in.scale, in.step_index, f, in.extend, extended);
  }
  if ((f & PhraseNoteEvent::kScaleXNote) != 0) {
    // For C major against a C triad the list is 2, 5, 9, 11: index 0 gives 2 and index 4 gives 14,
    // with no 60 added as for scale notes. When every step is a chord tone, the single 0 keeps
    // CyclicPitch from dividing by zero.
    int16_t x[Scale::kMaxNotes];
    int32_t count = 0;
    const Scale& xs = *in.x_scale;
    for (int32_t j = 0; j < ScaleStepCount(xs); j++) {
      const int32_t pitch = xs.base + xs.notes[j];
      if (!IsToneClass(r, n, pitch)) x[count++] = int16_t(pitch);
    }
    if (count == 0) x[count++] = 0;
    return CyclicPitch(x, count, m, f, in.extend, extended);
  }
  // Flags are set, but none of them names a kind.
  return kUnresolved;
}

int32_t SnapAndOctave(const PhraseNoteEvent& note, const Scale& scale, int32_t p) {
  // Snapping comes before the octave shift, which leaves the pitch class alone, so a snapped pitch
  // stays in the scale.
  if ((note.flags & PhraseNoteEvent::kSnapToScale) != 0)
    p = SnapPitchToScale(p, scale, (note.flags & PhraseNoteEvent::kSnapTieBreak) != 0);
  return p + 12 * note.octave;
}

}  // namespace

void TransposeWithinVoicing(int32_t mode, int32_t amount, int32_t count, int16_t notes[]) {
  if (count <= 0 || count > Scale::kMaxNotes || notes == nullptr) return;
  amount = std::clamp<int32_t>(amount, -kVoicingMaxAmount, kVoicingMaxAmount);
  // The pitches are treated as a scale of their own, so that distances can be counted in its
  // steps. The copy also preserves the old pitches while notes[] is overwritten in the loop.
  Scale voicing;
  voicing.base = 0;
  voicing.note_count = count;
  std::copy(notes, notes + count, voicing.notes);
  for (int32_t i = 0; i < count; i++) {
    int32_t k = i;
    if (amount != 0 && mode != 0) {
      int32_t from = 0, to = amount;
      if (mode == kVoicingOctaves) {
        // Any part of an octave counts as a whole one, away from zero: 1 gives 12, 13 gives 24 and
        // -1 gives -12.
        to = 12 * (amount > 0 ? (amount + 11) / 12 : (amount - 11) / 12);
      } else if (mode != kVoicingInvertSorted) {
        from = voicing.notes[i];
        to = from + amount;
      }
      k += StepsFromTo(voicing, from, to);
    }
    // k may lie outside 0 to count - 1; flooring turns that into octaves. For 0, 4, 7 and k = 4
    // the pitch is 12 + 4 = 16, and k = -1 gives -12 + 7 = -5.
    notes[i] = int16_t(12 * FloorDiv(k, count) + voicing.notes[FloorMod(k, count)]);
  }
}

int32_t SnapPitchToScale(int32_t pitch, const Scale& scale, bool tie_up) {
  const int32_t c = FloorMod(pitch, 12);
  if (ScaleStepCount(scale) == 0 || IsScaleClass(scale, c)) return pitch;
  // A side without a step keeps the large start value, so the other side wins. In C major 61 is
  // one semitone from both neighbours: it goes to 62 with tie_up and to 60 without.
  int32_t up = kNoSideDistance, down = kNoSideDistance;
  for (int32_t j = 0; j < ScaleStepCount(scale); j++) {
    const int32_t s = StepClass(scale, j);
    if (s > c) up = std::min(up, s - c);
    if (s < c) down = std::min(down, c - s);
  }
  if (up < down || (up == down && tie_up)) return pitch + up;
  return pitch - down;
}

// Moves the index of a scale note instead of the scale, by as many steps as the transposition
// spans. In a seven-step scale the octave mode with amount 5 rounds up to one octave, so index 2
// becomes 9.
int16_t TransposeScaleIndex(int16_t index, const Scale* scale, int32_t mode, int32_t amount) {
  if (amount == 0 || mode == 0 || scale == nullptr) return index;
  amount = std::clamp<int32_t>(amount, -kVoicingMaxAmount, kVoicingMaxAmount);
  const int32_t k = ScaleStepCount(*scale);
  if (k == 0) return index;
  const int32_t b = scale->base;
  int32_t from, to;
  if (mode == kVoicingInvertSorted) {
    from = b;
    to = b + amount;
  } else if (mode == kVoicingOctaves) {
    const int32_t d = amount > 0 ? (amount + 11) / 12 : (amount - 11) / 12;
    from = b;
    to = b + 12 * d;
  } else {
    // Callers pass steps inside the scale; others are folded by octaves.
    from = b + scale->notes[FloorMod(index, k)] + 12 * FloorDiv(index, k);
    to = from + amount;
  }
  return int16_t(index + StepsFromTo(*scale, from, to));
}

int16_t ResolveNotePitch(PhraseNoteEvent& note, Chord* chord, const Scale* scale,
                         bool apply_transpose, bool extend, int32_t transpose_mode,
                         int32_t transpose, bool render_chord) {
  if (chord == nullptr || scale == nullptr) return kUnresolved;
  // Amounts beyond the voicing bound would carry absolute notes out of int16.
  transpose = std::clamp<int32_t>(transpose, -kVoicingMaxAmount, kVoicingMaxAmount);
  // Writes into the caller's chord. Without render_chord the chord must already hold the wanted
  // tones, which is how a chosen voicing gets through.
  if (render_chord) chord->Render(scale);
  const int32_t n = std::clamp<int32_t>(chord->rendered_count, 0, kRenderedCapacity);
  if (n == 0) return kUnresolved;
  int16_t r[kRenderedCapacity];
  std::copy(chord->rendered, chord->rendered + n, r);
  if (apply_transpose) {
    TransposeVoicing(transpose_mode, transpose, n, r, false);
    // Indexes count from the lowest tone, so the tones must be ascending again after the
    // transposition.
    std::sort(r, r + n);
  }
  note.flags &= ~PhraseNoteEvent::kExtendedBeyondChord;
  KindInputs in{r, n, scale, scale, extend, false};
  in.step_index = note.note_index;
  if (apply_transpose && (note.flags & PhraseNoteEvent::kScaleNote) != 0)
    in.step_index = TransposeScaleIndex(note.note_index, scale, transpose_mode, transpose);
  int16_t bass = chord->RootNote(scale);
  if (apply_transpose) TransposeVoicing(transpose_mode, transpose, 1, &bass, false);
  in.bass = bass;
  // Absolute notes shift by the plain semitone amount, whatever the transpose mode.
  in.absolute_shift =
      apply_transpose && (note.flags & PhraseNoteEvent::kNoTranspose) == 0 ? transpose : 0;
  bool extended = false;
  int32_t p = KindPitch(note, in, extended);
  // Leaves before any offset is added, which would turn the marker into an ordinary pitch.
  if (p == kUnresolved) return kUnresolved;
  if (extended) note.flags |= PhraseNoteEvent::kExtendedBeyondChord;
  p = MoveByScaleSteps(*scale, p, note.steps) + note.semitones;
  // The class describes the pitch before snapping, so a note that is snapped into the scale keeps
  // class 0.
  note.note_class = NoteClassOf(r, n, *scale, p);
  return int16_t(SnapAndOctave(note, *scale, p));
}

PitchDesignation DesignateNote(int32_t mode, int16_t pitch, const Scale* scale, Chord& chord) {
  if (mode == kDesignateAbsolute) return AbsoluteDesignation(pitch);
  if (mode == kDesignateScale) return ScaleDesignation(pitch, scale);
  if (mode == kDesignateBassSteps || mode == kDesignateBassSemitones) {
    PitchDesignation d;
    int8_t offset = 0, shift = 0;
    chord.OffsetFromBassNote(scale, pitch, &offset, &shift);
    d.octave = shift;
    if (mode == kDesignateBassSteps && scale != nullptr && scale->Contains(pitch)) {
      d.flags = PhraseNoteEvent::kBassNote | PhraseNoteEvent::kStepOffset;
      scale->StepsBetween(int16_t(12 * shift + chord.BassNote(scale)), pitch, &d.steps, true);
    } else {
      d.flags = PhraseNoteEvent::kBassNote | PhraseNoteEvent::kSemitoneOffset;
      d.semitones = offset;
    }
    return d;
  }
  // Unknown modes are treated as chord steps. The modes handled above have already returned.
  if (mode < 0 || mode > kDesignateAbsolute) mode = kDesignateChordSteps;
  int8_t offset = 0, shift = 0;
  const int32_t t = chord.NearestChordNote(scale, pitch, &offset, &shift);
  return ChordToneDesignation(mode, pitch, scale, t, t < 0 ? 0 : chord.rendered[t], offset,
                              shift);
}

// Works on a chord that is already rendered and leaves it unchanged. The bass modes have no branch
// of their own here and take the chord-tone path with step offsets where the scale allows.
PitchDesignation DesignateNoteRendered(int32_t mode, int16_t pitch, const Scale* /*ignored*/,
                                       const Scale* scale, const Chord& rendered) {
  if (mode == kDesignateAbsolute) return AbsoluteDesignation(pitch);
  if (mode == kDesignateScale) return ScaleDesignation(pitch, scale);
  if (mode < 0 || mode > kDesignateAbsolute) mode = kDesignateChordSteps;
  int8_t offset = 0, shift = 0;
  const int32_t t = rendered.NearestRenderedNote(pitch, &offset, &shift);
  return ChordToneDesignation(mode, pitch, scale, t, t < 0 ? 0 : rendered.rendered[t], offset,
                              shift);
}

// The caller chooses the tone instead of a search, so the offset may be large. Counting from the
// top is recorded in the flags, because the same index then names another tone.
PitchDesignation DesignateChordTone(int16_t pitch, int32_t index, bool from_top,
                                    const Scale* scale, Chord& chord) {
  const int32_t c = from_top ? chord.NoteFromTop(index, scale) : chord.NoteAt(index, scale);
  PitchDesignation d;
  const uint32_t top = from_top ? PhraseNoteEvent::kCountedFromTop : 0;
  d.index = ToSignedByte(index);
  if (scale != nullptr && scale->Contains(pitch)) {
    d.flags = PhraseNoteEvent::kChordNote | PhraseNoteEvent::kStepOffset | top;
    scale->StepsBetween(int16_t(c), pitch, &d.steps, true);
  } else {
    d.flags = PhraseNoteEvent::kChordNote | PhraseNoteEvent::kSemitoneOffset | top;
    d.semitones = ToSignedByte(pitch - c);
  }
  return d;
}

void PhraseInstance::ResolvePitches(int32_t from, int32_t length, const Chord* chord,
                                    const Scale* scale, bool apply_transpose, bool extend,
                                    bool edited) {
  if (scale == nullptr) return;
  Chord working;
  if (chord == nullptr)
    working.SetToMajor();
  else
    working = *chord;
  working.Render(scale);
  const int32_t n = std::clamp<int32_t>(working.rendered_count, 0, kRenderedCapacity);
  if (n == 0) return;
  const int32_t amount = std::clamp<int32_t>(transpose, -kVoicingMaxAmount, kVoicingMaxAmount);
  int16_t r[kRenderedCapacity];
  std::copy(working.rendered, working.rendered + n, r);
  // This copy is transposed in place of the note indexes, so step_index below stays the stored
  // index; moving both would transpose scale notes twice. The caller's scale is untouched.
  Scale moved(*scale);
  const int32_t k = ScaleStepCount(moved);
  moved.note_count = k;
  // The transposition below rounds the bass shift down to whole octaves: amount 5 leaves it alone,
  // -5 lowers it by 12 and -13 by 24.
  int32_t bass = working.RootNote(scale);
  if (apply_transpose) {
    ::TransposeVoicing(transpose_mode, amount, n, r, track != nullptr && track->IsGuitarTrack());
    TransposeWithinVoicing(transpose_mode, amount, k, moved.notes);
    // The bass moves by whole octaves only.
    bass += 12 * (amount > 0 ? amount / 12 : (amount - 11) / 12);
  }
  const int32_t tones = std::clamp<int32_t>(working.tone_count, 0, Chord::kMaxNotes);

  PhraseNoteList& list = edited ? edited_notes : rendered_notes;
  int16_t* range = edited ? resolved_range : generated_range;
  // Formed in 64 bits so that a late window start plus a long length cannot overflow.
  const int64_t window_end = int64_t(from) + length;
  for (int32_t e = 0; e < list.CountEvents(); e++) {
    PhraseNoteEvent& note = list.EventAt(e);
    if (note.IsDeleted()) continue;
    note.expression = 1.0f;
    const int64_t start = note.NominalStart();
    const int64_t placed = int64_t(note.start) + pos;
    const bool in_window = start >= from && start < window_end;
    // A note that starts before tick 0 and sounds past it is resolved whatever the window. With
    // pos -100, start 40 and length 80 it runs from -60 to 20.
    const bool crosses_zero = placed < 0 && placed + note.length > 0;
    if (!in_window && !crosses_zero) continue;

    KindInputs in{r, n, &moved, scale, extend, true};
    in.step_index = note.note_index;
    in.bass = bass;
    // Depends on the note's flag alone, not on apply_transpose.
    in.absolute_shift = (note.flags & PhraseNoteEvent::kNoTranspose) == 0 ? amount : 0;
    bool extended = false;
    int32_t p = KindPitch(note, in, extended);
    if (p == kUnresolved) {
      // Only the pitch is marked; class, display tone and flags keep their earlier values.
      note.note_rendered = kUnresolved;
      continue;
    }
    note.flags &= ~PhraseNoteEvent::kExtendedBeyondChord;
    if (extended) note.flags |= PhraseNoteEvent::kExtendedBeyondChord;
    p = MoveByScaleSteps(moved, p, note.steps) + note.semitones;
    const int32_t c = FloorMod(p, 12);
    if (IsToneClass(r, n, p)) {
      note.note_class = 2;
      // Records which chord tone the note shows and its degree; the first tone of the same pitch
      // class wins.
      for (int32_t j = 0; j < tones; j++) {
        if (FloorMod(working.tones[j], 12) != c) continue;
        note.display_tone[0] = uint8_t(j);
        note.display_tone[1] = uint8_t(working.DegreeOfPosition(j));
        break;
      }
    } else {
      note.note_class = 0;
      // Stands for notes outside the scale; for a scale note the loop replaces it with the step's
      // index.
      note.display_tone[0] = uint8_t(p);
      for (int32_t j = 0; j < k; j++) {
        if (StepClass(moved, j) != c) continue;
        note.note_class = 1;
        note.display_tone[0] = uint8_t(j);
        break;
      }
    }
    // The variation's transposition comes after snapping, so it can carry a note out of the scale
    // again.
    p = SnapAndOctave(note, moved, p) + variation_transpose;
    note.note_rendered = int16_t(std::clamp<int32_t>(p, INT16_MIN, INT16_MAX));
    if (p >= kRangeLowest && p <= kRangeHighest) {
      // range[0] holds the highest pitch and range[1] the lowest. They are only widened here, so
      // the values found on entry still count.
      range[0] = int16_t(std::max<int32_t>(range[0], p));
      range[1] = int16_t(std::min<int32_t>(range[1], p));
    }
  }
}

namespace {

constexpr int32_t kSnapNearest = 1;
constexpr int32_t kSnapUp = 2;
constexpr int32_t kSnapDown = 3;
constexpr int32_t kLowestShift = -5;
constexpr int32_t kHighestShift = 4;

// The voicing of `chord` (rendered) nearest to `reference`: every octave
// shift, each with its lowest tones raised an octave in turn; the first of
// equal distances wins.
Chord NearestVoicing(const Chord& chord, const Chord& reference) {
  Chord best = chord;
  int32_t best_distance = INT32_MAX;
  const int32_t n = std::clamp<int32_t>(chord.rendered_count, 0, kRenderedCapacity);
  Chord candidate = chord;
  auto consider = [&]() {
    const int32_t distance = candidate.VoiceDistance(reference, nullptr);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  };
  for (int32_t o = kLowestShift; o <= kHighestShift; o++) {
    for (int32_t i = 0; i < n; i++) candidate.rendered[i] = int16_t(chord.rendered[i] + 12 * o);
    consider();
    // Stops before all n tones are raised, since that would repeat the next octave shift. A triad
    // therefore has 3 voicings in each of 10 shifts, 30 in all.
    for (int32_t j = 1; j < n; j++) {
      for (int32_t i = 0; i < n; i++)
        candidate.rendered[i] = int16_t(chord.rendered[i] + 12 * o + (i < j ? 12 : 0));
      // Raising the low tones can put them above the others, and later index lookups read the
      // tones in ascending order.
      std::sort(candidate.rendered, candidate.rendered + n);
      consider();
    }
  }
  return best;
}

// The pitch of the next scale step up (direction 1) or down (-1) from p,
// found where the nearest step changes.
int32_t NextStepPitch(const Scale& scale, int32_t p, int32_t direction) {
  int8_t offset = 0;
  const int32_t step = scale.NearestStep(p, &offset, nullptr);
  // Within an octave the nearest step changes unless the scale has only
  // one; then the pitch stays.
  for (int32_t q = p + direction, moves = 0; moves < 12; q += direction, moves++) {
    if (scale.NearestStep(q, &offset, nullptr) != step) return q - offset;
  }
  return p;
}

// `offset` is the pitch minus its nearest step. If 61 is nearest to 60, it is 1: nearest and down
// give 60, while up searches on to 62. With offset 0, up and down would leave the step, so the
// caller filters out pitches already in the scale.
int32_t SnapToStep(const Scale& scale, int32_t p, int32_t mode) {
  int8_t offset = 0;
  scale.NearestStep(p, &offset, nullptr);
  if (mode == kSnapNearest) return p - offset;
  if (mode == kSnapUp) return offset < 0 ? p - offset : NextStepPitch(scale, p, 1);
  return offset > 0 ? p - offset : NextStepPitch(scale, p, -1);
}

}  // namespace

void PhraseInstance::SnapRenderedPitches(int32_t from, int32_t length, const Chord* chord,
                                         const Scale* scale, const Chord* reference) {
  if (chord == nullptr || scale == nullptr) return;
  Chord rendered = *chord;
  rendered.Render(scale);
  if (rendered.rendered_count <= 0) return;
  Chord voicing = reference != nullptr ? NearestVoicing(rendered, *reference) : rendered;
  // Other values leave the pitches as the first resolution gave them.
  if (scale_snap < kSnapNearest || scale_snap > kSnapDown) return;
  const int64_t window_end = int64_t(from) + length;
  for (int32_t e = 0; e < rendered_notes.CountEvents(); e++) {
    PhraseNoteEvent& note = rendered_notes.EventAt(e);
    // Notes the first resolution could not place stay unplaced.
    if (note.IsDeleted() || note.note_rendered == kUnresolved) continue;
    if (note.start < from || note.start >= window_end) continue;
    // render_chord is off because rendering again would overwrite the chosen voicing. Extending is
    // off too, so a no-fold note past the top of the chord becomes unresolved here.
    int32_t p = ResolveNotePitch(note, &voicing, scale, true, false, transpose_mode, transpose,
                                 false);
    const uint32_t kind = note.flags & ~PhraseNoteEvent::kExtendedBeyondChord;
    const bool chord_or_bass =
        kind == 0 || (kind & (PhraseNoteEvent::kChordNote | PhraseNoteEvent::kBassNote)) != 0;
    // Chord and bass notes already follow the voicing, so only the other kinds are snapped, and of
    // those only notes that may be transposed.
    if (!chord_or_bass && p != kUnresolved && ScaleStepCount(*scale) != 0 &&
        !scale->Contains(p) && (note.flags & PhraseNoteEvent::kNoTranspose) == 0)
      p = SnapToStep(*scale, p, scale_snap);
    // The unresolved marker must pass through unchanged.
    if (p != kUnresolved) p += variation_transpose;
    note.note_rendered = int16_t(std::clamp<int32_t>(p, INT16_MIN, INT16_MAX));
  }
}

// Resolves one note against the harmony its track has at the note's own start. The phrase stays
// unchanged, but the note gets a new class and extended flag from ResolveNotePitch.
int16_t PhraseInstance::ResolveNoteAt(PhraseNoteEvent& note, bool extend) const {
  const int32_t amount = std::clamp<int32_t>(transpose, -kVoicingMaxAmount, kVoicingMaxAmount);
  // Absolute notes need no harmony, so they are answered even for a phrase without a track.
  if ((note.flags & PhraseNoteEvent::kAbsolute) != 0)
    return int16_t(transpose_mode == 0 ? note.note_index : note.note_index + amount);
  if (track == nullptr) return 0;
  Chord chord;
  Scale harmony_scale;
  // Summed in 64 bits and then limited to the tick range, so extreme positions do not wrap.
  const int32_t tick = SaturateTicks(int64_t(pos) + note.start + note_offset);
  if (!track->HarmonyAt(tick, &chord, &harmony_scale)) return 0;
  Chord working;
  // Guitar chords take their tones from CopyInScale and are resolved without transposition; others
  // go through EnsureOctave and are transposed.
  const bool guitar = track->IsGuitarTrack();
  if (guitar) {
    chord.CopyInScale(&harmony_scale, &working);
  } else {
    working = chord;
    working.EnsureOctave();
  }
  return ResolveNotePitch(note, &working, &harmony_scale, !guitar, extend, transpose_mode, amount,
                          true);
}
