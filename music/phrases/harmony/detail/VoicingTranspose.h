#pragma once

#include <cstdint>

class Chord;
class Scale;

// Transposing a chord voicing (an array of int16 MIDI notes) by inversions:
// mode 0 none, 1 and 2 inversions (2 also sorts ascending), 3 whole
// octaves. Amounts are held to -127..127, so every call ends.
static constexpr int32_t kVoicingNoTranspose = 0;
static constexpr int32_t kVoicingInvert = 1;
static constexpr int32_t kVoicingInvertSorted = 2;
static constexpr int32_t kVoicingOctaves = 3;
static constexpr int32_t kVoicingMaxAmount = 127;

// Moves the highest note below the lowest (a < 0) or the lowest above the
// highest (a > 0) until the voicing's extreme has moved by a. Nothing on a
// guitar track.
void TransposeVoicing(int32_t mode, int32_t amount, int32_t count, int16_t notes[],
                      bool guitar_track);

// The same with a companion bass note that follows, and a placement that
// may land on a pitch already present. A moved note always moves by at
// least an octave, so a voicing of one note or one pitch still ends.
void TransposeVoicingWithBass(int32_t amount, int32_t mode, int32_t count, int16_t notes[],
                              int16_t* bass);

// Moves each note along the voicing's own notes, taken as a scale on base
// 0, by the steps the transposition spans: from the base to base + amount
// (mode 2), whole octaves rounded away from zero (mode 3), or from the note
// to note + amount (other modes). At most Scale::kMaxNotes notes.
void TransposeWithinVoicing(int32_t mode, int32_t amount, int32_t count, int16_t notes[]);

// The nearest larger (smaller) amount that changes the voicing of `chord`
// rendered in `scale`; 0 when nothing can change it. The search stops at
// -127..127 and then gives that bound.
int32_t NextVoicingAmountUp(int32_t amount, int32_t mode, bool restricted, const Chord& chord,
                            const Scale* scale);
int32_t NextVoicingAmountDown(int32_t amount, int32_t mode, bool restricted, const Chord& chord,
                              const Scale* scale);
