/*
 * Turns a note's designation (a chord tone, scale step, bass or absolute index with step, semitone
 * and octave offsets) into a pitch, and a pitch back into a designation. ResolveNotePitch goes
 * forward: it copies the chord's rendered tones, picks a base pitch by the note's flags, applies
 * the offsets and records on the note how the result relates to chord and scale. The Designate
 * functions go the other way: they take a reference step or tone and store the remaining distance
 * as scale steps or semitones. Callers that skip rendering depend on the tones the chord already
 * holds.
 */
#include "music/phrases/PitchResolution.h"

#include <algorithm>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/PhraseNoteEvent.h"
#include "music/phrases/VoicingTranspose.h"

namespace {

constexpr int32_t kUnresolved = PhraseNoteEvent::kUnresolved;
// Larger than any distance between two pitch classes (at most 11), so a side without a scale step
// loses the comparison in SnapPitchToScale.
constexpr int32_t kNoSideDistance = 100;
constexpr int32_t kRenderedCapacity = int32_t(sizeof(Chord::rendered) / sizeof(int16_t));

// The clamp keeps every loop over the steps inside the notes array, and a negative count reads as
// a scale without steps.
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

// Index m into the cyclic pitch list v[0..n-1] that repeats by octaves:
// negative indexes count down from below the lowest (or, counted from the
// top, down from the highest); indexes past the end fold upwards unless the
// note forbids folding. kUnresolved when it forbids it and extending is off.
int32_t CyclicPitch(const int16_t* v, int32_t n, int32_t m, uint32_t flags, bool extend,
                    bool& extended) {
  // With tones 60, 64, 67, index -1 gives 67 - 12 = 55 and -4 gives 67 - 24 = 43; the m + 1 keeps
  // -1..-n in the first octave down. Counted from the top, -1 is 67 itself and only -4 reaches 55.
  // The list must not be empty, since n divides.
  if (m < 0) {
    if ((flags & PhraseNoteEvent::kCountedFromTop) != 0) {
      m += n;
      if (m >= 0) return v[m];
    }
    return ((m + 1) / n) * 12 - 12 + v[FloorMod(m, n)];
  }
  if (m < n) return v[m];
  // Extending uses the same upward fold as below, but reports it so that the caller can mark the
  // note.
  if ((flags & PhraseNoteEvent::kNoOctaveFold) != 0) {
    if (!extend) return kUnresolved;
    extended = true;
  }
  return (m / n) * 12 + v[m % n];
}

// The scale step pitch of index m: step 0 sounds at the base above 60.
int32_t ScaleStepPitch(const Scale& scale, int32_t m, uint32_t flags, bool extend,
                       bool& extended) {
  const int32_t k = ScaleStepCount(scale);
  const int32_t b = scale.base;
  // The 4 and 5 octaves put step 0 at base + 60. In a major scale on base 0, index -1 gives 11 +
  // 48 = 59 and index 7 gives 0 + 72 = 72. The scale must have steps, which the caller checks.
  if (m < 0) {
    if ((flags & PhraseNoteEvent::kCountedFromTop) != 0) {
      m += k;
      if (m >= 0) return b + 60 + scale.notes[m];
    }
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
  // Without steps no pitch would ever count and the loop below would not end.
  if (ScaleStepCount(scale) == 0) return p;
  const int32_t direction = s < 0 ? -1 : 1;
  // Only pitches of the scale count, so a start outside it reaches its neighbour with the first
  // step: in C major, 61 moved by 1 gives 62, and 60 moved by 2 gives 64.
  for (int32_t counted = 0; counted < (s < 0 ? -s : s);) {
    p += direction;
    if (IsScaleClass(scale, p)) counted++;
  }
  return p;
}

// 2 for a chord tone, 1 for another scale note, 0 for neither; the chord is asked first because
// its tones may also be in the scale.
uint8_t NoteClassOf(const int16_t* tones, int32_t n, const Scale& scale, int32_t p) {
  if (IsToneClass(tones, n, p)) return 2;
  return IsScaleClass(scale, p) ? 1 : 0;
}

// Limits instead of wrapping, so 200 becomes 127 and not a negative index.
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
  // No nearest tone was found, so the designation falls back to the bass, and `tone` is not used.
  if (t < 0) return BassDesignation();
  PitchDesignation d;
  d.index = int8_t(t);
  d.octave = shift;
  if (mode != kDesignateChordSemitones && scale != nullptr && scale->Contains(pitch)) {
    d.flags = PhraseNoteEvent::kChordNote | PhraseNoteEvent::kStepOffset;
    // The steps are measured from the tone already moved by the octave shift; measuring from the
    // unmoved tone would count the octaves twice, as d.octave holds them too.
    scale->StepsBetween(int16_t(12 * shift + tone), pitch, &d.steps, true);
  } else {
    d.flags = PhraseNoteEvent::kChordNote | PhraseNoteEvent::kSemitoneOffset;
    d.semitones = offset;
  }
  return d;
}

}  // namespace

