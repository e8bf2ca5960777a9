#pragma once

#include "framework/support/TList.h"
#include "music/library/chords/Chord.h"

// An owning list of heap chords: removing, emptying and destroying the list
// deletes them.
class ChordList : public TOwnedList<Chord> {
 public:
  ChordList() : TOwnedList<Chord>(true) {}
};
