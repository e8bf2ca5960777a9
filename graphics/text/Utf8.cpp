#include "graphics/text/Utf8.h"

namespace {

bool IsContinuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

int32_t Utf8Decode(const char** cursor, const char* end) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*cursor);
  const uint8_t* stop = reinterpret_cast<const uint8_t*>(end);
  if (p >= stop || *p == 0) return 0;
  const uint8_t lead = *p;
  if (lead < 0x80) {
    *cursor += 1;
    return lead;
  }
  int32_t extra = 0;
  int32_t code = 0;
  int32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    *cursor += 1;
    return kReplacementCharacter;
  }
  if (stop - p <= extra) {
    // Truncated: the bytes that are there must not hide a following NUL.
    *cursor += 1;
    return kReplacementCharacter;
  }
  for (int32_t i = 1; i <= extra; ++i) {
    if (!IsContinuation(p[i])) {
      *cursor += 1;
      return kReplacementCharacter;
    }
    code = (code << 6) | (p[i] & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    *cursor += 1;
    return kReplacementCharacter;
  }
  *cursor += 1 + extra;
  return code;
}

int32_t Utf8Decode(const char** cursor) {
  // Continuation bytes are never NUL, so the decoder stops at the terminator
  // without knowing the length: give it room for the longest sequence.
  return Utf8Decode(cursor, *cursor + 4);
}

int32_t Utf8CharCount(const char* text) {
  if (text == nullptr) return 0;
  int32_t count = 0;
  const char* p = text;
  while (Utf8Decode(&p) != 0) ++count;
  return count;
}

int32_t Utf8CharStart(const char* text, int32_t length, int32_t position) {
  if (position >= length) return length;
  if (position <= 0) return 0;
  // A character is at most four bytes: look back no further than three
  // continuation bytes, so a run of stray ones is split byte by byte.
  int32_t p = position;
  for (int32_t back = 0; back < 3 && p > 0 && IsContinuation(uint8_t(text[p])); ++back) --p;
  const char* cursor = text + p;
  Utf8Decode(&cursor, text + length);
  const int32_t next = int32_t(cursor - text);
  return next > position ? p : position;
}

int32_t Utf8NextChar(const char* text, int32_t length, int32_t position) {
  if (position >= length) return length;
  const char* cursor = text + position;
  if (Utf8Decode(&cursor, text + length) == 0) return position + 1;
  return int32_t(cursor - text);
}
