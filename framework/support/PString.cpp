/*
 * Stores, edits, compares and formats text kept either inside the object or in a malloc'd buffer,
 * and converts it between UTF-8 and UTF-16. Text() picks the heap buffer whenever heap_text_ is
 * set; growth past the inline room moves text there, and shortening in place leaves it there. A
 * heap buffer has at least alloc_length_ + 1 bytes, and FreeHeap releases it only if alloc_length_
 * is positive. length_ caches the byte count or is -1 until Length() measures again, so code that
 * edits the text must update or reset it.
 */
#include "framework/support/PString.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kMaxInline = PString::kInlineSize - 1;

// Below this size a growing heap buffer takes the small fixed steps that keep
// memory tight; above it the room grows by half so that building long text
// piece by piece stays linear.
constexpr int32_t kGeometricFrom = 4096;

// Never returns null, so callers don't check. They ask for at least one byte, as room for a
// terminator is part of every request, and the buffer is released with std::free.
char* Allocate(size_t bytes) {
  char* p = static_cast<char*>(std::malloc(bytes));
  if (!p) std::abort();  // running out of memory is fatal for text
  return p;
}

// Picks the new room for a heap text of `length` bytes, where `stated` is the least the caller
// needs. At length 200 with 328 stated the result is 328; at length 4096 with 4224 stated it is
// 4096 + 2048 = 6144. The sum is made in 64 bits and capped below INT32_MAX, so it cannot wrap and
// room + 1 still fits an int32_t.
int32_t GrownRoom(int32_t length, int32_t stated) {
  if (length < kGeometricFrom) return stated;
  int64_t geometric = int64_t(length) + length / 2;
  int64_t room = std::max<int64_t>(stated, geometric);
  return int32_t(std::min<int64_t>(room, INT32_MAX - 1));
}

// Added to a stray byte of 0x80 to 0xFF it gives U+DC80 to U+DCFF; the byte 0xE9 becomes U+DCE9.
constexpr uint32_t kEscapedByte = 0xDC00;

// Counts units, not characters: a surrogate pair counts as two. The text must be non-null and
// terminated.
int32_t Utf16Length(const char16_t* text) {
  int32_t n = 0;
  while (text[n]) n++;
  return n;
}

bool IsByteOrderMark(char16_t unit) {
  return unit == 0xFEFF || unit == 0xFFFE;
}

// A byte that is not part of a well-formed character (file names on Linux
// are any bytes) becomes the lone low surrogate U+DC00 + byte: valid UTF-8
// never yields one, so Utf16ToUtf8 gives the byte back and a name survives
// the round trip unchanged. One unit per byte at most: `out` needs at most
// `length` units.
int32_t Utf8ToUtf16(const char* text, int32_t length, char16_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  int32_t i = 0, o = 0;
  while (i < length) {
    uint32_t c = s[i];
    int extra = 0;
    // Smallest code point that needs this many bytes. A lower result is an overlong form and is
    // refused: C0 80 decodes to 0, below 0x80, so it becomes the two units U+DCC0 and U+DC80.
    uint32_t min = 0;
    if (c < 0x80) {
      out[o++] = char16_t(c);
      i++;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, c &= 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, c &= 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, c &= 0x07, min = 0x10000;
    } else {
      out[o++] = char16_t(kEscapedByte + s[i]);
      i++;
      continue;
    }
    int k = 1;
    // Stops at the end of the input or at the first byte that is not 10xxxxxx, which leaves k <=
    // extra and marks the sequence as cut short. For E2 82 AC, c goes 0x2, 0x82, 0x20AC.
    for (; k <= extra && i + k < length && (s[i + k] & 0xC0) == 0x80; k++)
      c = (c << 6) | (s[i + k] & 0x3F);
    if (k <= extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      // Only the lead byte is escaped and skipped. Decoding resumes at the very next byte, so a
      // good character right after a broken sequence is still read.
      out[o++] = char16_t(kEscapedByte + s[i]);
      i++;
      continue;
    }
    i += k;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper ten bits give 0xD83D and its lower ten 0xDE00.
      c -= 0x10000;
      out[o++] = char16_t(0xD800 + (c >> 10));
      out[o++] = char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out[o++] = char16_t(c);
    }
  }
  // The terminator comes on top of the units counted, so callers allocate length + 1 units.
  out[o] = 0;
  return o;
}

