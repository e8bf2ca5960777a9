/*
 * Reads and writes lines of "key=value;" pairs, whose values are comma lists of numbers, hex,
 * quoted text or groups in braces. position_ marks the current line; FindKey steps along it pair
 * by pair, and the getters then pick an element by index. The setters go through Put, which starts
 * a pair or adds an element to an existing one, until EndLine moves position_ on. The buffer is
 * either owned or borrowed from another reader, and EnsureRoom replaces a borrowed one with a copy
 * before text is added. In write mode the text stays in memory until Close.
 */
#include "music/library/database/LibraryTextFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/storage/PFile.h"
#include "platform/FileAccess.h"

namespace {

// Starting sizes only: EnsureRoom enlarges either writer when its text outgrows them.
constexpr int32_t kFileWriterSize = 200000;
constexpr int32_t kLineWriterSize = 20000;
constexpr int32_t kGrowth = 65536;

bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// Passes a quoted run from its opening quote; returns the closing quote or
// the end of the text. A backslash takes the next byte with it.
const char* PassQuoted(const char* p) {
  p++;
  while (*p != 0 && *p != '"') {
    // The test for zero keeps a backslash at the very end from carrying p past the terminator.
    if (*p == '\\' && p[1] != 0) p++;
    p++;
  }
  return p;
}

// Control bytes end lines and fields of a record: a text value may not hold them.
void FoldControlBytes(PString& text) {
  char* p = text.CharPointer(0);
  for (; *p != 0; p++) {
    if (*p == '"') *p = '\'';
    // The cast matters where char is signed: without it UTF-8 bytes would compare as negative and
    // be blanked.
    if (uint8_t(*p) < 0x20) *p = ' ';
  }
}

}  // namespace

// XOR with one key undoes itself, so the same call scrambles and restores.
void ScrambleBuffer(void* bytes, int32_t length) {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  for (int32_t i = 0; i < length; i++) p[i] ^= LibraryTextFile::kScrambleKey;
}

// Returns the '}' that closes the given '{', or the end of the text when there is none. Inner
// groups recurse and quoted braces are passed over: for {a={1};b="}"} the result is the last
// brace.
const char* MatchBrace(const char* brace) {
  const char* p = brace + 1;
  while (*p != 0 && *p != '}') {
    if (*p == '"') {
      p = PassQuoted(p);
      // p must stay on the terminator; the step at the end of the loop would pass it.
      if (*p == 0) break;
    } else if (*p == '{') {
      p = MatchBrace(p);
      if (*p == 0) break;
    }
    p++;
  }
  return p;
}

// Returns the end of the text, not null, when c is not found, so callers test for a zero byte.
const char* FindUnquoted(const char* text, char c) {
  const char* p = text;
  while (*p != 0 && *p != c) {
    if (*p == '"') {
      p++;
      while (*p != 0 && !(*p == '"' && p[-1] != '\\')) p++;
      if (*p == 0) break;
    }
    p++;
  }
  return p;
}

namespace {

// The pair scan shared by SkipPair and ElementEnd; first_only stops behind
// the first element.
const char* ScanPair(const char* p, bool first_only) {
  while (IsKeyChar(*p)) p++;
  // A key without '=' counts as an empty pair and ends here.
  if (*p == ';' || *p == 0) return p;
  p = SkipBlanks(p);
  if (*p == ';' || *p == 0) return p;
  // Null tells the caller that the text at this place is not a pair.
  if (*p != '=') return nullptr;
  p++;
  if (*p == ';') return p;
  // One round per quoted or braced element. For a="x;y",{b=1;},3; the ';' inside the quotes and
  // the braces are passed, and the scan ends on the last one; with first_only it ends on the first
  // comma.
  for (;;) {
    if (*p == 0) return p;
    p = SkipBlanks(p);
    if (*p == '"') {
      p = PassQuoted(p);
      if (*p == '"') p++;
      p = SkipBlanks(p);
    } else if (*p == '{') {
      p = MatchBrace(p);
      if (*p == '}') p++;
      p = SkipBlanks(p);
    } else {
      while (*p != 0 && *p != ';' && *p != '\r' && *p != '\n' && !(first_only && *p == ',')) p++;
      return p;
    }
    if (first_only) return p;
    if (*p == ';' || *p == 0) return p;
    p++;
    // A comma directly before the ';' ends the list without a further element.
    if (*p == ';') return p;
  }
}

}  // namespace

