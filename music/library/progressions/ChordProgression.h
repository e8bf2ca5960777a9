#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Random.h"
#include "framework/support/Status.h"
#include "music/library/chords/ChordList.h"

class PBuffer;
class PStringList;
class ProgressionNode;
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

  // Placing in time (ChordProgressionPlacement.cpp). The chords become
  // children of the node, spread over its length (0: the node's own; a
  // negative length gives the existing children the chords instead) in
  // whole beats; a timed progression keeps its lengths unless forced. A fit
  // that cannot be made is shown in a "Progression Error" box and placed as
  // far as it got. Random choices draw from the state (null: the global).
  void AssignToNode(ProgressionNode& node, int32_t length, int32_t unused1, int32_t unused2,
                    bool force, RandomState* random = nullptr);
  // With each_child every plain-named child gets the whole progression;
  // otherwise the chords are shared out among those children in order.
  void DistributeOverChildNodes(ProgressionNode& node, int32_t length, bool each_child,
                                RandomState* random = nullptr);
  // The existing children get the chords; their lengths stay.
  void DistributeOverChildren(ProgressionNode& node);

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
