#pragma once

#include <cstdint>

#include "music/library/database/Database2.h"
#include "music/library/database/LibraryHandle.h"
#include "music/library/progressions/ChordProgression.h"

// The library of named chord progressions ("*.mvCHPR"); every new
// progression gets a file of its own in the progression folder.
class ChordProgressionDatabase : public Database2 {
 public:
  // Without a folder: an empty database that loads nothing.
  explicit ChordProgressionDatabase(const char* folder = nullptr);
  ~ChordProgressionDatabase() override;

  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void WriteRecord(Record2* record, LibraryTextFile& writer) override;
  void WriteHeader(LibraryTextFile& writer) override;
  void FreePayload(Record2* record) override;
  bool GetAttribute(Record2* record, const char* attribute, char* out, int32_t size) override;

  // 0 and a copy in out (when given), or -1 with out untouched.
  int32_t FindProgression(const char* name, const char* group, ChordProgression* out) const;
  // Takes the progression; replaces one of the same name and group and saves.
  Record2* AddProgression(ChordProgression* progression, const char* group);
  void RemoveProgression(const ChordProgression* progression);
  // After a stored progression changed in place: the browser, when there
  // is one, rebuilds its listing. Nothing for a progression not stored here.
  void RefreshProgression(const ChordProgression* progression);
  int32_t CountProgressions() const { return CountRecords(); }
  ChordProgression* ProgressionAt(int32_t index) const;
};

extern LibraryHandle<ChordProgressionDatabase> GlobalChordProgressionDatabase;
