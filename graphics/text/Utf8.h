#pragma once

#include <cstdint>

// UTF-8 decoding for text that comes from outside (file names, tags, file
// contents): nothing is read past `end` or past a NUL byte, and every invalid
// sequence (stray continuation byte, bad lead byte, truncated, overlong,
// surrogate, above U+10FFFF) decodes as U+FFFD.

constexpr int32_t kReplacementCharacter = 0xFFFD;

// Decodes one character at *cursor and moves the cursor past it. At `end` or at
// a NUL byte it answers 0 and leaves the cursor where it is. An invalid
// sequence advances by one byte only, so the text after it is not swallowed.
int32_t Utf8Decode(const char** cursor, const char* end);
// The same for NUL-terminated text.
int32_t Utf8Decode(const char** cursor);

// Characters of a NUL-terminated text (null counts 0).
int32_t Utf8CharCount(const char* text);

// The largest position at most `position` that begins a character of
// text[0, length): continuation bytes are stepped over backwards.
int32_t Utf8CharStart(const char* text, int32_t length, int32_t position);
// The position after the character that begins at `position` (at most length).
int32_t Utf8NextChar(const char* text, int32_t length, int32_t position);