// Returns the closing ';' itself and not the byte behind it, which is the place where Put inserts
// a further element.
const char* SkipPair(const char* pair) {
  return ScanPair(pair, false);
}

// For a="x",2; this stops on the comma, where SkipPair would go on to the ';'.
const char* ElementEnd(const char* pair) {
  return ScanPair(pair, true);
}

// Works on single bytes read as Latin-1 and keeps the length, so it can run in place: 0xC9 becomes
// 'E' and 0xE8 becomes 'e'.
void FoldToAscii(char* text) {
  for (uint8_t* p = reinterpret_cast<uint8_t*>(text); *p != 0; p++) {
    uint8_t b = *p;
    if (b == '"') {
      *p = '\'';
    } else if (b >= 0x80) {
      // Stands for high bytes that no range below covers, such as 0xC7.
      char c = '?';
      if (b >= 0xC0 && b <= 0xC6) c = 'A';
      if (b >= 0xC8 && b <= 0xCB) c = 'E';
      if (b >= 0xCC && b <= 0xCF) c = 'I';
      if (b >= 0xD2 && b <= 0xD6) c = 'O';
      if (b >= 0xD9 && b <= 0xDC) c = 'U';
      if (b >= 0xE0 && b <= 0xE6) c = 'a';
      if (b >= 0xE8 && b <= 0xEB) c = 'e';
      if (b >= 0xEC && b <= 0xEF) c = 'i';
      if (b >= 0xF2 && b <= 0xF6) c = 'o';
      if ((b >= 0xF9 && b <= 0xFC) || b == 0xB5) c = 'u';
      *p = uint8_t(c);
    }
  }
}

// Null gives an empty text. The backslash put before a quote lets GetText tell it from the quote
// that ends the value.
PString EscapeText(const char* text) {
  PString out;
  for (const char* p = text != nullptr ? text : ""; *p != 0; p++) {
    if (*p == '\r')
      out += "\\n";
    else if (*p == '\n')
      out += "\\r";
    else if (*p == '"')
      out += "\\\"";
    else
      out.AppendChar(*p);
  }
  return out;
}

