/*
 * Turns a chord's base, notes and voicing into concrete pitches, moves chords between scale
 * degrees and absolute pitches, and finds the chord note nearest to a given pitch. Render fills
 * tones from the notes, and ApplyVoicingCodes spreads them over octaves into the sorted rendered
 * array. NearestRenderedNote and HasPitchClass read that array, so they need a Render beforehand.
 * ResolveInScale and FindScaleDegree change the chord in place and are roughly opposite to each
 * other.
 */
#include <algorithm>
#include <cstring>

#include "music/library/chords/Chord.h"
#include "music/library/chords/VoicingSpec.h"
#include "music/library/scales/Scale.h"

namespace {

int64_t Accidental(int32_t accidental) {
  return std::clamp(accidental, -Chord::kMaxAccidental, Chord::kMaxAccidental);
}

// Limits the pitch while it is still 64 bits wide, so an extreme base or note ends at the limit
// instead of wrapping when narrowed.
int16_t Tone(int64_t pitch) {
  return int16_t(std::clamp<int64_t>(pitch, Chord::kLowestTone, Chord::kHighestTone));
}

bool UsableScale(const Scale* scale) {
  return scale != nullptr && scale->HasNotes();
}

// A step number of degree notes as semitones above the scale's base.
int32_t StepToOffset(const Scale& scale, int32_t step) {
  // The scale must have notes, as their count is the divisor. In a major scale step 8 gives 12 + 2
  // = 14, and step -1 gives -12 + 11 = -1.
  int32_t c = scale.note_count;
  return FloorDiv(step, c) * 12 + scale.notes[FloorMod(step, c)];
}

// The interval for an extension slot: without a scale the first candidate,
// else the first the scale holds (the first again when it holds none).
int32_t ChooseInterval(const Scale* scale, int32_t reference,
                       std::initializer_list<int32_t> candidates, int32_t without_scale) {
  // The fallback is its own argument and need not be the first candidate: the seventh tries 10 and
  // then 11, but falls back to 11.
  if (!UsableScale(scale)) return without_scale;
  for (int32_t interval : candidates)
    if (scale->Contains(reference + interval)) return interval;
  return without_scale;
}

// Folds a chord pitch r against the query pitch p: the octave shift that
// brings r to within the octave at or below p, and the resulting offset and
// distance. Returns true on an exact hit.
bool FoldAgainst(int32_t r, int32_t p, int32_t& offset, int32_t& shift, int32_t& distance) {
  shift = 0;
  // The results satisfy p = r + 12 * shift + offset for the r passed in. For p = 60, r = 67 gives
  // shift -1 and offset 5, and r = 64 gives shift 0 and offset -4.
  if (r > p) {
    int32_t k = (r - p - 1) / 12 + 1;
    r -= 12 * k;
    shift = -k;
  } else if (r + 12 < p) {
    int32_t k = (p - r - 1) / 12;
    r += 12 * k;
    shift = k;
  }
  if (r == p) {
    offset = 0;
    distance = 0;
    return true;
  }
  int32_t below = p - r, above = r + 12 - p;
  if (below < above) {
    offset = below;
    distance = below;
  } else {
    // A distance of six semitones both ways also lands here: p = 66 against r = 60 gives shift 1
    // and offset -6.
    offset = below - 12;
    shift += 1;
    distance = above;
  }
  return false;
}

}  // namespace

// Computes tones and then the voiced pitches. Rendering can change the chord: a degree outside the
// scale is moved to the nearest end, and degree notes reset base and accidental.
void Chord::Render(const Scale* scale) {
  int32_t count = note_count < 0 ? 0 : (note_count > kMaxNotes ? kMaxNotes : note_count);
  int64_t root = 0;
  int32_t reference = 0;
  // Notes of this kind are pitches already, so neither scale nor base is applied.
  if (relative && kind == 1) {
    for (int32_t i = 0; i < count; i++) tones[i] = Tone(notes[i]);
    tone_count = count;
    ApplyVoicingCodes();
    return;
  }
  if (relative) {
    if (!UsableScale(scale)) {
      tone_count = 0;
      return;
    }
    int32_t c = scale->note_count;
    if (base < 0) base = 0;
    if (base >= c) base = int16_t(c - 1);
    int32_t table = scale->DiatonicKind();
    if (degree_notes) {
      base = 0;
      base_accidental = 0;
      table = 0;
    }
    root = Chord::OctaveBase(octave) + scale->DegreeOffset(table, base) + scale->base +
           Accidental(base_accidental);
    reference = int32_t(root);
    for (int32_t i = 0; i < count; i++) {
      int64_t n = degree_notes ? StepToOffset(*scale, notes[i]) : notes[i];
      tones[i] = Tone(root + n);
    }
  } else {
    const int32_t clamped_base = std::clamp<int32_t>(base, kLowestTone, kHighestTone);
    root = clamped_base + Chord::OctaveBase(octave);
    reference = clamped_base;
    for (int32_t i = 0; i < count; i++) tones[i] = Tone(kind == 1 ? notes[i] : root + notes[i]);
  }
  tone_count = count;
  // Slots 3 to 6 hold the seventh, ninth, eleventh and thirteenth that a
  // smaller chord's voicing may add.
  if (count < 4) tones[3] = Tone(root + ChooseInterval(scale, reference, {10, 11}, 11));
  if (count < 5) tones[4] = Tone(root + ChooseInterval(scale, reference, {14, 13, 15}, 14));
  if (count < 6) tones[5] = Tone(root + ChooseInterval(scale, reference, {17, 16, 18}, 17));
  if (count < 7) tones[6] = Tone(root + ChooseInterval(scale, reference, {20, 19, 21}, 21));
  ApplyVoicingCodes();
}