// An escaped byte (see Utf8ToUtf16) becomes that byte again, any other lone
// surrogate U+FFFD; `out` needs at most 3 bytes per unit.
int32_t Utf16ToUtf8(const char16_t* text, int32_t units, char* out) {
  int32_t i = 0, o = 0;
  while (i < units) {
    uint32_t c = text[i++];
    // The pair test has to come before the escape test: the low half of a real pair may lie in
    // U+DC80 to U+DCFF and would otherwise be taken for an escaped byte.
    if (c >= 0xD800 && c < 0xDC00 && i < units && text[i] >= 0xDC00 && text[i] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    } else if (c >= kEscapedByte + 0x80 && c <= kEscapedByte + 0xFF) {
      out[o++] = char(c - kEscapedByte);
      continue;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out[o++] = char(c);
    } else if (c < 0x800) {
      out[o++] = char(0xC0 | (c >> 6));
      out[o++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out[o++] = char(0xE0 | (c >> 12));
      out[o++] = char(0x80 | ((c >> 6) & 0x3F));
      out[o++] = char(0x80 | (c & 0x3F));
    } else {
      out[o++] = char(0xF0 | (c >> 18));
      out[o++] = char(0x80 | ((c >> 12) & 0x3F));
      out[o++] = char(0x80 | ((c >> 6) & 0x3F));
      out[o++] = char(0x80 | (c & 0x3F));
    }
  }
  out[o] = 0;
  return o;
}

// Independent of the locale, unlike toupper, and bytes of 0x80 and above pass unchanged, so UTF-8
// sequences stay whole.
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

}  // namespace

// ---- construction -----------------------------------------------------------

PString::PString(const char* text) {
  SetTo(text);
}

PString::PString(const PString& other) {
  int32_t length = other.Length();
  // Storage is chosen by the length of the text, not by where the source keeps it: a long text cut
  // down to 10 bytes on the heap is copied inline, and spare room is not copied.
  if (other.heap_text_ && length >= kInlineSize) {
    heap_text_ = Allocate(size_t(length) + 1);
    std::memcpy(heap_text_, other.heap_text_, size_t(length) + 1);
    alloc_length_ = length;
    length_ = length;
  } else {
    length = std::min(length, kMaxInline);
    std::memcpy(inline_text_, other.Text(), size_t(length));
    inline_text_[length] = 0;
    length_ = length;
  }
}

// Takes over the heap buffer without copying; an inline text is copied and the source keeps it. A
// source that lost its buffer can be used again but need not be empty: it shows whatever its
// inline buffer last held.
PString::PString(PString&& other) noexcept {
  if (other.heap_text_) {
    heap_text_ = other.heap_text_;
    alloc_length_ = other.alloc_length_;
    length_ = other.length_;
    other.heap_text_ = nullptr;
    other.alloc_length_ = 0;
    other.length_ = -1;  // its inline bytes are whatever they were
  } else {
    int32_t length = std::min(other.Length(), kMaxInline);
    std::memcpy(inline_text_, other.inline_text_, size_t(length));
    inline_text_[length] = 0;
    length_ = length;
  }
}

PString::PString(char c) {
  inline_text_[0] = c;
  length_ = c ? 1 : 0;
}

