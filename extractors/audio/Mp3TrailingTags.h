#pragma once

// The tags taggers write after an MP3's audio: an ID3v1 tag, an APE tag
// (version 1, or 2 with or without its header), a Lyrics3 block (version 1
// or 2) and an ID3v2 tag closed by its footer, stacked in any order. None
// of them is audio: the stream's size, and with it its average bit rate,
// ends where the first of them begins.
//
// The bytes come from outside: every size is checked against the bytes
// between the audio's start and the tag, and a tag whose sizes do not hold
// is refused rather than guessed at. The functions keep no state.

#include <cstdint>

#include "platform/FileAccess.h"

struct Mp3AudioEnd {
  // Where the audio ends: before the last tag read from the file's end
  // backwards.
  int64_t end = 0;
  // A tag's marker stands at `end`, but its sizes do not hold: where the
  // audio ends is not known.
  bool damaged = false;
};

// More tags stacked than this at the end are not believed either.
constexpr int32_t kMp3MaxTrailingTags = 16;

// `size` bytes of a file (or of the file open for reading), the audio
// beginning at `audio_start` (0 when not known); no tag reaches before it.
Mp3AudioEnd FindMp3AudioEnd(const uint8_t* bytes, int64_t size, int64_t audio_start);
Mp3AudioEnd FindMp3AudioEnd(platform::FileHandle file, int64_t audio_start);
