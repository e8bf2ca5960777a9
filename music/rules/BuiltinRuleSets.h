#pragma once

#include <cstdint>

class ChordProgressionRule;

// Builders of the sets that are part of the program; each returns a new set
// that the caller owns.
ChordProgressionRule* CreateDefaultMajorScaleRules();
ChordProgressionRule* CreateDefaultMinorScaleRules();
ChordProgressionRule* CreatePopMajorScaleRules();
ChordProgressionRule* CreatePopMinorScaleRules();
ChordProgressionRule* CreateKeldMajorScaleRules();
ChordProgressionRule* CreateTavionMajorScaleRules();
ChordProgressionRule* CreateKeldHarmonicMinorScaleRules();
ChordProgressionRule* CreateTavionHarmonicMinorScaleRules();
ChordProgressionRule* CreateAeolianMinorScaleRulesV1();
ChordProgressionRule* CreateDorianScaleRulesV1();
ChordProgressionRule* CreateLydianScaleRulesV1();
ChordProgressionRule* CreateMixolydianScaleRulesV1();
ChordProgressionRule* CreatePhrygianScaleRulesV1();

// The built-in sets in the order the database adds them.
int32_t CountBuiltinRuleSets();
const char* BuiltinRuleSetName(int32_t index);
// Null for an index out of range.
ChordProgressionRule* CreateBuiltinRuleSet(int32_t index);
