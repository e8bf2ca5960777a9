#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// UTF-8 text with value semantics. Text of up to 47 bytes lives inside the
// object; longer text lives in a heap buffer that the string owns exactly when
// alloc_length is positive. Every length and position is a byte count.
//
// The string may hold UTF-16 text for a moment (after the UTF-16 constructor or
// Wide()); in that state only Wide(), Narrow(), Adopt() as a source and
// destruction are meaningful.
//
// No locking: one thread at a time, strings shared between threads are guarded
// by their owner's lock.
template <typename T>
class TList;

class PString {
 public:
  static constexpr int32_t kInlineSize = 48;  // inline room, terminator included

  PString() = default;
  PString(const char* text);  // NOLINT: C text converts implicitly, null is empty
  PString(const PString& other);
  PString(PString&& other) noexcept;
  explicit PString(char c);
  // Numbers, with an optional printf format (default "%lld", "%llu", "%d",
  // "%u" or "%.5f").
  explicit PString(int64_t value, const char* format = nullptr);
  explicit PString(uint64_t value, const char* format = nullptr);
  explicit PString(int32_t value, const char* format = nullptr);
  explicit PString(uint32_t value, const char* format = nullptr);
  explicit PString(double value, const char* format = nullptr);
  explicit PString(long long value, const char* format = nullptr)
      : PString(int64_t(value), format) {}
  explicit PString(unsigned long long value, const char* format = nullptr)
      : PString(uint64_t(value), format) {}
  // UTF-16 text of `count` units (negative: up to the terminator). The string
  // is left holding UTF-16; Narrow() turns it into UTF-8.
  PString(const char16_t* text, int32_t count);
  ~PString();

  PString& operator=(const PString& other);
  PString& operator=(PString&& other) noexcept { return Adopt(other); }
  PString& operator=(const char* text) { return SetTo(text); }
  PString& Adopt(PString& other);

  PString& SetTo(const char* text);
  // The first n bytes (stopping at a terminator), room zero-filled; n < 0 is SetTo.
  PString& SetToLength(const char* text, int32_t n);
  PString& SetToWide(const char16_t* text);

  PString& Append(const PString& other);
  PString& AppendText(const char* text);
  PString& AppendChar(char c) {
    // Byte-by-byte building is hot: the common case stays in the caller.
    if (heap_text_ && length_ >= 0 && length_ < alloc_length_ && c != 0) {
      heap_text_[length_++] = c;
      heap_text_[length_] = 0;
      return *this;
    }
    return AppendCharSlow(c);
  }
  PString& operator+=(const PString& other) { return Append(other); }
  PString& operator+=(const char* text) { return AppendText(text); }

  PString& RemoveLast(int32_t n);
  PString& RemoveSuffixLength(const char* suffix);
  PString& RemoveFirst();
  PString WithoutLast(int32_t n) const;

  const char* Text() const { return heap_text_ ? heap_text_ : inline_text_; }
  int32_t Length() const;
  // Writable pointer into the text; the index is clamped to the text.
  char* CharPointer(int32_t index);
  char FirstChar() const { return Text()[0]; }
  char LastChar() const;

  // Storage, for callers that care where the text lives.
  bool IsOnHeap() const { return heap_text_ != nullptr; }
  int32_t AllocLength() const { return alloc_length_; }
  bool IsWide() const { return is_wide_ != 0; }

  // In-place conversions for calls that take UTF-16.
  const char16_t* Wide();
  const char* Narrow();

  bool operator!=(const PString& other) const;
  bool operator!=(const char* text) const;

  bool StartsWith(const PString& other) const;
  bool EndsWith(const PString& other) const;
  bool StartsWithText(const char* text) const;
  bool EndsWithText(const char* text) const;
  bool Contains(const PString& other) const;
  bool ContainsText(const char* text) const;
  bool ContainsChar(char c) const;
  bool StartsWithCase(const PString& other, bool case_sensitive) const;
  bool EndsWithCase(const PString& other, bool case_sensitive) const;
  bool ContainsCase(const PString& other, bool case_sensitive) const;
  bool ContainsCharCase(char c, bool case_sensitive) const;
  int Compare(const PString& other, bool case_sensitive = true) const;
  int CompareNoCase(const PString& other) const;
  bool LessNoCase(const PString& other) const;
  bool EqualsNoCase(const PString& other) const;
  // StringHash of the text (defined with the message code).
  uint32_t Hash() const;
  int32_t CommonPrefixLength(const PString& other, bool case_sensitive = true) const;
  int32_t IndexOf(const PString& other) const;
  int32_t IndexAfter(const PString& other) const;

  // ASCII letters only.
  PString& ToLowerInPlace();
  PString& ToUpperInPlace();
  PString ToLower() const;
  PString ToUpper() const;
  PString Capitalize() const;

