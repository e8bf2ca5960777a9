/*
 * Replaces parenthesised comparisons in a text by 1 or 0, and builds keys for sorting record
 * names. A pass finds the innermost groups, and each group is read operand by operand, with every
 * comparison's result becoming the left side of the next. What cannot be evaluated is no error:
 * the group's text is kept, with or without its parentheses depending on the mode. Only a missing
 * closing parenthesis puts an error text into the result.
 */
#include "music/library/database/RecordTemplates.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/support/PString.h"

namespace record_templates {
namespace {

constexpr const char* kNoClosing = "<error: no closing parenthesis>";

// kOr and kAnd work on the bits of two numbers and test for nonzero, so 1&2 is false. kContains
// and kLacks are substring tests on text.
enum class Op {
  kNone,
  kEqual,
  kNotEqual,
  kLessEqual,
  kGreaterEqual,
  kLess,
  kGreater,
  kOr,
  kAnd,
  kContains,
  kLacks
};

// Ends an unquoted first operand. A lone '!' ends it too but is no operator, so a group such as
// (a!b) is left unevaluated.
bool IsOperatorChar(char c) {
  return c == '=' || c == '!' || c == '<' || c == '>' || c == '|' || c == '&' || c == '$';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

struct Operand {
  std::string text;
  bool quoted = false;
};

// Reads an operator at p; kNone when there is none.
Op ReadOperator(const char*& p) {
  struct Spelling {
    const char* text;
    Op op;
  };
  // Longer spellings first, so "<=" is not read as "<".
  static const Spelling kSpellings[] = {
      {"==", Op::kEqual},     {"!=", Op::kNotEqual},     {"<>", Op::kNotEqual},
      {"<=", Op::kLessEqual}, {">=", Op::kGreaterEqual}, {"||", Op::kOr},
      {"&&", Op::kAnd},       {"!$", Op::kLacks},        {"=", Op::kEqual},
      {"<", Op::kLess},       {">", Op::kGreater},       {"|", Op::kOr},
      {"&", Op::kAnd},        {"$", Op::kContains},
  };
  for (const Spelling& s : kSpellings) {
    size_t n = strlen(s.text);
    if (strncmp(p, s.text, n) == 0) {
      p += n;
      return s.op;
    }
  }
  return Op::kNone;
}

bool ReadQuoted(const char*& p, Operand& out) {
  // The next double quote ends the operand; there is no escape for one inside it. On failure p is
  // left where it was.
  const char* end = strchr(p + 1, '"');
  if (end == nullptr) return false;
  out.text.assign(p + 1, size_t(end - p - 1));
  out.quoted = true;
  p = end + 1;
  return true;
}

// A number: digits with an optional leading sign, unquoted.
bool AsNumber(const Operand& operand, long long* value) {
  // Quotes force a text comparison: 1=01 holds as numbers, while "1"="01" does not.
  if (operand.quoted || operand.text.empty()) return false;
  const char* s = operand.text.c_str();
  const char* digits = (*s == '+' || *s == '-') ? s + 1 : s;
  if (*digits == 0) return false;
  for (const char* d = digits; *d != 0; d++)
    if (!isdigit(uint8_t(*d))) return false;
  // C rules: a leading 0 means octal.
  *value = strtoll(s, nullptr, 0);
  return true;
}

std::string Lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = char(tolower(uint8_t(c)));
  return out;
}

// The value of one comparison; false when it cannot be made.
bool Compare(const Operand& a, Op op, const Operand& b, bool* result) {
  long long x = 0, y = 0;
  // Both sides must be numbers to be compared as such; otherwise both are taken as text. Substring
  // operators are refused between two numbers, so 12$1 has no value, but "12"$1 is true.
  if (AsNumber(a, &x) && AsNumber(b, &y)) {
    switch (op) {
      case Op::kEqual:
        *result = x == y;
        return true;
      case Op::kNotEqual:
        *result = x != y;
        return true;
      case Op::kLessEqual:
        *result = x <= y;
        return true;
      case Op::kGreaterEqual:
        *result = x >= y;
        return true;
      case Op::kLess:
        *result = x < y;
        return true;
      case Op::kGreater:
        *result = x > y;
        return true;
      case Op::kOr:
        *result = (x | y) != 0;
        return true;
      case Op::kAnd:
        *result = (x & y) != 0;
        return true;
      default:
        return false;
    }
  }
  // Text is compared without regard to case. Order and bit operators have no meaning here and make
  // the whole group unevaluable.
  switch (op) {
    case Op::kEqual:
      *result = Lower(a.text) == Lower(b.text);
      return true;
    case Op::kNotEqual:
      *result = Lower(a.text) != Lower(b.text);
      return true;
    case Op::kContains:
      *result = Lower(a.text).find(Lower(b.text)) != std::string::npos;
      return true;
    case Op::kLacks:
      *result = Lower(a.text).find(Lower(b.text)) == std::string::npos;
      return true;
    default:
      return false;
  }
}

// The value of a group's inside, "1" or "0"; false when it is no comparison.
bool EvaluateGroup(const char* p, const char* end, bool* value) {
  // A NUL-terminated copy keeps the scanning below from running past the group's end.
  std::string inside(p, size_t(end - p));
  const char* s = inside.c_str();
  while (IsBlank(*s)) s++;
  Operand first;
  if (*s == '"') {
    if (!ReadQuoted(s, first)) return false;
    while (IsBlank(*s)) s++;
  } else {
    const char* start = s;
    while (*s != 0 && !IsOperatorChar(*s)) s++;
    first.text.assign(start, size_t(s - start));
  }
  // Operators have no precedence and apply from left to right: 3<2|1 first gives 0, then 0|1 gives
  // 1.
  Operand running = first;
  bool any = false;
  for (;;) {
    if (*s == 0) break;
    Op op = ReadOperator(s);
    if (op == Op::kNone) return false;
    while (IsBlank(*s)) s++;
    Operand second;
    if (*s == '"') {
      if (!ReadQuoted(s, second)) return false;
    } else {
      const char* start = s;
      // A sign directly behind the operator belongs to the operand, so 3>-1 compares with -1. The
      // operand ends at the first character that is no letter, digit or underscore; unless blanks
      // or an operator follow, the group is rejected.
      if (*s == '+' || *s == '-') s++;
      while (isalnum(uint8_t(*s)) || *s == '_') s++;
      second.text.assign(start, size_t(s - start));
    }
    bool result = false;
    if (!Compare(running, op, second, &result)) return false;
    running.text = result ? "1" : "0";
    running.quoted = false;
    any = true;
    while (IsBlank(*s)) s++;
  }
  // A single operand such as (Major) is no comparison, and its text must survive.
  if (!any) return false;
  *value = running.text == "1";
  return true;
}

// One pass over the innermost groups; false when an opening parenthesis
// was left without a closing one (the error text is then appended).
bool Pass(PString& text, bool quote_mode) {
  std::string in(text.Text());
  std::string out;
  size_t open = std::string::npos;
  size_t copied = 0;  // bytes of `in` already in out
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '(') {
      // A later opening parenthesis replaces an earlier one, so a closing one always pairs with
      // the innermost. Outer groups wait for another pass.
      open = i;
    } else if (in[i] == ')' && open != std::string::npos) {
      out.append(in, copied, open - copied);
      bool value = false;
      if (EvaluateGroup(in.c_str() + open + 1, in.c_str() + i, &value)) {
        out += value ? "1" : "0";
      } else if (quote_mode) {
        // Dropping the parentheses here is what lets the loop in EvaluateConditions come to an
        // end.
        out.append(in, open + 1, i - open - 1);
      } else {
        out.append(in, open, i - open + 1);
      }
      copied = i + 1;
      open = std::string::npos;
    }
  }
  out.append(in, copied, std::string::npos);
  text.SetTo(out.c_str());
  if (open != std::string::npos) {
    text += kNoClosing;
    return false;
  }
  return true;
}

}  // namespace

