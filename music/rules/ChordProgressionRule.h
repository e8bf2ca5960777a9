#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/support/PString.h"
#include "framework/support/Random.h"
#include "framework/support/TList.h"

class ChordProgression;
class Scale;

// One weighted rule of a rule set. The four symbols keep at most
// kMaxSymbolLength characters and are always terminated. The ticket fields
// belong to the weighted draws and are rebuilt by every reset.
struct cprule {
  static constexpr int32_t kMaxSymbolLength = 31;

  cprule() = default;
  cprule(const char* from_chord, const char* to_chord, float rule_weight);
  // A copy: symbols, weight, group_tickets and remaining; the other ticket
  // fields 0.
  static cprule* CopyOf(const cprule& other);

  char context1[32] = {};
  char context2[32] = {};
  char from[32] = {};
  char to[32] = {};
  float weight = 0;
  float mean_weight = 0;
  int32_t tickets = 0;
  // Meaningful on a group's head only: the sum of the group's remaining.
  int32_t group_tickets = 0;
  int32_t remaining = 0;
  int32_t reset_mark = 0;
};

// Copies at most 31 characters of text (null is empty) into a symbol field.
void CopySymbol(char (&field)[32], const char* text);

// A symbol may hold no character that would break a line of the library
// file: '"', ';', ',', CR, LF, and the backslash, which the file reads as an escape.
bool IsValidRuleSymbol(const char* text);

class CpruleList : public TOwnedList<cprule> {
 public:
  CpruleList() : TOwnedList<cprule>(true) {}
};

// A set of chord progression rules between roman-numeral chord symbols.
// A value owned by its holder; not locked. Query lists borrow rule pointers
// that stay valid until the set changes.
class ChordProgressionRule {
 public:
  ChordProgressionRule();
  ChordProgressionRule(const ChordProgressionRule& other);
  ChordProgressionRule& operator=(const ChordProgressionRule& other) {
    CopyFrom(other);
    return *this;
  }
  ~ChordProgressionRule();

  void CloneFrom(const ChordProgressionRule& other);
  void CopyFrom(const ChordProgressionRule& other);

  // Tickets.
  void ResetTickets(float randomness);
  void ResetTicketsForDegree(float randomness, int16_t degree);
  void RefillTickets(CpruleList& list, const char* from_chord);
  void RefillTicketsForDegree(CpruleList& list, const char* from_chord, int16_t degree);
  void MarkRuleUsed(cprule* rule);
  void SetRemainingTickets(cprule* rule, int32_t n);
  // Between these two calls the set must not change: each reset, with or
  // without a degree, is worked out once and then copied back onto the
  // rules, which gives the same tickets at a fraction of the cost. The
  // copies are kept across calls while the rules, weights and randomness
  // stay the same.
  void BeginRepeatedResets(float randomness);
  void EndRepeatedResets();

  // Lookups.
  bool FindStartRule(const char* symbol, cprule** out) const;
  bool FindEndRule(const char* symbol, cprule** out) const;
  bool FindTransition(const char* from_chord, const char* to_chord, cprule** out, bool fuzzy) const;
  bool HasRuleFrom(const char* symbol, bool fuzzy) const;
  bool HasRuleTo(const char* symbol) const;
  bool IsGroupExhausted(const CpruleList& list, const char* symbol) const;
  int16_t MaxDegree() const;

  // Queries into a caller's list of borrowed pointers; emptied first.
  void FindRulesFrom(const char* symbol, TList<cprule>& out, bool sort) const;
  void GetStartRules(TList<cprule>& out, bool sort) const;
  void FindRulesBetween(TList<cprule>& out, bool sort, const char* first, const char* second) const;

  // Edits.
  void SortRules();
  void NormalizeWeights();
  void RemoveRule(cprule* rule);
  void RemoveRulesFrom(const char* symbol);
  // A new symbol that could not be stored (see IsValidRuleSymbol) changes
  // nothing; the result says whether it was taken.
  bool RenameSourceChord(const char* old_symbol, const char* new_symbol);
  void DuplicateRulesFrom(const char* symbol);
  void LearnFromProgression(const ChordProgression* progression, const Scale* scale,
                            bool reinforce);

  // Weighted draws (a null state draws from the global generator).
  cprule* DrawRule(const char* symbol, bool consume, RandomState* state = nullptr);
  cprule* DrawRuleForDegree(const char* symbol, bool consume, int16_t degree,
                            RandomState* state = nullptr);

  // Source text of a function that builds this set again.
  std::string ExportCSource() const;

  PString name;
  CpruleList start_rules;
  CpruleList rules;
  CpruleList end_rules;

 private:
  struct ResetCopies;

  CpruleList* ListHolding(const cprule* rule);
  // Whether a kept copy stood in for the reset of this key (a degree, or
  // the reset without one); else the caller resets and then calls KeepReset.
  bool RestoreReset(int32_t key, float randomness);
  void KeepReset(int32_t key, float randomness);

  std::unique_ptr<ResetCopies> reset_copies_;
};

// Changes a chord symbol in place ("IVmaj7" → "IV", "IIm7" → "IIm",
// "V7" → "V"); whether it changed. The text must be writable.
bool SimplifyChordSymbol(char* text);

// The degree of a chord symbol: its leading roman numeral in either case,
// 1 to 24, else 0; the same as the library's ParseRomanNumeral, without its
// table search, since the draws ask it for every rule at every reset.
int32_t RuleDegree(const char* text);

// Whether two symbols are the same text. Inline: the draws compare symbols
// of a few bytes many times over, where a library call costs more than the
// comparison.
inline bool SameRuleSymbol(const char* a, const char* b) {
  while (*a == *b) {
    if (*a == 0) return true;
    a++;
    b++;
  }
  return false;
}

int CompareRulesBySourceChord(const cprule* a, const cprule* b);
int CompareRulesByTargetChord(const cprule* a, const cprule* b);

// Generation result codes.
constexpr int32_t kRulesDone = 0;
constexpr int32_t kRulesNoStartTransition = -100;
constexpr int32_t kRulesNoStartRule = -101;
constexpr int32_t kRulesEndChordUnreachable = -102;
// More than kRulesMaxPasses loop passes; kept apart from the end-chord report.
constexpr int32_t kRulesGaveUp = -103;
constexpr int32_t kRulesPlaceholder = -110;
constexpr int32_t kRulesMaxPasses = 200;

int32_t GenerateProgressionFromRules(ChordProgressionRule* rule_set, ChordProgression* progression,
                                     int32_t length, bool consume, float avoid_returns,
                                     float randomness, const char* start_chord,
                                     const char* end_chord, const char* continue_from,
                                     int32_t pattern_length, RandomState* state = nullptr);
