#pragma once

// Small pixel and tick helpers shared by the phrase editor's files.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/raster/Blits.h"
#include "music/library/chords/NoteNames.h"

namespace phrase_editor {

constexpr float kTicksPerBeat = 256.0f;
constexpr float kWideLeft = 6.0f;            // option bit 0x1
constexpr float kCompactNameColumn = 14.0f;  // option bits 0x20000 with 0x100000

// floor(v + 0.5): the editor's rounding of pixels.
inline float Nearest(float v) {
  return std::floor(v + 0.5f);
}

// Whole beats of a tick range, at least 1.
inline int32_t WholeBeats(int32_t start, int32_t end) {
  return std::max(1, int32_t((int64_t(end) - start) >> 8));
}

inline void FillCopy(PBitmap& canvas, float l, float t, float r, float b, uint32_t color) {
  FillRect(canvas, PRect(l, t, r, b), kFillCopy, color);
}

inline void FillBlended(PBitmap& canvas, float l, float t, float r, float b, uint32_t color) {
  FillRect(canvas, PRect(l, t, r, b), kFillBlend, color);
}

// Rows of negative notes count their pitch class upward from C too.
inline bool IsBlackRow(int32_t note) {
  return IsBlackKey(PitchClassOf(note));
}

}  // namespace phrase_editor
