/*
 * Decides which kind of filter a column gets and converts size bounds between bytes and the number
 * shown with its unit. FormatSizeBound returns the unit along with the text because ParseSizeBound
 * needs it to get back to bytes.
 */
#include "filemanager/columns/FilterValues.h"

#include <cinttypes>
#include <cstdlib>

#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileTag.h"

FilterClass FilterClassOf(const FileHeader& header) {
  switch (header.info_kind) {
    case kHeaderContent:
      return FilterClass::kNone;
    case kHeaderAttributes:
      return FilterClass::kAttributes;
    default:
      break;
  }
  const int32_t unit = header.FilterUnit();
  if (unit == 1) return FilterClass::kText;
  // Tested before the units, so a floating-point tag with the rating unit is filtered as a real
  // number, not as a rating.
  if (header.info_kind == kHeaderTag && (header.tag_kind & kTagTypeMask) == kTagDouble)
    return FilterClass::kReal;
  switch (unit) {
    case kUnitByteSize:
      return FilterClass::kByteSize;
    case kUnitDate:
      return FilterClass::kDate;
    case kUnitRating:
      return FilterClass::kRating;
    case kUnitOnOff:
      return FilterClass::kOnOff;
    default:
      return FilterClass::kNumber;
  }
}

SizeBoundText FormatSizeBound(uint64_t bytes, uint64_t base) {
  SizeBoundText out;
  uint64_t unit = 1;
  // With base 1024, 1536 bytes stop at unit 1024 and read "1.500". Four steps at most keep the
  // unit far from overflow.
  for (int32_t i = 0; i < 4 && bytes >= unit * base; i++) unit *= base;
  out.unit = unit;
  out.text = unit == 1 ? FormatString("%" PRIu64, bytes)
                       : FormatString("%.3f", double(bytes) / double(unit));
  return out;
}

uint64_t ParseSizeBound(const PString& text, uint64_t unit) {
  const double number = std::atof(text.Text());
  // Written as a negation so that NaN is caught too.
  if (!(number > 0)) return 0;
  const double bytes = number * double(unit);
  // Converting a double beyond the 64-bit range is undefined, so values from just below 2^64
  // upwards become the maximum.
  return bytes >= 1.8e19 ? UINT64_MAX : uint64_t(bytes);
}