template <typename T>
void PString::SetToNumber(const char* format, T value) {
  // Formatted into the inline buffer when it fits, otherwise on the heap: a
  // format may well produce more than the inline room holds.
  int n = std::snprintf(inline_text_, kInlineSize, format, value);
  if (n < 0) {
    inline_text_[0] = 0;
    length_ = 0;
    return;
  }
  // snprintf returns the length the whole text needs, not what it wrote. A "%60d" gives 60, so the
  // text is formatted again into 61 bytes.
  if (n >= kInlineSize) {
    heap_text_ = Allocate(size_t(n) + 1);
    std::snprintf(heap_text_, size_t(n) + 1, format, value);
    // Records the real room even if the text turns out shorter, so later appends can use it.
    alloc_length_ = n;
  }
  length_ = -1;  // %c of 0 may end the text early
  Length();
}

PString::PString(int64_t value, const char* format) {
  // int64_t is plain long on some platforms; the cast makes the argument match %lld. A format
  // passed by the caller must take a long long too.
  SetToNumber(format ? format : "%lld", static_cast<long long>(value));
}
PString::PString(uint64_t value, const char* format) {
  SetToNumber(format ? format : "%llu", static_cast<unsigned long long>(value));
}
PString::PString(int32_t value, const char* format) {
  SetToNumber(format ? format : "%d", value);
}
PString::PString(uint32_t value, const char* format) {
  SetToNumber(format ? format : "%u", value);
}
PString::PString(double value, const char* format) {
  SetToNumber(format ? format : "%.5f", value);
}

PString::PString(const char16_t* text, int32_t count) {
  is_wide_ = 1;
  length_ = -1;
  if (!text) return;  // the inline zeros are an empty UTF-16 text
  if (count < 0) count = Utf16Length(text);
  if (count > 0 && IsByteOrderMark(text[0])) {
    text++;
    count--;
  }
  auto* units = reinterpret_cast<char16_t*>(Allocate((size_t(count) + 1) * 2));
  std::memcpy(units, text, size_t(count) * 2);
  units[count] = 0;
  heap_text_ = reinterpret_cast<char*>(units);
  // Counted in units, terminator included, so it is positive even for an empty text and the buffer
  // gets freed.
  alloc_length_ = count + 1;
}

PString::~PString() {
  FreeHeap();
}

// Leaves length_ and is_wide_ as they are; the caller sets them. Whoever still needs the old text
// must read it before this call.
void PString::FreeHeap() {
  if (alloc_length_ > 0) std::free(heap_text_);
  heap_text_ = nullptr;
  alloc_length_ = 0;
}

// ---- assignment --------------------------------------------------------------

PString& PString::operator=(const PString& other) {
  if (this == &other) return *this;
  return SetTo(other.Text());
}

// Takes the heap buffer over as it stands, UTF-16 state included, so no text is copied. An inline
// text is copied and stays in `other` as well.
PString& PString::Adopt(PString& other) {
  if (this == &other) return *this;
  FreeHeap();
  if (other.heap_text_) {
    heap_text_ = other.heap_text_;
    alloc_length_ = other.alloc_length_;
    is_wide_ = other.is_wide_;
    length_ = other.length_;
    other.heap_text_ = nullptr;
    other.alloc_length_ = 0;
    other.length_ = -1;
  } else {
    int32_t length = std::min(other.Length(), kMaxInline);
    std::memmove(inline_text_, other.inline_text_, size_t(length));
    inline_text_[length] = 0;
    length_ = length;
    // The empty UTF-16 text held inline is all zeros, which reads as empty UTF-8 too, so the flag
    // can be cleared.
    is_wide_ = 0;
  }
  return *this;
}

