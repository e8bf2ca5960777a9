/*
 * Holds weighted chord rules in three lists (start, transition, end) and turns their weights into
 * whole tickets that can be used up and refilled. A reset gives out the tickets and stores each
 * group's sum on the group's first rule, its head; marking, refilling and the exhaustion test then
 * work on that sum, so a reset has to come first. Resets repeated between BeginRepeatedResets and
 * EndRepeatedResets are replayed from kept copies. The rest looks rules up by symbol, sorts,
 * rescales and edits them, and learns new ones from a progression.
 */
#include "music/rules/ChordProgressionRule.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/progressions/ChordProgression.h"

namespace {

// Chord::GetName mode for roman numerals.
constexpr int32_t kRomanNameMode = 1;

// Lookups work on a copy of at most 63 characters.
struct SymbolCopy {
  // The copy gives SimplifyChordSymbol something to shorten in place without touching the caller's
  // string; null becomes an empty symbol.
  explicit SymbolCopy(const char* text) {
    std::strncpy(text_, text != nullptr ? text : "", 63);
    // strncpy writes no terminator when the text has 63 characters or more, so it is set here.
    text_[63] = 0;
  }
  char text_[64];
};

}  // namespace

// Reads the roman numeral a symbol begins with, in either case, and ignores what follows: "V7"
// gives 5 and "vii" gives 7. No leading numeral, as in "bVII", gives 0, and so does a value
// outside 1 to 24.
int32_t RuleDegree(const char* text) {
  if (text == nullptr) return 0;
  auto numeral = [](char c) {
    return c == 'I' || c == 'V' || c == 'X' || c == 'i' || c == 'v' || c == 'x';
  };
  char run[8];
  int32_t n = 0;
  while (numeral(text[n])) {
    // Seven letters and the terminator fill run; a longer run of numeral letters is refused.
    if (n >= 7) return 0;
    run[n] = char(text[n] & ~0x20);  // upper case
    n++;
  }
  if (n == 0) return 0;
  run[n] = 0;
  auto value_of = [](char c) { return c == 'I' ? 1 : (c == 'V' ? 5 : 10); };
  int32_t value = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t v = value_of(run[i]);
    // A letter smaller than its right neighbour is subtracted: "XIV" is 10 - 1 + 5 = 14.
    value += (i + 1 < n && v < value_of(run[i + 1])) ? -v : v;
  }
  if (value < 1 || value > 24) return 0;
  // Only the usual spelling of the number counts.
  static const char* const kOnes[10] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
  char canonical[8] = {};
  int32_t k = 0;
  for (int32_t t = 0; t < value / 10; t++) canonical[k++] = 'X';
  for (const char* p = kOnes[value % 10]; *p != 0; p++) canonical[k++] = *p;
  // "IIII" adds up to 4 but the canonical form is "IV", so it is refused. The longest canonical
  // form up to 24 has five letters, which fits the buffer.
  return SameRuleSymbol(canonical, run) ? value : 0;
}

