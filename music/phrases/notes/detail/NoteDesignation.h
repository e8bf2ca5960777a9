#pragma once

#include <cstdint>

#include "framework/support/PString.h"

struct PhraseNoteEvent;
class Scale;

// How a phrase note's pitch is chosen, as the editors show it: "#3" for the
// third chord tone, "♭VII" for a scale step, "Bass", a note name for an
// absolute note..., then the step offset as a numeral and the semitone
// offset ("#3+I-1").
PString FormatNoteDesignation(const PhraseNoteEvent& note, const Scale& scale);

// One designation index into `out` (cut to `capacity` bytes): kind 0 a
// note name, 1 a Roman numeral (0..12, else "I"), 2 a signed chord index;
// any other kind writes nothing.
static constexpr int32_t kDesignationNoteName = 0;
static constexpr int32_t kDesignationNumeral = 1;
static constexpr int32_t kDesignationChordIndex = 2;
void FormatDesignationIndex(char* out, int32_t capacity, int32_t kind, int32_t index);
