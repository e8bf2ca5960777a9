/*
 * Expands {token} texts and evaluates the parenthesised conditions in them. Text travels as a
 * Marked value: ReplaceMarkedTokens substitutes tokens, calls itself while plain braces remain,
 * then passes the text to EvaluateMarkedParentheses, which hands each innermost group to
 * EvaluateMarkedExpression. The TextTemplate methods wrap these steps with ordinary strings, so
 * the marks last for one call. ExpandFileTemplate works on the marked text directly, because it
 * needs the marks at the end to tell the template's bars from bars in data. The installed file
 * token function is the one piece of state shared between calls.
 */
#include "filemanager/model/TextTemplate.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemanager/model/FileHeader.h"

namespace {

// Text under expansion, with a mark on every byte that a token provider
// gave: marked bytes are data, never braces, parentheses, quotes or
// operators.
struct Marked {
  std::string text;
  // One byte, 0 or 1, for each byte of text. Both strings must change together, since Plain and
  // the scans use one index for both.
  std::string lit;

  size_t size() const { return text.size(); }
  bool Plain(size_t i, char c) const { return text[i] == c && !lit[i]; }
  void Add(char c, bool literal) {
    text.push_back(c);
    lit.push_back(literal ? 1 : 0);
  }
  void AddText(const char* s, size_t n, bool literal) {
    text.append(s, n);
    lit.append(n, literal ? 1 : 0);
  }
  void AddText(const char* s, bool literal) { AddText(s, strlen(s), literal); }
  // Copies the half-open range [from, to) with its marks; from must not exceed to, as the unsigned
  // difference would wrap.
  void AddRange(const Marked& m, size_t from, size_t to) {
    text.append(m.text, from, to - from);
    lit.append(m.lit, from, to - from);
  }
  void Clear() {
    text.clear();
    lit.clear();
  }
  // A start at or past the end gives npos, so callers may pass i + 1 for the last byte.
  size_t FindPlain(char c, size_t from) const {
    for (size_t i = from; i < text.size(); i++)
      if (text[i] == c && !lit[i]) return i;
    return std::string::npos;
  }
  bool HasPlain(char c) const { return FindPlain(c, 0) != std::string::npos; }
  static Marked FromText(const char* s) {
    Marked m;
    m.AddText(s, false);
    return m;
  }
};

const char kNoClosingParenthesis[] = "<error: no closing parenthesis>";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsOperatorChar(char c) {
  return TemplateCharClass(c) == 3;
}

// C's strtol with base 0 on a 32-bit long: saturates at the int32 limits.
int32_t ReadInt32(const std::string& s) {
  // Base 0 makes a leading zero octal, so "010" reads as 8; an empty text or a lone sign reads as
  // 0.
  long long v = strtoll(s.c_str(), nullptr, 0);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

bool IsIntegerRange(const std::string& s) {
  return IsIntegerText(s.data(), s.data() + s.size());
}

enum class Op {
  kEqual,
  kNotEqual,
  kLessEqual,
  kGreaterEqual,
  kLess,
  kGreater,
  kAnd,
  kOr,
  kContains,
  kNotContains
};

// Works strictly left to right without precedence: "1==1 & 2==2" becomes "1& 2==2", then "0==2" (1
// & 2 share no bit), then "0". True means out is a plain "1" or "0". False means out holds the
// text as reduced so far when no operator could be read, or is empty when the operator does not
// suit the operands.
bool EvaluateMarkedExpression(const Marked& expression, Marked& out) {
  Marked current = expression;
  // Each step's result becomes the next step's left operand, so the loop
  // ends when no text follows a right operand.
  for (;;) {
    const size_t n = current.size();
    auto fail_whole = [&]() {
      out = current;
      return false;
    };
    auto fail_empty = [&]() {
      out.Clear();
      return false;
    };
    auto skip_blanks = [&](size_t i) {
      while (i < n && IsBlank(current.text[i]) && !current.lit[i]) i++;
      return i;
    };

    size_t pos = skip_blanks(0);
    std::string left;
    bool left_string = false;
    if (pos < n && current.Plain(pos, '"')) {
      size_t close = current.FindPlain('"', pos + 1);
      // A quoted left operand needs its closing quote and something after it, so a lone "abc"
      // comes back unchanged, quotes included.
      if (close == std::string::npos || close + 1 >= n) return fail_whole();
      left = current.text.substr(pos + 1, close - pos - 1);
      left_string = true;
      pos = skip_blanks(close + 1);
      if (pos >= n) return fail_whole();
    } else {
      size_t end = pos;
      while (end < n && !(IsOperatorChar(current.text[end]) && !current.lit[end])) end++;
      // An unquoted left operand runs to the next plain operator character and keeps the blanks
      // inside it.
      left = current.text.substr(pos, end - pos);
      pos = end;
      // Text without an operator ends here; this is how ordinary words in parentheses are
      // recognised as no condition.
      if (pos >= n) return fail_whole();
    }

    auto plain_at = [&](size_t i, char c) { return i < n && current.Plain(i, c); };
    Op op;
    size_t op_length = 2;
    // Pairs are tried before single characters; otherwise "<=" would be taken as "<" with "=" left
    // over.
    if (plain_at(pos, '=') && plain_at(pos + 1, '='))
      op = Op::kEqual;
    else if (plain_at(pos, '!') && plain_at(pos + 1, '='))
      op = Op::kNotEqual;
    else if (plain_at(pos, '<') && plain_at(pos + 1, '>'))
      op = Op::kNotEqual;
    else if (plain_at(pos, '<') && plain_at(pos + 1, '='))
      op = Op::kLessEqual;
    else if (plain_at(pos, '>') && plain_at(pos + 1, '='))
      op = Op::kGreaterEqual;
    else if (plain_at(pos, '&') && plain_at(pos + 1, '&'))
      op = Op::kAnd;
    else if (plain_at(pos, '|') && plain_at(pos + 1, '|'))
      op = Op::kOr;
    else if (plain_at(pos, '!') && plain_at(pos + 1, '$'))
      op = Op::kNotContains;
    else {
      op_length = 1;
      if (plain_at(pos, '='))
        op = Op::kEqual;
      else if (plain_at(pos, '<'))
        op = Op::kLess;
      else if (plain_at(pos, '>'))
        op = Op::kGreater;
      else if (plain_at(pos, '&'))
        op = Op::kAnd;
      else if (plain_at(pos, '|'))
        op = Op::kOr;
      else if (plain_at(pos, '$'))
        op = Op::kContains;
      else
        return fail_whole();
    }
    pos = skip_blanks(pos + op_length);

    std::string right;
    bool right_string = false;
    if (plain_at(pos, '"')) {
      size_t close = current.FindPlain('"', pos + 1);
      // Unlike on the left, a missing closing quote is accepted here and the operand takes the
      // rest of the text.
      size_t end = close == std::string::npos ? n : close;
      right = current.text.substr(pos + 1, end - pos - 1);
      right_string = true;
      pos = close == std::string::npos ? n : close + 1;
    } else {
      size_t end = pos;
      // Marked bytes belong to the operand whatever they are, so a provider's value with blanks or
      // operators stays whole. Plain text ends at the first byte that is no digit, letter or
      // underscore.
      while (end < n && (current.lit[end] || TemplateCharClass(current.text[end]) == 1 ||
                         TemplateCharClass(current.text[end]) == 2))
        end++;
      right = current.text.substr(pos, end - pos);
      pos = end;
    }

    bool result;
    // Quotes force a text comparison: 1==01 gives "1", while "1"=="01" gives "0". Empty unquoted
    // operands count as integers, so "==0" gives "1".
    if (!left_string && !right_string && IsIntegerRange(left) && IsIntegerRange(right)) {
      const int32_t a = ReadInt32(left), b = ReadInt32(right);
      switch (op) {
        case Op::kEqual:
          result = a == b;
          break;
        case Op::kNotEqual:
          result = a != b;
          break;
        case Op::kLessEqual:
          result = a <= b;
          break;
        case Op::kGreaterEqual:
          result = a >= b;
          break;
        case Op::kLess:
          result = a < b;
          break;
        case Op::kGreater:
          result = a > b;
          break;
        case Op::kAnd:
          // A test for common bits, not for two true values: 6&2 holds, 1&2 does not.
          result = (a & b) != 0;
          break;
        case Op::kOr:
          result = (a | b) != 0;
          break;
        // The contains operators need text, so 12$1 fails with an empty result while "12"$"1"
        // holds.
        default:
          return fail_empty();
      }
    } else {
      switch (op) {
        case Op::kEqual:
          result = CompareNoCase(left.c_str(), right.c_str()) == 0;
          break;
        case Op::kNotEqual:
          result = CompareNoCase(left.c_str(), right.c_str()) != 0;
          break;
        case Op::kContains:
          result = FindTextNoCase(left.c_str(), right.c_str()) != nullptr;
          break;
        case Op::kNotContains:
          result = FindTextNoCase(left.c_str(), right.c_str()) == nullptr;
          break;
        // Ordering and the and/or operators need two unquoted integers; a<b ends here.
        default:
          return fail_empty();
      }
    }

    pos = skip_blanks(pos);
    if (pos >= n) {
      out.Clear();
      out.Add(result ? '1' : '0', false);
      return true;
    }
    Marked next;
    next.Add(result ? '1' : '0', false);
    // The rest keeps its marks, so data in later operands is still not read as operators.
    next.AddRange(current, pos, n);
    current = std::move(next);
  }
}

// Outside condition mode one scan runs, which resolves innermost groups: "((1==1)==1)" becomes
// "(1==1)". In condition mode the scans repeat until no plain parenthesis is left, and the same
// text ends as "1".
void EvaluateMarkedParentheses(const Marked& input, Marked& out, bool condition_mode) {
  Marked text;
  if (condition_mode && !(input.size() > 0 && input.Plain(0, '('))) {
    text.Add('(', false);
    text.AddRange(input, 0, input.size());
    text.Add(')', false);
  } else {
    text = input;
  }
  // Each scan evaluates at least the innermost groups it meets, so a
  // condition needs no more scans than it has closing parentheses.
  size_t scans_left = text.size() + 1;
  for (;;) {
    out.Clear();
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
      if (!text.Plain(i, '(')) {
        out.Add(text.text[i], text.lit[i]);
        i++;
        continue;
      }
      size_t close = text.FindPlain(')', i + 1);
      if (close == std::string::npos) {
        // The message replaces everything from the unmatched parenthesis to the end of the text.
        out.AddText(kNoClosingParenthesis, false);
        break;
      }
      size_t inner_open = text.FindPlain('(', i + 1);
      // Another group opens before this one closes, so the parenthesis is copied and the inner
      // group is evaluated in this same scan.
      if (inner_open != std::string::npos && inner_open < close) {
        out.Add('(', false);
        i++;
        continue;
      }
      Marked inner, result;
      inner.AddRange(text, i + 1, close);
      if (EvaluateMarkedExpression(inner, result)) {
        out.AddRange(result, 0, result.size());
      } else {
        // A group that is no condition gets its own text back, not the partial result. Ordinary
        // text keeps its parentheses, as in "Song (live)"; condition mode drops them so that the
        // next scan has fewer groups.
        if (!condition_mode) out.Add('(', false);
        out.AddRange(inner, 0, inner.size());
        if (!condition_mode) out.Add(')', false);
      }
      i = close + 1;
    }
    if (!condition_mode) return;
    if (!out.HasPlain('(') || --scans_left == 0) break;
    text = out;
  }
  Marked whole = out;
  // Needed for input that starts with a parenthesis and so was not wrapped: "(1==1)&(2==2)" has
  // become "1&1" here and now gives "1". The return value is not needed, because out is set either
  // way.
  EvaluateMarkedExpression(whole, out);
}

// Tokens whose values are lists of the record's tags, one "name: value" per
// line: their "|" separate lines. Every other value is one literal text.
bool IsTagListToken(const char* token) {
  // Case is ignored here, whereas FindEntry matches names exactly.
  return CompareNoCase(token, "All Tags") == 0 || CompareNoCase(token, "AllTags") == 0 ||
         CompareNoCase(token, "FileInfoPopupHelpTags") == 0;
}

// `list_tokens`, when set, names the tokens whose "|" stay line separators.
void ReplaceMarkedTokens(const TextTemplate& tt, const Marked& input, Marked& out,
                         const TokenProvider& provider, bool condition_mode, int32_t depth,
                         bool (*list_tokens)(const char*) = nullptr) {
  // Copied before out is cleared, so input and out may be the same object.
  const Marked text = input;
  out.Clear();
  const size_t n = text.size();
  // The first plain '}' at or after each position, found in one sweep.
  std::string::size_type next_close = std::string::npos;
  // The extra last element stays npos, so the lookup at i + 1 is valid even for a brace in the
  // last byte.
  std::vector<size_t> closes(n + 1, std::string::npos);
  for (size_t i = n; i-- > 0;) {
    if (text.Plain(i, '}')) next_close = i;
    closes[i] = next_close;
  }
  for (size_t i = 0; i < n;) {
    if (!text.Plain(i, '{')) {
      out.Add(text.text[i], text.lit[i]);
      i++;
      continue;
    }
    // The first plain closing brace ends the token, so braces do not nest: "{a{b}}" asks for "a{b"
    // and leaves a "}".
    size_t close = closes[i + 1];
    if (close == std::string::npos) {
      // Condition mode blanks an unmatched brace at once. Otherwise it stays and causes further
      // passes until the depth limit turns it into '!': "a{b" ends as "a!b".
      if (condition_mode)
        out.Add(' ', false);
      else
        out.Add('{', false);
      i++;
      continue;
    }
    std::string token = text.text.substr(i + 1, close - i - 1);
    // With a provider set, the template's own entries are not consulted.
    if (provider) {
      PString value = provider(token.c_str());
      const size_t at = out.size();
      out.AddText(value.Text(), size_t(value.Length()), true);
      // Only the bars added by this value lose their mark; braces, parentheses and quotes in the
      // tags remain data.
      if (list_tokens && list_tokens(token.c_str()))
        for (size_t b = at; b < out.size(); b++)
          if (out.text[b] == '|') out.lit[b] = 0;
    } else if (const TemplateEntry* entry = tt.FindEntry(token.c_str())) {
      // Added unmarked, so tokens inside the value are expanded by the next pass. An entry A with
      // the value "{A}" repeats until the limit and ends as "!A}".
      out.AddText(entry->value.Text(), size_t(entry->value.Length()), false);
    } else if (condition_mode) {
      // An unknown token becomes an empty quoted operand, which makes the comparison one of texts
      // rather than of numbers.
      out.AddText("\"\"", false);
    }
    i = close + 1;
  }

  if (out.HasPlain('{')) {
    if (depth < TextTemplate::kMaxDepth) {
      Marked again = out;
      ReplaceMarkedTokens(tt, again, out, provider, condition_mode, depth + 1, list_tokens);
    } else {
      for (size_t i = 0; i < out.size(); i++)
        if (out.Plain(i, '{')) out.text[i] = '!';
    }
  }
  // Runs at every depth as the recursion unwinds, so text that needed two passes is evaluated
  // twice, the deeper pass first.
  if (out.size()) {
    Marked evaluated;
    EvaluateMarkedParentheses(out, evaluated, condition_mode);
    out = std::move(evaluated);
  }
}

// Null until a function is installed. The release store and acquire load let one thread install it
// while others expand.
std::atomic<FileTokenFunction> gFileTokenFunction{nullptr};

}  // namespace

