#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/ChordList.h"
#include "music/library/database/Database2.h"
#include "music/library/database/LibraryHandle.h"

class Scale;

// The library of chord types: one heap Chord per record, loaded from the
// chord library files ("*.mvCHRD") of a folder tree; chords the user adds
// go to "UserChords.mvCHRD" in that folder.
//
// Searches never change the stored chords: they place copies on the bases
// they try, so chord code on several threads may search at once while no
// one adds or removes records.
class ChordDatabase : public Database2 {
 public:
  // Without a folder: an empty database that loads nothing.
  explicit ChordDatabase(const char* folder = nullptr);
  ~ChordDatabase() override;

  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void WriteRecord(Record2* record, LibraryTextFile& writer) override;
  void WriteHeader(LibraryTextFile& writer) override;
  void FreePayload(Record2* record) override;
  bool GetAttribute(Record2* record, const char* attribute, char* out, int32_t size) override;

  // Takes the chord. Built-in records are only attached, never written;
  // others replace a record of the same name and are written at once.
  Record2* AddChord(Chord* chord, const char* group, bool builtin);
  int32_t CountChords() const { return CountRecords(); }
  // The database's own chord, or null.
  const Chord* ChordAt(int32_t index) const;

  // 0 and the chord copied into out (when given), or -1 with out untouched.
  // Names compare ignoring ASCII case; the first record in order wins.
  int32_t GetChordByName(const char* name, Chord* out) const;
  int32_t GetChordInGroup(const char* name, const char* group, Chord* out) const;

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
  // As IdentifyChord for 16-bit values, whose low bytes are the notes.
  int32_t IdentifyChordFromNotes16(const uint16_t* notes, int32_t count, Chord& out,
                                   bool transposed, bool with_octave) const;
  // The lowest 32 of 128 key flags that are not 0, ascending.
  int32_t IdentifyChordFromKeys(const uint8_t* keys, Chord& out, bool unused, bool with_octave,
                                bool transposed) const;
  static PString IntervalName(int32_t count, const int16_t* offsets);

  // Searches by pitch-class mask (bit 11 - pc per pitch class). Base -1 is
  // any base; a given base is tried first and any base after it. 0 and the
  // chord copied into out on the base found, or -1 with out untouched.
  int32_t FindByPitchClasses(int32_t mask, int32_t base, Chord& out) const;
  // The least complex type whose mask holds every bit of the mask; equal
  // complexities keep record and base order.
  int32_t FindSimplestContaining(int32_t mask, int32_t base, Chord& out) const;
  // Appends every type on every base 0..11 whose mask holds the mask,
  // rendered without a scale; skip_basic leaves out "Major", "Minor", "5th".
  void CollectChordsContaining(int32_t mask, ChordList& list, bool skip_basic) const;
  void CollectAllTranspositions(const Scale* scale, ChordList& list) const;
  // Every type placed so that its highest note is the top pitch.
  void CollectWithTopNote(const Scale* scale, int32_t top, ChordList& list) const;
  void CollectDegreeNoteChords(ChordList& list) const;

  // How chords that match no type are named: always interval names.
  int32_t unmatched_naming = 3;
};

// Built by the music library loader; null until then.
extern LibraryHandle<ChordDatabase> GlobalChordDatabase;
