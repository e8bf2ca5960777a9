/*
 * Writes text into fixed-size buffers: appending and formatting both go through CopyTextField,
 * which asks CharBoundaryLength where to cut and then writes the end zero.
 */
#include "music/library/chords/TextFields.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int32_t CharBoundaryLength(const char* text, int32_t length, int32_t limit) {
  if (length <= limit) return length < 0 ? 0 : length;
  // The byte at n is the first one left out; if it continues a character, that character goes
  // entirely, so a two-byte sign with limit 1 gives 0.
  int32_t n = limit < 0 ? 0 : limit;
  // Step back over continuation bytes so a character is never split.
  while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) n--;
  return n;
}

void CopyTextField(char* field, int32_t size, const char* text, int32_t length) {
  if (size <= 0) return;
  if (text == nullptr) {
    field[0] = 0;
    return;
  }
  int32_t have =
      length < 0 ? int32_t(strnlen(text, 1 << 20)) : int32_t(strnlen(text, size_t(length)));
  int32_t n = CharBoundaryLength(text, have, size - 1);
  memmove(field, text, size_t(n));
  field[n] = 0;
}

void AppendTextField(char* field, int32_t size, const char* text) {
  if (size <= 0 || text == nullptr) return;
  // Used is at most size - 1, so at least one byte remains for the end zero.
  int32_t used = int32_t(strnlen(field, size_t(size - 1)));
  CopyTextField(field + used, size - used, text);
}

void FormatTextField(char* field, int32_t size, const char* format, ...) {
  if (size <= 0) return;
  va_list args;
  va_start(args, format);
  char scratch[512];
  int n = vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  if (n < 0) {
    field[0] = 0;
    return;
  }
  CopyTextField(field, size, scratch);
}