PString& PString::SetTo(const char* text) {
  // The string's own heap text given back to it: there is nothing to store, and length_ stays as
  // it is, known or -1.
  if (text && heap_text_ && text == heap_text_ && alloc_length_ > 0) return *this;
  // The old buffer is released only after the new text is stored, so a source
  // that is part of this string's own text is read while it is still valid.
  char* old = alloc_length_ > 0 ? heap_text_ : nullptr;
  int32_t length = text ? int32_t(std::strlen(text)) : 0;
  if (length >= kInlineSize) {
    char* buffer = Allocate(size_t(length) + 1);
    std::memcpy(buffer, text, size_t(length) + 1);
    heap_text_ = buffer;
    alloc_length_ = length;
  } else {
    // memmove because the source may lie in the inline buffer: with "abcdef" stored there,
    // SetTo(Text() + 2) shifts "cdef" down over it. The length test keeps a null `text` out of the
    // call.
    if (length) std::memmove(inline_text_, text, size_t(length));
    inline_text_[length] = 0;
    heap_text_ = nullptr;
    alloc_length_ = 0;
  }
  length_ = length;
  std::free(old);
  return *this;
}

PString& PString::SetToLength(const char* text, int32_t n) {
  if (n < 0 || !text) return SetTo(text);
  char* old = alloc_length_ > 0 ? heap_text_ : nullptr;
  // strnlen looks at no more than n bytes, so `text` needs no terminator when it has n bytes or
  // more.
  int32_t length = int32_t(strnlen(text, size_t(n)));
  // The room follows n, not the length found: "ab" with n = 100 gets a 101-byte buffer, a length
  // of 2 and zeros after the text. A null `text` has already gone to SetTo and reserves nothing.
  if (n >= kInlineSize) {
    char* buffer = Allocate(size_t(n) + 1);
    std::memcpy(buffer, text, size_t(length));
    std::memset(buffer + length, 0, size_t(n - length) + 1);
    heap_text_ = buffer;
    alloc_length_ = n;
  } else {
    std::memmove(inline_text_, text, size_t(length));
    std::memset(inline_text_ + length, 0, size_t(kInlineSize - length));
    heap_text_ = nullptr;
    alloc_length_ = 0;
  }
  length_ = length;
  std::free(old);
  return *this;
}

PString& PString::SetToWide(const char16_t* text) {
  if (text && IsByteOrderMark(text[0])) text++;
  int32_t units = text ? Utf16Length(text) : 0;
  if (units == 0) {
    FreeHeap();
    inline_text_[0] = 0;
    length_ = 0;
    return *this;
  }
  char* buffer = Allocate(size_t(units) * 4 + 4);
  int32_t length = Utf16ToUtf8(text, units, buffer);
  FreeHeap();
  heap_text_ = buffer;
  // Units, not bytes, so this may be below length_: three units of U+20AC give 9 bytes of text and
  // a value of 3. The buffer is larger than stated, and the next append simply moves to a new one.
  // It is positive because the empty text returned above.
  alloc_length_ = units;
  length_ = length;
  return *this;
}

// ---- appending ---------------------------------------------------------------

void PString::AppendBytes(const char* bytes, int32_t count) {
  if (count <= 0) return;
  int32_t length = Length();
  int32_t joined = length + count;
  if (heap_text_) {
    // A text below kGeometricFrom is given exactly the joined size here; the spare 128 bytes come
    // only from AppendCharSlow.
    if (alloc_length_ < joined) {
      int32_t room = GrownRoom(length, joined);
      char* buffer = Allocate(size_t(room) + 1);
      std::memcpy(buffer, heap_text_, size_t(length));
      std::memcpy(buffer + length, bytes, size_t(count));  // may be our own text
      if (alloc_length_ > 0) std::free(heap_text_);
      heap_text_ = buffer;
      alloc_length_ = room;
    } else {
      std::memmove(heap_text_ + length, bytes, size_t(count));
    }
    // Written after the copy, because `bytes` may point into this same buffer.
    heap_text_[joined] = 0;
  } else if (joined < kInlineSize) {
    std::memmove(inline_text_ + length, bytes, size_t(count));
    inline_text_[joined] = 0;
  } else {
    char* buffer = Allocate(size_t(joined) + 1);
    std::memcpy(buffer, inline_text_, size_t(length));
    std::memcpy(buffer + length, bytes, size_t(count));
    buffer[joined] = 0;
    heap_text_ = buffer;
    alloc_length_ = joined;
  }
  length_ = joined;
}

