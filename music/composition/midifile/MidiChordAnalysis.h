#pragma once

#include <atomic>
#include <cstdint>

#include "framework/support/PString.h"
#include "music/library/chords/ChordList.h"
#include "music/library/scales/ScaleDatabase.h"

class MidiFileImport;

// What the analysis of an import found. Kept beside the import: the
// import's library lies below the chord and scale library.
struct MidiChordAnalysis {
  ChordList chords;  // positions and lengths in engine ticks (256 a quarter)
  ScaleList scales;  // best first
  PString verdict;   // empty when the selection of tracks suits the analysis
};

// On: an import that carries markers takes its chords from the marker
// texts. The MIDI metadata extractor switches it off before it analyses.
extern std::atomic<uint8_t> ChordsFromMarkers;

constexpr const char* kChordsTooSimple = "Chords are too simple. Add additional tracks for analysis.";
constexpr const char* kChordsTooComplex = "Chords are too complex. Remove tracks from analysis.";

// The chords, likely scales and verdict of the tracks of the import whose
// analysis and chord flags are both set. A chord parameter of 0 keeps the
// import's; a negative scale parameter keeps the import's. Another thread
// may set the import's analysis stop flag: the steps left are skipped, and
// what they would have replaced (scales, verdict) stays. Recomputes the
// import's first and end beats; a division of 0 becomes 96. Uses the
// global chord and scale databases.
void AnalyzeMidiChords(MidiFileImport& import, MidiChordAnalysis& result, int32_t chord_parameter,
                       int32_t scale_parameter);
