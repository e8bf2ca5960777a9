/*
 * Times the making of chord progressions from the pop major rules, with and without a degree
 * pattern, against a bare weighted random walk. Both progression benchmarks run through one shared
 * function, which first makes sure the global chord database is loaded. The reference sorts the
 * same rules and turns each run of rules with an equal starting chord into one distribution.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "music/library/database/BuiltinLibraries.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/rules/BuiltinRuleSets.h"
#include "music/rules/ChordProgressionRule.h"

// Goals: 10,000 progressions of 8 chords from the pop major rules within
// 100 ms, within 300 ms with a degree pattern. The reference is a plain
// std::discrete_distribution walk over the same weights, which does the same
// number of weighted choices without tickets, end checks or chord parsing.
namespace {

// Loads the built-in chords on the first call only and publishes them as GlobalChordDatabase. The
// database is never deleted, so the global pointer stays valid until the process ends.
ChordDatabase& Chords() {
  static ChordDatabase* db = [] {
    auto* chords = new ChordDatabase();
    chords->LoadText(BuiltinChordLibrary(), nullptr, Database2::kGroupsFromTagsOnly);
    GlobalChordDatabase = chords;
    return chords;
  }();
  return *db;
}

void Generate(benchmark::State& state, int32_t pattern) {
  // Called for its side effect: the global database is set before the rules are created and used.
  Chords();
  std::unique_ptr<ChordProgressionRule> rules(CreatePopMajorScaleRules());
  rules->SortRules();
  // Seeded once outside the loop, so later passes carry on the sequence instead of repeating the
  // same 10,000 progressions.
  RandomState random{12345, 67890};
  ChordProgression progression;
  int64_t gave_up = 0, runs = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; i++) {
      int32_t code = GenerateProgressionFromRules(rules.get(), &progression, 8, true, 0, 0, nullptr,
                                                  nullptr, nullptr, pattern, &random);
      gave_up += code == kRulesGaveUp ? 1 : 0;
      runs++;
    }
  }
  // The share of attempts that ended in kRulesGaveUp: 50 out of 10,000 would show as 0.005.
  state.counters["gave_up_share"] = double(gave_up) / double(runs);
}

void BM_TenThousandProgressions(benchmark::State& state) {
  Generate(state, 0);
}
void BM_TenThousandProgressionsWithPattern(benchmark::State& state) {
  Generate(state, 4);
}

void BM_DiscreteDistributionReference(benchmark::State& state) {
  std::unique_ptr<ChordProgressionRule> rules(CreatePopMajorScaleRules());
  rules->SortRules();
  // One distribution per from-chord group, as the rule set groups them.
  std::vector<std::discrete_distribution<int>> groups;
  std::vector<int> group_of_rule(size_t(rules->rules.CountItems()), 0);
  std::vector<std::vector<int>> members;
  // Here i marks the first rule of a group and j runs to the first rule with a different
  // from-chord. This finds whole groups only because SortRules has brought equal from-chords
  // together.
  for (int32_t i = 0; i < rules->rules.CountItems();) {
    std::vector<double> weights;
    std::vector<int> ids;
    int32_t j = i;
    while (j < rules->rules.CountItems() &&
           strcmp(rules->rules.ItemAt(j)->from, rules->rules.ItemAt(i)->from) == 0) {
      weights.push_back(rules->rules.ItemAt(j)->weight);
      ids.push_back(j);
      j++;
    }
    groups.emplace_back(weights.begin(), weights.end());
    members.push_back(ids);
    i = j;
  }
  std::mt19937 engine(12345);
  for (auto _ : state) {
    for (int i = 0; i < 10000; i++) {
      size_t g = 0;
      for (int k = 0; k < 8; k++) {
        // The distribution yields a position within the group, which members turns back into an
        // index into the whole rule list.
        int pick = members[g][size_t(groups[g](engine))];
        benchmark::DoNotOptimize(pick);
        // The next group comes from the rule index, not from the chord the rule leads to, which
        // spares a lookup: with 10 groups, rule 23 leads to group 3.
        g = size_t(pick) % groups.size();
      }
    }
  }
}

BENCHMARK(BM_TenThousandProgressions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandProgressionsWithPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscreteDistributionReference)->Unit(benchmark::kMillisecond);

}  // namespace