const PString& TextTemplate::SetValue(const char* name, const char* value) {
  // Overwriting the entry in place keeps names unique among those set here.
  if (TemplateEntry* entry = FindEntry(name)) {
    entry->value = value;
    return entry->value;
  }
  TemplateEntry entry;
  entry.name = name;
  entry.value = value;
  entries_.Append(std::move(entry));
  return entries_[entries_.CountItems() - 1].value;
}

// Null means no such entry, which differs from an entry with an empty value.
const char* TextTemplate::GetValue(const char* name) const {
  const TemplateEntry* entry = FindEntry(name);
  return entry ? entry->value.Text() : nullptr;
}

TemplateEntry* TextTemplate::FindEntry(const char* name) {
  // The const overload does the search; dropping const is valid because this object is not const
  // here.
  return const_cast<TemplateEntry*>(static_cast<const TextTemplate*>(this)->FindEntry(name));
}

const TemplateEntry* TextTemplate::FindEntry(const char* name) const {
  if (!name) return nullptr;
  for (int32_t i = 0; i < entries_.CountItems(); i++)
    if (strcmp(entries_[i].name.Text(), name) == 0) return &entries_[i];
  return nullptr;
}

PString TextTemplate::Expand(const PString& text, const TokenProvider& provider) const {
  PString out;
  ReplaceTokens(text, out, provider, false, 0);
  return out;
}