  // Cutting. Absent `c`: the empty text with empty_when_absent, else a copy.
  PString BeforeFirst(char c, bool include = false, bool empty_when_absent = false) const;
  PString BeforeLast(char c, bool include = false, bool empty_when_absent = false) const;
  PString AfterFirst(char c, bool include = false, bool empty_when_absent = false) const;
  PString AfterLast(char c, bool include = false, bool empty_when_absent = false) const;
  // Absent `what`: a copy of `what` with the flag, else the empty text.
  PString BeforeText(const PString& what, bool what_when_absent = false) const;
  PString AfterText(const PString& what, bool what_when_absent = false) const;
  PString From(int32_t index) const;
  PString Truncate(int32_t max_length, bool at_line_break = false, bool ellipsis = false) const;
  PString TrimLeft() const;
  PString TrimLeftBlanks() const;
  PString AfterFirstLine() const;
  PString Unquote() const;
  int32_t CountChar(char c) const;
  PString Without(char c) const;
  PString WithoutFirst(char c) const;
  PString ReplaceChar(char from, char to) const;
  PString ReplaceCharWith(char c, const PString& with) const;
  PString ReplaceAll(const PString& from, const PString& to) const;
  PString RemoveAll(const PString& what) const;
  // The text as one line for drawing: a newline becomes U+2424 (the newline
  // sign), any other control character (below 32, and 127) U+FFFD.
  PString ShownOnOneLine() const;
  // '#' digit, 'a' lower-case, 'A' upper-case, '$' any ASCII letter, '?' any
  // byte, 'W' blanks and tabs then one byte; other bytes match themselves.
  PString FindPattern(const PString& pattern) const;
  PString WithoutAccents() const;
  bool IsNumber() const;
  bool IsInteger() const;
  enum { kLowerLetters = 1, kUpperLetters = 2, kDigits = 4, kBlank = 8 };
  bool IsMadeOf(int classes) const;

  // Splitting into new PStrings appended to `list`; the caller owns them
  // (normally through an owning PStringList). A field that begins with a
  // double quote runs to its closing quote (backslash-quote does not close
  // it) and keeps its quotes. Runs of separators count as one, except for
  // Split at ',' where two commas give an empty field. A leading separator
  // gives an empty first field; an empty last field is not added.
  void SplitAt(char c, TList<PString>& list) const;  // no quotes
  void Split(TList<PString>& list, char c) const;
  void Tokenize(TList<PString>& list, char a, char b) const;

  // Taking tokens off the front; the string keeps what is left.
  PString ExtractQuoted(bool unescape, bool stop_at_blank);
  int32_t TakeInt();
  double TakeFloat();

  int32_t ToInt32() const;
  int64_t ToInt64() const;
  float ToFloat() const;
  double ToDouble() const;

  // Local date and time.
  static PString Today();
  static PString TimeNow();
  static PString TimeStamp();

  // Paths and file names, as text only: '/' and '\\' both separate, "X:" is
  // a drive and two separators begin a network path.
  PString ParentPath() const;
  PString LeafName() const;
  PString Volume() const;
  bool IsRootPath() const;
  bool IsDriveRoot() const;
  bool IsAbsolutePath() const;
  bool IsUNCPath() const;
  bool IsLocalPath() const;
  PString ToFileName() const;
  PString EncodeFileName() const;
  PString DecodeFileName() const;
  // `found` lists each forbidden character present, as "':', '?'".
  bool FindIllegalNameChars(PString& found) const;
  bool FindIllegalPathChars(PString& found) const;

 private:
  friend PString FormatStringV(const char* format, va_list args);

  char* MutableText() { return heap_text_ ? heap_text_ : inline_text_; }
  PString& AppendCharSlow(char c);
  void FreeHeap();
  void AppendBytes(const char* bytes, int32_t count);
  template <typename T>
  void SetToNumber(const char* format, T value);

  // Aligned so that the empty UTF-16 text can be read from it.
  alignas(char16_t) char inline_text_[kInlineSize] = {};
  char* heap_text_ = nullptr;
  uint8_t is_wide_ = 0;
  int32_t alloc_length_ = 0;
  // Cached length of the text; -1 when unknown (after a writable pointer was
  // handed out, or in the UTF-16 state), found again by strlen.
  mutable int32_t length_ = 0;
};

bool operator==(const PString& a, const PString& b);
bool operator==(const PString& a, const char* b);
bool operator<(const PString& a, const PString& b);
PString operator+(const PString& a, const PString& b);
PString operator+(const PString& a, const char* b);

PString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
PString FormatStringV(const char* format, va_list args);
// The format is UTF-16 but the arguments are those of a UTF-8 format.
PString FormatWideString(const char16_t* format, ...);

// Case-insensitive for ASCII letters; bytes compare as signed values, so every
// byte of 0x80 or above sorts before ASCII. -1, 0 or 1; null is the empty text.
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, int32_t n);

// Name order in which common accented Latin letters sort with their base
// letter: -1, 0 or 1. The NoCase form ignores case of ASCII letters only.
int CompareFolded(const char* a, const char* b);
int CompareFoldedNoCase(const char* a, const char* b);