PString& PString::Append(const PString& other) {
  AppendBytes(other.Text(), other.Length());
  return *this;
}

PString& PString::AppendText(const char* text) {
  if (text) AppendBytes(text, int32_t(std::strlen(text)));
  return *this;
}

// Takes what the inline AppendChar turns away: text stored inline, an unknown length, a full
// buffer or a zero byte.
PString& PString::AppendCharSlow(char c) {
  if (c == 0) return *this;  // a terminator would not lengthen the text
  int32_t length = Length();
  if (heap_text_) {
    if (alloc_length_ < length + 1) {
      int32_t room = GrownRoom(length, length + 128);
      char* buffer = Allocate(size_t(room) + 1);
      std::memcpy(buffer, heap_text_, size_t(length));
      if (alloc_length_ > 0) std::free(heap_text_);
      heap_text_ = buffer;
      alloc_length_ = room;
    }
    heap_text_[length] = c;
    heap_text_[length + 1] = 0;
  } else if (length >= kMaxInline) {
    int32_t room = length + 128;
    char* buffer = Allocate(size_t(room) + 1);
    std::memcpy(buffer, inline_text_, size_t(length));
    buffer[length] = c;
    buffer[length + 1] = 0;
    heap_text_ = buffer;
    alloc_length_ = room;
  } else {
    inline_text_[length] = c;
    inline_text_[length + 1] = 0;
  }
  length_ = length + 1;
  return *this;
}

PString operator+(const PString& a, const PString& b) {
  PString result(a);
  result.Append(b);
  return result;
}

PString operator+(const PString& a, const char* b) {
  PString result(a);
  result.AppendText(b);
  return result;
}

// ---- shortening ----------------------------------------------------------------

PString& PString::RemoveLast(int32_t n) {
  if (n <= 0) return *this;
  int32_t length = Length();
  // Removing as much as there is or more leaves the empty text. The storage stays where it is, so
  // a heap buffer keeps its room for later appends.
  int32_t keep = n >= length ? 0 : length - n;
  MutableText()[keep] = 0;
  length_ = keep;
  return *this;
}

// Cuts by the length of `suffix` without comparing: "a.txt" with ".jpg" becomes "a". A caller that
// needs a match tests EndsWithText first.
PString& PString::RemoveSuffixLength(const char* suffix) {
  if (suffix) RemoveLast(std::min(int32_t(std::strlen(suffix)), Length()));
  return *this;
}

PString& PString::RemoveFirst() {
  int32_t length = Length();
  if (length == 0) return *this;
  char* text = MutableText();
  // Moves length bytes, which is the remaining length - 1 and the terminator. One byte goes, not
  // one character, and each call shifts the whole text.
  std::memmove(text, text + 1, size_t(length));
  length_ = length - 1;
  return *this;
}

PString PString::WithoutLast(int32_t n) const {
  PString copy(*this);
  copy.RemoveLast(n);
  return copy;
}

// ---- access --------------------------------------------------------------------

int32_t PString::Length() const {
  // Writes the cache from a const method, so even reading a string whose length is unknown is not
  // a pure read for other threads.
  if (length_ < 0) length_ = int32_t(std::strlen(Text()));
  return length_;
}

char* PString::CharPointer(int32_t index) {
  int32_t length = Length();
  // The caller may write through the pointer, so the length is found again.
  length_ = -1;
  if (index < 0) index = 0;
  // For "abc", index 3 gives the terminator, while 4 or more gives the last byte, index 2. In an
  // empty text every index gives the terminator.
  if (index > length) index = length > 0 ? length - 1 : 0;
  return MutableText() + index;
}

char PString::LastChar() const {
  int32_t length = Length();
  return length ? Text()[length - 1] : 0;
}

// ---- UTF-16 --------------------------------------------------------------------