// A higher starting depth leaves fewer passes; kMaxDepth allows just one. No list tokens are
// passed, so the bars in a provider's values stay literal.
void TextTemplate::ReplaceTokens(const PString& text, PString& out, const TokenProvider& provider,
                                 bool condition_mode, int32_t depth) const {
  Marked result;
  ReplaceMarkedTokens(*this, Marked::FromText(text.Text()), result, provider, condition_mode,
                      depth);
  out.SetToLength(result.text.data(), int32_t(result.text.size()));
}

// The whole input counts as template text, so parentheses and operators from file names already
// inserted in it are evaluated too.
void TextTemplate::EvaluateParentheses(const PString& text, PString& out, bool condition_mode) {
  Marked result;
  EvaluateMarkedParentheses(Marked::FromText(text.Text()), result, condition_mode);
  out.SetToLength(result.text.data(), int32_t(result.text.size()));
}

bool TextTemplate::EvaluateExpression(const PString& expression, PString& out) {
  Marked result;
  bool ok = EvaluateMarkedExpression(Marked::FromText(expression.Text()), result);
  out.SetToLength(result.text.data(), int32_t(result.text.size()));
  return ok;
}

const char* FindTextNoCase(const char* haystack, const char* needle) {
  if (!haystack || !needle) return nullptr;
  size_t h = strlen(haystack), n = strlen(needle);
  if (n > h) return nullptr;
  for (size_t i = 0; i + n <= h; i++)
    if (CompareNoCaseN(haystack + i, needle, int32_t(n)) == 0) return haystack + i;
  return nullptr;
}

