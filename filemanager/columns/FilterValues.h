#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class FileHeader;

// Value classes of a column's filter.
enum class FilterClass : int32_t {
  kNone,        // Content: no filter
  kText,        // names, types, paths, info, text tags
  kByteSize,    // sizes and byte-size tags
  kDate,        // dates and date tags
  kRating,      // rating tags
  kOnOff,       // on/off tags
  kAttributes,  // the Attributes column
  kNumber,      // counts and other integer tags
  kReal,        // tags of floating-point type
};
FilterClass FilterClassOf(const FileHeader& header);

// A size bound as the section shows it: "%llu" in bytes below the base,
// else "%.3f" in the largest unit not above the value (base 1000 or 1024).
struct SizeBoundText {
  PString text;
  uint64_t unit = 1;
};
SizeBoundText FormatSizeBound(uint64_t bytes, uint64_t base);
// The bytes of a typed number in a unit: negative text and text that is no
// number store 0.
uint64_t ParseSizeBound(const PString& text, uint64_t unit);
