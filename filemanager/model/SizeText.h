#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// Texts of sizes, dates and counts. A format of 0 and option bytes of 255
// take the application's global setting (ModelSettings).

// Size formats: 1 auto by the SI setting, 2 auto in 1000s, 3 auto in 1024s,
// 4 bytes, 5..12 KB, KiB, MB, MiB, GB, GiB, TB, TiB. -1 and -2 (not counted)
// give an empty text; the cached-value bit is ignored. in_bytes (optional)
// tells whether the text is in bytes.
PString FormatFileSize(uint64_t value, uint8_t format, uint8_t commas, uint8_t bytes_suffix,
                       bool* in_bytes = nullptr);

// Date formats 1..6 (date and time), 10 (-N days), 11 (N days/hours/minutes
// ago); others give the time alone. days and minutes are the date's age as
// a FileEntry holds it.
PString FormatFileDate(uint32_t packed, int16_t days, int16_t minutes, uint8_t format);

// Empty for 2^64 - 1; otherwise the decimal value, grouped by commas on request.
PString FormatCount(uint64_t value, bool commas);

// Inserts "," between groups of three digits of a number text without '.'.
PString GroupThousands(const PString& digits);