int32_t SnapPitchToScale(int32_t pitch, const Scale& scale, bool tie_up) {
  const int32_t c = FloorMod(pitch, 12);
  if (ScaleStepCount(scale) == 0 || IsScaleClass(scale, c)) return pitch;
  // Distances stay within one octave of classes, without wrapping. In C major, 61 lies 1 from both
  // 60 and 62, and tie_up decides; a class above the highest step has no upper side and goes down.
  int32_t up = kNoSideDistance, down = kNoSideDistance;
  for (int32_t j = 0; j < ScaleStepCount(scale); j++) {
    const int32_t s = StepClass(scale, j);
    if (s > c) up = std::min(up, s - c);
    if (s < c) down = std::min(down, c - s);
  }
  if (up < down || (up == down && tie_up)) return pitch + up;
  return pitch - down;
}

// Converts a transposition in semitones into scale steps and adds them to the index. The inverting
// and octave modes measure from the scale's base, so every index moves alike; the other modes
// measure from the step's own pitch, so the same amount can move indexes by different numbers of
// steps.
int16_t TransposeScaleIndex(int16_t index, const Scale* scale, int32_t mode, int32_t amount) {
  if (amount == 0 || mode == 0 || scale == nullptr) return index;
  const int32_t k = ScaleStepCount(*scale);
  if (k == 0) return index;
  const int32_t b = scale->base;
  int32_t from, to;
  if (mode == kVoicingInvertSorted) {
    from = b;
    to = b + amount;
  } else if (mode == kVoicingOctaves) {
    // Rounds away from zero to whole octaves: 1 and 12 give 1, 13 gives 2, -1 gives -1.
    const int32_t d = amount > 0 ? (amount + 11) / 12 : (amount - 11) / 12;
    from = b;
    to = b + 12 * d;
  } else {
    // Callers pass steps inside the scale; others are folded by octaves.
    from = b + scale->notes[FloorMod(index, k)] + 12 * FloorDiv(index, k);
    to = from + amount;
  }
  int8_t steps = 0;
  scale->StepsBetween(int16_t(from), int16_t(to), &steps, false);
  return int16_t(index + steps);
}