namespace {

// Randomness bends the weight around 0.5: at 0 it stays, at 0.5 it becomes 0.5, at 1 it is
// mirrored. Weight 0.75 gives 15, 10 and 5 tickets in these cases. The result lies between 1 and
// 20, so even a rule of weight 0 keeps one ticket.
int32_t TicketsFor(float weight, float randomness) {
  float f = weight - (weight - 0.5f) * 2 * randomness;
  if (f < 0) return 1;
  int32_t n = int32_t(std::fmin(f, 1.0f) * 20);
  return n == 0 ? 1 : n;
}

// The same formula as TicketsFor without the minimum of one: a rule of another degree gets no
// ticket, and neither does one whose share rounds down to 0.
int32_t DegreeTicketsFor(const cprule* rule, float randomness, bool has_degree) {
  if (!has_degree) return 0;
  float f = rule->weight - (rule->weight - 0.5f) * 2 * randomness;
  if (f < 0) return 0;
  return int32_t(std::fmin(f, 1.0f) * 20);
}

// Start or end rules: one group headed by the first rule.
void ResetOneGroup(CpruleList& list, float randomness, bool by_degree, int16_t degree) {
  int32_t n = list.CountItems();
  if (n == 0) return;
  float sum = 0;
  int32_t counted = 0;
  std::vector<uint8_t> matches(size_t(n), 0);
  for (int32_t i = 0; i < n; i++) {
    cprule* r = list.ItemAt(i);
    matches[size_t(i)] = by_degree && RuleDegree(r->to) == degree;
    // Rules of other degrees stay out of the mean, though the loop below still stores the mean on
    // them.
    if (by_degree && !matches[size_t(i)]) continue;
    sum += r->weight;
    counted++;
  }
  float mean = counted > 0 ? sum / float(counted) : 0;
  cprule* head = list.ItemAt(0);
  head->group_tickets = 0;
  for (int32_t i = 0; i < n; i++) {
    cprule* r = list.ItemAt(i);
    r->mean_weight = mean;
    r->reset_mark = -1;
    r->tickets = by_degree ? DegreeTicketsFor(r, randomness, matches[size_t(i)] != 0)
                           : TicketsFor(r->weight, randomness);
    r->remaining = r->tickets;
    head->group_tickets += r->tickets;
  }
}

// Every group at once: the first rule of each from-chord is its head and
// holds the group's sum. One pass to find heads and means, one to give out
// tickets, so a reset costs linear time whatever the number of groups.
void ResetTransitions(CpruleList& list, float randomness, bool by_degree, int16_t degree) {
  int32_t n = list.CountItems();
  struct Group {
    cprule* head;
    float sum;
    int32_t counted;
  };
  // Sorted sets keep each group together, so the last group found is
  // nearly always the one asked for; the others are searched in turn.
  std::vector<Group> groups;
  std::vector<int32_t> group_of(size_t(n), 0);
  std::vector<uint8_t> matches(size_t(n), 0);
  int32_t last = -1;
  for (int32_t i = 0; i < n; i++) {
    cprule* r = list.ItemAt(i);
    int32_t g = last >= 0 && SameRuleSymbol(groups[size_t(last)].head->from, r->from) ? last : -1;
    for (int32_t k = 0; g < 0 && k < int32_t(groups.size()); k++)
      if (SameRuleSymbol(groups[size_t(k)].head->from, r->from)) g = k;
    if (g < 0) {
      g = int32_t(groups.size());
      groups.push_back({r, 0, 0});
    }
    last = g;
    group_of[size_t(i)] = g;
    matches[size_t(i)] = by_degree && RuleDegree(r->to) == degree;
    if (by_degree && !matches[size_t(i)]) continue;
    groups[size_t(g)].sum += r->weight;
    groups[size_t(g)].counted++;
  }
  // Heads are cleared before any ticket is given out, because the loop below adds to them as it
  // goes.
  for (Group& g : groups) g.head->group_tickets = 0;
  for (int32_t i = 0; i < n; i++) {
    cprule* r = list.ItemAt(i);
    const Group& g = groups[size_t(group_of[size_t(i)])];
    // The head is left out here since it already carries the running sum of its group.
    if (by_degree && r != g.head) r->group_tickets = 0;
    r->mean_weight = g.counted > 0 ? g.sum / float(g.counted) : 0;
    r->reset_mark = -1;
    r->tickets = by_degree ? DegreeTicketsFor(r, randomness, matches[size_t(i)] != 0)
                           : TicketsFor(r->weight, randomness);
    r->remaining = r->tickets;
    g.head->group_tickets += r->tickets;
  }
}

// The group's rules get their tickets back (those the filter refuses get
// none); the first of them heads the group with the sum.
template <typename Admit>
void RefillGroup(CpruleList& list, const char* from_chord, Admit admit) {
  cprule* head = nullptr;
  for (int32_t i = 0; i < list.CountItems(); i++) {
    cprule* r = list.ItemAt(i);
    if (!SameRuleSymbol(r->from, from_chord)) continue;
    if (head == nullptr) {
      head = r;
      head->group_tickets = 0;
    }
    // tickets keeps the amount of the last reset, and remaining is what gets used up, so a refill
    // needs no weights or randomness.
    r->remaining = admit(r) ? r->tickets : 0;
    head->group_tickets += r->remaining;
  }
}

// The first match in list order is by definition the group's head, the rule whose group_tickets
// holds the sum. Reordering a list can therefore change the head, and the tickets must then be
// reset.
cprule* FirstFrom(const CpruleList& list, const char* symbol) {
  int32_t n = list.CountItems();
  for (int32_t i = 0; i < n; i++)
    if (SameRuleSymbol(list.ItemAt(i)->from, symbol)) return list.ItemAt(i);
  return nullptr;
}

// Gives a sort rank for the numeral at the start of a symbol and points rest behind it. Degrees
// lie 10 apart, lower case adds 5 and an accidental shifts by 1, so "bVII" (69), "VII" (70) and
// "vii" (75) sort in that order. A leading "?" ranks 500, behind the numerals.
int32_t RankNumeral(const char* text, const char** rest) {
  int32_t accidental = 0;
  const char* p = text;
  if (*p == 'b') {
    accidental = -1;
    p++;
  } else if (*p == '#') {
    accidental = 1;
    p++;
  }
  // strchr also finds the terminating zero, so an empty rest needs its own test.
  if (std::strchr("?IVXivx", *p) == nullptr || *p == 0) {
    *rest = p;
    return 0;
  }
  // The first matching prefix wins, so a longer numeral must stand before those it begins with:
  // "viii" before "vii", "vi" and "v".
  static const struct {
    const char* prefix;
    int32_t rank;
  } kPrefixes[] = {{"viii", 85}, {"VIII", 80}, {"iii", 35},  {"III", 30}, {"vii", 75},
                   {"VII", 70},  {"xii", 125}, {"XII", 120}, {"vi", 65},  {"VI", 60},
                   {"xi", 115},  {"XI", 110},  {"ix", 95},   {"IX", 90},  {"iv", 45},
                   {"IV", 40},   {"ii", 25},   {"II", 20},   {"i", 15},   {"I", 10},
                   {"v", 55},    {"V", 50},    {"x", 105},   {"X", 100},  {"?", 500}};
  for (const auto& k : kPrefixes) {
    size_t len = std::strlen(k.prefix);
    if (std::strncmp(p, k.prefix, len) == 0) {
      *rest = p + len;
      return k.rank + accidental;
    }
  }
  *rest = p;
  return accidental;
}

// Ranks the chord quality left after the numeral, simple chords first: a bare numeral 6, "m" 7,
// "sus" 8, "dim" or "aug" 9, the rest from 10 up. "V7" gets 14 and "iim7" gets 15, as a suffix
// starting with 'm' adds 1. The digits are tried in the order written, so a suffix holding both 6
// and 9 ranks as a 6.
int32_t QualityRank(const char* to) {
  // Longer numerals come before their own beginnings here too; otherwise "VII" would be cut after
  // "V" and leave "II" as its quality.
  static const char* const kNumerals[] = {"VIII", "III", "VII", "XII", "VI", "IV",
                                          "IX",   "XI",  "II",  "X",   "V",  "I"};
  const char* suffix = to;
  for (const char* numeral : kNumerals) {
    size_t len = std::strlen(numeral);
    if (strncasecmp(to, numeral, len) == 0) {
      suffix = to + len;
      break;
    }
  }
  if (*suffix == 0) return 6;
  if (SameRuleSymbol(suffix, "m")) return 7;
  if (std::strncmp(suffix, "sus", 3) == 0) return 8;
  if (SameRuleSymbol(suffix, "dim") || SameRuleSymbol(suffix, "aug")) return 9;
  int32_t rank = 10;
  if (std::strstr(suffix, "6"))
    rank = 12;
  else if (std::strstr(suffix, "7"))
    rank = 14;
  else if (std::strstr(suffix, "9"))
    rank = 16;
  else if (std::strstr(suffix, "11"))
    rank = 18;
  else if (std::strstr(suffix, "13"))
    rank = 20;
  return rank + (suffix[0] == 'm' ? 1 : 0);
}

// The sort hands over pointers to the list's slots, which are pointers themselves, hence the
// double indirection.
int SourceQsort(const void* a, const void* b) {
  return CompareRulesBySourceChord(*static_cast<cprule* const*>(a),
                                   *static_cast<cprule* const*>(b));
}
int TargetQsort(const void* a, const void* b) {
  return CompareRulesByTargetChord(*static_cast<cprule* const*>(a),
                                   *static_cast<cprule* const*>(b));
}

void CopyRules(CpruleList& to, const CpruleList& from) {
  int32_t n = from.CountItems();
  for (int32_t i = 0; i < n; i++) to.AddItem(cprule::CopyOf(*from.ItemAt(i)));
}

// Scales a group so its largest weight is 1; a group without a positive
// maximum is left as it is rather than divided by 0.
void ScaleGroup(TList<cprule>& group) {
  // Weights 0.5 and 0.25 have the maximum 0.5, so the factor 2 makes them 1 and 0.5; the ratios
  // within the group stay the same.
  float m = 0;
  for (int32_t i = 0; i < group.CountItems(); i++) m = std::fmax(m, group.ItemAt(i)->weight);
  if (!(m > 0)) return;
  float factor = 1.0f / m;
  for (int32_t i = 0; i < group.CountItems(); i++) group.ItemAt(i)->weight *= factor;
}

}  // namespace

