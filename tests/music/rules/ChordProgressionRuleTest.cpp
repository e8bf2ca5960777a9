/*
 * Exercises the chord rule container on small hand-built sets: simplifying and cutting symbols,
 * copying, sorting, lookup, tickets, weight scaling, edits, learning and degree parsing. Fill
 * appends rules in table order, so tests can address them by index, and Pairs turns a list into
 * from>to text so that its order can be compared. ResetTickets derives tickets and remaining from
 * the weights, plus a group_tickets total shared by rules with the same source chord. It has to
 * run before anything that spends tickets or expects a group to have some left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "music/library/LibraryFixture.h"
#include "music/library/chords/Chord.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/scales/Scale.h"
#include "music/rules/ChordProgressionRule.h"

namespace {

// A start rule leaves from empty and an end rule leaves to empty, just as the lists themselves
// store them.
struct R {
  const char* from;
  const char* to;
  float weight;
};

// The list keeps the allocated rules, so a test deletes one itself only after taking it out with
// RemoveRule.
void Fill(CpruleList& list, std::initializer_list<R> rules) {
  for (const R& r : rules) list.AddItem(new cprule(r.from, r.to, r.weight));
}

std::vector<std::string> Pairs(const TList<cprule>& list) {
  std::vector<std::string> out;
  list.ForEach([&](cprule* r) { out.push_back(std::string(r->from) + ">" + r->to); });
  return out;
}

// One call strips one suffix: I77 becomes I7, not I. A maj7 goes as a whole when a numeral stands
// before it, but a bare maj7 loses only its 7, and a lone 7 stays, so the text is not emptied.
TEST(ChordProgressionRule, SimplifyTable) {
  struct Case {
    const char* in;
    const char* out;
    bool changed;
  } cases[] = {{"IVmaj7", "IV", true},   {"IIm7", "IIm", true}, {"V7", "V", true},
               {"I77", "I7", true},      {"maj7", "maj", true}, {"7", "7", false},
               {"Im7", "Im", true},      {"IV", "IV", false},   {"", "", false},
               {"Imaj77", "Imaj7", true}};
  for (const Case& c : cases) {
    // The symbol is shortened in place, so it needs a writable copy of the literal.
    char text[64];
    std::strcpy(text, c.in);
    EXPECT_EQ(SimplifyChordSymbol(text), c.changed) << c.in;
    EXPECT_STREQ(text, c.out) << c.in;
  }
}

TEST(ChordProgressionRule, SymbolsCutAt31EverywhereAndCopiesAreDeep) {
  std::string long40(40, 'X');
  cprule r(long40.c_str(), long40.c_str(), 0.5f);
  EXPECT_EQ(std::strlen(r.from), 31u);
  EXPECT_EQ(std::strlen(r.to), 31u);

  auto source = std::make_unique<ChordProgressionRule>();
  source->name.SetTo("Src");
  Fill(source->rules, {{"I", "V", 0.7f}});
  Fill(source->start_rules, {{"", "I", 1}});
  source->ResetTickets(0);
  // Set directly on the rule, this bypasses the group total, which stays at the 14 tickets that
  // weight 0.7 earned. The copy must therefore show 5 and 14 side by side.
  source->rules.ItemAt(0)->remaining = 5;
  CopySymbol(source->rules.ItemAt(0)->context1, long40.c_str());

  ChordProgressionRule copy(*source);
  // Destroying the source first proves that the copy holds its own rules and name.
  source.reset();
  ASSERT_EQ(copy.rules.CountItems(), 1);
  const cprule* c = copy.rules.ItemAt(0);
  EXPECT_STREQ(copy.name.Text(), "Src");
  EXPECT_STREQ(c->from, "I");
  EXPECT_FLOAT_EQ(c->weight, 0.7f);
  EXPECT_EQ(c->remaining, 5);
  EXPECT_EQ(c->group_tickets, 14);
  // tickets is not carried over: the source had 14, the copy starts at 0, while remaining and
  // group_tickets keep their values.
  EXPECT_EQ(c->tickets, 0);
  EXPECT_EQ(std::strlen(c->context1), 31u);

  ChordProgressionRule& same = copy;  // self-assignment keeps everything
  copy = same;
  EXPECT_EQ(copy.rules.CountItems(), 1);
  EXPECT_EQ(copy.start_rules.CountItems(), 1);
  EXPECT_STREQ(copy.name.Text(), "Src");
}

TEST(ChordProgressionRule, SortBySourceChord) {
  ChordProgressionRule set;
  Fill(set.rules, {{"V", "I", 1},
                   {"IV", "V", 1},
                   {"I", "IV", 1},
                   {"I", "V", 1},
                   {"bVII", "I", 1},
                   {"ii", "V", 1},
                   {"?", "I", 1}});
  Fill(set.start_rules, {{"", "V", 1}, {"", "I7", 1}, {"", "#IV", 1}, {"", "I", 1}, {"", "IV", 1}});
  set.SortRules();
  EXPECT_EQ(Pairs(set.rules),
            (std::vector<std::string>{"I>IV", "I>V", "ii>V", "IV>V", "V>I", "bVII>I", "?>I"}));
  EXPECT_EQ(Pairs(set.start_rules), (std::vector<std::string>{">I", ">I7", ">IV", ">#IV", ">V"}));
}

TEST(ChordProgressionRule, SortByTargetChordAndQueries) {
  ChordProgressionRule set;
  Fill(set.rules, {{"I", "Vm7", 0.5f},
                   {"I", "V", 0.5f},
                   {"I", "V7", 1.0f},
                   {"IV", "I", 1},
                   {"I", "Vdim", 0.5f}});
  TList<cprule> out;
  // With true the heavier rule comes first, so V7 at 1.0 leads; the three at 0.5 are then ordered
  // by chord quality. With false the order of the set is kept. Each call replaces what out held,
  // down to an empty list for an unknown source.
  set.FindRulesFrom("I", out, true);
  EXPECT_EQ(Pairs(out), (std::vector<std::string>{"I>V7", "I>V", "I>Vdim", "I>Vm7"}));
  set.FindRulesFrom("I", out, false);
  EXPECT_EQ(Pairs(out), (std::vector<std::string>{"I>Vm7", "I>V", "I>V7", "I>Vdim"}));
  set.FindRulesFrom("VI", out, false);
  EXPECT_EQ(out.CountItems(), 0);

  struct Q {
    const char* to;
    int rank_vs_major;  // sign of compare against "V" at equal weight
  } qs[] = {{"Vm", 1}, {"Vsus4", 1}, {"V6", 1}, {"Vm6", 1}, {"V", 0}};
  for (const Q& q : qs) {
    cprule a("I", q.to, 0.5f), b("I", "V", 0.5f);
    int c = CompareRulesByTargetChord(&a, &b);
    EXPECT_EQ((c > 0) - (c < 0), q.rank_vs_major) << q.to;
  }
  cprule m7("I", "Im7", 1), maj7("I", "Imaj7", 1), m6("I", "Im6", 1), m9("I", "Im9", 1);
  // Minor and major sevenths rank equal, so a sort must not count on an order between them. The
  // exact results are fixed here, not just their signs.
  EXPECT_EQ(CompareRulesByTargetChord(&m7, &maj7), 0);
  EXPECT_EQ(CompareRulesByTargetChord(&m6, &m7), -2);
  EXPECT_EQ(CompareRulesByTargetChord(&m9, &m7), 2);
}

// At randomness 0 a weight of 1.0 gets 20 tickets, 0.5 gets 10, and 0.01 would get 0.2 but is
// raised to 1. At randomness 1 the preference is reversed (1, 10, 19), and at 0.5 each of the
// three gets 10. The V rule forms a group of its own, so it does not count towards the total for
// I.
TEST(ChordProgressionRule, ResetTicketsTable) {
  struct Case {
    float randomness;
    int t0, t1, t2;
  } cases[] = {{0, 20, 10, 1}, {0.5f, 10, 10, 10}, {1, 1, 10, 19}};
  for (const Case& c : cases) {
    ChordProgressionRule set;
    Fill(set.rules, {{"I", "IV", 1.0f}, {"I", "V", 0.5f}, {"I", "VI", 0.01f}, {"V", "I", 2.0f}});
    set.ResetTickets(c.randomness);
    EXPECT_EQ(set.rules.ItemAt(0)->tickets, c.t0) << c.randomness;
    EXPECT_EQ(set.rules.ItemAt(1)->tickets, c.t1) << c.randomness;
    EXPECT_EQ(set.rules.ItemAt(2)->tickets, c.t2) << c.randomness;
    EXPECT_EQ(set.rules.ItemAt(0)->group_tickets, c.t0 + c.t1 + c.t2);
    EXPECT_EQ(set.rules.ItemAt(2)->remaining, c.t2);
    if (c.randomness == 0) {
      // A weight above 1 earns no more than 20 tickets.
      EXPECT_EQ(set.rules.ItemAt(3)->tickets, 20);
    }
  }
}

TEST(ChordProgressionRule, DegreeResetMarkAndRestore) {
  ChordProgressionRule set;
  Fill(set.rules, {{"I", "V7", 1}, {"I", "IV", 1}, {"I", "bVII", 1}, {"I", "V", 0.02f}});
  // Only targets on degree 5 take part, so IV and bVII get nothing. Unlike ResetTickets, there is
  // no minimum of one ticket: V at 0.02 comes to 0.4 and ends with 0.
  set.ResetTicketsForDegree(0, 5);
  EXPECT_EQ(set.rules.ItemAt(0)->tickets, 20);
  EXPECT_EQ(set.rules.ItemAt(1)->tickets, 0);
  EXPECT_EQ(set.rules.ItemAt(2)->tickets, 0);
  EXPECT_EQ(set.rules.ItemAt(3)->tickets, 0);
  EXPECT_EQ(set.rules.ItemAt(0)->group_tickets, 20);

  ChordProgressionRule g;
  Fill(g.rules, {{"I", "IV", 1}, {"I", "V", 0.35f}, {"I", "VI", 0.2f}});
  g.ResetTickets(0);
  // 20 + 7 + 4 tickets for the weights 1, 0.35 and 0.2.
  ASSERT_EQ(g.rules.ItemAt(0)->group_tickets, 31);
  cprule* seven = g.rules.ItemAt(1);
  ASSERT_EQ(seven->remaining, 7);
  // Using a rule takes its remaining tickets from the total that the whole group sees, 31 - 7 =
  // 24, and SetRemainingTickets puts them back. The total is read from another rule to show that
  // it is shared.
  g.MarkRuleUsed(seven);
  EXPECT_EQ(g.rules.ItemAt(0)->group_tickets, 24);
  EXPECT_EQ(seven->remaining, 0);
  g.SetRemainingTickets(seven, 7);
  EXPECT_EQ(g.rules.ItemAt(0)->group_tickets, 31);
  cprule stranger("I", "V", 1);
  g.MarkRuleUsed(&stranger);  // held by no list: nothing happens
  EXPECT_EQ(g.rules.ItemAt(0)->group_tickets, 31);
}

TEST(ChordProgressionRule, LookupTable) {
  ChordProgressionRule set;
  Fill(set.rules, {{"IIm7", "V", 1}, {"IIm", "V", 1}, {"IV", "I", 1}, {"I", "VI", 1}});
  Fill(set.start_rules, {{"", "VII", 1}});
  Fill(set.end_rules, {{"V", "", 1}});
  cprule* out = nullptr;
  // The fuzzy search lets V7 match the stored V, yet still picks the IIm7 rule over the simpler
  // IIm one. A failed search sets out to null, and a caller that needs only the answer may pass
  // null for out.
  EXPECT_TRUE(set.FindTransition("IIm7", "V7", &out, true));
  EXPECT_EQ(out, set.rules.ItemAt(0));
  EXPECT_FALSE(set.FindTransition("IIm7", "V7", &out, false));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(set.FindTransition("IV", "I", nullptr, false));

  struct Case {
    const char* symbol;
    bool fuzzy;
    bool from;
  } cases[] = {
      {"IVmaj7", true, true}, {"IVmaj7", false, false}, {"IV", false, true}, {"VI", true, false}};
  for (const Case& c : cases) EXPECT_EQ(set.HasRuleFrom(c.symbol, c.fuzzy), c.from) << c.symbol;
  EXPECT_TRUE(set.HasRuleTo("V7"));
  EXPECT_FALSE(set.HasRuleTo("III"));
  // Exhausted also covers a source without rules and a null source. IV below has tickets only
  // because ResetTickets ran just before.
  EXPECT_TRUE(set.IsGroupExhausted(set.rules, "VI"));
  EXPECT_TRUE(set.IsGroupExhausted(set.rules, nullptr));
  set.ResetTickets(0);
  EXPECT_FALSE(set.IsGroupExhausted(set.rules, "IV"));
  // The 7 comes from the start rule for VII; the transitions reach no higher than VI.
  EXPECT_EQ(set.MaxDegree(), 7);
  EXPECT_EQ(ChordProgressionRule().MaxDegree(), 0);
  EXPECT_TRUE(set.FindStartRule("VII", &out));
  EXPECT_TRUE(set.FindEndRule("V", &out));
  EXPECT_FALSE(set.FindEndRule("I", &out));
  EXPECT_EQ(out, nullptr);
}

TEST(ChordProgressionRule, NormalizeWeights) {
  ChordProgressionRule set;
  Fill(set.start_rules, {{"", "I", 10}, {"", "IV", 5}, {"", "V", 1}});
  Fill(set.rules, {{"I", "IV", 4}, {"V", "I", 3}, {"I", "V", 2}, {"II", "V", 0}, {"II", "I", 0}});
  set.NormalizeWeights();
  EXPECT_FLOAT_EQ(set.start_rules.ItemAt(0)->weight, 1);
  EXPECT_FLOAT_EQ(set.start_rules.ItemAt(1)->weight, 0.5f);
  EXPECT_FLOAT_EQ(set.start_rules.ItemAt(2)->weight, 0.1f);
  EXPECT_FLOAT_EQ(set.rules.ItemAt(0)->weight, 1);
  EXPECT_FLOAT_EQ(set.rules.ItemAt(1)->weight, 1);
  EXPECT_FLOAT_EQ(set.rules.ItemAt(2)->weight, 0.5f);
  // A group whose largest weight is 0 stays as it was (no division by 0).
  EXPECT_EQ(set.rules.ItemAt(3)->weight, 0.0f);
  EXPECT_EQ(set.rules.ItemAt(4)->weight, 0.0f);
  // Some maxima leave the largest float below 1.
  ChordProgressionRule odd;
  Fill(odd.rules, {{"I", "V", 41}});
  odd.NormalizeWeights();
  // EXPECT_FLOAT_EQ would accept 1 here, as it allows a few units in the last place, so the
  // comparison has to be exact.
  EXPECT_EQ(odd.rules.ItemAt(0)->weight, 1.0f - 1.0f / 16777216.0f);
}

TEST(ChordProgressionRule, EditsRenameDuplicateRemove) {
  ChordProgressionRule set;
  Fill(set.rules, {{"V", "I", 0.5f}, {"V", "VI", 0.25f}, {"I", "V", 1}});
  set.ResetTickets(0);
  // Copies go to the end of the list with "?" added to their source, which keeps them a group
  // apart from V. They take the remaining tickets along: 0.5 gives 10.
  set.DuplicateRulesFrom("V");
  ASSERT_EQ(set.rules.CountItems(), 5);
  EXPECT_STREQ(set.rules.ItemAt(3)->from, "V?");
  EXPECT_STREQ(set.rules.ItemAt(4)->to, "VI");
  EXPECT_EQ(set.rules.ItemAt(3)->remaining, 10);

  // A long symbol: the copies end, keep their "?" and are cut at 31.
  std::string long15 = "ABCDEFGHIJKLMNO";
  std::string long31(31, 'Q');
  ChordProgressionRule big;
  Fill(big.rules, {{long31.c_str(), "I", 1}});
  big.DuplicateRulesFrom(long31.c_str());
  ASSERT_EQ(big.rules.CountItems(), 2);
  EXPECT_EQ(std::string(big.rules.ItemAt(1)->from), std::string(30, 'Q') + "?");

  EXPECT_TRUE(set.RenameSourceChord("I", long15.c_str()));
  EXPECT_STREQ(set.rules.ItemAt(2)->from, long15.c_str());
  // A name containing quotes is refused, and the rule keeps the name it had.
  EXPECT_FALSE(set.RenameSourceChord(long15.c_str(), "V\";next=\"bII"));
  EXPECT_STREQ(set.rules.ItemAt(2)->from, long15.c_str());

  // The source must match in full, so the two V? copies survive: 5 - 2 = 3.
  set.RemoveRulesFrom("V");
  EXPECT_EQ(set.rules.CountItems(), 3);
  cprule* taken = set.rules.ItemAt(0);
  set.RemoveRule(taken);
  EXPECT_EQ(set.rules.CountItems(), 2);
  // RemoveRule only detaches the rule; freeing it falls to the caller.
  delete taken;
}

TEST(ChordProgressionRule, LearnFromProgression) {
  LibraryFixture library;
  Scale major = MakeScale("Major", 0);
  ChordProgression progression;
  for (const char* name : {"C", "F", "G", "C"}) {
    Chord chord;
    chord.ParseName(name);
    progression.InsertChord(&chord, -1);
  }
  ChordProgressionRule set;
  set.LearnFromProgression(&progression, &major, false);
  ASSERT_EQ(set.start_rules.CountItems(), 1);
  ASSERT_EQ(set.end_rules.CountItems(), 1);
  EXPECT_STREQ(set.start_rules.ItemAt(0)->to, "I");
  EXPECT_STREQ(set.end_rules.ItemAt(0)->from, "I");
  TList<cprule> all;
  set.rules.ForEach([&](cprule* r) { all.AddItem(r); });
  EXPECT_EQ(Pairs(all), (std::vector<std::string>{"I>IV", "IV>V", "V>I"}));
  EXPECT_FLOAT_EQ(set.rules.ItemAt(0)->weight, 0.5f);
  // Learning the same chords again adds no duplicates; it raises the existing rules from 0.5 to 1.
  set.LearnFromProgression(&progression, &major, true);
  EXPECT_EQ(set.rules.CountItems(), 3);
  for (int32_t i = 0; i < 3; i++) EXPECT_FLOAT_EQ(set.rules.ItemAt(i)->weight, 1);
  EXPECT_FLOAT_EQ(set.start_rules.ItemAt(0)->weight, 1);

  ChordProgression empty;
  // A progression without chords leaves the learned rules in place.
  set.LearnFromProgression(&empty, &major, true);
  EXPECT_EQ(set.rules.CountItems(), 3);
}

}  // namespace

namespace {

// The fast degree parser agrees with the library's on every numeral run of
// up to six letters, in both cases, with and without a suffix.
TEST(ChordProgressionRule, RuleDegreeMatchesTheLibrary) {
  const char letters[] = "IVXivx";
  std::vector<std::string> texts = {"", "bVII", "#IV", "7", "?"};
  std::vector<std::string> level = {""};
  // Each round extends every string of the previous length by each of the six letters, so six
  // rounds give 55986 numerals, and twice that with the m7 forms. Many are not valid numerals, and
  // the two parsers must agree on those too.
  for (int len = 1; len <= 6; len++) {
    std::vector<std::string> next;
    for (const std::string& s : level)
      for (int k = 0; k < 6; k++) next.push_back(s + letters[k]);
    for (const std::string& s : next) {
      texts.push_back(s);
      texts.push_back(s + "m7");
    }
    level = next;
  }
  for (const std::string& t : texts)
    ASSERT_EQ(RuleDegree(t.c_str()), ParseRomanNumeral(t.c_str())) << t;
}

}  // namespace