// Spreads the tones by the voicing codes, a list ended by a zero header. The low five bits of a
// header count the signed octave shifts that follow it, one per played copy of the tone. Tones 60,
// 64, 67 with the bytes 1, 0, 2, 0, 1 play 60, 64 and 76.
void Chord::ApplyVoicingCodes() {
  int32_t count = tone_count < 0 ? 0 : (tone_count > kMaxNotes ? kMaxNotes : tone_count);
  if (voicing_codes[0] == 0) {
    for (int32_t k = 0; k < count; k++) rendered[k] = Tone(tones[k]);
    rendered_count = count;
    std::sort(rendered, rendered + count);
    return;
  }
  int16_t played[kMaxNotes];
  int32_t played_count = 0;
  int32_t highest = -1;
  for (int32_t& code : position_codes) code = -1;
  int32_t p = 0;
  int32_t i = 0;
  while (i < kCodeBytes && voicing_codes[i] != 0) {
    uint8_t header = voicing_codes[i++];
    // This header leaves its position silent and moves on to the next one.
    if (header == 255) {
      if (p < 64) position_codes[p] = -1;
      highest = std::max(highest, p);
      p++;
      continue;
    }
    int32_t shifts = header & 31;
    bool usable = header < 160;
    if (header >= 32 && usable) p = 2 + (header >> 5);  // 3 seventh ... 6 thirteenth
    // Shift bytes are used up here even when the header is unusable, so that the next header is
    // read from the right place. A zero among them is a shift and does not end the list.
    for (int32_t k = 0; k < shifts && i < kCodeBytes; k++, i++) {
      int8_t shift = int8_t(voicing_codes[i]);
      if (!usable || p >= kMaxNotes) continue;
      int32_t pitch = Tone(tones[p] + 12 * shift);
      if (k == 0)
        position_codes[p] = (pitch & 0xFFFF) | (p << 16) | int32_t(uint32_t(uint8_t(shift)) << 24);
      // Notes past the chord's 32 are dropped.
      if (played_count < kMaxNotes) played[played_count++] = int16_t(pitch);
    }
    if (usable) {
      highest = std::max(highest, p);
      p++;
    }
  }
  std::sort(played, played + played_count);
  memcpy(rendered, played, sizeof(int16_t) * size_t(played_count));
  rendered_count = played_count;
  int32_t codes = std::min(highest + 1, 64);
  // Sorts by the low 16 bits, the pitch. Silent positions hold -1, which reads as 0xFFFF there and
  // goes to the end.
  std::sort(position_codes, position_codes + codes,
            [](int32_t a, int32_t b) { return uint32_t(a & 0xFFFF) < uint32_t(b & 0xFFFF); });
}

// Replaces scale degrees by absolute pitches in place. An absolute chord or a null scale leaves
// the chord as it is.
void Chord::ResolveInScale(const Scale* scale, bool allow_set_octave) {
  if (!relative || scale == nullptr) return;
  int32_t c = scale->note_count;
  if (degree_notes) {
    base = 0;
    base_accidental = 0;
    if (c <= 0) {
      relative = false;
      degree_notes = false;
      return;
    }
    int32_t b = scale->notes[0] + scale->base;
    if (bass >= 0) bass = int16_t(StepToOffset(*scale, bass) + b);
    int32_t count = std::min(std::max(note_count, 0), kMaxNotes);
    for (int32_t i = 0; i < count; i++) notes[i] = int16_t(StepToOffset(*scale, notes[i]));
    base = int16_t(b);
    relative = false;
    degree_notes = false;
    return;
  }
  if (c <= 0) return;  // a scale without notes is no scale
  if (base < 0) base = 0;
  if (base >= c) base = int16_t(c - 1);
  if (bass > c - 1) bass = int16_t(c - 1);
  int32_t table = scale->DiatonicKind();
  // Both pitches are worked out before the accidentals are cleared below.
  int32_t g = scale->DegreeOffset(table, base) + scale->base + base_accidental;
  int32_t h = bass >= 0 ? scale->DegreeOffset(table, bass) + scale->base + bass_accidental : bass;
  base_accidental = 0;
  bass_accidental = 0;
  // The base must end up within an octave, so whole octaves move into the octave field: a scale
  // base of 9 with a degree offset of 7 gives 16, which is base 4 one octave up. Octave 5 is
  // stored as -1, unset.
  if (octave >= 0)
    octave += g / 12;
  else if (g / 12 > 0 && allow_set_octave)
    octave = g / 12 + 5;
  if (octave == 5) octave = -1;
  base = int16_t(g % 12);
  bass = int16_t(bass >= 0 ? h % 12 : bass);
  relative = false;
}

