/*
 * Turns constant tables of chord rules into newly allocated rule sets. A set is chosen by its
 * index in kBuiltinRuleTables; CreateBuiltinRuleSet names it, appends the start, end and
 * transition rules in table order and rescales the weights if the table asks for it. The creators
 * without a parameter are fixed indices into the same tables, so they all build along this one
 * path.
 */
#include "music/rules/BuiltinRuleSets.h"

#include "music/rules/BuiltinRuleTables.h"
#include "music/rules/ChordProgressionRule.h"

namespace {

void AppendRules(CpruleList& list, const BuiltinRule* rules, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    list.AddItem(new cprule(rules[i].from, rules[i].to, rules[i].weight));
}

}  // namespace

int32_t CountBuiltinRuleSets() {
  return kBuiltinRuleSetCount;
}

const char* BuiltinRuleSetName(int32_t index) {
  if (index < 0 || index >= kBuiltinRuleSetCount) return nullptr;
  return kBuiltinRuleTables[index].name;
}

ChordProgressionRule* CreateBuiltinRuleSet(int32_t index) {
  if (index < 0 || index >= kBuiltinRuleSetCount) return nullptr;
  const BuiltinRuleTable& table = kBuiltinRuleTables[index];
  auto* set = new ChordProgressionRule();
  set->name.SetTo(table.name);
  AppendRules(set->start_rules, table.start, table.start_count);
  AppendRules(set->end_rules, table.end, table.end_count);
  AppendRules(set->rules, table.rules, table.rule_count);
  // Scaling compares the weights within a group, so it has to wait until the lists are full.
  if (table.normalise) set->NormalizeWeights();
  return set;
}

// The indices 0 to 12 from here on are row numbers of kBuiltinRuleTables; a row moved or inserted
// there changes which set these creators return.
ChordProgressionRule* CreateDefaultMajorScaleRules() {
  return CreateBuiltinRuleSet(0);
}
ChordProgressionRule* CreateDefaultMinorScaleRules() {
  return CreateBuiltinRuleSet(1);
}
ChordProgressionRule* CreatePopMajorScaleRules() {
  return CreateBuiltinRuleSet(2);
}
ChordProgressionRule* CreatePopMinorScaleRules() {
  return CreateBuiltinRuleSet(3);
}
ChordProgressionRule* CreateKeldMajorScaleRules() {
  return CreateBuiltinRuleSet(4);
}
ChordProgressionRule* CreateTavionMajorScaleRules() {
  return CreateBuiltinRuleSet(5);
}
ChordProgressionRule* CreateKeldHarmonicMinorScaleRules() {
  return CreateBuiltinRuleSet(6);
}
ChordProgressionRule* CreateTavionHarmonicMinorScaleRules() {
  return CreateBuiltinRuleSet(7);
}
ChordProgressionRule* CreateAeolianMinorScaleRulesV1() {
  return CreateBuiltinRuleSet(8);
}
ChordProgressionRule* CreateDorianScaleRulesV1() {
  return CreateBuiltinRuleSet(9);
}
ChordProgressionRule* CreateLydianScaleRulesV1() {
  return CreateBuiltinRuleSet(10);
}
ChordProgressionRule* CreateMixolydianScaleRulesV1() {
  return CreateBuiltinRuleSet(11);
}
ChordProgressionRule* CreatePhrygianScaleRulesV1() {
  return CreateBuiltinRuleSet(12);
}
