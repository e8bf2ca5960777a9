#pragma once

class ChordProgressionRule;
class PMessage;
class ProgressionRuleDatabase;
class UIMenu;

// One item per rule set, by name, labelled with its rule count; each item's
// message is message with "ruleix" (the set's place in that order) and
// "rulename". The set named as current is marked. Whether an item was marked.
bool FillProgressionRuleMenu(const ProgressionRuleDatabase& db, UIMenu* menu,
                             const PMessage& message, const ChordProgressionRule* current,
                             bool clear_first);
