#pragma once

#include <cstdint>

// The decoder's reader of one format alone, on bytes in memory (the format
// codes of graphics/codecs/ImageDecoding.h). Only the door in
// ImageDecoding.cpp calls these: it checks the bytes first.

struct StbHeader {
  int width = 0, height = 0, channels = 0;
  // Whether the reader came to the end of the bytes: a header cut short
  // may read as another one (a number cut in its digits).
  bool reached_end = false;
};

// The format's header as its reader takes it; false when it refuses it.
bool StbFormatHeader(int32_t format, const uint8_t* bytes, int size, StbHeader* header);

// The picture in `channels` (1-4) channels of 8-bit samples, rows top
// first, or null when the reader refuses the bytes; freed with free().
uint8_t* StbFormatPixels(int32_t format, const uint8_t* bytes, int size, int channels, int* width,
                         int* height);