// Besides returning the pitch, this updates the note's kExtendedBeyondChord flag and note_class. A
// null chord or scale, or a chord without rendered tones, gives kUnresolved for every kind of
// note, absolute ones included, and leaves the note untouched.
int16_t ResolveNotePitch(PhraseNoteEvent& note, Chord* chord, const Scale* scale,
                         bool apply_transpose, bool extend, int32_t transpose_mode,
                         int32_t transpose, bool render_chord) {
  if (chord == nullptr || scale == nullptr) return kUnresolved;
  // Amounts beyond the voicing bound would carry absolute notes out of int16.
  transpose = std::clamp<int32_t>(transpose, -kVoicingMaxAmount, kVoicingMaxAmount);
  if (render_chord) chord->Render(scale);
  const int32_t n = std::clamp<int32_t>(chord->rendered_count, 0, kRenderedCapacity);
  if (n == 0) return kUnresolved;
  // Transposing works on a copy, so the chord's own rendered tones stay as they are for the next
  // note.
  int16_t r[kRenderedCapacity];
  std::copy(chord->rendered, chord->rendered + n, r);
  if (apply_transpose) {
    TransposeVoicing(transpose_mode, transpose, n, r, false);
    // CyclicPitch and the width test below take the first tone as the lowest and the last as the
    // highest.
    std::sort(r, r + n);
  }

  int32_t p = kUnresolved;
  bool extended = false;
  // Cleared before resolving, so that a mark from an earlier chord does not survive. The kinds
  // below are tested in order and the first match wins; a note without flags counts as a chord
  // tone.
  note.flags &= ~PhraseNoteEvent::kExtendedBeyondChord;
  const uint32_t f = note.flags;
  int32_t m = note.note_index;
  if ((f & PhraseNoteEvent::kChordNote) != 0 || f == 0) {
    // With tones 60, 64, 67, 74, an extended index 4 folds to 72, below the top tone; the extra
    // octave makes it 84.
    p = CyclicPitch(r, n, m, f, extend, extended);
    // An extended tone of a chord wider than an octave goes up one more.
    if (extended && r[n - 1] - r[0] > 11) p += 12;
  } else if ((f & PhraseNoteEvent::kSemitoneNote) != 0) {
    p = m;
  } else if ((f & PhraseNoteEvent::kBassNote) != 0) {
    int16_t bass = chord->RootNote(scale);
    if (apply_transpose) TransposeVoicing(transpose_mode, transpose, 1, &bass, false);
    p = bass;
  } else if ((f & PhraseNoteEvent::kAbsolute) != 0) {
    // The amount is added directly whatever the transpose mode, unlike the other kinds, which pass
    // the mode on.
    p = m;
    if (apply_transpose && (f & PhraseNoteEvent::kNoTranspose) == 0) p += transpose;
  } else if ((f & PhraseNoteEvent::kScaleNote) != 0) {
    // A scale without steps has no step to name.
    if (ScaleStepCount(*scale) == 0) return kUnresolved;
    if (apply_transpose) m = TransposeScaleIndex(int16_t(m), scale, transpose_mode, transpose);
    p = ScaleStepPitch(*scale, m, f, extend, extended);
  } else if ((f & PhraseNoteEvent::kScaleXNote) != 0) {
    // Collects the scale notes that are not tones of the (possibly transposed) chord: C major
    // against C, E, G leaves 2, 5, 9, 11. These keep the scale's own low register, without the 60
    // that ScaleStepPitch adds.
    int16_t x[Scale::kMaxNotes];
    int32_t count = 0;
    for (int32_t j = 0; j < ScaleStepCount(*scale); j++) {
      const int32_t pitch = scale->base + scale->notes[j];
      if (!IsToneClass(r, n, pitch)) x[count++] = int16_t(pitch);
    }
    // One entry is needed because CyclicPitch divides by the count.
    if (count == 0) x[count++] = 0;
    p = CyclicPitch(x, count, m, f, extend, extended);
  }
  // Tested before the offsets, which would turn the marker into an ordinary number.
  if (p == kUnresolved) return kUnresolved;
  if (extended) note.flags |= PhraseNoteEvent::kExtendedBeyondChord;

  // The order matters: semitones apply after the scale steps, and the class is taken before
  // snapping, so it describes the unsnapped pitch. The octave comes last and changes neither class
  // nor snapping.
  p = MoveByScaleSteps(*scale, p, note.steps);
  p += note.semitones;
  note.note_class = NoteClassOf(r, n, *scale, p);
  if ((f & PhraseNoteEvent::kSnapToScale) != 0)
    p = SnapPitchToScale(p, *scale, (f & PhraseNoteEvent::kSnapTieBreak) != 0);
  p += 12 * note.octave;
  return int16_t(p);
}

PitchDesignation DesignateNote(int32_t mode, int16_t pitch, const Scale* scale, Chord& chord) {
  if (mode == kDesignateAbsolute) return AbsoluteDesignation(pitch);
  if (mode == kDesignateScale) return ScaleDesignation(pitch, scale);
  if (mode == kDesignateBassSteps || mode == kDesignateBassSemitones) {
    PitchDesignation d;
    int8_t offset = 0, shift = 0;
    // Needed for both bass modes: the step form uses only the octave shift, the semitone form also
    // the offset.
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
  // Unknown modes are treated as chord steps.
  if (mode < 0 || mode > kDesignateAbsolute) mode = kDesignateChordSteps;
  int8_t offset = 0, shift = 0;
  const int32_t t = chord.NearestChordNote(scale, pitch, &offset, &shift);
  // A negative t must not index the tones; the 0 passed instead goes unused.
  return ChordToneDesignation(mode, pitch, scale, t, t < 0 ? 0 : chord.rendered[t], offset,
                              shift);
}

// Uses the tones the chord already holds and never renders it. The bass modes have no branch here
// and come out as chord steps.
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

// The caller chooses the tone, so the octave is not set and the whole distance from that tone goes
// into steps or semitones.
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
