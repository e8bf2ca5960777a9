/*
 * Parses the input as date text, reads its first eight bytes as two packed words, and formats and
 * subtracts the results; no result is compared.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "filemanager/model/PackedDate.h"

// Dates typed by users and packed words read from stored folder data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint32_t parsed = ParsePackedDateTime(text.c_str());
  FormatPackedDateTime(parsed);
  if (size >= 8) {
    uint32_t a, b;
    // memcpy because data may not be aligned for uint32_t.
    memcpy(&a, data, 4);
    memcpy(&b, data + 4, 4);
    FormatPackedDateTime(a);
    PackedDaysBetween(a, b);
    PackedMinutesBetween(a, b);
    PackedDaysBetween(a, parsed);
  }
  return 0;
}
