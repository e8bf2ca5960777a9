#pragma once

#include <cstdint>
#include <memory>

#include "music/library/chords/Chord.h"
#include "music/library/chords/ChordList.h"

class Scale;

// What placing a chord progression in time needs of a node of the
// composition tree. The composition implements it over its own nodes; the
// library cannot reach them directly. Used on the thread that holds the
// composition's lock.
class ProgressionNode {
 public:
  virtual ~ProgressionNode() = default;

  virtual int32_t Length() const = 0;    // ticks
  virtual int32_t Position() const = 0;  // ticks
  // The signature in force at the node, as stored (not yet checked).
  virtual void EffectiveTimeSignature(int32_t* numerator, int32_t* denominator) const = 0;

  virtual int32_t CountChildren() const = 0;
  // A view of the child at the index, or null.
  virtual std::unique_ptr<ProgressionNode> ChildAt(int32_t index) = 0;
  // The name does not begin with "." or "/".
  virtual bool HasPlainName() const = 0;
  // Gives the node the chord's definition and voicing.
  virtual void SetChord(const Chord& chord) = 0;

  // Deletes every child and empties the child list.
  virtual void DeleteChildren() = 0;
  // Appends a new child with the chord's definition and voicing.
  virtual void AddChordChild(const Chord& chord, int32_t length, const char* name) = 0;
  // Inserts one node per chord at the tick, each as long as its chord; the
  // tick after the last inserted chord, or 0 when nothing was inserted.
  virtual int32_t InsertChords(int32_t tick, const ChordList& chords, float tempo,
                               const Scale* scale) = 0;
};
