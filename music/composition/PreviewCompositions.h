#pragma once

#include <cstdint>

class Chord;
class ChordProgression;
class Composition;
class Instrument;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
class Scale;

// Small throw-away compositions that play one library item: a root node
// with tempo, 4/4, scale and chord, tracks of fixed names and phrases whose
// notes are made here. The caller owns the result. A null chord, scale or
// instrument takes the default (a major chord, a chromatic scale, the
// library's default preset). A phrase length of 0 counts as 1024.

// A phrase that shows what the preset is for (its first function bit).
Composition* MakeInstrumentPreview(const Instrument* instrument, const Chord* chord);

// `count` copies of the phrase back to back, each transposed by whole
// octaves. A tempo of 0 or less plays at 120. With `voicing` the track
// voices chords from the scale.
Composition* MakePhrasePreview(const PhraseDef& definition, float tempo, const Chord* chord,
                               const Scale* scale, const Instrument* instrument, int32_t count,
                               bool voicing, int32_t octave_shift);
Composition* MakeNoteListPreview(const PhraseNoteList& notes, float tempo, const Chord* chord,
                                 const Scale* scale, const Instrument* instrument, int32_t count,
                                 bool voicing, int32_t octave_shift);
Composition* MakePhraseInstancePreview(const PhraseInstance& phrase, float tempo,
                                       const Chord* chord, const Scale* scale,
                                       const Instrument* instrument, int32_t count, bool voicing,
                                       int32_t octave_shift);
// The instance under a part, a line and a chord node; the line takes the
// progression's chords when one is given. With `with_progression` a second
// track "ProgPreviewTrack" is added for the progression.
Composition* MakeRelativePhrasePreview(const PhraseInstance& phrase, float tempo,
                                       const Chord* chord, const Scale* scale,
                                       const Instrument* instrument, int32_t count, bool voicing,
                                       const ChordProgression* progression, bool with_progression,
                                       bool progression_voicing,
                                       const Instrument* progression_instrument);

// The chord struck once.
Composition* MakeChordPreview(const Chord& chord, const Instrument* instrument);
// Patterns: 0 struck, 1 strummed, 2 rising and held, 3 rising then strummed.
constexpr int32_t kChordPatternStruck = 0;
constexpr int32_t kChordPatternStrum = 1;
constexpr int32_t kChordPatternRising = 2;
constexpr int32_t kChordPatternRisingStrum = 3;
Composition* MakeChordPatternPreview(const Chord& chord, const Instrument* instrument,
                                     int32_t pattern);
// The scale up an octave and down again.
Composition* MakeScalePreview(const Scale& scale, const Instrument* instrument);

// Modes: 1 chords, 2 chords and bass, 3 and 4 the same on every input-armed
// track of the source (tracks here have no arming: 3 plays as 1, 4 as 2).
// With `block` every chord plays the same six chord tones; otherwise each
// chord's own tones at absolute pitches. A null scale is C major.
Composition* MakeProgressionPreview(const ChordProgression& progression, Composition* source,
                                    const Instrument* instrument,
                                    const Instrument* bass_instrument, int32_t mode,
                                    int32_t bass_key, bool voicing, bool block, const Scale* scale);
// A progression of the progression library, in the scale its group or name
// suggests; null when the library does not hold it.
Composition* MakeLibraryProgressionPreview(const ChordProgression& progression,
                                           const Instrument* instrument, bool voicing);
