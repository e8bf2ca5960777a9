#pragma once

#include <cstdint>

#include "framework/support/TList.h"
#include "music/library/database/Database2.h"
#include "music/library/database/LibraryHandle.h"
#include "music/library/scales/Scale.h"

class Chord;
class ChordProgression;

// An owning list of scales, as the analysis operations hand them out.
class ScaleList : public TOwnedList<Scale> {
 public:
  ScaleList() : TOwnedList<Scale>(true) {}
};

// The library of scales: one heap Scale per record, loaded from the scale
// library files ("*.mvSCAL") of a folder tree; scales the user adds go to
// "UserScales.mvSCAL" in that folder. Lookups and analyses read the records
// without the lock and hand out copies (FindScale and ScaleAt excepted).
class ScaleDatabase : public Database2 {
 public:
  // Without a folder: an empty database that loads nothing.
  explicit ScaleDatabase(const char* folder = nullptr);
  ~ScaleDatabase() override;

  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void WriteRecord(Record2* record, LibraryTextFile& writer) override;
  void WriteHeader(LibraryTextFile& writer) override;
  void FreePayload(Record2* record) override;
  bool GetAttribute(Record2* record, const char* attribute, char* out, int32_t size) override;

  // Takes the scale; works as ChordDatabase::AddChord.
  Record2* AddScale(Scale* scale, const char* group, bool builtin);
  int32_t CountScales() const { return CountRecords(); }
  const Scale* ScaleAt(int32_t index) const;

  // The stored scale of that name (ASCII case ignored); when there is none
  // a shared empty scale with use_default, else null.
  const Scale* FindScale(const char* name, bool use_default) const;
  // 0 and a copy in out, or -1.
  int32_t GetScaleByName(const char* name, Scale& out) const;
  int32_t GetScaleInGroup(const char* name, const char* group, Scale& out) const;

  // Weights per pitch class: a scale on a base weighs what it leaves out.
  void FindBestScale(const int64_t weights[12], Scale* out, const int32_t* base_preferences) const;
  void FindBestMajorKey(const int64_t weights[12], Scale& out, bool second, bool third) const;
  void FindCandidateScales(const int64_t weights[12], ScaleList& list,
                           const int32_t* base_preferences, int32_t kind) const;
  void FindScalesForChord(const Chord& chord, ScaleList& list, bool major_and_minor_only,
                          bool add_none) const;
  // The scales and bases that hold every chord of the progression.
  void FindScalesForProgression(const ChordProgression* progression, ScaleList& list,
                                bool major_and_minor_only, bool add_none) const;
};

extern LibraryHandle<ScaleDatabase> GlobalScaleDatabase;
