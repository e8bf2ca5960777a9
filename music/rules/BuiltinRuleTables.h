#pragma once

#include <cstdint>

// The rules of the built-in sets as data: each list in appending order.
struct BuiltinRule {
  const char* from;
  const char* to;
  float weight;
};

struct BuiltinRuleTable {
  const char* name;
  const BuiltinRule* start;
  int32_t start_count;
  const BuiltinRule* end;
  int32_t end_count;
  const BuiltinRule* rules;
  int32_t rule_count;
  bool normalise;
};

constexpr int32_t kBuiltinRuleSetCount = 13;
extern const BuiltinRuleTable kBuiltinRuleTables[kBuiltinRuleSetCount];
