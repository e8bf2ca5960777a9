/*
 * Checks the built-in chord rule sets against hand-written tables. One test builds thirteen sets
 * and compares names, list sizes and distinct symbols, and rejects repeated rules; the other looks
 * up chosen weights, the ticket count that follows from one of them, and transitions that must be
 * absent. Both reach the rules through the set's start, transition and end lists. A pointer from
 * Find refers to a rule inside the set, so the unique_ptr holding the set must outlive it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "music/rules/BuiltinRuleSets.h"
#include "music/rules/ChordProgressionRule.h"

namespace {

// Compares both symbols whole, so a search for Im does not stop at Im7. No match gives null, which
// the tests use to show that a transition is absent.
const cprule* Find(const CpruleList& list, const char* from, const char* to) {
  return list.FindIf([&](cprule* r) { return !strcmp(r->from, from) && !strcmp(r->to, to); });
}

// A missing rule is reported with its pair and yields -1, so the test goes on to its other checks
// instead of reading through null.
float Weight(const CpruleList& list, const char* from, const char* to) {
  const cprule* r = Find(list, from, to);
  EXPECT_NE(r, nullptr) << from << ">" << to;
  return r != nullptr ? r->weight : -1;
}

TEST(BuiltinRuleSets, CatalogueCountsAndShape) {
  // Rows must stay in catalogue order, because row i is compared with BuiltinRuleSetName(i). The
  // symbols column counts distinct chords over all three lists, so one added rule can change two
  // columns.
  struct Row {
    ChordProgressionRule* (*build)();
    const char* name;
    int start, rules, end, symbols;
  } rows[] = {
      {CreateDefaultMajorScaleRules, "Default Major Scale Rules", 8, 50, 5, 15},
      {CreateDefaultMinorScaleRules, "Default Minor Scale Rules", 4, 20, 3, 7},
      {CreatePopMajorScaleRules, "Pop Major Scale Rules", 12, 167, 25, 45},
      {CreatePopMinorScaleRules, "Pop Minor Scale Rules", 8, 128, 19, 30},
      {CreateKeldMajorScaleRules, "Keld Major Scale Rules", 6, 25, 5, 8},
      {CreateTavionMajorScaleRules, "Tavion Major Scale Rules", 6, 22, 5, 8},
      {CreateKeldHarmonicMinorScaleRules, "Keld Harmonic Minor Scale Rules", 4, 26, 3, 7},
      {CreateTavionHarmonicMinorScaleRules, "Tavion Harmonic Minor Scale Rules", 4, 22, 3, 7},
      {CreateAeolianMinorScaleRulesV1, "Aeolian Minor Scale Rules v1", 8, 143, 11, 14},
      {CreateDorianScaleRulesV1, "Dorian Scale Rules v1", 6, 154, 9, 14},
      {CreateLydianScaleRulesV1, "Lydian Scale Rules v1", 4, 140, 8, 14},
      {CreateMixolydianScaleRulesV1, "Mixolydian Scale Rules v1", 4, 132, 8, 14},
      {CreatePhrygianScaleRulesV1, "Phrygian Scale Rules v1", 2, 156, 6, 14},
  };
  ASSERT_EQ(CountBuiltinRuleSets(), 13);
  std::set<std::string> all_symbols;
  for (int i = 0; i < 13; i++) {
    const Row& row = rows[i];
    std::unique_ptr<ChordProgressionRule> set(row.build());
    EXPECT_STREQ(BuiltinRuleSetName(i), row.name);
    EXPECT_STREQ(set->name.Text(), row.name);
    EXPECT_EQ(set->start_rules.CountItems(), row.start) << row.name;
    EXPECT_EQ(set->rules.CountItems(), row.rules) << row.name;
    EXPECT_EQ(set->end_rules.CountItems(), row.end) << row.name;
    // The empty side of a start or end rule is kept out of symbols, and pairs puts s or e in its
    // place. insert().second is false on a repeat, which exposes a duplicate rule.
    std::set<std::string> symbols, pairs;
    set->start_rules.ForEach([&](cprule* r) {
      EXPECT_STREQ(r->from, "");
      symbols.insert(r->to);
      EXPECT_TRUE(pairs.insert(std::string("s>") + r->to).second);
    });
    set->end_rules.ForEach([&](cprule* r) {
      EXPECT_STREQ(r->to, "");
      symbols.insert(r->from);
      EXPECT_TRUE(pairs.insert(std::string(r->from) + ">e").second);
    });
    set->rules.ForEach([&](cprule* r) {
      // A built-in transition must not lead from a chord to itself.
      EXPECT_STRNE(r->from, r->to) << row.name;
      symbols.insert(r->from);
      symbols.insert(r->to);
      EXPECT_TRUE(pairs.insert(std::string(r->from) + ">" + r->to).second) << row.name;
    });
    EXPECT_EQ(int(symbols.size()), row.symbols) << row.name;
    all_symbols.insert(symbols.begin(), symbols.end());
  }
  // The symbol counts in the rows add up to 197; the union is smaller because sets share chords.
  EXPECT_EQ(all_symbols.size(), 78u);
  // The last valid index is 12, so 13 tests the first one past the end.
  EXPECT_EQ(CreateBuiltinRuleSet(13), nullptr);
}

TEST(BuiltinRuleSets, SpotWeights) {
  std::unique_ptr<ChordProgressionRule> tavion(CreateTavionMajorScaleRules());
  struct W {
    const CpruleList* list;
    const char* from;
    const char* to;
    float weight;
  } weights[] = {
      {&tavion->start_rules, "", "I", 1},         {&tavion->start_rules, "", "IIm", 0.1f},
      {&tavion->start_rules, "", "IV", 0.4f},     {&tavion->start_rules, "", "V", 0.5f},
      {&tavion->start_rules, "", "VIIdim", 0.5f}, {&tavion->start_rules, "", "VIm", 0.6f},
      {&tavion->end_rules, "V", "", 1},           {&tavion->end_rules, "IV", "", 0.8f},
      {&tavion->end_rules, "IVm", "", 0.6f},      {&tavion->end_rules, "VIIdim", "", 0.4f},
      {&tavion->end_rules, "VIm", "", 1},         {&tavion->rules, "I", "VIm", 5.0f / 52},
      {&tavion->rules, "I", "IV", 15.0f / 52},    {&tavion->rules, "I", "IIm", 0.25f},
      {&tavion->rules, "I", "VIIdim", 5.0f / 52}, {&tavion->rules, "I", "V", 1},
  };
  for (const W& w : weights)
    EXPECT_NEAR(Weight(*w.list, w.from, w.to), w.weight, 1e-6f) << w.from << ">" << w.to;
  // 94 is the largest from V, and 94 * (1/94) rounds below 1.
  EXPECT_EQ(Weight(tavion->rules, "V", "I"), 1.0f - 1.0f / 16777216.0f);
  // Kept as it is: that weight gets 19 tickets, not 20, until it is saved
  // as 100 and read back as 1.
  tavion->ResetTickets(0);
  EXPECT_EQ(Find(tavion->rules, "V", "I")->tickets, 19);

  std::unique_ptr<ChordProgressionRule> mixo(CreateMixolydianScaleRulesV1());
  EXPECT_EQ(Weight(mixo->start_rules, "", "Vm"), 0.38f);
  EXPECT_EQ(Weight(mixo->start_rules, "", "Vm7"), 0.37f);
  // Neither of these two source chords reaches 1: their strongest rule is 0.66, so a set's weights
  // need not peak at 1 for each source.
  float largest = 0;
  mixo->rules.ForEach([&](cprule* r) {
    if (!strcmp(r->from, "IIIdim") || !strcmp(r->from, "IIIm7b5"))
      largest = std::max(largest, r->weight);
  });
  EXPECT_EQ(largest, 0.66f);

  std::unique_ptr<ChordProgressionRule> aeolian(CreateAeolianMinorScaleRulesV1());
  EXPECT_EQ(Find(aeolian->rules, "Im7", "Vm"), nullptr);
  EXPECT_EQ(Weight(aeolian->rules, "VImaj7", "Vm7"), 0.93f);
  EXPECT_EQ(Weight(aeolian->end_rules, "III", ""), 0.5f);
  // III may end a progression here, but its maj7 form has no end rule of its own.
  EXPECT_EQ(Find(aeolian->end_rules, "IIImaj7", ""), nullptr);
  std::unique_ptr<ChordProgressionRule> phrygian(CreatePhrygianScaleRulesV1());
  EXPECT_EQ(Weight(phrygian->rules, "II", "IVm7"), 0.77f);
  EXPECT_EQ(Weight(phrygian->rules, "IImaj7", "IVm"), 0.72f);
}

}  // namespace