// Tries to express an absolute chord as a degree of the scale. When the root has a step but other
// notes fall outside, the chord still becomes relative while the result is false, so ComposeName
// and GetLongName test the relative field instead of the result.
bool Chord::FindScaleDegree(const Scale* scale, bool adjust_octave) {
  flags = 0;
  if (relative) return true;
  if (!UsableScale(scale)) {
    flags = kNotInScale;
    return false;
  }
  int8_t base_acc = 0, bass_acc = 0;
  int32_t old_base = FloorMod(base, 12);
  int32_t step = scale->StepOfNote(old_base, &base_acc);
  int32_t bass_step = -1;
  if (bass >= 0) bass_step = scale->StepOfNote(bass % 12, &bass_acc);
  if (step >= 0) {
    base = int16_t(step);
    base_accidental = base_acc;
    bass = int16_t(bass_step);
    bass_accidental = bass >= 0 ? bass_acc : 0;
    relative = true;
    // Degrees count upward from the scale's base, so a root below it would come out an octave too
    // high. With scale base 7, root 0 lowers the octave, and an unset one becomes 4.
    if (adjust_octave && old_base < scale->base) octave = octave < 0 ? 4 : octave - 1;
    if (scale->ContainsChord(*this)) return true;
  }
  flags = kNotInScale;
  return false;
}

int32_t Chord::NearestChordNote(const Scale* scale, int32_t pitch, int8_t* semitone,
                                int8_t* octave_shift) {
  Render(scale);
  return NearestRenderedNote(pitch, semitone, octave_shift);
}

// Returns the index in rendered, or -1 with both offsets 0 when nothing is rendered. Among equally
// near notes the lowest one wins, and an exact hit ends the search.
int32_t Chord::NearestRenderedNote(int32_t pitch, int8_t* semitone, int8_t* octave_shift) const {
  int32_t best = -1, best_offset = 0, best_shift = 0, best_distance = 10000;
  int32_t count = std::min(std::max(rendered_count, 0), kMaxNotes);
  for (int32_t i = 0; i < count; i++) {
    int32_t offset, shift, distance;
    if (FoldAgainst(rendered[i], pitch, offset, shift, distance)) {
      best = i;
      best_offset = 0;
      best_shift = shift;
      break;
    }
    if (distance < best_distance) {
      best = i;
      best_offset = offset;
      best_shift = shift;
      best_distance = distance;
    }
  }
  if (semitone != nullptr) *semitone = int8_t(best_offset);
  if (octave_shift != nullptr) *octave_shift = int8_t(best_shift);
  return best;
}

void Chord::OffsetFromBassNote(const Scale* scale, int32_t pitch, int8_t* semitone,
                               int8_t* octave_shift) const {
  int32_t offset, shift, distance;
  FoldAgainst(BassNote(scale), pitch, offset, shift, distance);
  if (semitone != nullptr) *semitone = int8_t(offset);
  if (octave_shift != nullptr) *octave_shift = int8_t(shift);
}

// Both sides are folded to 0 to 11, so octaves and negative values do not matter.
bool Chord::HasPitchClass(int32_t pitch_class) const {
  int32_t count = std::min(std::max(rendered_count, 0), kMaxNotes);
  for (int32_t i = 0; i < count; i++)
    if (FloorMod(rendered[i], 12) == FloorMod(pitch_class, 12)) return true;
  return false;
}

// Derives the bass from the lowest sounding note, which is the first entry because rendered is
// sorted. If that note is the root, the bass is cleared to -1.
void Chord::BassFromLowestNote(const Scale* scale) {
  PString spec = VoicingSpec();
  SetVoicingSpec(spec);
  Render(scale);
  if (rendered_count > 0) {
    int32_t lowest = FloorMod(rendered[0], 12);
    if (relative) {
      int32_t root_class =
          UsableScale(scale) ? scale->PitchClassOfStep(base, base_accidental, false) : -1;
      if (lowest == root_class || !UsableScale(scale)) {
        bass = -1;
        bass_accidental = 0;
      } else {
        int8_t accidental = 0;
        bass = int16_t(scale->StepOfNote(lowest, &accidental));
        bass_accidental = bass >= 0 ? accidental : 0;
      }
    } else {
      bass_accidental = 0;
      bass = lowest == base ? -1 : int16_t(lowest);
    }
  }
  ApplyVoicingSpec(spec);
  Render(scale);
}
