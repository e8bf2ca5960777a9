#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/PList.h"
#include "framework/support/PString.h"

class Chord;
class Scale;

// One suggested stand-in for a chord: a roman-numeral chord text relative to
// the scale ("bVIImaj7"), how strongly it is recommended (1.0, 0.5 or 0.1),
// a short label and a one-line description.
struct ChordSubstitution {
  ChordSubstitution(const char* chord_text, float chord_weight, const char* chord_label,
                    const char* chord_description)
      : chord_name(chord_text),
        weight(chord_weight),
        label(chord_label),
        description(chord_description) {}

  PString chord_name;
  float weight;
  PString label;
  PString description;
};

// The suggestion routines append new ChordSubstitution records at the end of
// the caller's list; the caller owns the list and the records and frees
// them. The chord passed in is never changed.

// Chords of the same degree borrowed from the parallel modes that the scale
// does not hold; nothing without a scale.
void SuggestModalInterchange(const Chord& chord, const Scale* scale, PList& out);
// The negative-harmony mirror first, then the scale's chords of the same
// harmonic family, chords with the same notes under another root, and the
// tritone substitute of a dominant seventh. Nothing without a scale.
void SuggestFunctionalSubstitutes(const Chord& chord, const Scale* scale, PList& out);

// Deletes the records of a suggestion list and empties it.
void FreeSubstitutions(PList& list);

// Installs the borrowed-chord source of the chord progressions. Called once
// at start-up.
void InstallChordProgressionRules();

#include "framework/support/TList.h"
#include "music/library/chords/Chord.h"

// A suggestion that carries a whole chord, inversion voicing included.
struct InversionSubstitution {
  InversionSubstitution(const Chord& source, float chord_weight, const char* chord_label,
                        const char* chord_description)
      : weight(chord_weight), label(chord_label), description(chord_description) {
    chord.CopyFrom(source);
  }

  Chord chord;
  float weight;
  PString label;
  PString description;
};

// Every chord type of the chord database on every root 0..11 whose tones
// the scale holds, in database order and by root. The default source is the
// chord library's own collector; tests may put another in its place.
using ScaleChordSource = void (*)(const Scale* scale, std::vector<Chord>& out);
void SetScaleChordSource(ScaleChordSource source);

// Chords of the scale that, in one of their inversions, stand on the lowest
// note of the chord (its rendered notes must be up to date) or on the bass
// note; the list is then sorted by chord complexity (stable).
void SuggestInversions(const Chord& chord, const Scale* scale, TList<InversionSubstitution>& out);
void SuggestInversionsOverBass(int16_t bass, bool exclude_root_position, const Scale* scale,
                               TList<InversionSubstitution>& out);
void FreeInversionSubstitutions(TList<InversionSubstitution>& list);
// The secondary dominant (a dominant seventh a fifth above) and two
// chromatic passing chords a semitone below.
void SuggestPassingChords(const Chord& chord, const Scale* scale, PList& out);
// The eight third-related chords of a major or minor chord, by shared tones.
void SuggestMediants(const Chord& chord, const Scale* scale, PList& out);
