#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/ChordList.h"

class Scale;

// The chord types of the music library, in record order.
//
// Searches never change the stored chords: they place copies on the bases
// they try, so chord code on several threads may search at once while no
// one adds or removes records.
class ChordDatabase {
 public:
  ChordDatabase();
  virtual ~ChordDatabase();

  // Adds a copy of the chord as a new record.
  void AddChord(const Chord& chord);
  int32_t CountChords() const { return chords_.CountItems(); }
  const Chord* ChordAt(int32_t index) const { return chords_.ItemAt(index); }

  // 0 and the chord copied into out (when given), or -1 with out untouched.
  // Names compare ignoring ASCII case; the first record in order wins.
  int32_t GetChordByName(const char* name, Chord* out) const;

  // Appends a copy of every type without degree notes on the base (24 and
  // above also set the octave) that fits the scale (any, without one).
  void CollectOnBase(const Scale* scale, int32_t base, ChordList& list) const;

  // Always 0; out is always filled: the first type whose intervals match,
  // then (transposed) the first whose pitch classes match with a voicing
  // that keeps the notes' octaves, else a chord named by its intervals.
  int32_t IdentifyChord(const uint8_t* notes, int32_t count, Chord& out, bool transposed,
                        bool with_octave) const;
  int32_t IdentifyChordEx(const uint8_t* notes, int32_t count, Chord& out, bool unused,
                          bool with_octave, bool transposed) const;
  // Source and out may be the same chord.
  int32_t IdentifyChordFromChord(const Chord& source, Chord& out, bool unused, bool with_octave,
                                 bool transposed) const;
  static PString IntervalName(int32_t count, const int16_t* offsets);

 private:
  ChordList chords_;
};

// Built by the music library loader; null until then.
extern ChordDatabase* GlobalChordDatabase;
