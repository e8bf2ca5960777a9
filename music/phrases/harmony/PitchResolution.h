#pragma once

#include <cstdint>

class Chord;
class Scale;
struct PhraseNoteEvent;

// Turning a note's designation into a MIDI pitch under a chord and a scale,
// and a MIDI pitch back into a designation. Runs on the caller's thread.

// The pitch of `note` (kUnresolved without a chord or scale, for a chord
// without rendered tones, or for an index past the chord or scale on a
// no-fold note when `extend` is false). Clears and may set the note's
// extended flag, and sets its note class unless the result is kUnresolved.
// With `render_chord` the chord is rendered in the scale first.
int16_t ResolveNotePitch(PhraseNoteEvent& note, Chord* chord, const Scale* scale,
                         bool apply_transpose, bool extend, int32_t transpose_mode,
                         int32_t transpose, bool render_chord);

// A scale-step index moved by a transposition of `amount` in `mode`
// (0 none, 2 by the base, 3 by whole octaves, others from the index's step).
int16_t TransposeScaleIndex(int16_t index, const Scale* scale, int32_t mode, int32_t amount);

// A pitch outside the scale moved to the nearer scale class within its
// octave; `tie_up` chooses upwards when both are as near.
int32_t SnapPitchToScale(int32_t pitch, const Scale& scale, bool tie_up);

// Designation modes.
static constexpr int32_t kDesignateScale = 0;
static constexpr int32_t kDesignateChordSemitones = 1;
static constexpr int32_t kDesignateChordSteps = 2;
static constexpr int32_t kDesignateChordStepsToo = 3;
static constexpr int32_t kDesignateBassSteps = 4;
static constexpr int32_t kDesignateBassSemitones = 5;
static constexpr int32_t kDesignateAbsolute = 6;

struct PitchDesignation {
  uint32_t flags = 0;
  int8_t index = 0;
  int8_t steps = 0;
  int8_t semitones = 0;
  int8_t octave = 0;
};

// `pitch` as a designation in `mode`. A chord without tones in the chord
// modes gives the plain bass designation; a missing scale, or one without
// steps, in the scale mode gives the absolute designation.
PitchDesignation DesignateNote(int32_t mode, int16_t pitch, const Scale* scale, Chord& chord);
// The same against a chord already rendered (the bass modes act as chord
// modes); the scale mode uses `scale`, the first scale is not read.
PitchDesignation DesignateNoteRendered(int32_t mode, int16_t pitch, const Scale* ignored,
                                       const Scale* scale, const Chord& rendered);
// `pitch` as chord tone `index` (counted from the top when `from_top`):
// a semitone offset, or a step offset when the pitch is in `scale`.
PitchDesignation DesignateChordTone(int16_t pitch, int32_t index, bool from_top,
                                    const Scale* scale, Chord& chord);