const char16_t* PString::Wide() {
  // A string already holding UTF-16 on the heap is returned as it is. The empty UTF-16 text kept
  // inline also comes through here and gets a real buffer, built from "".
  if (!heap_text_ || !is_wide_) {
    int32_t length = is_wide_ ? 0 : Length();
    auto* units = reinterpret_cast<char16_t*>(Allocate((size_t(length) + 1) * 2));
    Utf8ToUtf16(is_wide_ ? "" : Text(), length, units);
    // Only now, since Text() pointed into the old buffer during the conversion. Pointers taken
    // from the string earlier end here.
    if (heap_text_) FreeHeap();
    heap_text_ = reinterpret_cast<char*>(units);
    alloc_length_ = length + 1;
    is_wide_ = 1;
    length_ = -1;
  }
  return reinterpret_cast<const char16_t*>(heap_text_);
}

const char* PString::Narrow() {
  if (!is_wide_) return Text();
  const auto* wide = reinterpret_cast<const char16_t*>(heap_text_ ? heap_text_ : inline_text_);
  int32_t units = Utf16Length(wide);
  char* buffer = Allocate(size_t(units) * 4 + 4);
  int32_t length = Utf16ToUtf8(wide, units, buffer);
  FreeHeap();
  heap_text_ = buffer;
  // The + 1 keeps this positive for an empty text, whose buffer would otherwise never be freed.
  alloc_length_ = units + 1;
  is_wide_ = 0;
  length_ = length;
  return heap_text_;
}

// ---- drawing ---------------------------------------------------------------------

PString PString::ShownOnOneLine() const {
  const char* text = Text();
  int32_t i = 0;
  while (text[i] && static_cast<unsigned char>(text[i]) >= 0x20 && text[i] != 0x7F) i++;
  // No control character found, so a plain copy is enough. Otherwise the part before the first one
  // is copied whole and the rest goes byte by byte: "a\tb\nc" becomes a, U+FFFD, b, U+2424, c.
  if (!text[i]) return *this;
  PString shown;
  shown.SetToLength(text, i);
  for (; text[i]; i++) {
    // Unsigned, because where char is signed the bytes of multi-byte characters would be negative
    // and count as control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n')
      shown.AppendText("\xE2\x90\xA4");
    else if (c < 0x20 || c == 0x7F)
      shown.AppendText("\xEF\xBF\xBD");
    else
      shown.AppendChar(char(c));
  }
  return shown;
}

// ---- comparison and search -----------------------------------------------------------

bool operator==(const PString& a, const PString& b) {
  int32_t length = a.Length();
  // Lengths are compared first, so memcmp stays within both texts.
  return length == b.Length() && std::memcmp(a.Text(), b.Text(), size_t(length)) == 0;
}

bool operator==(const PString& a, const char* b) {
  // Null equals the empty text, as in the constructor from C text.
  if (!b) return a.Length() == 0;
  return std::strcmp(a.Text(), b) == 0;
}

bool PString::operator!=(const PString& other) const {
  return !(*this == other);
}
bool PString::operator!=(const char* text) const {
  return !(*this == text);
}

bool operator<(const PString& a, const PString& b) {
  return a.Compare(b, true) < 0;
}

bool PString::StartsWith(const PString& other) const {
  int32_t n = other.Length();
  // An empty `other` gives false here and in the other StartsWith and EndsWith forms, although
  // Contains gives true for it.
  return n > 0 && n <= Length() && std::memcmp(Text(), other.Text(), size_t(n)) == 0;
}

bool PString::EndsWith(const PString& other) const {
  int32_t n = other.Length(), length = Length();
  return n > 0 && n <= length && std::memcmp(Text() + length - n, other.Text(), size_t(n)) == 0;
}

bool PString::StartsWithText(const char* text) const {
  if (!text) return false;
  size_t n = std::strlen(text);
  return n > 0 && n <= size_t(Length()) && std::memcmp(Text(), text, n) == 0;
}

