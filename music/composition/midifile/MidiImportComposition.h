#pragma once

#include <cstdint>

class Composition;
class MidiFileImport;

// The music of an import as played: one part, one line and one chord node
// (C major), one instrument track per imported track, each holding one
// phrase of the track's notes at absolute pitch (256 ticks a quarter).
// With `align` each phrase starts at the beat of its first note. Notes
// beyond the last tick a song can hold are dropped, with one line in the
// import's messages. Null for a division below 1. The caller owns the
// result; the imported tracks remember their composition tracks.
Composition* ToComposition(MidiFileImport& import, bool align);

// As ToComposition, under the chords and the scale detected from the notes
// of every track but the percussion channel: one chord node per chord,
// the root in the detected scale (C major when none is usable). A
// designation mode other than 0 re-designates the notes of those tracks
// against the chord and scale under each (modes of DesignateNote). Null
// for a division below 1.
Composition* ToChordComposition(MidiFileImport& import, int32_t designation_mode, bool align);

// The last tick a note of an imported song may start on (the next one is
// the end-of-song marker).
constexpr int32_t kLastImportTick = 0x7FFFFE;
