#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/ChordList.h"
#include "music/library/database/Database2.h"

class PMessage;
class Scale;
class UIMenu;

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

  // Menus of the chord types (see record_menus): each item's message
  // carries "name", "object" (the stored chord) and "record".
  void BuildMenu(UIMenu* menu, uint32_t what, const char* mark, int32_t mode,
                 const PMessage* template_message) const;
  void BuildGroupSubmenu(UIMenu* menu, const char* path, const PMessage& message,
                         const char* mark) const;
  // As BuildGroupSubmenu, for the chord types on the base that fit the scale;
  // with show_all every type is listed and those that do not fit are marked
  // " (!)". The stored chords keep their base: fitting is tried on copies.
  void BuildScaleGroupSubmenu(UIMenu* menu, const char* path, const PMessage& message,
                              const char* mark, const Scale& scale, int32_t base,
                              bool show_all) const;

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

  // How chords that match no type are named: always interval names.
  int32_t unmatched_naming = 3;
};

// Built by the music library loader; null until then.
extern ChordDatabase* GlobalChordDatabase;