// Works in place: an escape shrinks from two bytes to one, so out never overtakes p. The text may
// get shorter, and a string object that owns it does not learn of that.
void UnescapeText(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    if (*p == '\\' && (p[1] == 'n' || p[1] == 'r')) {
      *out++ = '\r';
      p++;
    } else if (*p == '\\' && p[1] == '"') {
      *out++ = '"';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

LibraryTextFile::LibraryTextFile() = default;

LibraryTextFile::LibraryTextFile(const char* path, bool write, bool scramble) {
  path_.SetTo(path);
  // Writing opens nothing yet; the path is used when Close writes the gathered text.
  if (write) {
    write_mode_ = true;
    scramble_on_write_ = scramble;
    TakeText(static_cast<char*>(calloc(kFileWriterSize, 1)), 0, kFileWriterSize);
    return;
  }
  PFile file(path, kFileRead);
  if (path == nullptr || !file.IsOpen()) {
    status_ = kError;
    return;
  }
  int64_t size = file.GetSize();
  // The limit is checked before reading, as the lengths below are held in 32 bits.
  if (size < 0 || size >= PFile::kMaxReadAllSize) {
    status_ = kError;
    return;
  }
  void* block = nullptr;
  int64_t count = 0;
  // An empty file is valid and gets a block holding just zero bytes.
  if (size == 0) {
    block = calloc(2, 1);
  } else if (file.ReadAllText(&block, &count) != 0) {
    status_ = kError;
    return;
  }
  int32_t length = int32_t(count);
  // The block now belongs to this object and is released with free.
  TakeText(static_cast<char*>(block), length, length + 2);
  // A first byte with its top bit set marks scrambled text, so plain text has to begin with an
  // ASCII byte. The scrambling must be undone before the byte check below can judge the text.
  if (length > 0 && (uint8_t(buffer_[0]) & 0x80)) ScrambleBuffer(buffer_, length);
  // Text check: control bytes below TAB (NUL included) among the first 32
  // bytes mark a binary file. Bytes from 0x80 up are ordinary UTF-8.
  for (int32_t i = 0; i < length && i < 32; i++) {
    if (uint8_t(buffer_[i]) < 0x09) {
      status_ = kError;
      return;
    }
  }
  SkipLeadingLines();
}

LibraryTextFile::~LibraryTextFile() {
  // Writes text that was not closed explicitly, but the result is lost here; a caller that needs
  // it calls Close first.
  if (write_mode_ && !written_) Close();
  Release();
}

// A borrowed buffer is only let go, never freed. The cached numbers go too, since they were read
// from the old text.
void LibraryTextFile::Release() {
  if (owns_buffer_) free(buffer_);
  buffer_ = nullptr;
  owns_buffer_ = false;
  capacity_ = 0;
  length_ = 0;
  position_ = nullptr;
  range_end_ = nullptr;
  hex_scratch_.clear();
  cache_.clear();
}

// Takes over the block, which must come from malloc or calloc and have a capacity above length, as
// the terminator is written at that index.
void LibraryTextFile::TakeText(char* text, int32_t length, int32_t capacity) {
  Release();
  buffer_ = text;
  length_ = length;
  capacity_ = capacity;
  owns_buffer_ = true;
  position_ = buffer_;
  range_end_ = nullptr;
  if (buffer_ != nullptr) buffer_[length] = 0;
}

void LibraryTextFile::SkipLeadingLines() {
  while (position_ != nullptr && (*position_ == '#' || *position_ == '\r' || *position_ == '\n')) {
    if (*position_ == '#') {
      // NextLine fails when the last comment has no line break; it has then moved to the end of
      // the text, and the reader is simply empty.
      if (NextLine() != 0) break;
    } else {
      position_++;
    }
  }
}

// With no path and write_mode_ off, neither Close nor the destructor writes anything: the line
// exists only in memory.
void LibraryTextFile::InitLineWriter() {
  path_.SetTo(nullptr);
  write_mode_ = false;
  status_ = kOk;
  TakeText(static_cast<char*>(calloc(kLineWriterSize, 1)), 0, kLineWriterSize);
}

// Without an end the text must be zero-terminated; null or a reversed range gives an empty text.
void LibraryTextFile::ParseMemory(const char* start, const char* end) {
  path_.SetTo(nullptr);
  write_mode_ = false;
  status_ = kOk;
  int32_t length =
      start == nullptr ? 0 : int32_t(end != nullptr ? end - start : int32_t(strlen(start)));
  if (length < 0) length = 0;
  // A copy: the caller's text (often a shared built-in) is never changed.
  char* copy = static_cast<char*>(malloc(size_t(length) + 2));
  if (length > 0) memcpy(copy, start, size_t(length));
  TakeText(copy, length, length + 2);
  // A zero byte inside the given range ends the text early, so the length is measured again.
  length_ = int32_t(strlen(buffer_));
  if (length_ > 0 && (uint8_t(buffer_[0]) & 0x80)) ScrambleBuffer(buffer_, length_);
  SkipLeadingLines();
}

// Keeps an owned block for reuse. A borrowed one is released instead, because writing the zero
// byte would cut its owner's text.
void LibraryTextFile::Reset() {
  path_.SetTo(nullptr);
  hex_scratch_.clear();
  cache_.clear();
  write_mode_ = false;
  status_ = kOk;
  if (owns_buffer_ && buffer_ != nullptr) {
    buffer_[0] = 0;
    length_ = 0;
    position_ = buffer_;
  } else {
    Release();
  }
  range_end_ = nullptr;
}

status_t LibraryTextFile::Close() {
  if (!write_mode_ || written_) return kOk;
  // Set before the attempt, so the destructor does not repeat a write that failed.
  written_ = true;
  if (path_.Length() == 0 || buffer_ == nullptr) return kError;
  int32_t length = length_;
  if (scramble_on_write_) ScrambleBuffer(buffer_, length);
  bool ok = platform::WriteFileReplacing(path_.Text(), buffer_, length);
  // Turns the text in memory back to plain, whether or not the write succeeded.
  if (scramble_on_write_) ScrambleBuffer(buffer_, length);
  return ok ? kOk : kError;
}

const char* LibraryTextFile::TextEnd() const {
  return buffer_ != nullptr ? buffer_ + length_ : nullptr;
}

// Moves to the next line that is not a comment and returns 0, or -1 with position_ at the end of
// the text. For "a\r\n" the first call returns 0 on an empty last line and the second returns -1.
int32_t LibraryTextFile::NextLine() {
  if (position_ == nullptr) return -1;
  for (;;) {
    const char* cr = strchr(position_, '\r');
    const char* lf = strchr(position_, '\n');
    if (cr == nullptr && lf == nullptr) {
      position_ += strlen(position_);
      return -1;
    }
    const char* brk = cr == nullptr ? lf : (lf == nullptr ? cr : (cr < lf ? cr : lf));
    const char* next = brk + 1;
    // Two different break bytes in a row are one break; "\n\n" is two and leaves an empty line
    // between.
    if ((*brk == '\r' && *next == '\n') || (*brk == '\n' && *next == '\r')) next++;
    position_ = const_cast<char*>(next);
    if (*position_ != '#') return 0;
  }
}

// For a nested group range_end_ is the limit, since the text borrowed from the parent goes on
// behind the '}'.
const char* LibraryTextFile::LineEnd() const {
  if (position_ == nullptr) return nullptr;
  const char* p = position_;
  while (*p != 0 && *p != '\r' && *p != '\n' && (range_end_ == nullptr || p < range_end_)) p++;
  return p;
}

// A shallow copy shares the other's buffer and is usable only while that buffer stays in place. A
// deep copy owns its text but takes only the current line or range.
void LibraryTextFile::CopyFrom(const LibraryTextFile& other, bool deep) {
  // Releasing first would destroy the text to be copied.
  if (&other == this) return;
  Release();
  path_.SetTo(nullptr);
  write_mode_ = false;
  status_ = kOk;
  if (other.position_ == nullptr) return;
  if (!deep) {
    buffer_ = other.buffer_;
    length_ = other.length_;
    position_ = other.position_;
    range_end_ = other.range_end_;
    return;
  }
  const char* end = other.range_end_ != nullptr ? other.range_end_ : other.LineEnd();
  int32_t length = int32_t(end - other.position_);
  char* copy = static_cast<char*>(malloc(size_t(length) + 128));
  memcpy(copy, other.position_, size_t(length));
  TakeText(copy, length, length + 128);
  // The copy ends where the line or range ended, so readers of it stop there.
  range_end_ = buffer_ + length;
}

// Borrows the text from start to end without copying it. There need be no zero byte at end;
// range_end_ marks the limit.
void LibraryTextFile::SetRange(const char* start, const char* end) {
  Release();
  path_.SetTo(nullptr);
  write_mode_ = false;
  status_ = kOk;
  buffer_ = const_cast<char*>(start);
  position_ = buffer_;
  range_end_ = end;
  length_ = int32_t(end - start);
  // Restores the bytes in the caller's own memory, which therefore has to be writable.
  if (start != nullptr && end > start && (uint8_t(*start) & 0x80))
    ScrambleBuffer(buffer_, int32_t(end - start));
}

// Searches the current line from the given offset. Stepping over whole pairs keeps a key inside
// quotes or nested braces from being found as one of this level.
const char* LibraryTextFile::FindKey(const char* key, int32_t from) const {
  if (position_ == nullptr || key == nullptr) return nullptr;
  size_t key_length = strlen(key);
  const char* p = position_ + from;
  for (;;) {
    if (*p == 0 || *p == '\r' || *p == '\n') return nullptr;
    if (range_end_ != nullptr && p >= range_end_) return nullptr;
    p = SkipBlanks(p);
    // A '_' in front of a stored key may be left out of the request: "x" also finds "_x=", and the
    // result then points at the '_'.
    const char* k = *p == '_' ? p + 1 : p;
    bool boundary = p == position_ || uint8_t(p[-1]) <= 0x20 || uint8_t(p[-1]) >= 0x80 ||
                    p[-1] == ';' || p[-1] == '_';
    // The '=' must follow at once, so "vol" does not match "volume=1".
    if (boundary && strncmp(p, key, key_length) == 0 && p[key_length] == '=') return p;
    if (boundary && k != p && strncmp(k, key, key_length) == 0 && k[key_length] == '=') return p;
    const char* end = SkipPair(p);
    if (end == nullptr) return nullptr;
    // Moves at least one byte, without which the loop would stay here forever.
    if (end == p)
      end++;  // a lone ';' or an empty pair
    else if (*end == ';')
      end++;
    p = end;
    if (*p == 0) return nullptr;
  }
}

// Returns the end of a value list: its ';' or the end of the line, whichever comes first. The
// string getters ask for an unquoted ';' because their text may contain one; the numeric getters
// do not.
const char* LibraryTextFile::LimitBehind(const char* pair, bool unquoted_semicolon) const {
  const char* line_end = LineEnd();
  const char* semicolon = unquoted_semicolon ? FindUnquoted(pair, ';') : strchr(pair, ';');
  if (semicolon == nullptr || *semicolon == 0 || semicolon > line_end) return line_end;
  return semicolon;
}

// The first request for a key parses its whole list into the cache, and later indexes are served
// from there. For "a=5,7;" the entry holds 5 and 7, so index 1 gives 7, index 2 gives -1 and a
// negative index reads as 0.
int32_t LibraryTextFile::GetIntAt(const char* key, int32_t* out, int32_t index) {
  const CacheEntry* entry = nullptr;
  for (const CacheEntry& e : cache_)
    if (e.key == key) entry = &e;
  if (entry == nullptr) {
    const char* pair = FindKey(key);
    if (pair == nullptr) return -1;
    const char* limit = LimitBehind(pair, false);
    // FindKey returns only pairs that have '=', so strchr cannot give null here.
    const char* value = strchr(pair, '=') + 1;
    CacheEntry fresh;
    fresh.key.SetTo(key);
    fresh.values.Append(int32_t(strtol(value, nullptr, 10)));
    for (const char* p = value; p < limit; p++)
      if (*p == ',') fresh.values.Append(int32_t(strtol(p + 1, nullptr, 10)));
    cache_.push_back(std::move(fresh));
    entry = &cache_.back();
  }
  if (index >= entry->values.CountItems()) return -1;
  if (out != nullptr) *out = entry->values[index < 0 ? 0 : index];
  return 0;
}

int32_t LibraryTextFile::GetFloatAt(const char* key, float* out, int32_t index) const {
  const char* pair = FindKey(key);
  if (pair == nullptr) return -1;
  const char* limit = LimitBehind(pair, false);
  const char* p = strchr(pair, '=') + 1;
  for (int32_t i = 0; i < index; i++) {
    const char* comma = strchr(p, ',');
    // A comma behind the limit belongs to a later pair, so this list is too short for the index.
    if (comma == nullptr || comma >= limit) return -1;
    p = comma + 1;
  }
  if (out != nullptr) *out = float(strtod(p, nullptr));
  return 0;
}

// Counts through repeated keys as if they were one list. With n="a","b"; n="c"; index 2 uses up
// the two elements of the first pair and returns the start of "c".
const char* LibraryTextFile::ElementStart(const char* key, int32_t index,
                                          const char** limit_out) const {
  const char* pair = FindKey(key);
  if (pair == nullptr) return nullptr;
  for (;;) {
    const char* limit = LimitBehind(pair, true);
    const char* p = strchr(pair, '=') + 1;
    while (index > 0) {
      const char* comma = FindUnquoted(p, ',');
      if (*comma == 0 || comma >= limit) break;
      p = comma + 1;
      index--;
    }
    if (index == 0) {
      *limit_out = limit;
      return p;
    }
    // The list of this occurrence has ended: go on with the next one.
    index--;
    const char* next = *limit == ';' ? limit + 1 : limit;
    // The line ends here, so there is no further occurrence of the key to try.
    if (*next == 0 || *next == '\r' || *next == '\n') return nullptr;
    // FindKey counts its offset from position_, not from the pair just left.
    pair = FindKey(key, int32_t(next - position_));
    if (pair == nullptr) return nullptr;
  }
}

namespace {

enum class QuoteStop { kQuote, kQuoteOrSemicolon, kUnescapedQuote };

// Copies one element, without its quotes, into out of `size` bytes.
void CopyElement(const char* p, const char* line_end, QuoteStop stop, PString& out) {
  const char* start;
  const char* end;
  if (*p == '"') {
    start = ++p;
    while (*p != 0) {
      // With kUnescapedQuote a quote behind a backslash belongs to the text; the other two modes
      // end at the first quote.
      if (*p == '"' && (stop != QuoteStop::kUnescapedQuote || p == start || p[-1] != '\\')) break;
      if (stop == QuoteStop::kQuoteOrSemicolon && *p == ';') break;
      p++;
    }
    end = p;
  } else {
    start = p;
    while (*p != 0 && *p != ',' && *p != ';' && p < line_end) p++;
    end = p;
  }
  out.SetToLength(start, int32_t(end - start));
}

// Copies at most size - 1 bytes and then the terminator: "hello" into 4 bytes gives "hel". Without
// room it writes nothing.
void CopyOut(const PString& text, char* out, int32_t size) {
  if (out == nullptr || size <= 0) return;
  int32_t n = text.Length() < size - 1 ? text.Length() : size - 1;
  memcpy(out, text.Text(), size_t(n));
  out[n] = 0;
}

}  // namespace

// Leaves escapes as they stand. A missing element returns -1 with out untouched, while a text that
// had to be cut still returns 0.
int32_t LibraryTextFile::GetString(const char* key, char* out, int32_t size, int32_t index) const {
  const char* limit = nullptr;
  const char* p = ElementStart(key, index, &limit);
  if (p == nullptr) return -1;
  PString element;
  CopyElement(p, LineEnd(), QuoteStop::kQuote, element);
  CopyOut(element, out, size);
  return 0;
}

int32_t LibraryTextFile::GetPString(const char* key, PString& out, int32_t index) const {
  // Cleared first, so a missing key leaves an empty string rather than an old value.
  out.SetTo(nullptr);
  const char* limit = nullptr;
  const char* p = ElementStart(key, index, &limit);
  if (p == nullptr) return -1;
  CopyElement(p, LineEnd(), QuoteStop::kQuoteOrSemicolon, out);
  return 0;
}

int32_t LibraryTextFile::GetText(const char* key, char* out, int32_t size, int32_t index) const {
  const char* limit = nullptr;
  const char* p = ElementStart(key, index, &limit);
  if (p == nullptr) return -1;
  PString element;
  CopyElement(p, LineEnd(), QuoteStop::kUnescapedQuote, element);
  UnescapeText(element.CharPointer(0));
  // Unescaping may have shortened the text, so a new string is made to measure it again before the
  // copy.
  CopyOut(PString(element.Text()), out, size);
  return 0;
}

// The child borrows the text between the braces and stays usable only as long as this buffer does.
// With k={a=1;},{a=2;} index 1 gives the child "a=2;".
int32_t LibraryTextFile::GetNested(const char* key, LibraryTextFile& child, int32_t index) const {
  const char* pair = FindKey(key);
  if (pair == nullptr) return -1;
  const char* limit = LineEnd();
  const char* p = strchr(pair, '=') + 1;
  for (int32_t i = 0; i < index; i++) {
    p = SkipBlanks(p);
    if (*p != '{') return -1;
    const char* close = MatchBrace(p);
    // An inner group without its '}' on this line cannot be stepped over.
    if (*close != '}' || close >= limit) return -1;
    p = SkipBlanks(close + 1);
    if (*p != ',') return -1;
    p++;
  }
  p = SkipBlanks(p);
  if (*p != '{') return -1;
  const char* close = MatchBrace(p);
  child.SetRange(p + 1, close);
  return 0;
}

// The bytes lie in hex_scratch_, so the pointer given out holds only until the next GetHex or a
// release of the text.
int32_t LibraryTextFile::GetHex(const char* key, const uint8_t** data, int32_t* count,
                                int32_t index) {
  const char* pair = FindKey(key);
  if (pair == nullptr) return -1;
  const char* limit = LimitBehind(pair, false);
  const char* p = strchr(pair, '=') + 1;
  for (int32_t i = 0; i < index; i++) {
    const char* comma = strchr(p, ',');
    if (comma == nullptr || comma >= limit) return -1;
    p = comma + 1;
  }
  bool quoted = *p == '"';
  if (quoted) p++;
  hex_scratch_.clear();
  // Lower case works as well: 'a' gives 42, whose low four bits are 10, and the mask and the cast
  // below drop the rest.
  auto digit = [](char c) { return c < 'A' ? c - '0' : c - 'A' + 10; };
  // Takes two digits per byte; a single digit left at the end of the text is ignored.
  while (p[0] != 0 && p[1] != 0) {
    if (quoted ? (*p == '"' || *p == ';') : (*p == ',' || *p == ';' || *p == '\r' || *p == '\n'))
      break;
    hex_scratch_.push_back(uint8_t((digit(p[0]) << 4) | (digit(p[1]) & 15)));
    p += 2;
  }
  if (data != nullptr) *data = hex_scratch_.data();
  if (count != nullptr) *count = int32_t(hex_scratch_.size());
  return 0;
}

void LibraryTextFile::EnsureRoom(int32_t needed) {
  // A borrowed buffer never passes this test, so the first text added gives the object its own
  // copy and leaves the lender's text as it was.
  if (buffer_ != nullptr && owns_buffer_ && capacity_ >= needed) return;
  // At least 64 KiB beyond the need, and at least double: a large file is
  // built with a few copies rather than one per 64 KiB.
  int64_t grown_size = int64_t(needed) + kGrowth;
  // With 200000 bytes held and 200001 needed, the first size is 265537, which is below 400000, so
  // the doubled size is taken.
  if (grown_size < int64_t(capacity_) * 2) grown_size = int64_t(capacity_) * 2;
  if (grown_size > INT32_MAX - 1) grown_size = INT32_MAX - 1;
  int32_t capacity = int32_t(grown_size);
  char* grown = static_cast<char*>(malloc(size_t(capacity)));
  // Position and range are saved as offsets, because the old addresses are no use once the block
  // has moved.
  int32_t position = buffer_ != nullptr && position_ != nullptr ? int32_t(position_ - buffer_) : 0;
  int32_t range = range_end_ != nullptr ? int32_t(range_end_ - buffer_) : -1;
  if (buffer_ != nullptr)
    memcpy(grown, buffer_, size_t(length_) + 1);
  else
    grown[0] = 0;
  if (owns_buffer_) free(buffer_);
  buffer_ = grown;
  capacity_ = capacity;
  owns_buffer_ = true;
  position_ = buffer_ + position;
  range_end_ = range >= 0 ? buffer_ + range : nullptr;
}

void LibraryTextFile::Insert(char* at, const char* bytes, int32_t count) {
  // EnsureRoom may move the buffer, so the place is held as an offset and turned back into a
  // pointer afterwards.
  int32_t offset = int32_t(at - buffer_);
  EnsureRoom(length_ + count + 1);
  at = buffer_ + offset;
  // The extra byte carries the terminator along.
  memmove(at + count, at, size_t(length_ - offset) + 1);
  memcpy(at, bytes, size_t(count));
  length_ += count;
}

// Setting a=1 and then a=2 on one line gives "a=1,2; ": the first call appends first_form, and the
// second inserts further_element before the ';'. Only the current line is searched, so the same
// key starts a new pair on the next line.
int32_t LibraryTextFile::Put(const char* key, const char* first_form, const char* further_element) {
  if (buffer_ == nullptr) EnsureRoom(kLineWriterSize);
  const char* pair = FindKey(key);
  if (pair == nullptr) {
    return AppendRaw(first_form);
  }
  const char* end = SkipPair(pair);
  // The pair has no recognisable end, so the element goes behind the whole text.
  if (end == nullptr) end = buffer_ + length_;
  Insert(const_cast<char*>(end), further_element, int32_t(strlen(further_element)));
  return 0;
}

// Adds the text without looking for keys, which lets WriteFileOf put back kept lines unchanged.
int32_t LibraryTextFile::AppendRaw(const char* text) {
  int32_t n = text != nullptr ? int32_t(strlen(text)) : 0;
  EnsureRoom(length_ + n + 32);
  memcpy(buffer_ + length_, text, size_t(n));
  length_ += n;
  buffer_[length_] = 0;
  return 0;
}

int32_t LibraryTextFile::SetInt(const char* key, int32_t value) {
  return Put(key, FormatString("%s=%d; ", key, value).Text(), FormatString(",%d", value).Text());
}

// Keeps three decimals, so 0.12345 is stored as 0.123.
int32_t LibraryTextFile::SetFloat(const char* key, float value) {
  return Put(key, FormatString("%s=%.3f; ", key, double(value)).Text(),
             FormatString(",%.3f", double(value)).Text());
}

int32_t LibraryTextFile::SetString(const char* key, const char* text) {
  // A quote or a line break inside a value would end it or the record.
  PString first(text != nullptr ? text : "");
  FoldControlBytes(first);
  PString further = first;
  // Only elements added to an existing pair are folded; the first one keeps its UTF-8 bytes.
  FoldToAscii(further.CharPointer(0));
  return Put(key, (PString(key) + "=\"" + first + "\"; ").Text(),
             (PString(",\"") + further + "\"").Text());
}

// Stores line breaks and quotes as escapes instead of replacing them as SetString does; GetText is
// the getter that undoes them.
int32_t LibraryTextFile::SetText(const char* key, const char* text) {
  PString escaped = EscapeText(text);
  PString further = escaped;
  FoldToAscii(further.CharPointer(0));
  // Folding turned the escaped quotes into apostrophes: put them back.
  further = further.ReplaceAll(PString("\\'"), PString("\\\""));
  return Put(key, (PString(key) + "=\"" + escaped + "\"; ").Text(),
             (PString(",\"") + further + "\"").Text());
}

// Stores the current local time as a string in the form chosen by kind; an unknown kind stores an
// empty string.
int32_t LibraryTextFile::SetDate(const char* key, int32_t kind) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[64] = "";
  // tm_year counts from 1900 and tm_mon from 0.
  int y = local.tm_year + 1900, mo = local.tm_mon + 1, d = local.tm_mday, h = local.tm_hour,
      mi = local.tm_min, s = local.tm_sec;
  switch (kind) {
    case 0:
      snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
      break;
    case 1:
      snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
      break;
    case 2:
      snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
      break;
    case 3:
      snprintf(text, sizeof text, "%02d:%02d", h, mi);
      break;
    case 4:
      snprintf(text, sizeof text, "%02d:%02d:%02d", h, mi, s);
      break;
    default:
      break;
  }
  return SetString(key, text);
}

// Writes two upper-case digits per byte without quotes, so 0x4F becomes 4F. Null bytes or a count
// of zero give an empty value.
int32_t LibraryTextFile::SetHex(const char* key, const uint8_t* bytes, int32_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  PString hex;
  for (int32_t i = 0; i < count && bytes != nullptr; i++) {
    hex.AppendChar(kDigits[bytes[i] >> 4]);
    hex.AppendChar(kDigits[bytes[i] & 15]);
  }
  return Put(key, (PString(key) + "=" + hex + "; ").Text(), (PString(",") + hex).Text());
}

// Copies the child's text from its current position to its range end or the end of its text, so
// lines the child has finished with EndLine are not included.
int32_t LibraryTextFile::SetNested(const char* key, const LibraryTextFile& child) {
  PString inner;
  if (child.position_ != nullptr) {
    const char* end =
        child.range_end_ != nullptr ? child.range_end_ : child.position_ + strlen(child.position_);
    inner.SetToLength(child.position_, int32_t(end - child.position_));
  }
  return Put(key, (PString(key) + "={" + inner + "}; ").Text(),
             (PString(",{") + inner + "}").Text());
}

int32_t LibraryTextFile::EndLine() {
  AppendRaw("\r\n");
  // From here on searches see only the new line. The address is taken after AppendRaw, which may
  // have moved the buffer.
  position_ = buffer_ + length_;
  cache_.clear();
  return 0;
}

// Drops whatever stands from position_ on, so an unfinished line is lost; comments belong between
// finished lines. The returned pointer holds until the buffer next grows.
const char* LibraryTextFile::WriteComment(const char* text) {
  if (buffer_ == nullptr) EnsureRoom(kLineWriterSize);
  length_ = int32_t(position_ - buffer_);
  buffer_[length_] = 0;
  char* comment = position_;
  // Kept as an offset because the appends below may move the buffer.
  int32_t offset = int32_t(comment - buffer_);
  AppendRaw("#");
  AppendRaw(text);
  AppendRaw("\r\n");
  position_ = buffer_ + length_;
  return buffer_ + offset;
}

// Removes the first pair with this key on the current line, including its ';'. A missing key also
// returns 0.
int32_t LibraryTextFile::RemoveKey(const char* key) {
  const char* pair = FindKey(key);
  if (pair == nullptr || buffer_ == nullptr) return 0;
  const char* end = SkipPair(pair);
  char* from = const_cast<char*>(pair);
  if (end == nullptr || *end != ';') {
    // The pair cannot be delimited: everything from the key goes.
    length_ = int32_t(from - buffer_);
    buffer_[length_] = 0;
    return 0;
  }
  end++;
  int32_t removed = int32_t(end - from);
  // One byte more than the rest of the text, so the terminator moves too.
  memmove(from, end, size_t(buffer_ + length_ - end) + 1);
  length_ -= removed;
  // The removed key's numbers may be cached and would otherwise still be found.
  cache_.clear();
  return 0;
}

void LibraryTextFile::ScrambleText() {
  if (buffer_ != nullptr) ScrambleBuffer(buffer_, int32_t(strlen(buffer_)));
}
