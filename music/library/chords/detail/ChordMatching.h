#pragma once

#include <cstdint>

#include "framework/support/TArray.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/ChordWindow.h"

// Turning a set of weighted pitch classes into a chord of the global chord
// database. The first field of each entry is a pitch or a pitch class (only
// its value modulo 12 counts); the entries come heaviest first. Weights are
// 12 totals by pitch class, or null. No lock: they read the database only.

// The database's own search: the type whose mask equals the set, on the bass
// and on any base; the one with fewer notes wins. False leaves out unchanged.
bool MatchChordInDatabase(const TArray<PitchClassWeight>& entries, int32_t count,
                          int32_t bass_pitch, Chord& out);

// The database first, then triad rules for one note, then the best ranked
// triad or type that holds every pitch class. False (out unchanged) for no
// entries or no candidate.
bool MatchChordType(const TArray<PitchClassWeight>& entries, int32_t count, int32_t bass_pitch,
                    const int64_t* weights, Chord& out);

// The same two on a pitch-class mask (bit 11 - class set for each class);
// count and first are the entry count and the first entry's value, which
// the rule for one note reads.
bool MatchChordMask(int32_t mask, int32_t bass_pitch, Chord& out);
bool MatchChordTypeMask(int32_t mask, int32_t count, int32_t first, int32_t bass_pitch,
                        const int64_t* weights, Chord& out);

// The ranking of candidates: a lower score first.
class CompareChordCandidates {
 public:
  CompareChordCandidates(const int64_t* weights, int32_t mask, int32_t bass_pitch)
      : weights_(weights), mask_(mask), bass_pitch_(bass_pitch) {}
  int32_t Score(const Chord& chord) const;
  bool operator()(const Chord* a, const Chord* b) const { return Score(*a) < Score(*b); }

 private:
  const int64_t* weights_;
  int32_t mask_;
  int32_t bass_pitch_;
};
