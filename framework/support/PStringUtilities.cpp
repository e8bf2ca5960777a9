/*
 * Cuts, filters, replaces, splits and parses PString text, and compares texts with accents folded
 * away. The cutting and replacing methods build a new PString, while ExtractQuoted, TakeInt and
 * TakeFloat consume from the front of the object, so repeated calls walk through a text. SplitAt,
 * Split and Tokenize share SplitFields and differ only in separators and flags. Comparison and
 * WithoutAccents both read their input through FoldAt. Letter and digit tests are plain ASCII and
 * work byte by byte.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/support/PString.h"
#include "framework/support/TList.h"

namespace {

PString Part(const char* text, int32_t length) {
  PString part;
  part.SetToLength(text, length);
  return part;
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
inline bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
inline char UpperAscii(char c) {
  return IsLower(c) ? char(c - 32) : c;
}

// Accented Latin letters that sort and fold with their base letter.
struct Fold {
  // A two-byte UTF-8 sequence: its lead byte and the inclusive range of second bytes that fold to
  // the letter.
  unsigned char lead, first, last;
  char letter;
};
constexpr Fold kFolds[] = {
    {0xC3, 0x80, 0x85, 'A'}, {0xC3, 0x88, 0x8B, 'E'}, {0xC3, 0x8C, 0x8F, 'I'},
    {0xC3, 0x92, 0x96, 'O'}, {0xC3, 0x99, 0x9C, 'U'}, {0xC3, 0xA0, 0xA5, 'a'},
    {0xC3, 0xA8, 0xAB, 'e'}, {0xC3, 0xAC, 0xAF, 'i'}, {0xC3, 0xB2, 0xB6, 'o'},
    {0xC3, 0xB9, 0xBC, 'u'}, {0xC5, 0x90, 0x90, 'O'}, {0xC5, 0x91, 0x91, 'o'},
    {0xC5, 0xB0, 0xB0, 'U'}, {0xC5, 0xB1, 0xB1, 'u'},
};

// The folded byte at p and how many bytes it stands for.
unsigned char FoldAt(const char* p, int* advance) {
  // Unsigned, because where char is signed the bytes from 0x80 up would be negative and pass for
  // ASCII below.
  auto lead = static_cast<unsigned char>(p[0]);
  *advance = 1;
  if (lead < 0x80) return lead;
  auto second = static_cast<unsigned char>(p[1]);  // p[0] != 0, so p[1] is readable
  for (const auto& f : kFolds) {
    if (f.lead == lead && second >= f.first && second <= f.last) {
      *advance = 2;
      return static_cast<unsigned char>(f.letter);
    }
  }
  *advance = 1;
  // A sequence outside the table yields its lead byte alone. Its other bytes come up on later
  // calls, so it is compared, or copied by WithoutAccents, unchanged.
  return lead;
}

// Returns -1, 0 or 1 and takes null as the empty text. The two sides may advance by different byte
// counts, since an accented letter takes two bytes and its base letter one.
int CompareFoldedImpl(const char* a, const char* b, bool no_case) {
  if (!a) a = "";
  if (!b) b = "";
  while (*a && *b) {
    // Each side folds on its own, and the case goes after the accent: the
    // order must be one a sort can use, so "\xC3\xA9" = "e" = "E" means
    // "\xC3\xA9" = "E" too.
    int step_a = 1, step_b = 1;
    auto x = FoldAt(a, &step_a), y = FoldAt(b, &step_b);
    if (no_case) {
      x = static_cast<unsigned char>(UpperAscii(char(x)));
      y = static_cast<unsigned char>(UpperAscii(char(y)));
    }
    if (x != y) return x < y ? -1 : 1;
    a += step_a;
    b += step_b;
  }
  // At least one side has ended here. The longer text sorts behind its own prefix.
  return *a ? 1 : (*b ? -1 : 0);
}

int32_t ClampToInt32(long long v) {
  return int32_t(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

// A signed 32-bit reading with automatic base that clamps at the 32-bit
// limits, whatever the width of long on this system.
int32_t ReadInt32(const char* text, char** end) {
  // Base 0 lets the prefix choose: 0x1F reads as 31 and 010 as 8. strtoll saturates at 64 bits
  // before the clamp to 32.
  return ClampToInt32(std::strtoll(text, end, 0));
}

PString LocalTimeText(const char* format) {
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[80];
  size_t n = std::strftime(text, sizeof text, format, &local);
  // strftime returns 0 when the result does not fit and leaves the buffer unspecified; this turns
  // that case into an empty text.
  text[n] = 0;
  return PString(text);
}

}  // namespace

// ---- cutting --------------------------------------------------------------------------

PString PString::BeforeFirst(char c, bool include, bool empty_when_absent) const {
  // With '/', "a/b/c" gives "a", or "a/" when the character is included. BeforeLast gives "a/b"
  // for the same text.
  const char* text = Text();
  const char* at = std::strchr(text, c);
  if (!at) return empty_when_absent ? PString() : *this;
  return Part(text, int32_t(at - text) + (include ? 1 : 0));
}

PString PString::BeforeLast(char c, bool include, bool empty_when_absent) const {
  const char* text = Text();
  const char* at = std::strrchr(text, c);
  if (!at) return empty_when_absent ? PString() : *this;
  return Part(text, int32_t(at - text) + (include ? 1 : 0));
}

PString PString::AfterFirst(char c, bool include, bool empty_when_absent) const {
  const char* at = std::strchr(Text(), c);
  if (!at) return empty_when_absent ? PString() : *this;
  return PString(include ? at : at + 1);
}

PString PString::AfterLast(char c, bool include, bool empty_when_absent) const {
  const char* at = std::strrchr(Text(), c);
  if (!at) return empty_when_absent ? PString() : *this;
  return PString(include ? at : at + 1);
}

// Unlike the cuts at a character, a miss never returns this text: it returns the searched text
// itself or an empty one.
PString PString::BeforeText(const PString& what, bool what_when_absent) const {
  int32_t index = IndexOf(what);
  if (index < 0) return what_when_absent ? what : PString();
  return Part(Text(), index);
}

PString PString::AfterText(const PString& what, bool what_when_absent) const {
  int32_t index = IndexAfter(what);
  if (index < 0) return what_when_absent ? what : PString();
  return PString(Text() + index);
}

PString PString::From(int32_t index) const {
  if (index < 0) index = 0;
  // An index equal to the length passes and points at the terminator, which also gives an empty
  // text.
  if (index > Length()) return PString();
  return PString(Text() + index);
}

// A limit of 0 or less means no limit, and then the line break is not looked for either. The dots
// come on top of the limit: "abcdef" cut to 3 becomes "abc...", six bytes.
PString PString::Truncate(int32_t max_length, bool at_line_break, bool ellipsis) const {
  if (max_length <= 0) return *this;
  const char* text = Text();
  if (at_line_break) {
    int32_t line_end = int32_t(std::strcspn(text, "\r\n"));
    if (line_end < max_length) max_length = line_end;
  }
  // Nothing is cut off, so no dots are added.
  if (max_length >= Length()) return *this;
  PString result = Part(text, max_length);
  if (ellipsis) result.AppendText("...");
  return result;
}

// Every byte from 1 to 32 counts as blank, control characters included. The unsigned test keeps
// bytes of multi-byte characters from being trimmed as negative values.
PString PString::TrimLeft() const {
  const char* p = Text();
  while (*p && static_cast<unsigned char>(*p) <= 32) p++;
  return PString(p);
}

PString PString::TrimLeftBlanks() const {
  const char* p = Text();
  while (*p == ' ' || *p == '\t') p++;
  return PString(p);
}

// Only two different break bytes form one break, so "a\n\nb" leaves "\nb", with the empty second
// line kept. A text without a break has no second line and gives an empty result.
PString PString::AfterFirstLine() const {
  const char* text = Text();
  const char* p = text + std::strcspn(text, "\r\n");
  if (!*p) return PString();
  // CR LF and LF CR are one break.
  if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) return PString(p + 2);
  return PString(p + 1);
}

PString PString::Unquote() const {
  int32_t length = Length();
  const char* text = Text();
  if (length == 0 || text[0] != '"' || text[length - 1] != '"') return *this;
  // A lone quote is its own first and last byte; the general case would ask for a length of -1.
  if (length == 1) return PString();
  return Part(text + 1, length - 2);
}

// ---- characters -------------------------------------------------------------------------

int32_t PString::CountChar(char c) const {
  int32_t n = 0;
  for (const char* p = Text(); *p; p++)
    if (*p == c) n++;
  return n;
}

// Compacts the copy in place. The write position never passes the read position, so no unread byte
// is overwritten.
PString PString::Without(char c) const {
  PString result(*this);
  char* out = result.MutableText();
  char* start = out;
  for (const char* p = out; *p; p++)
    if (*p != c) *out++ = *p;
  *out = 0;
  result.length_ = int32_t(out - start);
  return result;
}

PString PString::WithoutFirst(char c) const {
  PString result(*this);
  // strchr would find the terminator for 0, and the stored length would then drop by one with
  // nothing removed.
  if (c == 0) return result;
  char* at = std::strchr(result.MutableText(), c);
  if (at) {
    std::memmove(at, at + 1, std::strlen(at));  // the terminator moves too
    result.length_--;
  }
  return result;
}

PString PString::ReplaceChar(char from, char to) const {
  PString result(*this);
  if (from == to || from == 0) return result;
  // The pointer moves on before the next test, so a byte just set to 0 does not end the loop.
  for (char* p = result.MutableText(); *p; p++)
    if (*p == from) *p = to;
  result.length_ = -1;  // `to` may be 0
  return result;
}

PString PString::ReplaceCharWith(char c, const PString& with) const {
  if (c == 0) return *this;
  PString result;
  for (const char* p = Text(); *p; p++) {
    if (*p == c)
      result.Append(with);
    else
      result.AppendChar(*p);
  }
  return PString(result.Text());
}

// An empty search text matches at each scan position, so replacing "" with "-" in "ab" gives
// "-a-b".
PString PString::ReplaceAll(const PString& from, const PString& to) const {
  // Scanning resumes inside or just behind each replacement, so a replacement
  // can form a new occurrence that is replaced in turn (ab -> a makes abb a).
  std::string text(Text(), size_t(Length()));
  text.reserve(text.size() * 2 + 1024);  // std::string grows by doubling beyond this
  const std::string f(from.Text(), size_t(from.Length()));
  const std::string t(to.Text(), size_t(to.Length()));
  // The change in length per replacement. Its sign decides where the scan resumes.
  const long d = long(t.size()) - long(f.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t at = text.find(f, pos);
    if (at == std::string::npos) break;
    if (d == 0) {
      text.replace(at, f.size(), t);
      // One byte on rather than behind the replacement, so a match may begin inside it. The step
      // of one also guarantees an end when both texts are equal.
      pos = at + 1;
    } else if (t.empty()) {
      text.erase(at, f.size());
      pos = at;
    } else {
      text.replace(at, f.size(), t);
      // A longer replacement resumes at + d + 1, which leaves less text to scan each time, so the
      // loop ends even when the replacement contains the search text. A shorter one can resume
      // before the match, and there the shrinking text ends the loop. Replacing five bytes at 0
      // with one gives 0 - 4 + 1 = -3, hence the floor at 0.
      long next = long(at) + d + 1;
      pos = next < 0 ? 0 : size_t(next);
    }
  }
  return PString(text.c_str());
}

// One pass over the source: bytes brought together by a removal are not searched again, so "aabb"
// without "ab" leaves "ab".
PString PString::RemoveAll(const PString& what) const {
  int32_t n = what.Length();
  // An empty text would match everywhere without moving p, and the loop would never end.
  if (n == 0) return *this;
  std::string out;
  const char* p = Text();
  while (*p) {
    if (std::strncmp(p, what.Text(), size_t(n)) == 0)
      p += n;
    else
      out.push_back(*p++);
  }
  return PString(out.c_str());
}

// Returns the first stretch of text that fits the pattern, or an empty text. '#' takes a digit,
// 'a' a lower-case letter, 'A' an upper-case one, '$' either, '?' any byte; other characters stand
// for themselves, apart from 'W'. There is no escape for the special ones. In "x1  23" the pattern
// "#W#" finds "1  23": the digit 1, the blanks with the 2, then the 3.
PString PString::FindPattern(const PString& pattern) const {
  const char* text = Text();
  const char* pat = pattern.Text();
  int32_t length = Length(), count = pattern.Length();
  if (count == 0 || count > length) return PString();
  // Each pattern character takes at least one byte, so a later start could not match.
  for (int32_t start = 0; start <= length - count; start++) {
    int32_t i = start;
    bool match = true;
    for (int32_t k = 0; k < count && match; k++) {
      // A 'W' can use up more text than its share of the pattern, so the end may come early.
      // Without this test '?' would accept the terminator and i would run past it.
      char c = text[i];
      if (c == 0) {
        match = false;
        break;
      }
      switch (pat[k]) {
        case '#':
          match = IsDigit(c);
          break;
        case 'a':
          match = IsLower(c);
          break;
        case 'A':
          match = IsUpper(c);
          break;
        case '$':
          match = IsLower(c) || IsUpper(c);
          break;
        case '?':
          break;
        case 'W':
          // A run of blanks and tabs, then one more byte; a run that reaches
          // the end of the text does not match.
          while (text[i] == ' ' || text[i] == '\t') i++;
          match = text[i] != 0;
          break;
        default:
          match = c == pat[k];
          break;
      }
      // After a 'W' this takes the byte behind the run, which may be of any kind. With no blanks
      // at all, 'W' therefore acts like '?'.
      i++;
    }
    if (match) return Part(text + start, i - start);
  }
  return PString();
}

PString PString::WithoutAccents() const {
  std::string out;
  for (const char* p = Text(); *p;) {
    int advance;
    out.push_back(char(FoldAt(p, &advance)));
    p += advance;
  }
  return PString(out.c_str());
}

// Checks only which characters occur, not their order or number: "1-2" passes, and so does the
// empty text. IsInteger works the same way without the point.
bool PString::IsNumber() const {
  for (const char* p = Text(); *p; p++)
    if (!IsDigit(*p) && *p != '+' && *p != '-' && *p != '.') return false;
  return true;
}

bool PString::IsInteger() const {
  for (const char* p = Text(); *p; p++)
    if (!IsDigit(*p) && *p != '+' && *p != '-') return false;
  return true;
}

// The classes are bits that can be combined, and each byte needs to fit one of them. The empty
// text passes for any combination.
bool PString::IsMadeOf(int classes) const {
  for (const char* p = Text(); *p; p++) {
    char c = *p;
    bool ok = ((classes & kLowerLetters) && IsLower(c)) ||
              ((classes & kUpperLetters) && IsUpper(c)) || ((classes & kDigits) && IsDigit(c)) ||
              ((classes & kBlank) && c == ' ');
    if (!ok) return false;
  }
  return true;
}

// ---- splitting ---------------------------------------------------------------------------

namespace {

void AddField(TList<PString>& list, const char* start, const char* end) {
  auto* field = new PString;
  field->SetToLength(start, int32_t(end - start));
  // The list takes the pointer, not a copy, and nothing here frees the field afterwards.
  list.AddItem(field);
}

// Behind a field's opening quote and up to its closing one, if any.
const char* SkipQuoted(const char* p) {
  // A backslash before a quote keeps that quote from closing the field. An unclosed quote runs to
  // the end of the text.
  if (*p != '"') return p;
  p++;
  while (*p && *p != '"') p += (p[0] == '\\' && p[1] == '"') ? 2 : 1;
  return *p ? p + 1 : p;
}

// Fields are copied out, so the source text is never written to.
void SplitFields(const char* p, TList<PString>& list, char a, char b, bool quotes, bool skip_runs) {
  // The terminator must never count as a separator, even when a or b is 0, or skipping a run would
  // read past the end.
  auto is_separator = [a, b](char c) { return c != 0 && (c == a || c == b); };
  while (*p) {
    // The field goes on from the closing quote to the next separator, and its quotes stay in it:
    // "x,y"z,w splits at commas into "x,y"z and w.
    const char* q = quotes ? SkipQuoted(p) : p;
    while (*q && !is_separator(*q)) q++;
    AddField(list, p, q);
    if (!*q) break;
    // A separator at the very end adds no empty field, while one at the start does, even when runs
    // are skipped.
    p = q + 1;
    if (skip_runs)
      while (is_separator(*p)) p++;
  }
}

}  // namespace

void PString::SplitAt(char c, TList<PString>& list) const {
  SplitFields(Text(), list, c, c, false, true);
}

void PString::Split(TList<PString>& list, char c) const {
  // Only a comma keeps empty fields: "a,,b" gives three fields at ',' but "a;;b" gives two at ';'.
  SplitFields(Text(), list, c, c, true, c != ',');
}

void PString::Tokenize(TList<PString>& list, char a, char b) const {
  SplitFields(Text(), list, a, b, true, true);
}

// ---- tokens -------------------------------------------------------------------------------

PString PString::ExtractQuoted(bool unescape, bool stop_at_blank) {
  // Takes a token off the front. From "a b" c it returns a b and leaves the blank and the c. A
  // text without an opening quote is left untouched, with an empty result, unless stop_at_blank
  // allows bare tokens.
  const char* text = Text();
  int32_t start;
  bool quoted = text[0] == '"';
  if (quoted)
    start = 1;
  else if (stop_at_blank)
    start = 0;
  else
    return PString();

  int32_t i = start;
  for (;;) {
    char c = text[i];
    if (c == 0) break;
    // Both bytes are stepped over, so an escaped quote does not end the token. The backslash stays
    // in unless unescape removes it.
    if (c == '\\' && text[i + 1] == '"') {
      i += 2;
    } else if (c == '"') {
      break;
    } else if (stop_at_blank && !quoted && static_cast<signed char>(c) <= 32) {
      // Blanks end only a token without quotes; so does every byte of a
      // multi-byte character, as the signed test sees it.
      break;
    } else {
      i++;
    }
  }
  // Copied out before SetTo replaces the text it is read from.
  PString token = Part(text + start, i - start);
  if (unescape) token = token.ReplaceAll("\\\"", "\"");

  // What is left: behind a closing quote, or from a blank on, or nothing.
  int32_t rest = text[i] == '"' ? i + 1 : i;
  // The argument points into this object's own text, so SetTo has to cope with that overlap.
  SetTo(Text() + rest);
  return token;
}

int32_t PString::TakeInt() {
  const char* text = Text();
  char* end = nullptr;
  int32_t value;
  // Hexadecimal is read as unsigned so that all 32 bits can be given: 0xFFFFFFFF becomes -1, where
  // ReadInt32 would clamp it to 2147483647. Larger values also end up as -1.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    unsigned long long v = std::strtoull(text, &end, 0);
    value = int32_t(uint32_t(v > UINT32_MAX ? UINT32_MAX : v));
  } else {
    value = ReadInt32(text, &end);
  }
  // No number at the front: the text stays as it is, so a 0 read from it and a failure differ only
  // in what is left.
  if (end == text) return 0;
  SetTo(end);
  return value;
}

double PString::TakeFloat() {
  const char* text = Text();
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end != text) SetTo(end);
  return value;
}

int32_t PString::ToInt32() const {
  return ReadInt32(Text(), nullptr);
}
int64_t PString::ToInt64() const {
  return std::strtoll(Text(), nullptr, 0);
}
float PString::ToFloat() const {
  return float(std::atof(Text()));
}
double PString::ToDouble() const {
  return std::atof(Text());
}

PString PString::Today() {
  return LocalTimeText("%Y-%m-%d");
}
// %X follows the time format of the current C locale, so the layout is not fixed.
PString PString::TimeNow() {
  return LocalTimeText("%X");
}
PString PString::TimeStamp() {
  return LocalTimeText("%Y-%m-%d %X");
}

int CompareFolded(const char* a, const char* b) {
  return CompareFoldedImpl(a, b, false);
}
int CompareFoldedNoCase(const char* a, const char* b) {
  return CompareFoldedImpl(a, b, true);
}