bool PString::EndsWithText(const char* text) const {
  if (!text) return false;
  size_t n = std::strlen(text), length = size_t(Length());
  return n > 0 && n <= length && std::memcmp(Text() + length - n, text, n) == 0;
}

bool PString::Contains(const PString& other) const {
  return IndexOf(other) >= 0;
}

bool PString::ContainsText(const char* text) const {
  return text && std::strstr(Text(), text) != nullptr;
}

bool PString::ContainsChar(char c) const {
  // strchr also matches the terminator, so a `c` of 0 gives true.
  return std::strchr(Text(), c) != nullptr;
}

bool PString::StartsWithCase(const PString& other, bool case_sensitive) const {
  if (case_sensitive) return StartsWith(other);
  int32_t n = other.Length();
  return n > 0 && n <= Length() && CompareNoCaseN(Text(), other.Text(), n) == 0;
}

bool PString::EndsWithCase(const PString& other, bool case_sensitive) const {
  if (case_sensitive) return EndsWith(other);
  int32_t n = other.Length(), length = Length();
  // The tail ends at the terminator, so a plain comparison covers exactly n bytes. The :: is
  // needed because the member CompareNoCase hides the free function.
  return n > 0 && n <= length && ::CompareNoCase(Text() + length - n, other.Text()) == 0;
}

bool PString::ContainsCase(const PString& other, bool case_sensitive) const {
  if (case_sensitive) return Contains(other);
  int32_t n = other.Length(), length = Length();
  if (n == 0) return true;
  // When `other` is longer, length - n is negative and the loop does not run.
  for (int32_t i = 0; i <= length - n; i++)
    if (CompareNoCaseN(Text() + i, other.Text(), n) == 0) return true;
  return false;
}

bool PString::ContainsCharCase(char c, bool case_sensitive) const {
  if (case_sensitive) return ContainsChar(c);
  char upper = UpperAscii(c);
  for (const char* p = Text(); *p; p++)
    if (UpperAscii(*p) == upper) return true;
  return false;
}

// The two modes order bytes differently. memcmp is unsigned, so "é" (first byte 0xC3) sorts after
// "z"; without case the bytes are signed and "é" sorts before "z". A list sorted one way must be
// searched the same way.
int PString::Compare(const PString& other, bool case_sensitive) const {
  if (!case_sensitive) return ::CompareNoCase(Text(), other.Text());
  int32_t a = Length(), b = other.Length();
  int r = std::memcmp(Text(), other.Text(), size_t(std::min(a, b)));
  if (r != 0) return r < 0 ? -1 : 1;
  // With the shared part equal, the shorter text sorts first.
  return a == b ? 0 : (a < b ? -1 : 1);
}

int PString::CompareNoCase(const PString& other) const {
  return ::CompareNoCase(Text(), other.Text());
}

bool PString::LessNoCase(const PString& other) const {
  return CompareNoCase(other) < 0;
}

bool PString::EqualsNoCase(const PString& other) const {
  return CompareNoCase(other) == 0;
}

// Counts bytes, so the result may fall inside a character: "é" (C3 A9) and "è" (C3 A8) share 1
// byte.
int32_t PString::CommonPrefixLength(const PString& other, bool case_sensitive) const {
  const char* a = Text();
  const char* b = other.Text();
  int32_t n = 0;
  while (a[n] && b[n] && (case_sensitive ? a[n] == b[n] : UpperAscii(a[n]) == UpperAscii(b[n])))
    n++;
  return n;
}

int32_t PString::IndexOf(const PString& other) const {
  // memmem finds an empty needle at the start, which gives index 0.
  const void* found = memmem(Text(), size_t(Length()), other.Text(), size_t(other.Length()));
  return found ? int32_t(static_cast<const char*>(found) - Text()) : -1;
}