void EvaluateConditions(PString& text, bool quote_mode) {
  // One pass only, so nested groups are resolved just at their innermost level: "Major (2>1)
  // (sus)" becomes "Major 1 (sus)".
  if (!quote_mode) {
    Pass(text, false);
    return;
  }
  // Each successful pass removes at least one pair of parentheses. ((2>1)&(3=3)) becomes (1&1),
  // then 1.
  while (strchr(text.Text(), '(') != nullptr)
    if (!Pass(text, true)) return;
  // What remains may itself be a comparison without parentheses; plain text fails to evaluate and
  // stays as it is.
  bool value = false;
  if (EvaluateGroup(text.Text(), text.Text() + text.Length(), &value))
    text.SetTo(value ? "1" : "0");
}

// Builds a key for plain byte-wise comparison: lower case, backslashes as blanks, and single-digit
// ordinals padded, so that "7th" becomes "07th" and sorts before "11th".
PString SortKey(const char* text) {
  std::string key(text != nullptr ? text : "");
  // The prefix must be a whole folder name, followed by a separator; a longer name that merely
  // starts the same way does not count.
  auto starts = [&key](const char* prefix) {
    size_t n = strlen(prefix);
    return key.compare(0, n, prefix) == 0 && key.size() > n && (key[n] == '\\' || key[n] == '/');
  };
  // Overwriting the first four letters with digits puts these two folders ahead of names that
  // begin with a letter, Generators first.
  if (starts("Generators"))
    key.replace(0, 4, "0000");
  else if (starts("Generator Presets"))
    key.replace(0, 4, "0001");
  std::string out;
  out.reserve(key.size() + 8);
  for (size_t i = 0; i < key.size(); i++) {
    char c = key[i];
    if (c == '\\') {
      // Only 5, 6, 7 and 9 before "th" are padded, and only when no digit precedes them, so "15th"
      // keeps its form.
      out += ' ';
    } else if ((c == '5' || c == '6' || c == '7' || c == '9') && key.compare(i + 1, 2, "th") == 0 &&
               (i == 0 || !isdigit(uint8_t(key[i - 1])))) {
      out += '0';
      out += c;
    } else {
      out += char(tolower(uint8_t(c)));
    }
  }
  return PString(out.c_str());
}

}  // namespace record_templates
