#pragma once

#include <cstdint>

#include "framework/support/PRect.h"
#include "framework/support/PString.h"

class FileHeader;

// What a size or count cell shows: its text, its bar fraction (negative: no
// bar) and whether the text is an old value drawn dimmed.
struct CellValue {
  PString text;
  float fraction = -1;
  bool dimmed = false;
};

// Bar modes of a size or count column (`FileHeader::sub_format`).
enum : uint8_t { kBarNone = 0, kBarLinear = 1, kBarSquareRoot = 2 };
// Date column display bits.
constexpr uint8_t kDateFadingBar = 0x1;
constexpr uint8_t kDateFadingLabel = 0x2;
// A size or count kept while a recount is pending.
constexpr uint64_t kStaleValueBit = 0x8000000000000000ull;

// The bar fraction of a value against the folder's largest (no bar for a
// largest of 0 or a mode without a bar).
float BarFraction(uint64_t value, uint64_t largest, uint8_t mode);

// The resolved "show folder sizes" of a column: its own byte, or the
// application's setting when the byte's top bit is set.
bool ShowsFolderSizes(const FileHeader& header);

// A size cell's text, bar and dimming. A folder (or drive) shows nothing
// while not counted or when folder sizes are off, and a dimmed "..." while
// being counted.
CellValue SizeCellValue(uint64_t value, uint64_t largest, bool folder, bool show_folder_sizes,
                        const FileHeader& header);
// A count cell's; -1 and -2 show nothing.
CellValue CountCellValue(uint64_t value, uint64_t largest, const FileHeader& header);

// The recency of a date in its folder: 0 for the folder's oldest date, 1 for
// today. A folder whose oldest date is today gives 1 (full intensity).
float DateFraction(uint32_t date, uint32_t oldest, uint32_t now);
// The alpha of a fading date label: 100 for the oldest, 255 for today.
int32_t DateLabelAlpha(float fraction);

// The 2-pixel bar under a cell's text: from 2 px inside the cell's left edge,
// (width - 4) x fraction long but at least 2 px.
PRect CellBarRect(const PRect& cell, float top, float fraction);
