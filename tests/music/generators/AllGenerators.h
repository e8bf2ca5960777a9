/*
 * Gathers the generators into one table, so that a test can run the same check over all rows
 * instead of naming each generator. Each row pairs a name with the function that sets up a
 * processor, and its flags tell the test which expectations apply to that generator. The includes
 * supply the describe functions the rows point to.
 */
#pragma once

#include "music/generators/pattern/Arpeggiator.h"
#include "music/generators/pattern/BassGenerator.h"
#include "music/generators/pattern/ChordGenerator.h"
#include "music/generators/pattern/FingerpickingGenerator.h"
#include "music/generators/pattern/GenericGenerator.h"
#include "music/generators/pattern/ModernChordPattern.h"
#include "music/generators/pattern/OstinatoGenerator.h"
#include "music/generators/pattern/PercussionGenerator.h"
#include "music/generators/pattern/PhraseContainer.h"
#include "music/generators/pattern/PianoChordPattern.h"
#include "music/generators/pattern/RhythmMapper.h"
#include "music/generators/pattern/RunGenerators.h"
#include "music/generators/pattern/StrumPattern.h"
#include "music/generators/rhythm/DivisionRhythms.h"
#include "music/generators/rhythm/ModernRhythms.h"
#include "music/generators/rhythm/PatternRhythms.h"
#include "music/generators/rhythm/SubdivisionRhythm.h"
#include "music/generators/rhythm/WeightedRhythms.h"

// The generators of this library by name, for the tables that run them
// all.
struct NamedGenerator {
  const char* name;
  // Fills in a processor the caller has already created. It is a plain function pointer, so a row
  // can hold a free function but not a lambda with captures.
  void (*describe)(PhraseProcessor*);
  // A check that a new seed changes the notes holds for the rows marked true, such as Subdivision.
  // Euclidean Rhythm is marked false, so different notes can't be demanded of it.
  bool random;   // new seeds give new notes with its defaults
  bool pattern;  // writes the notes from the rhythm notes
  // Leaves the notes' list length as it found it (or takes another's).
  bool own_length = false;
};

// Being inline, the table is one object shared by the sources that include it. Rows with four
// values leave own_length at false; Rhythm Mapper and Percussion Generator set it to true. The
// rhythm generators come first, with pattern false, and the rows from Chord Generator on have it
// true. The order differs from the registry's list, so match rows by name and not by index.
inline const NamedGenerator kAllGenerators[] = {
    {"Schillinger's Interference", DescribeSchillingerInterference, false, false},
    {"Subdivision", DescribeSubdivision, true, false},
    {"Polyrhythm", DescribePolyrhythm, false, false},
    {"Generic Rhythm", DescribeGenericRhythm, true, false},
    {"Probabilistic Rhythm", DescribeProbabilisticRhythm, true, false},
    {"Euclidean Rhythm", DescribeEuclideanRhythm, false, false},
    {"Smooth Rhythm", DescribeSmoothRhythm, true, false},
    {"Modern Rhythm", DescribeModernRhythm, false, false},
    {"Modern Random Rhythm", DescribeModernRandomRhythm, true, false},
    {"Modern Irregular Rhythm", DescribeModernIrregularRhythm, true, false},
    {"Modern Rhythm Patterns", DescribeModernRhythmPatterns, true, false},
    {"Retro Rhythm", DescribeRetroRhythm, true, false},
    {"Simple Divisions", DescribeSimpleDivisions, false, false},
    {"Toggle Divisions", DescribeToggleDivisions, false, false},
    {"Chord Generator", DescribeChordGenerator, false, true},
    {"Bass Generator", DescribeBassGenerator, false, true},
    {"Random Note Generator", DescribeRandomNoteGenerator, true, true},
    {"Ostinato Generator", DescribeOstinatoGenerator, true, true},
    {"Generic Generator", DescribeGenericGenerator, true, true},
    {"Piano Chord Pattern Generator", DescribePianoChordPatternGenerator, false, true},
    {"Strum Pattern Generator", DescribeStrumPatternGenerator, true, true},
    {"Modern Chord Pattern Generator", DescribeModernChordPatternGenerator, false, true},
    {"Rhythm Mapper", DescribeRhythmMapper, false, true, true},
    {"Phrase Container", DescribePhraseContainer, false, true},
    {"Percussion Generator", DescribePercussionGenerator, false, true, true},
    // Runs, fingerpicking and the arpeggiator.
    {"Dyads Run Generator", DescribeDyadsRunGenerator, false, true},
    {"Piano Run Generator", DescribePianoRunGenerator, false, true},
    {"Strings Staccato Generator", DescribeStringsStaccatoGenerator, true, true},
    {"Fingerpicking Generator", DescribeFingerpickingGenerator, true, true},
    {"Arpeggiator", DescribeArpeggiator, false, true},
};
