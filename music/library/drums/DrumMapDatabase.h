#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "music/library/database/Database2.h"
#include "music/library/drums/DrumMap.h"

// The drum maps of a folder tree: one "*.mvDRUM" file per map, each record
// named after its file (without a leading "MIDI_") and grouped by its
// sub-folder. The records carry no tags, so the database never writes
// drum map files.
class DrumMapDatabase : public Database2 {
 public:
  // Without a folder: an empty database that loads nothing.
  explicit DrumMapDatabase(const char* folder = nullptr);
  ~DrumMapDatabase() override;

  // Reads the record's whole file: 0, -1 (unreadable, or no entry line:
  // no record) or -2 (no file).
  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void FreePayload(Record2* record) override;

  // The map of the record at the index with its name in name_out; null
  // (name_out untouched) out of range.
  DrumMap* DrumMapAt(int32_t index, PString& name_out) const;
  // The first record of that name, ASCII case ignored.
  DrumMap* FindDrumMap(const char* name) const;
};
