#pragma once

#include <cstddef>
#include <cstdint>

#include "filemanager/model/Extractor.h"

// "Text Extractor" (the file's beginning) and "Text Metadata Extractor"
// (lines and words), then the end record.
ExtractorDescriptor* GetTextExtractors();

int32_t ExtractTextContent(const char* path, void** blob, int32_t* size, const uint8_t* stop);
int32_t ExtractTextMetadata(const char* path, MetadataItem** items, int32_t* count);

// Line breaks and words over a byte stream read in pieces: a CR at the end of
// one piece and an LF at the start of the next count as one break.
struct TextCounter {
  int64_t breaks = 0;
  int64_t words = 0;
  bool in_word = false;
  bool after_cr = false;
  void Add(const uint8_t* bytes, size_t length);
  // UTF-16 units (whole ones; an odd last byte is left out).
  void AddUtf16(const uint8_t* bytes, size_t length, bool little_endian);
  int64_t Lines() const { return breaks == 0 ? 1 : breaks; }
};

// UTF-16 (little-endian units) to UTF-8, ending at a NUL unit or after
// `units`, writing at most `capacity` - 1 bytes and a NUL, never splitting a
// character. Unpaired surrogates become U+FFFD. The bytes written.
size_t Utf16ToUtf8(const uint8_t* units, size_t count, char* out, size_t capacity);