// The whole field is cleared, not just terminated, because the repeated resets compare and copy
// symbols as raw bytes: leftovers behind the terminator would make equal symbols look changed. The
// clearing comes first, so text must not point into the same field.
void CopySymbol(char (&field)[32], const char* text) {
  std::memset(field, 0, sizeof(field));
  if (text == nullptr) return;
  size_t n = strnlen(text, cprule::kMaxSymbolLength);
  std::memcpy(field, text, n);
}

// Refuses quotes, semicolons, commas, line breaks and backslashes. Null passes, as CopySymbol
// stores it as an empty symbol.
bool IsValidRuleSymbol(const char* text) {
  if (text == nullptr) return true;
  return std::strpbrk(text, "\";,\r\n\\") == nullptr;
}

cprule::cprule(const char* from_chord, const char* to_chord, float rule_weight) {
  CopySymbol(from, from_chord);
  CopySymbol(to, to_chord);
  weight = rule_weight;
}

// Carries over the symbols, weight, group_tickets and remaining, but not tickets, mean_weight or
// reset_mark; those are filled in by the next reset.
cprule* cprule::CopyOf(const cprule& other) {
  cprule* r = new cprule(other.from, other.to, other.weight);
  CopySymbol(r->context1, other.context1);
  CopySymbol(r->context2, other.context2);
  r->group_tickets = other.group_tickets;
  r->remaining = other.remaining;
  return r;
}

