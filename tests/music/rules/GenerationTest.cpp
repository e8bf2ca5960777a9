/*
 * Runs the progression generator over small hand-made rule sets and over a built-in one, checking
 * return codes, chords and ticket counts. The random states have fixed seeds, so results repeat
 * exactly. Generated chords are read back as degree names before they are compared. Rules carry
 * their ticket counts from one draw to the next, so where a test draws repeatedly from one set,
 * the order of its calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "music/library/LibraryFixture.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/rules/BuiltinRuleSets.h"
#include "music/rules/ChordProgressionRule.h"

namespace {

// One step between two chord symbols. It has no weight because Build gives each rule the weight 1.
struct R {
  const char* from;
  const char* to;
};

// Start rules are written with an empty from, end rules with an empty to.
void Build(ChordProgressionRule& set, std::initializer_list<R> rules) {
  for (const R& r : rules) {
    // The empty from is tested first, so a rule with both sides empty would count as a start rule.
    CpruleList& list =
        r.from[0] == 0 ? set.start_rules : (r.to[0] == 0 ? set.end_rules : set.rules);
    list.AddItem(new cprule(r.from, r.to, 1));
  }
}

// The chord symbols come back through the chord parser, so the progression
// is read back as the degrees of its chords.
std::vector<std::string> Roman(const ChordProgression& p) {
  Scale c_major = MakeScale("Major", 0);
  std::vector<std::string> out;
  for (int32_t i = 0; i < p.CountChords(); i++) {
    Chord c(*p.ChordAt(i));
    out.push_back(c.GetName(1, &c_major, false, false, nullptr, false, false, nullptr));
  }
  return out;
}

using V = std::vector<std::string>;

TEST(Generation, CasesTable) {
  LibraryFixture library;
  const std::initializer_list<R> cycle = {
      {"", "I"}, {"I", "IV"}, {"IV", "V"}, {"V", "I"}, {"I", ""}};
  // Most rule sets here leave the generator no choice, so each row shows one rule of its
  // behaviour. With avoid set, for example, V can only go back to I, and the run accepts that
  // return instead of failing. When nothing leaves V, the run still goes on, with I.
  struct Case {
    const char* what;
    std::initializer_list<R> rules;
    int32_t length;
    bool avoid;
    // The wanted first chord. VII has no rules, so the run falls back on the start rule, gives I
    // IV and reports the problem in its code.
    const char* start;
    const char* end;
    // The chord before the progression, which is not part of the result. From V a run of one chord
    // gives I; from VII, which nothing leaves, the run gives up without any chord.
    const char* from;
    // A code other than 0 does not have to mean an empty result. A missing start transition or an
    // unreachable end chord still yields the full length, and a placeholder keeps the chords found
    // before it.
    int32_t code;
    V chords;
    // Whether the progression is renamed. Runs that give up, stop at a placeholder or find no
    // start rule leave the old name in place.
    bool named;
  } cases[] = {
      {"plain cycle", cycle, 4, false, nullptr, nullptr, nullptr, 0, {"I", "IV", "V", "I"}, true},
      {"end chord IV", cycle, 4, false, nullptr, "IV", nullptr, 0, {"I", "IV", "V", "I"}, true},
      {"length 1, start rule", cycle, 1, false, nullptr, nullptr, nullptr, 0, {"I"}, true},
      {"length 1, continue from V", cycle, 1, false, nullptr, nullptr, "V", 0, {"I"}, true},
      {"continue from a chord nothing leaves",
       cycle,
       3,
       false,
       nullptr,
       nullptr,
       "VII",
       kRulesGaveUp,
       {},
       false},
      {"avoid returns keeps the second draw",
       {{"", "I"}, {"I", "V"}, {"V", "I"}, {"I", ""}, {"V", ""}},
       4,
       true,
       nullptr,
       nullptr,
       nullptr,
       0,
       {"I", "V", "I", "V"},
       true},
      {"placeholder stops",
       {{"", "I"}, {"I", "?"}, {"I", ""}},
       3,
       false,
       nullptr,
       nullptr,
       nullptr,
       kRulesPlaceholder,
       {"I"},
       false},
      {"dead end keeps V",
       {{"", "I"}, {"I", "V"}, {"I", ""}},
       3,
       false,
       nullptr,
       nullptr,
       nullptr,
       0,
       {"I", "V", "I"},
       true},
      {"start chord without rules",
       cycle,
       2,
       false,
       "VII",
       nullptr,
       nullptr,
       kRulesNoStartTransition,
       {"I", "IV"},
       true},
      {"unreachable end chord",
       cycle,
       2,
       false,
       nullptr,
       "VI",
       nullptr,
       kRulesEndChordUnreachable,
       {"I", "IV"},
       true},
      {"no rules at all", {}, 3, false, nullptr, nullptr, nullptr, kRulesNoStartRule, {}, false},
  };
  for (const Case& c : cases) {
    ChordProgressionRule set;
    set.name.SetTo("Tiny");
    Build(set, c.rules);
    ChordProgression p;
    p.SetName("old");
    // A new state for each row keeps the rows independent of one another.
    RandomState state{0x1234, 0x5678};
    int32_t code = GenerateProgressionFromRules(&set, &p, c.length, true, c.avoid ? 1.0f : 0.0f, 0,
                                                c.start, c.end, c.from, 0, &state);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(Roman(p), c.chords) << c.what;
    EXPECT_EQ(std::string(p.Name()), c.named ? "Generated from 'Tiny'" : "old") << c.what;
  }
}

TEST(Generation, DegreePatternRepeats) {
  LibraryFixture library;
  // Any degree can start, end and lead to any other one: 7 start rules, 7 end rules and 42
  // transitions. Only the pattern then limits what is drawn, apart from a chord never leading to
  // its own degree.
  const char* degrees[] = {"I", "II", "III", "IV", "V", "VI", "VII"};
  ChordProgressionRule set;
  for (const char* a : degrees) {
    set.start_rules.AddItem(new cprule("", a, 1));
    set.end_rules.AddItem(new cprule(a, "", 1));
    for (const char* b : degrees)
      if (strcmp(a, b) != 0) set.rules.AddItem(new cprule(a, b, 1));
  }
  for (uint64_t seed = 1; seed < 20; seed++) {
    RandomState state{seed, seed * 77 + 5};
    ChordProgression p;
    ASSERT_EQ(
        GenerateProgressionFromRules(&set, &p, 7, true, 0, 0, nullptr, nullptr, nullptr, 3, &state),
        0);
    std::vector<int32_t> d;
    // Compares degree numbers rather than names, because the pattern is a rule about degrees.
    for (const std::string& s : Roman(p)) d.push_back(ParseRomanNumeral(s.c_str()));
    ASSERT_EQ(d.size(), 7u);
    EXPECT_NE(d[0], d[1]);
    EXPECT_NE(d[1], d[2]);
    EXPECT_NE(d[0], d[2]);
    // A pattern of 3 over 7 chords repeats from index 3 and again from index 6, as in II V I II V
    // I II. The last pass is cut short after one chord.
    EXPECT_EQ(d[3], d[0]);
    EXPECT_EQ(d[4], d[1]);
    EXPECT_EQ(d[6], d[0]);
  }
  // A pattern longer than the degree list repeats the list instead of
  // reading past it.
  ChordProgressionRule two;
  two.start_rules.AddItem(new cprule("", "I", 1));
  two.start_rules.AddItem(new cprule("", "II", 1));
  two.rules.AddItem(new cprule("I", "II", 1));
  two.rules.AddItem(new cprule("II", "I", 1));
  two.end_rules.AddItem(new cprule("I", "", 1));
  two.end_rules.AddItem(new cprule("II", "", 1));
  RandomState state{3, 4};
  ChordProgression p;
  EXPECT_EQ(
      GenerateProgressionFromRules(&two, &p, 6, true, 0, 0, nullptr, nullptr, nullptr, 9, &state),
      0);
  // Two degrees cannot fill a pattern of 9, and the run must still deliver the full six chords.
  EXPECT_EQ(p.CountChords(), 6);

  // No start rule has the pattern's first degree (2): a start rule of
  // another degree begins the run rather than every pass failing.
  two.start_rules.RemoveItemAt(1);
  ChordProgression q;
  EXPECT_EQ(
      GenerateProgressionFromRules(&two, &q, 4, true, 0, 0, nullptr, nullptr, nullptr, 2, &state),
      0);
  EXPECT_EQ(q.CountChords(), 4);
}

TEST(Generation, ConsumingDrawsRunThroughTheTickets) {
  ChordProgressionRule set;
  set.rules.AddItem(new cprule("I", "IV", 1.0f));
  set.rules.AddItem(new cprule("I", "V", 0.5f));
  set.start_rules.AddItem(new cprule("", "I", 1.0f));
  set.start_rules.AddItem(new cprule("", "IV", 0.5f));
  // Weight 1.0 gives 20 tickets and weight 0.5 gives 10, so each group holds 30. Thirty consuming
  // draws use up every ticket once, and the counts below are exact whatever the random state is.
  set.ResetTickets(0);
  RandomState state{99, 7};
  int first = 0, second = 0;
  for (int i = 0; i < 30; i++) {
    cprule* r = set.DrawRule("I", true, &state);
    (r == set.rules.ItemAt(0) ? first : second)++;
  }
  EXPECT_EQ(first, 20);
  EXPECT_EQ(second, 10);
  // The first rule of a group holds the count for the whole group, here down to zero after thirty
  // draws.
  EXPECT_EQ(set.rules.ItemAt(0)->group_tickets, 0);
  ASSERT_NE(set.DrawRule("I", true, &state), nullptr);
  // Drawing from an empty group refills it to 30 and then takes one ticket, which leaves 29.
  EXPECT_EQ(set.rules.ItemAt(0)->group_tickets, 29);

  // Start rules: the head's tickets count once, so the bag empties exactly.
  first = second = 0;
  // A null symbol draws from the start rules.
  for (int i = 0; i < 30; i++) {
    cprule* r = set.DrawRule(nullptr, true, &state);
    (r == set.start_rules.ItemAt(0) ? first : second)++;
  }
  EXPECT_EQ(first, 20);
  EXPECT_EQ(second, 10);

  // A simplified symbol finds its group; an unknown one finds nothing.
  EXPECT_NE(set.DrawRule("Imaj7", false, &state), nullptr);
  EXPECT_EQ(set.DrawRule("VI", false, &state), nullptr);

  // Degree draws: only the rules of the degree are drawn.
  set.ResetTicketsForDegree(0, 5);
  // Of the two rules leaving I, only the second leads to degree 5, so each draw must return it.
  for (int i = 0; i < 15; i++)
    EXPECT_EQ(set.DrawRuleForDegree("I", true, 5, &state), set.rules.ItemAt(1));
  // The same for the start rules, where only the second one begins on degree 4.
  set.ResetTicketsForDegree(0, 4);
  for (int i = 0; i < 15; i++)
    EXPECT_EQ(set.DrawRuleForDegree(nullptr, true, 4, &state), set.start_rules.ItemAt(1));
  // No start rule has degree 6, so there is nothing to draw, and the result is null rather than a
  // rule of another degree.
  EXPECT_EQ(set.DrawRuleForDegree(nullptr, true, 6, &state), nullptr);
}

TEST(Generation, LongNamesAreCut) {
  LibraryFixture library;
  ChordProgressionRule set;
  // 600 characters are more than a progression name can hold, even before the words put in front
  // of them.
  set.name.SetTo(std::string(600, 'n').c_str());
  set.start_rules.AddItem(new cprule("", "I", 1));
  set.end_rules.AddItem(new cprule("I", "", 1));
  ChordProgression p;
  RandomState state{1, 2};
  EXPECT_EQ(
      GenerateProgressionFromRules(&set, &p, 1, false, 0, 0, nullptr, nullptr, nullptr, 0, &state),
      0);
  // The name must fill the limit exactly, so it is cut there and not dropped.
  EXPECT_EQ(std::strlen(p.Name()), size_t(ChordProgression::kMaxNameLength));
}

}  // namespace

namespace {

// No chord can end: the end search steps back within bounded tries and the
// run finishes, either accepting a chord that cannot end or giving up.
TEST(Generation, NothingCanEndStillFinishes) {
  LibraryFixture library;
  // Runs once without a degree pattern and once with a pattern of two degrees.
  for (int32_t pattern : {0, 2}) {
    ChordProgressionRule set;
    set.start_rules.AddItem(new cprule("", "I", 1));
    set.rules.AddItem(new cprule("I", "V", 1));
    set.rules.AddItem(new cprule("I", "IV", 0.5f));
    set.rules.AddItem(new cprule("V", "I", 1));
    set.rules.AddItem(new cprule("IV", "I", 1));
    ChordProgression p;
    RandomState state{5, 6};
    int32_t code = GenerateProgressionFromRules(&set, &p, 5, true, 0, 0, nullptr, nullptr, nullptr,
                                                pattern, &state);
    // Either outcome is accepted, since the point is that the call returns at all.
    EXPECT_TRUE(code == 0 || code == kRulesGaveUp) << code;
    // Stepping back must not leave extra chords behind, so the count stays within the five asked
    // for.
    EXPECT_LE(p.CountChords(), 5);
  }
}

}  // namespace

namespace {

// Fixed outputs of seeded runs over a built-in set, with and without a
// degree pattern: any change to the draws, the ticket resets or the end
// search shows here. The long runs are folded into a hash together with the
// ticket state left behind.
TEST(Generation, SeededRunsKeepTheirResults) {
  LibraryFixture library;
  std::unique_ptr<ChordProgressionRule> rules(CreatePopMajorScaleRules());
  // The rules are folded into the hash in list order, so the order has to be settled before the
  // first run.
  rules->SortRules();
  // first_runs shows three short runs in readable form, so a mismatch can be inspected by eye. The
  // hash covers many more runs but only says that something differs.
  struct Setup {
    int32_t pattern;
    float avoid;
    float randomness;
    const char* first_runs;
    uint64_t hash;
  } setups[] = {
      {0, 0, 0,
       "0:I IIm IV VIIm7 V7 I IIIm IIm |0:I IIm7 IVmaj7 VIIm7 V7 IIIm7 V7 I |"
       "0:I bIII V VIIm7 Imaj7 IIm7 V I |",
       17604145722111647360ull},
      {4, 0, 0,
       "0:I IIIm VIm V I IIIm VIm V |0:I IIIm IV I V7 IIIm7 IVmaj7 VIm7 |"
       "0:I V IV VIIm7 I V IV VIIm |",
       6160233977576644483ull},
      {3, 1, 0.25f,
       "0:Imaj7 IIIm7 VIm7 IIm7 IIIm7 VIm7 IIm7 IIIm7 |0:V7 IIIm7 IVmaj7 V7 IIIm7 IVmaj7 V7 IIIm7 |"
       "0:I V7 IV IIIm V IV IIIm V |",
       2224603607247673159ull},
  };
  // Mixes each byte in by exclusive or and multiplication, where overflow simply wraps. Reading
  // the characters as unsigned makes the result independent of the sign of char. The closing step
  // marks the end of a string, so "ab" then "c" differs from "a" then "bc".
  auto fold = [](uint64_t h, const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return (h ^ 0xff) * 1099511628211ull;
  };
  // The setups share one rule set and nothing here resets its tickets between them, so the rows
  // should stay in this order.
  for (const Setup& s : setups) {
    std::string first;
    for (uint64_t seed = 1; seed <= 3; seed++) {
      RandomState state{seed, seed * 31 + 7};
      ChordProgression p;
      int32_t code = GenerateProgressionFromRules(rules.get(), &p, 8, true, s.avoid, s.randomness,
                                                  nullptr, nullptr, nullptr, s.pattern, &state);
      // Builds the format of the table: the code, a colon, each chord followed by a space, and a
      // bar after the run.
      first += std::to_string(code) + ":";
      for (const std::string& c : Roman(p)) first += c + " ";
      first += "|";
    }
    EXPECT_EQ(first, s.first_runs) << "pattern " << s.pattern;
    // One state serves all 300 runs, so one extra or missing draw early on shifts the runs after
    // it and changes the hash.
    RandomState state{42, 4242};
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 300; i++) {
      ChordProgression p;
      int32_t code = GenerateProgressionFromRules(rules.get(), &p, 8, true, s.avoid, s.randomness,
                                                  nullptr, nullptr, nullptr, s.pattern, &state);
      h = fold(h, std::to_string(code));
      for (const std::string& c : Roman(p)) h = fold(h, c);
    }
    // The counters left in the rules go into the hash as well, which catches a change that leaves
    // the chords the same but takes tickets differently.
    for (CpruleList* list : {&rules->start_rules, &rules->rules, &rules->end_rules})
      list->ForEach([&](cprule* r) {
        h = fold(h, std::to_string(r->tickets) + "," + std::to_string(r->remaining) + "," +
                        std::to_string(r->group_tickets) + "," + std::to_string(r->mean_weight));
      });
    EXPECT_EQ(h, s.hash) << "pattern " << s.pattern;
  }
}

}  // namespace

namespace {

// A set edited between runs gives what a fresh copy of it gives: the resets
// kept from earlier runs must not outlive the rules they were made from.
TEST(Generation, EditsBetweenRunsAreSeen) {
  LibraryFixture library;
  struct Edit {
    const char* what;
    // A plain function pointer is enough because the edits capture nothing. They change the set
    // directly, in most cases without calling any method that could tell it about the change.
    void (*apply)(ChordProgressionRule&);
  } edits[] = {
      {"weight", [](ChordProgressionRule& s) { s.rules.ItemAt(5)->weight = 0.05f; }},
      {"target", [](ChordProgressionRule& s) { CopySymbol(s.rules.ItemAt(3)->to, "VIm"); }},
      {"source", [](ChordProgressionRule& s) { CopySymbol(s.rules.ItemAt(0)->from, "VIm"); }},
      {"removed",
       [](ChordProgressionRule& s) {
         // The caller owns a removed rule.
         std::unique_ptr<cprule> gone(s.rules.ItemAt(2));
         s.RemoveRule(gone.get());
       }},
      {"added", [](ChordProgressionRule& s) { s.rules.AddItem(new cprule("I", "bVII", 1)); }},
      {"start weight", [](ChordProgressionRule& s) { s.start_rules.ItemAt(0)->weight = 0.1f; }},
      {"end weight", [](ChordProgressionRule& s) { s.end_rules.ItemAt(1)->weight = 0.1f; }},
      {"replaced",
       [](ChordProgressionRule& s) {
         // The other set is destroyed when the lambda returns, so the assignment has to give s its
         // own copies of the rules.
         std::unique_ptr<ChordProgressionRule> other(CreatePopMajorScaleRules());
         s = *other;
       }},
  };
  for (const Edit& e : edits) {
    for (int32_t pattern : {0, 4}) {
      std::unique_ptr<ChordProgressionRule> kept(CreatePopMajorScaleRules());
      kept->SortRules();
      RandomState warm{7, 8};
      ChordProgression p;
      // These runs let the set build up its tickets and kept resets before the edit. Without them
      // there would be nothing stale to detect.
      for (int i = 0; i < 5; i++)
        GenerateProgressionFromRules(kept.get(), &p, 8, true, 0, 0, nullptr, nullptr, nullptr,
                                     pattern, &warm);
      e.apply(*kept);
      // Copied after the edit, so both sets hold the same rules in the same order and differ only
      // in what the earlier runs left behind.
      ChordProgressionRule fresh(*kept);
      // Equal seeds mean that any difference in the results comes from the sets and not from the
      // draws.
      RandomState a{11, 12}, b{11, 12};
      for (int i = 0; i < 20; i++) {
        ChordProgression pa, pb;
        int32_t ca = GenerateProgressionFromRules(kept.get(), &pa, 8, true, 0, 0, nullptr, nullptr,
                                                  nullptr, pattern, &a);
        int32_t cb = GenerateProgressionFromRules(&fresh, &pb, 8, true, 0, 0, nullptr, nullptr,
                                                  nullptr, pattern, &b);
        // Stops at the first difference, because after it the two random states may have drifted
        // apart and later comparisons would say nothing.
        ASSERT_EQ(ca, cb) << e.what << " pattern " << pattern;
        ASSERT_EQ(Roman(pa), Roman(pb)) << e.what << " pattern " << pattern;
      }
      // Equal chords are not enough: the tickets left over must agree too, or later runs could
      // drift apart.
      for (int32_t i = 0; i < kept->rules.CountItems(); i++) {
        EXPECT_EQ(kept->rules.ItemAt(i)->tickets, fresh.rules.ItemAt(i)->tickets) << e.what;
        EXPECT_EQ(kept->rules.ItemAt(i)->remaining, fresh.rules.ItemAt(i)->remaining) << e.what;
      }
    }
  }
}

}  // namespace