int32_t PString::IndexAfter(const PString& other) const {
  int32_t index = IndexOf(other);
  // For "key=value" and "=" this is 3 + 1 = 4. A match at the very end gives Length(), the
  // position of the terminator.
  return index < 0 ? -1 : index + other.Length();
}

// ---- case ---------------------------------------------------------------------------

PString& PString::ToLowerInPlace() {
  // Bytes change in place and none becomes zero, so the cached length_ stays right.
  for (char* p = MutableText(); *p; p++) *p = LowerAscii(*p);
  return *this;
}

PString& PString::ToUpperInPlace() {
  for (char* p = MutableText(); *p; p++) *p = UpperAscii(*p);
  return *this;
}

PString PString::ToLower() const {
  PString copy(*this);
  return copy.ToLowerInPlace();
}

PString PString::ToUpper() const {
  PString copy(*this);
  return copy.ToUpperInPlace();
}

// Gives "Don't Stop" for "don't STOP": only blanks end a word, not punctuation. The first
// non-blank byte uses up the word start even if it is no letter, so "3RD" becomes "3rd".
PString PString::Capitalize() const {
  PString copy(*this);
  // Every byte of a multi-byte character counts as a blank here (signed test),
  // so a letter after one starts a new word.
  bool word_start = true;
  for (char* p = copy.MutableText(); *p; p++) {
    bool blank = static_cast<signed char>(*p) <= 32;
    if (word_start) {
      if (!blank) {
        word_start = false;
        *p = UpperAscii(*p);
      }
    } else if (blank) {
      word_start = true;
    } else {
      *p = LowerAscii(*p);
    }
  }
  return copy;
}

// ---- formatting ----------------------------------------------------------------------

PString FormatStringV(const char* format, va_list args) {
  PString result;
  if (!format) return result;
  va_list again;
  // The first vsnprintf uses `args` up, so the second pass needs its own copy, taken beforehand.
  // Ending `args` is left to the caller.
  va_copy(again, args);
  int n = std::vsnprintf(result.inline_text_, PString::kInlineSize, format, args);
  if (n < 0) {
    result.inline_text_[0] = 0;
  } else if (n >= PString::kInlineSize) {
    result.heap_text_ = Allocate(size_t(n) + 1);
    std::vsnprintf(result.heap_text_, size_t(n) + 1, format, again);
    result.alloc_length_ = n;
  }
  va_end(again);
  result.length_ = -1;  // %c of 0 may end the text early
  return result;
}

PString FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PString result = FormatStringV(format, args);
  va_end(args);
  return result;
}

PString FormatWideString(const char16_t* format, ...) {
  PString narrow;
  narrow.SetToWide(format);
  va_list args;
  va_start(args, format);
  PString result = FormatStringV(narrow.Text(), args);
  va_end(args);
  return result;
}

// ---- C text -----------------------------------------------------------------------------

int CompareNoCase(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  for (;; a++, b++) {
    // The text that ends first is the smaller; both ending together are equal.
    if (!*a || !*b) return *a ? 1 : (*b ? -1 : 0);
    // Folding to upper case decides where the signs between 'Z' and 'a' go: '_' (95) sorts after
    // 'B' (66), so "a_" comes after "ab", the reverse of the case-sensitive order.
    signed char x = static_cast<signed char>(UpperAscii(*a));
    signed char y = static_cast<signed char>(UpperAscii(*b));
    if (x != y) return x < y ? -1 : 1;
  }
}

// Equal as soon as n bytes have matched. A terminator ends the comparison earlier, so n may exceed
// either text.
int CompareNoCaseN(const char* a, const char* b, int32_t n) {
  if (n <= 0) return 0;
  if (!a) a = "";
  if (!b) b = "";
  for (; n > 0; n--, a++, b++) {
    if (!*a || !*b) return *a ? 1 : (*b ? -1 : 0);
    signed char x = static_cast<signed char>(UpperAscii(*a));
    signed char y = static_cast<signed char>(UpperAscii(*b));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