// Shortens the symbol in place and tells whether it changed: "IVmaj7" becomes "IV", "iim7" becomes
// "iim" and "V7" becomes "V". The length tests leave at least one character standing. "maj7" goes
// first, since the later steps would only take its 7 and leave "maj".
bool SimplifyChordSymbol(char* text) {
  size_t n = std::strlen(text);
  bool changed = false;
  if (n >= 5 && std::strcmp(text + n - 4, "maj7") == 0) {
    n -= 4;
    text[n] = 0;
    changed = true;
  }
  if (n >= 3 && std::strcmp(text + n - 2, "m7") == 0) {
    text[--n] = 0;
    changed = true;
  }
  if (n >= 2 && text[n - 1] == '7') {
    text[--n] = 0;
    changed = true;
  }
  return changed;
}

// Orders by source chord, and by target chord within one source. The numeral's rank decides first,
// then the plain text behind it, so "V" comes before "V7".
int CompareRulesBySourceChord(const cprule* a, const cprule* b) {
  const char* ta = a->from;
  const char* tb = b->from;
  if (SameRuleSymbol(ta, tb)) {
    ta = a->to;
    tb = b->to;
  }
  const char* ra;
  const char* rb;
  int32_t rank_a = RankNumeral(ta, &ra);
  int32_t rank_b = RankNumeral(tb, &rb);
  if (rank_a != rank_b) return rank_a - rank_b;
  int c = std::strcmp(ra, rb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Heavier rules come first; equal weights fall back on the simpler chord quality of the target.
int CompareRulesByTargetChord(const cprule* a, const cprule* b) {
  if (a->weight < b->weight) return 1;
  if (a->weight > b->weight) return -1;
  return QualityRank(a->to) - QualityRank(b->to);
}

ChordProgressionRule::ChordProgressionRule() {
  name.SetTo("");
}

ChordProgressionRule::ChordProgressionRule(const ChordProgressionRule& other) {
  CloneFrom(other);
}

ChordProgressionRule::~ChordProgressionRule() {
  end_rules.MakeEmpty();
  rules.MakeEmpty();
  start_rules.MakeEmpty();
}

// Appends without emptying, so it suits only a set that has just been made; CopyFrom is the one
// for a set in use.
void ChordProgressionRule::CloneFrom(const ChordProgressionRule& other) {
  name.SetTo(other.name.Text());
  CopyRules(start_rules, other.start_rules);
  CopyRules(rules, other.rules);
  CopyRules(end_rules, other.end_rules);
}

void ChordProgressionRule::CopyFrom(const ChordProgressionRule& other) {
  // Copying a set onto itself would empty the lists before they are read.
  if (this == &other) return;
  name.SetTo(other.name.Text());
  start_rules.MakeEmpty();
  rules.MakeEmpty();
  end_rules.MakeEmpty();
  CopyRules(start_rules, other.start_rules);
  CopyRules(rules, other.rules);
  CopyRules(end_rules, other.end_rules);
}

// What a reset leaves on the rules, kept per degree for one state of the
// set. The state is recorded as each rule's address, weight and symbols, so
// any edit made between generations is seen and drops the copies.
struct ChordProgressionRule::ResetCopies {
  struct Seen {
    cprule* rule;
    float weight;
    char from_to[64];
  };
  struct Fields {
    int32_t tickets;
    int32_t group_tickets;
    float mean_weight;
    // A reset sets group_tickets on some rules only; the others keep theirs.
    bool sets_group;
  };
  struct Copy {
    int32_t key;
    std::vector<Fields> lists[3];
  };

  float randomness = 0;
  std::vector<Seen> seen[3];
  // The same addresses packed together for the copying.
  std::vector<cprule*> at[3];
  // Group heads of the transitions: the first rule of each from-chord.
  std::vector<uint8_t> head;
  int16_t max_degree = 0;
  std::vector<Copy> copies;
  bool active = false;
};

namespace {

static_assert(offsetof(cprule, to) == offsetof(cprule, from) + 32, "from and to side by side");

// The reset without a degree, kept beside the degree resets.
constexpr int32_t kPlainResetKey = 0x10000;

// Compares bytes rather than numbers, so a weight that is not a number still equals itself. The 64
// bytes span from and to together, which the assertion above guarantees.
bool SameRecord(const cprule* r, const void* from_to, float weight) {
  return std::memcmp(&r->weight, &weight, sizeof weight) == 0 &&
         std::memcmp(r->from, from_to, 64) == 0;
}

}  // namespace

// Starts a run of resets that share one randomness. If the lists hold the same rules in the same
// order with unchanged weights and symbols, the copies of an earlier run are used again; otherwise
// they are dropped and the state is recorded anew. Until EndRepeatedResets the rules must not be
// added, removed or edited, because the comparison is made only here.
void ChordProgressionRule::BeginRepeatedResets(float randomness) {
  if (reset_copies_ == nullptr) reset_copies_ = std::make_unique<ResetCopies>();
  ResetCopies& rc = *reset_copies_;
  CpruleList* lists[3] = {&start_rules, &rules, &end_rules};
  bool same = std::memcmp(&rc.randomness, &randomness, sizeof randomness) == 0;
  for (int32_t l = 0; same && l < 3; l++) {
    const std::vector<ResetCopies::Seen>& seen = rc.seen[l];
    int32_t n = lists[l]->CountItems();
    if (size_t(n) != seen.size()) {
      same = false;
      break;
    }
    for (int32_t i = 0; i < n; i++) {
      const cprule* r = lists[l]->ItemAt(i);
      const ResetCopies::Seen& s = seen[size_t(i)];
      if (r != s.rule || !SameRecord(r, s.from_to, s.weight)) {
        same = false;
        break;
      }
    }
  }
  if (!same) {
    rc.randomness = randomness;
    rc.copies.clear();
    for (int32_t l = 0; l < 3; l++) {
      rc.seen[l].clear();
      rc.at[l].clear();
      lists[l]->ForEach([&](cprule* r) {
        ResetCopies::Seen s{r, r->weight, {}};
        std::memcpy(s.from_to, r->from, 64);
        rc.seen[l].push_back(s);
        rc.at[l].push_back(r);
      });
    }
    int32_t n = rules.CountItems();
    rc.head.assign(size_t(n), 0);
    for (int32_t i = 0; i < n; i++)
      rc.head[size_t(i)] = FirstFrom(rules, rules.ItemAt(i)->from) == rules.ItemAt(i);
    // MaxDegree answers from the cache while a run is active, so the flag must be off for it to
    // count afresh.
    rc.active = false;
    rc.max_degree = MaxDegree();
  }
  rc.active = true;
}

void ChordProgressionRule::EndRepeatedResets() {
  if (reset_copies_ != nullptr) reset_copies_->active = false;
}

// Replays a kept reset; false means no run is active, the randomness differs or this key was not
// reset yet, and the caller has to calculate.
bool ChordProgressionRule::RestoreReset(int32_t key, float randomness) {
  if (reset_copies_ == nullptr || !reset_copies_->active) return false;
  if (std::memcmp(&reset_copies_->randomness, &randomness, sizeof randomness) != 0) return false;
  for (const ResetCopies::Copy& c : reset_copies_->copies) {
    if (c.key != key) continue;
    // The rules are those seen when the run began, so their addresses stand
    // in for the list lookups.
    for (int32_t l = 0; l < 3; l++) {
      const ResetCopies::Fields* f = c.lists[l].data();
      for (cprule* r : reset_copies_->at[l]) {
        r->mean_weight = f->mean_weight;
        r->reset_mark = -1;
        r->tickets = f->tickets;
        r->remaining = f->tickets;
        if (f->sets_group) r->group_tickets = f->group_tickets;
        f++;
      }
    }
    return true;
  }
  return false;
}

// Must follow directly on the calculation, before any ticket is used, because it reads the group
// sums as they stand. remaining needs no place in the copy, as it equals tickets after a reset.
void ChordProgressionRule::KeepReset(int32_t key, float randomness) {
  if (reset_copies_ == nullptr || !reset_copies_->active) return;
  if (std::memcmp(&reset_copies_->randomness, &randomness, sizeof randomness) != 0) return;
  ResetCopies& rc = *reset_copies_;
  ResetCopies::Copy c;
  c.key = key;
  CpruleList* lists[3] = {&start_rules, &rules, &end_rules};
  for (int32_t l = 0; l < 3; l++) {
    int32_t n = lists[l]->CountItems();
    for (int32_t i = 0; i < n; i++) {
      const cprule* r = lists[l]->ItemAt(i);
      // Start and end rules are one group each; a reset by degree also
      // clears the transitions' non-head sums.
      bool sets_group = l == 1 ? (key != kPlainResetKey || rc.head[size_t(i)] != 0) : i == 0;
      c.lists[l].push_back({r->tickets, r->group_tickets, r->mean_weight, sets_group});
    }
  }
  rc.copies.push_back(std::move(c));
}

void ChordProgressionRule::ResetTickets(float randomness) {
  if (RestoreReset(kPlainResetKey, randomness)) return;
  ResetOneGroup(start_rules, randomness, false, 0);
  ResetOneGroup(end_rules, randomness, false, 0);
  ResetTransitions(rules, randomness, false, 0);
  KeepReset(kPlainResetKey, randomness);
}

// Only start rules and transitions whose target has the given degree get tickets: for degree 5,
// "V7" takes part and "I" gets 0. End rules are reset without regard to the degree.
void ChordProgressionRule::ResetTicketsForDegree(float randomness, int16_t degree) {
  if (RestoreReset(degree, randomness)) return;
  ResetOneGroup(start_rules, randomness, true, degree);
  ResetOneGroup(end_rules, randomness, false, 0);
  ResetTransitions(rules, randomness, true, degree);
  KeepReset(degree, randomness);
}

void ChordProgressionRule::RefillTickets(CpruleList& list, const char* from_chord) {
  RefillGroup(list, from_chord, [](const cprule*) { return true; });
}

void ChordProgressionRule::RefillTicketsForDegree(CpruleList& list, const char* from_chord,
                                                  int16_t degree) {
  RefillGroup(list, from_chord, [degree](const cprule* r) { return RuleDegree(r->to) == degree; });
}

CpruleList* ChordProgressionRule::ListHolding(const cprule* rule) {
  if (rules.HasItem(rule)) return &rules;
  if (start_rules.HasItem(rule)) return &start_rules;
  if (end_rules.HasItem(rule)) return &end_rules;
  return nullptr;
}

// Takes the rule out of the draw until a refill or reset: with 15 tickets in the group and 10 on
// this rule, 5 remain. The head's sum is lowered before remaining is cleared, since it needs the
// old value. A rule from no list of this set is ignored.
void ChordProgressionRule::MarkRuleUsed(cprule* rule) {
  CpruleList* list = ListHolding(rule);
  if (list == nullptr) return;
  cprule* head = FirstFrom(*list, rule->from);
  head->group_tickets -= rule->remaining;
  rule->remaining = 0;
}

// Counterpart of MarkRuleUsed: n is added to the head's sum, which counts on the rule having no
// tickets left at that moment.
void ChordProgressionRule::SetRemainingTickets(cprule* rule, int32_t n) {
  CpruleList* list = ListHolding(rule);
  if (list == nullptr) return;
  cprule* head = FirstFrom(*list, rule->from);
  head->group_tickets += n;
  rule->remaining = n;
}

// A start rule carries its chord in to, an end rule in from, hence the different fields in this
// method and FindEndRule. Without a match, out is set to null.
bool ChordProgressionRule::FindStartRule(const char* symbol, cprule** out) const {
  cprule* found = symbol == nullptr ? nullptr : start_rules.FindIf([&](cprule* r) {
    return SameRuleSymbol(r->to, symbol);
  });
  if (out != nullptr) *out = found;
  return found != nullptr;
}

bool ChordProgressionRule::FindEndRule(const char* symbol, cprule** out) const {
  cprule* found = symbol == nullptr ? nullptr : FirstFrom(end_rules, symbol);
  if (out != nullptr) *out = found;
  return found != nullptr;
}

// An exact match wins wherever it stands in the list. With fuzzy, the request is simplified but
// the rules are not: "V7" to "Imaj7" falls back on "V" to "Imaj7", then "V7" to "I", then "V" to
// "I". A request for "V" does not find a "V7" rule.
bool ChordProgressionRule::FindTransition(const char* from_chord, const char* to_chord,
                                          cprule** out, bool fuzzy) const {
  if (out != nullptr) *out = nullptr;
  if (from_chord == nullptr || to_chord == nullptr) return false;
  SymbolCopy sf(from_chord), st(to_chord);
  SimplifyChordSymbol(sf.text_);
  SimplifyChordSymbol(st.text_);
  cprule* kinds[3] = {nullptr, nullptr, nullptr};
  for (int32_t i = 0; i < rules.CountItems(); i++) {
    cprule* r = rules.ItemAt(i);
    if (SameRuleSymbol(r->from, from_chord) && SameRuleSymbol(r->to, to_chord)) {
      if (out != nullptr) *out = r;
      return true;
    }
    if (!fuzzy) continue;
    // Noted but not returned yet, as an exact match may still follow; among several of one kind
    // the last one stays.
    if (SameRuleSymbol(r->from, sf.text_) && SameRuleSymbol(r->to, to_chord)) kinds[0] = r;
    if (SameRuleSymbol(r->from, from_chord) && SameRuleSymbol(r->to, st.text_)) kinds[1] = r;
    if (SameRuleSymbol(r->from, sf.text_) && SameRuleSymbol(r->to, st.text_)) kinds[2] = r;
  }
  for (cprule* r : kinds) {
    if (r != nullptr) {
      if (out != nullptr) *out = r;
      return true;
    }
  }
  return false;
}

bool ChordProgressionRule::HasRuleFrom(const char* symbol, bool fuzzy) const {
  if (symbol == nullptr) return false;
  if (FirstFrom(rules, symbol) != nullptr) return true;
  if (!fuzzy) return false;
  SymbolCopy s(symbol);
  SimplifyChordSymbol(s.text_);
  return FirstFrom(rules, s.text_) != nullptr;
}

bool ChordProgressionRule::HasRuleTo(const char* symbol) const {
  if (symbol == nullptr) return false;
  SymbolCopy s(symbol);
  SimplifyChordSymbol(s.text_);
  return rules.FindIf([&](cprule* r) {
    return SameRuleSymbol(r->to, symbol) || SameRuleSymbol(r->to, s.text_);
  }) != nullptr;
}

// Reads the head's sum only, so it reflects the last reset, refill or use. A null symbol, or one
// without rules, counts as exhausted.
bool ChordProgressionRule::IsGroupExhausted(const CpruleList& list, const char* symbol) const {
  if (symbol == nullptr) return true;
  cprule* head = FirstFrom(list, symbol);
  return head == nullptr || head->group_tickets == 0;
}

int16_t ChordProgressionRule::MaxDegree() const {
  if (reset_copies_ != nullptr && reset_copies_->active) return reset_copies_->max_degree;
  int32_t m = 0;
  rules.ForEach(
      [&](cprule* r) { m = std::max(m, std::max(RuleDegree(r->from), RuleDegree(r->to))); });
  start_rules.ForEach([&](cprule* r) { m = std::max(m, RuleDegree(r->to)); });
  end_rules.ForEach([&](cprule* r) { m = std::max(m, RuleDegree(r->from)); });
  return int16_t(m);
}

// The list receives the set's own rules, not copies; they stay owned by the set and are gone once
// it deletes them.
void ChordProgressionRule::FindRulesFrom(const char* symbol, TList<cprule>& out, bool sort) const {
  out.MakeEmpty();
  if (symbol == nullptr) return;
  rules.ForEach([&](cprule* r) {
    if (SameRuleSymbol(r->from, symbol)) out.AddItem(r);
  });
  if (sort) out.SortItems(TargetQsort);
}

void ChordProgressionRule::GetStartRules(TList<cprule>& out, bool sort) const {
  out.MakeEmpty();
  start_rules.ForEach([&](cprule* r) { out.AddItem(r); });
  if (sort) out.SortItems(TargetQsort);
}

void ChordProgressionRule::FindRulesBetween(TList<cprule>& out, bool sort, const char* first,
                                            const char* second) const {
  out.MakeEmpty();
  if (first == nullptr || second == nullptr) return;
  int32_t leaving = rules.CountIf([&](cprule* r) { return SameRuleSymbol(r->from, second); });
  // Each match is added once for every rule leaving second: with three such rules, a single
  // first-to-second rule appears three times, and with none the result is empty.
  for (int32_t k = 0; k < leaving; k++)
    rules.ForEach([&](cprule* r) {
      if (SameRuleSymbol(r->from, first) && SameRuleSymbol(r->to, second)) out.AddItem(r);
    });
  if (sort) out.SortItems(TargetQsort);
}

void ChordProgressionRule::SortRules() {
  start_rules.SortItems(SourceQsort);
  end_rules.SortItems(SourceQsort);
  rules.SortItems(SourceQsort);
}

// Start rules form one group, end rules another, and transitions one group per source chord; each
// is scaled by itself. The tickets of the transitions serve as marks here and lose their values,
// so a reset must follow before they are used.
void ChordProgressionRule::NormalizeWeights() {
  TList<cprule> group;
  start_rules.ForEach([&](cprule* r) { group.AddItem(r); });
  ScaleGroup(group);
  group.MakeEmpty();
  end_rules.ForEach([&](cprule* r) { group.AddItem(r); });
  ScaleGroup(group);
  int32_t n = rules.CountItems();
  // -1 stands for not yet scaled, 1 for done; without the marks a group would be scaled again from
  // each of its rules.
  for (int32_t i = 0; i < n; i++) rules.ItemAt(i)->tickets = -1;
  for (int32_t i = 0; i < n; i++) {
    cprule* head = rules.ItemAt(i);
    if (head->tickets >= 1) continue;
    group.MakeEmpty();
    for (int32_t j = i; j < n; j++) {
      cprule* r = rules.ItemAt(j);
      if (!SameRuleSymbol(r->from, head->from)) continue;
      r->tickets = 1;
      group.AddItem(r);
    }
    ScaleGroup(group);
  }
}

void ChordProgressionRule::RemoveRule(cprule* rule) {
  CpruleList* list = ListHolding(rule);
  if (list == nullptr) return;
  // Taken out without being deleted: the caller owns it from now on.
  list->SetOwnsItems(false);
  list->RemoveItemAt(list->IndexOf(rule));
  list->SetOwnsItems(true);
}

void ChordProgressionRule::RemoveRulesFrom(const char* symbol) {
  if (symbol == nullptr) return;
  // After a removal the next rule moves into slot i, so the index advances only when nothing was
  // removed.
  for (int32_t i = 0; i < rules.CountItems();) {
    if (SameRuleSymbol(rules.ItemAt(i)->from, symbol))
      rules.RemoveItemAt(i);
    else
      i++;
  }
}

// Changes the source of transitions only; targets and end rules keep the old symbol. True means
// that the arguments were acceptable, even if no rule matched.
bool ChordProgressionRule::RenameSourceChord(const char* old_symbol, const char* new_symbol) {
  if (old_symbol == nullptr || new_symbol == nullptr || !IsValidRuleSymbol(new_symbol))
    return false;
  rules.ForEach([&](cprule* r) {
    if (SameRuleSymbol(r->from, old_symbol)) CopySymbol(r->from, new_symbol);
  });
  return true;
}

void ChordProgressionRule::DuplicateRulesFrom(const char* symbol) {
  if (symbol == nullptr) return;
  // Only the rules present at the start: a copy whose cut symbol equals the
  // searched one must not be copied again.
  std::string from = symbol;
  // Leaves room for the '?', which CopySymbol would otherwise cut off again; "V" becomes "V?".
  if (from.size() > size_t(cprule::kMaxSymbolLength - 1)) from.resize(cprule::kMaxSymbolLength - 1);
  from += '?';
  int32_t n = rules.CountItems();
  for (int32_t i = 0; i < n; i++) {
    cprule* r = rules.ItemAt(i);
    if (!SameRuleSymbol(r->from, symbol)) continue;
    cprule* copy = cprule::CopyOf(*r);
    CopySymbol(copy->from, from.c_str());
    rules.AddItem(copy);
  }
}

// Adds what the progression shows: its first chord as a start rule, its last as an end rule and
// each neighbouring pair as a transition. Without reinforce, new rules get 0.5 and existing ones
// stay untouched. With it, new rules get 0.1, each further occurrence adds 0.1 and the set is
// rescaled at the end.
void ChordProgressionRule::LearnFromProgression(const ChordProgression* progression,
                                                const Scale* scale, bool reinforce) {
  if (progression == nullptr || progression->CountChords() == 0) return;
  auto name_of = [&](int32_t i) {
    Chord chord(*progression->ChordAt(i));
    std::string s =
        chord.GetName(kRomanNameMode, scale, false, false, nullptr, false, false, nullptr);
    // Stored symbols are cut to the same length, so a longer name would not find the rule it
    // created.
    if (s.size() > size_t(cprule::kMaxSymbolLength)) s.resize(cprule::kMaxSymbolLength);
    return s;
  };
  float x = reinforce ? 0.1f : 0.5f;
  int32_t n = progression->CountChords();
  std::string first = name_of(0);
  cprule* found = nullptr;
  if (FindStartRule(first.c_str(), &found)) {
    if (reinforce) found->weight += 0.1f;
  } else {
    start_rules.AddItem(new cprule("", first.c_str(), x));
  }
  std::string last = name_of(n - 1);
  if (FindEndRule(last.c_str(), &found)) {
    if (reinforce) found->weight += 0.1f;
  } else {
    end_rules.AddItem(new cprule(last.c_str(), "", x));
  }
  for (int32_t i = 0; i + 1 < n; i++) {
    std::string a = name_of(i), b = name_of(i + 1);
    if (FindTransition(a.c_str(), b.c_str(), &found, false)) {
      if (reinforce) found->weight += 0.1f;
    } else {
      rules.AddItem(new cprule(a.c_str(), b.c_str(), x));
    }
  }
  if (reinforce) NormalizeWeights();
}
