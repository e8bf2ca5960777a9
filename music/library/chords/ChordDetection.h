#pragma once

#include <cstdint>

#include "framework/support/TArray.h"
#include "music/library/chords/ChordList.h"
#include "music/library/chords/ChordWindow.h"

// Detection flags: bits 0-1 the trim level (light pitch classes below 2 %,
// 5 % or 20 % of a window's weight removed), then the bits below.
constexpr int32_t kDetectTrimMask = 0x3;
constexpr int32_t kDetectSplitBeats = 0x4;
constexpr int32_t kDetectTwoClasses = 0x8;
constexpr int32_t kDetectPowerChords = 0x10;

// A time signature word: numerator in the low byte, denominator in the high.
inline uint16_t TimeSignatureWord(int32_t numerator, int32_t denominator) {
  return uint16_t((numerator & 0xFF) | ((denominator & 0xFF) << 8));
}

// The chords of a piece, each with its position and length in ticks (256 a
// quarter note). The notes are sorted by start. An end tick above 0 limits
// the analysis. Weights are 12 summed durations by pitch class, or null.
// Out is emptied first. Uses the global chord database; no lock.
void DetectChords(const TArray<NoteSpan>& notes, int32_t start, int32_t end, ChordList& out,
                  uint16_t time_signature, int32_t flags, const int64_t* weights);
// Music of block chords: a chord per cluster of onsets.
void DetectBlockChords(const TArray<NoteSpan>& notes, int32_t start, int32_t end, ChordList& out,
                       const int64_t* weights);
void FillChordWindow(const TArray<NoteSpan>& notes, ChordWindow& window, int32_t start,
                     int32_t length);
void FillBlockChordWindow(const TArray<NoteSpan>& notes, ChordWindow& window, int32_t start,
                          int32_t length, int32_t tolerance);
