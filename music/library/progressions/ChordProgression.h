#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Random.h"
#include "framework/support/Status.h"
#include "music/library/chords/ChordList.h"

class PBuffer;
class PStringList;
class Scale;

// A named sequence of chords, each with an optional length and position in
// ticks (256 a quarter note); a progression whose first chord has a length
// is timed. A value owned by its holder; not locked.
class ChordProgression {
 public:
  static constexpr int32_t kMaxNameLength = 250;
  static constexpr int32_t kMaxChunkChords = 256;

  ChordProgression() = default;
  ChordProgression(const ChordProgression& other) { CopyFrom(&other, false); }
  ChordProgression& operator=(const ChordProgression& other) {
    CopyFrom(&other, false);
    return *this;
  }

  void CopyFrom(const ChordProgression* source, bool keep_lengths);
  void Clear() { chords_.MakeEmpty(); }
  int32_t CountChords() const { return chords_.CountItems(); }
  Chord* ChordAt(int32_t index) const { return chords_.ItemAt(index); }
  const char* Name() const { return name_.Text(); }
  void SetName(const char* text);
  void InsertChord(const Chord* chord, int32_t index);
  void AppendChordAt(const Chord* chord, int32_t position, int32_t length);
  void RemoveChordAt(int32_t index);
  bool Equals(const ChordProgression& other) const;
  bool NotEquals(const ChordProgression& other) const { return !Equals(other); }

  int32_t AssignPositions();
  void ShiftPositions(int32_t delta);
  void ClearTimes();
  void FitToLength(int32_t total);
  int32_t IndexAtTick(int32_t tick) const;
  Chord* ChordAtTick(int32_t tick) const;

  PString ChordNamesText(int32_t mode, const Scale* scale) const;
  PString ChordSymbolsText() const;
  PString DumpText() const;

  void ResolveAllInScale(const Scale* scale);
  // Replaces up to count chords whose base is in the degree mask by chords
  // borrowed from parallel modes; the number replaced.
  int32_t BorrowChords(int32_t count, uint32_t degree_mask, const Scale* scale);

  // The 'cprg' chunk, aligned to 4 bytes. ReadChunk: 0, or -1.
  void WriteChunk(PBuffer& buffer) const;
  status_t ReadChunk(PBuffer& buffer);

 private:
  PString name_;
  ChordList chords_;
};

// Suggestions of chords borrowed from parallel modes: chord symbols such as
// "bVIImaj7" for a chord in a scale. The chord progression rules install it;
// without it no chord is borrowed.
using ModalInterchangeFunction = void (*)(const Chord& chord, const Scale* scale,
                                          PStringList& symbols);
void SetModalInterchangeFunction(ModalInterchangeFunction function);

// Sets exactly k of n entries to mark and the others to other, at random.
void MarkRandomEntries(uint8_t* entries, int32_t n, int32_t k, uint8_t mark, uint8_t other,
                       RandomState* state);