// Sets no limit on the number of digits; ReadInt32 clamps values that are too large.
bool IsIntegerText(const char* first, const char* end) {
  if (first < end && (*first == '+' || *first == '-')) first++;
  for (; first < end; first++)
    if (*first < '0' || *first > '9') return false;
  return true;
}

int32_t TemplateCharClass(char c) {
  if (c >= '0' && c <= '9') return 1;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return 2;
  // The test for zero comes first because strchr also finds the terminating NUL, which would make
  // a zero byte an operator.
  if (c && strchr("!$&<=>|", c)) return 3;
  return 0;
}

void SetFileTokenFunction(FileTokenFunction function) {
  gFileTokenFunction.store(function, std::memory_order_release);
}

FileTokenFunction GetFileTokenFunction() {
  return gFileTokenFunction.load(std::memory_order_acquire);
}

PString ExpandFileTemplate(PString text, const FileEntry& entry, const FileHeader* header,
                           bool missing_empty, const OwnTokenFunction& own) {
  TextTemplate expander;
  // Loaded once, so all tokens of this expansion get the same function even if another is
  // installed meanwhile.
  FileTokenFunction function = GetFileTokenFunction();
  const TokenProvider provider = [&](const char* token) -> PString {
    PString value;
    // When the caller's function returns false, anything it put in value is dropped and the file's
    // function is asked.
    if (own && own(token, value)) return value;
    return function ? function(token, entry, header, missing_empty) : PString();
  };
  Marked expanded;
  ReplaceMarkedTokens(expander, Marked::FromText(text.Text()), expanded, provider, false, 0,
                      IsTagListToken);
  // Without a header, bars become line breaks.
  const bool one_line = header && (header->sub_format & kInfoOneLine);
  PString out;
  for (size_t i = 0; i < expanded.size(); i++) {
    // With the name "a|b", the template "{Name}|{Size}" breaks once: the bar in the name is marked
    // and copied, the template's bar is plain.
    if (expanded.Plain(i, '|'))
      out.AppendText(one_line ? ", " : "\n");
    else
      out.AppendChar(expanded.text[i]);
  }
  return out;
}
