/*
 * Draws chord progressions from a rule set as a weighted lottery, and exports a rule set as C
 * source. Rules with the same from chord form a group; the first of them in the list, the head,
 * carries the group's ticket count, and each rule has its own remaining tickets.
 * GenerateProgressionFromRules resets the tickets, then draws rule after rule through DrawRule or,
 * with a degree pattern, DrawRuleForDegree. Each accepted rule joins the history while its target
 * chord joins the progression, which lets the generator step back when no ending fits.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/rules/ChordProgressionRule.h"

namespace {

// The first match is the group's head, the rule whose group_tickets count for the whole group.
cprule* FirstFrom(const CpruleList& list, const char* symbol) {
  int32_t n = list.CountItems();
  for (int32_t i = 0; i < n; i++)
    if (SameRuleSymbol(list.ItemAt(i)->from, symbol)) return list.ItemAt(i);
  return nullptr;
}

// Scales fifteen random bits to 0..1 with both ends reachable: 0x7fff gives exactly 1.0.
float DrawFraction(RandomState* state) {
  return float(RandomUInt32(state) & 0x7fff) / 32767.0f;
}

// Takes one ticket; neither count goes below 0, so an exhausted group
// always reaches 0 and is refilled by the next draw.
void Consume(cprule* drawn, cprule* head) {
  if (drawn->remaining > 0) drawn->remaining--;
  if (head->group_tickets > 0) head->group_tickets--;
}

// The rule the draw d falls on: the head's tickets counted once, then those
// of each later rule that the filter admits.
template <typename Admit>
cprule* Walk(const CpruleList& list, cprule* head, int32_t d, Admit admit) {
  // With 3 tickets on the head and 2 and 5 on the later rules, draws 0 to 2 pick the head, 3 and 4
  // the second rule and 5 to 9 the third. A draw beyond the sum falls back to the head, even if
  // the head has no tickets left.
  int32_t sum = head->remaining;
  if (d < sum) return head;
  int32_t n = list.CountItems();
  for (int32_t i = list.IndexOf(head) + 1; i < n; i++) {
    cprule* r = list.ItemAt(i);
    if (!admit(r)) continue;
    sum += r->remaining;
    if (d < sum) return r;
  }
  return head;
}

}  // namespace

// Without a symbol the draw is among the start rules. With one, the symbol is simplified step by
// step until some rule starts from it; the result is null when it cannot be simplified further or
// there are no start rules.
cprule* ChordProgressionRule::DrawRule(const char* symbol, bool consume, RandomState* state) {
  CpruleList& list = symbol != nullptr ? rules : start_rules;
  cprule* head = nullptr;
  if (symbol != nullptr) {
    char copy[64];
    // Simplifying changes the text in place, so it works on a copy. strncpy adds no terminator
    // when the source fills the count, hence the explicit zero.
    std::strncpy(copy, symbol, 63);
    copy[63] = 0;
    head = FirstFrom(rules, copy);
    while (head == nullptr) {
      if (!SimplifyChordSymbol(copy)) return nullptr;
      head = FirstFrom(rules, copy);
    }
  } else {
    head = start_rules.ItemAt(0);
    if (head == nullptr) return nullptr;
  }
  // Refilling waits until the group is empty. It uses the head's own symbol, which may be a
  // simplified form of the one asked for.
  if (head->group_tickets <= 0) RefillTickets(list, head->from);
  int32_t d = PickIndex(head->group_tickets, DrawFraction(state));
  const char* searched = head->from;
  // The start rules count as one group, so the filter admits all of them; other lists admit only
  // rules with the head's symbol.
  cprule* drawn = Walk(list, head, d, [&](cprule* r) {
    return symbol == nullptr || SameRuleSymbol(r->from, searched);
  });
  if (consume) Consume(drawn, head);
  return drawn;
}

// For a chord, the degree has an effect only through the tickets handed out by a refill; the walk
// itself does not check it. Start rules are filtered by degree here, and the result is null when
// none leads to the degree.
cprule* ChordProgressionRule::DrawRuleForDegree(const char* symbol, bool consume, int16_t degree,
                                                RandomState* state) {
  if (symbol != nullptr) {
    cprule* head = FirstFrom(rules, symbol);
    if (head == nullptr) {
      char copy[64];
      std::strncpy(copy, symbol, 63);
      copy[63] = 0;
      if (!SimplifyChordSymbol(copy)) return nullptr;
      // From here on the degree is ignored, so a simplified chord can lead to a target of another
      // degree.
      return DrawRule(copy, consume, state);
    }
    if (head->group_tickets <= 0) RefillTicketsForDegree(rules, head->from, degree);
    int32_t d = PickIndex(head->group_tickets, DrawFraction(state));
    const char* searched = head->from;
    cprule* drawn =
        Walk(rules, head, d, [&](cprule* r) { return SameRuleSymbol(r->from, searched); });
    if (consume) Consume(drawn, head);
    return drawn;
  }
  cprule* head = start_rules.ItemAt(0);
  if (head == nullptr) return nullptr;
  bool any = false;
  start_rules.ForEach([&](cprule* r) { any = any || RuleDegree(r->to) == degree; });
  if (!any) return nullptr;
  if (head->group_tickets <= 0) RefillTicketsForDegree(start_rules, head->from, degree);
  int32_t d = PickIndex(head->group_tickets, DrawFraction(state));
  // Walk does not fit here, because it counts the head unconditionally, while the head of the
  // start rules may lead to another degree. The head remains the fallback if the draw lies beyond
  // the sum.
  cprule* drawn = head;
  int32_t sum = 0;
  int32_t n = start_rules.CountItems();
  for (int32_t i = 0; i < n; i++) {
    cprule* r = start_rules.ItemAt(i);
    if (RuleDegree(r->to) != degree) continue;
    sum += r->remaining;
    if (d < sum) {
      drawn = r;
      break;
    }
  }
  if (consume) Consume(drawn, head);
  return drawn;
}

// Appends chords until the progression has the wanted length, and returns a code. Early returns
// leave the chords made so far in the progression, and its name is set only when the run
// completes.
int32_t GenerateProgressionFromRules(ChordProgressionRule* rule_set, ChordProgression* progression,
                                     int32_t length, bool consume, float avoid_returns,
                                     float randomness, const char* start_chord,
                                     const char* end_chord, const char* continue_from,
                                     int32_t pattern_length, RandomState* state) {
  if (rule_set == nullptr || progression == nullptr) return kRulesNoStartRule;
  ChordProgressionRule& rs = *rule_set;
  progression->Clear();
  // The set stays as it is for the whole run, and a pattern resets the
  // tickets before every draw.
  struct RepeatedResets {
    ChordProgressionRule& rs;
    // Done in a destructor because the function returns from many places.
    ~RepeatedResets() { rs.EndRepeatedResets(); }
  } repeated{rs};
  rs.BeginRepeatedResets(randomness);
  rs.ResetTickets(randomness);
  // Holds pointers to rules that the set owns; a rule popped from here is still used afterwards.
  TList<cprule> history;
  cprule* current = nullptr;
  int32_t code = kRulesDone;
  const bool pattern_on = pattern_length > 0;
  std::vector<int16_t> pattern;

  auto append = [&](const cprule* r) {
    Chord chord;
    chord.ParseName(r->to);
    progression->InsertChord(&chord, -1);
  };
  auto last_of = [&]() { return history.ItemAt(history.CountItems() - 1); };
  auto pop = [&]() { history.RemoveItemAt(history.CountItems() - 1); };

  if (!pattern_on) {
    if (continue_from == nullptr) {
      if (start_chord != nullptr) {
        // The first chord is a target of start_chord, not start_chord itself. If no rule leaves
        // it, the code records that and a start rule takes over.
        current = rs.DrawRule(start_chord, consume, state);
        if (current == nullptr) code = kRulesNoStartTransition;
      }
      if (current == nullptr) current = rs.DrawRule(nullptr, consume, state);
      if (current == nullptr) return kRulesNoStartRule;
      if (SameRuleSymbol(current->to, "?")) return kRulesPlaceholder;
      // This first chord counts toward the length but does not enter the history, so stepping back
      // cannot remove it.
      append(current);
    }
  } else {
    // A pattern ignores the given chords; with end_chord null, the ending is judged by the end
    // rules.
    start_chord = end_chord = continue_from = nullptr;
    // Only tests that there is a start rule; the drawn rule itself is dropped.
    if (rs.DrawRule(nullptr, consume, state) == nullptr) return kRulesNoStartRule;
    int32_t v = rs.MaxDegree();
    std::vector<int16_t> degrees;
    if (v == 0) degrees.push_back(0);
    for (int32_t i = 1; i <= v; i++) degrees.push_back(int16_t(i));
    if (v == 2) {
      degrees = {2, 1};
    } else if (v > 2) {
      for (int32_t j = 0; j < v; j++) {
        float x = float(RandomUInt32(state) & 0x7fff) / 32768.0f;
        int32_t k = x > 0.999f ? v - 1 : int32_t(float(v) * x);
        // A position that would swap with itself takes a neighbour instead. More than two degrees
        // are present here, so both k + 1 and k - 1 stay inside the list.
        if (k == j) k = j < v - 1 ? k + 1 : k - 1;
        std::swap(degrees[size_t(j)], degrees[size_t(k)]);
      }
    }
    // A pattern longer than the list repeats it.
    for (int32_t i = 0; i < pattern_length; i++)
      pattern.push_back(degrees[size_t(i) % degrees.size()]);
  }

  // An end chord that no rule leads to is dropped, and the end rules decide instead. The earlier
  // code for a missing start transition takes precedence over this one.
  if (!pattern_on && end_chord != nullptr && !rs.HasRuleTo(end_chord)) {
    end_chord = nullptr;
    if (code != kRulesNoStartTransition) code = kRulesEndChordUnreachable;
  }

  auto degree_now = [&]() -> int16_t {
    // The position of the next chord picks the degree, so removing a chord also returns to its
    // degree. With a pattern of 4, the sixth chord (5 present) uses entry 1.
    return pattern_on ? pattern[size_t(progression->CountChords() % pattern_length)] : 0;
  };
  auto draw = [&](const char* from) -> cprule* {
    return pattern_on ? rs.DrawRuleForDegree(from, consume, degree_now(), state)
                      : rs.DrawRule(from, consume, state);
  };
  // With an end chord, the last chord must have a transition to it; the end chord itself is not
  // appended.
  auto can_end = [&](const cprule* r) {
    return end_chord != nullptr ? rs.FindTransition(r->to, end_chord, nullptr, true)
                                : rs.FindEndRule(r->to, nullptr);
  };
  bool placeholder = false;
  // A placeholder target is not appended; the flag tells the caller to stop the run.
  auto accept = [&](cprule* r) {
    if (SameRuleSymbol(r->to, "?")) {
      placeholder = true;
      return;
    }
    current = r;
    append(r);
    history.AddItem(r);
  };
  // Draws from a chord until a rule can end; each miss is marked used, and
  // the tries are bounded by the group's size, since a head drawn by the
  // fallback may hold no tickets to take away.
  auto search_ending = [&](const char* from, bool set_current) -> cprule* {
    if (from == nullptr) return nullptr;
    int32_t tries = rs.rules.CountIf([&](cprule* r) { return SameRuleSymbol(r->from, from); });
    for (int32_t t = 0; t <= tries; t++) {
      cprule* head = FirstFrom(rs.rules, from);
      // Checked before drawing, because a draw refills an empty group and would bring back the
      // rules just marked used.
      if (head == nullptr || head->group_tickets <= 0) return nullptr;
      cprule* r = draw(from);
      if (set_current && r != nullptr) current = r;
      if (r == nullptr) return nullptr;
      if (can_end(r)) return r;
      rs.MarkRuleUsed(r);
    }
    return nullptr;
  };

  int32_t passes = 0;
  while (progression->CountChords() < length) {
    // Stepping back could go on without end in a set that offers no ending; the pass count bounds
    // it.
    if (++passes > kRulesMaxPasses) return kRulesGaveUp;
    bool last = length - progression->CountChords() == 1;
    const char* from = current != nullptr ? current->to : continue_from;
    if (pattern_on) rs.ResetTicketsForDegree(randomness, degree_now());
    cprule* picked = draw(from);
    // No start rule of the pattern's first degree: nothing could ever be
    // drawn there, so the run would only use up its passes. Any start rule
    // begins it instead.
    if (picked == nullptr && pattern_on && from == nullptr && history.CountItems() == 0)
      picked = rs.DrawRule(nullptr, consume, state);
    if (picked == nullptr) {
      // No rule leaves the current chord, so the rule that led here is marked used to steer later
      // draws elsewhere.
      if (current != nullptr) rs.MarkRuleUsed(current);
      int32_t n = history.CountItems();
      current = n >= 2 ? history.ItemAt(n - 2) : nullptr;
      if (n > 0) pop();
      continue;
    }
    if (avoid_returns > 0 && history.CountItems() > 0 &&
        SameRuleSymbol(picked->to, last_of()->from)) {
      int32_t saved = picked->remaining;
      rs.MarkRuleUsed(picked);
      cprule* again = draw(from);
      rs.SetRemainingTickets(picked, saved);
      if (again != nullptr) picked = again;
    }
    if (!last || can_end(picked)) {
      accept(picked);
      if (placeholder) return kRulesPlaceholder;
      continue;
    }
    // The last chord cannot end the progression, so other rules from the same chord are tried
    // first.
    rs.MarkRuleUsed(picked);
    if (cprule* ending = search_ending(from, false)) {
      accept(ending);
      if (placeholder) return kRulesPlaceholder;
      continue;
    }
    // Nothing is left to step back to, so the pick is taken although it cannot end.
    if (history.CountItems() == 0) {
      accept(picked);
      if (placeholder) return kRulesPlaceholder;
      continue;
    }
    // Steps back one chord and looks for a replacement. Accepting one leaves the progression still
    // one short, so the loop runs again for the last chord.
    cprule* prev = last_of();
    pop();
    progression->RemoveChordAt(progression->CountChords() - 1);
    rs.MarkRuleUsed(prev);
    if (cprule* ending = search_ending(prev->from, true)) {
      accept(ending);
      if (placeholder) return kRulesPlaceholder;
      continue;
    }
    if (history.CountItems() == 0) continue;
    // A second step back: for a length of 8, the 7 chords present are now down to 5, and the main
    // loop draws on from there.
    cprule* more = last_of();
    pop();
    progression->RemoveChordAt(progression->CountChords() - 1);
    rs.MarkRuleUsed(more);
    current = history.CountItems() > 0 ? last_of() : nullptr;
  }
  std::string name = "Generated from '";
  name += rs.name.Text();
  name += "'";
  progression->SetName(name.c_str());
  return code;
}

namespace {

// A C string literal that reads back as the same bytes: quotes, backslashes,
// '?' (trigraphs) and every control or non-ASCII byte escaped in octal.
std::string CLiteral(const char* text, size_t limit) {
  // The limit counts bytes of the source text, not of the escaped result.
  std::string out = "\"";
  for (size_t i = 0; text[i] != 0 && i < limit; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      // Octal escapes end after three digits, so a digit that follows is not swallowed: byte 0xE9
      // before "1" becomes \3511 and reads back as two characters. A hex escape would have no such
      // end.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Writes one AddItem statement for each rule, with symbols cut at 31 bytes and the weight in three
// decimals, so 0.6 appears as 0.600.
void AppendRuleLines(std::string& out, const char* list_name, const CpruleList& list) {
  list.ForEach([&](cprule* r) {
    char weight[64];
    std::snprintf(weight, sizeof weight, "%.3f", double(r->weight));
    out += "\trules->";
    out += list_name;
    out += ".AddItem(new cprule(" + CLiteral(r->from, 31) + ", " + CLiteral(r->to, 31) + ", " +
           weight + "));\r\n";
  });
}

}  // namespace

// Builds the text of a function that creates the set again, filling the start, end and main lists
// in their present order, with CR LF line ends.
std::string ChordProgressionRule::ExportCSource() const {
  std::string out =
      "ChordProgressionRule *CreateRules(void)\r\n{\r\n\tChordProgressionRule *rules=new "
      "ChordProgressionRule();\r\n\tstrcpy(rules->name, ";
  out += CLiteral(name.Text(), ChordProgression::kMaxNameLength);
  out += ");\r\n\r\n\t//start rules:\r\n";
  AppendRuleLines(out, "start_rules", start_rules);
  out += "\r\n\r\n\t//end rules:\r\n";
  AppendRuleLines(out, "end_rules", end_rules);
  out += "\r\n\r\n\t//rules:\r\n";
  AppendRuleLines(out, "rules", rules);
  out += "\r\n\treturn rules;\r\n}\r\n";
  return out;
}
