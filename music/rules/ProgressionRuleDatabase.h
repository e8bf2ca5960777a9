#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/PString.h"
#include "music/library/database/Database2.h"

class ChordProgressionRule;
class LibraryTextFile;
class Scale;

// The chord progression rule sets of the music library: one set per
// library file ("<name>.mvCPRL") in a folder tree, plus the built-in sets
// the folder does not hold. Every record owns its set.
//
// Record order is the base class's; the lookups by index, the menu and the
// default-name search see the records sorted by set name (bytes).
//
// Threads: one thread at a time; the sets are changed in place.
// The lines of one rule set's library file after its comments: rules are
// appended to the set's lists in file order. A "next" without its "nextw"
// integer (or with one beyond a million) ends its line's rules; a rule whose
// symbols could not be written back is left out.
void ReadRuleSetLines(LibraryTextFile& reader, ChordProgressionRule* set);
// The name comment and the rule lines; rules with a placeholder ("?...")
// or an unwritable symbol are left out.
void WriteRuleSetLines(const ChordProgressionRule& set, LibraryTextFile& writer);

class ProgressionRuleDatabase : public Database2 {
 public:
  static constexpr const char* kExtension = "mvCPRL";

  explicit ProgressionRuleDatabase(const char* folder);
  ~ProgressionRuleDatabase() override;

  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void WriteRecord(Record2* record, LibraryTextFile& writer) override;
  void WriteHeader(LibraryTextFile& writer) override;
  void FreePayload(Record2* record) override;

  // Takes the set when no set of its name exists; else copies it over that
  // one and the caller keeps it. The set the database holds afterwards.
  ChordProgressionRule* AddRuleSet(ChordProgressionRule* set);
  ChordProgressionRule* ReplaceRuleSet(ChordProgressionRule* set, const char* old_name);
  // Its file is hidden (a leading ".") and its set deleted.
  void RemoveRuleSet(const char* name);
  Record2* MarkRuleSetChanged(const ChordProgressionRule* set);

  ChordProgressionRule* FindRuleSet(const char* name) const;
  // 0, or -1 when no set has the name; out (may be null) becomes a copy.
  int32_t CopyRuleSet(const char* name, ChordProgressionRule* out) const;
  int32_t GetDefaultForScale(const Scale* scale, ChordProgressionRule* out) const;
  PString DefaultRuleSetName(const char* kind) const;
  int32_t CountRuleSets() const;
  ChordProgressionRule* RuleSetAt(int32_t index) const;
  // The rule sets by name.
  std::vector<ChordProgressionRule*> SortedRuleSets() const;

 private:
  std::vector<Record2*> SortedRecords() const;
};
