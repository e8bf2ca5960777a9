#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/TArray.h"

// One named note of a voicing: which chord note (0 root, 1 third, 2 fifth,
// 3 seventh, 4 ninth, 5 eleventh, 6 thirteenth; -1 to -7 the same again)
// sounds, and its octave shift from the reference octave.
struct VoicingNote {
  int32_t chd;
  int32_t oct;
};

// The pitch of a voicing note on a chord on C: 60, 64, 67, 70, 74, 77, 81
// for the chord notes, 81 for an index out of range, plus 12 per octave.
int32_t VoicingNotePitch(int32_t chd, int32_t oct);
// 0 for equal values, else the shorter way round the modulus.
int32_t CircularDistance(int32_t a, int32_t b, int32_t modulus);

// An abstract chord voicing: a list of chord notes with octaves. A value.
class Voicing : public TArray<VoicingNote> {
 public:
  static constexpr float kNoMapping = 100000;

  // Leaves out a note already present.
  void AddNote(int32_t chd, int32_t oct);
  // Ascending pitch; equal pitches keep their order.
  void Sort();
  void RemoveFrom(int32_t chd_limit);
  int32_t CountChordNotes() const;
  void Dump(PString& out) const;
  // The cost of placing this voicing's notes into the other's slots as the
  // assignment says (a slot holds an index into this voicing, or -1): the
  // circular distance of chord-note indexes, at the best rotation.
  float MappingCost(const Voicing& other, const int32_t* assignment) const;

 private:
  static int32_t FloorModulo(int32_t a, int32_t b);
};

// Pairs each note of the smaller voicing, in order, with a slot of the
// larger: assignment (one slot per note of the larger) receives the
// cheapest placement, the later among equals. The smaller must not have
// more notes than the larger.
void MatchVoicings(const Voicing& smaller, const Voicing& larger, int32_t* assignment);
