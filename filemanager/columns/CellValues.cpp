/*
 * Turns the raw numbers behind size, count and date cells into what is drawn: a text, a dimmed
 * flag and a bar fraction. SizeCellValue and CountCellValue sort out the two marker values first,
 * then strip the stale bit, format the rest and hand it to BarFraction, where a negative result
 * means no bar. DateFraction gives dates a scale from 0 to 1, which DateLabelAlpha turns into an
 * opacity.
 */
#include "filemanager/columns/CellValues.h"

#include <algorithm>
#include <cmath>

#include "filemanager/model/FileHeader.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/model/TimeTexts.h"

namespace {
constexpr uint64_t kCounting = uint64_t(-1);
constexpr uint64_t kNotCounted = uint64_t(-2);
constexpr uint8_t kGlobalBit = 0x80;
}  // namespace

float BarFraction(uint64_t value, uint64_t largest, uint8_t mode) {
  if (mode == kBarLinear) {
    if (largest == 0) return -1;
    return float(double(value) / double(largest));
  }
  if (mode == kBarSquareRoot) {
    // Whole-number roots on both sides, as the bars have always been drawn.
    const int64_t divisor = SignedSqrt(int64_t(largest & ~kStaleValueBit));
    if (divisor == 0) return -1;
    return float(double(SignedSqrt(int64_t(value & ~kStaleValueBit))) / double(divisor));
  }
  return -1;
}

bool ShowsFolderSizes(const FileHeader& header) {
  if (header.read_folder_sizes & kGlobalBit) return GetModelSettings().ReadFoldersSizes();
  return header.read_folder_sizes != 0;
}

CellValue SizeCellValue(uint64_t value, uint64_t largest, bool folder, bool show_folder_sizes,
                        const FileHeader& header) {
  CellValue out;
  if (folder && (value == kNotCounted || !show_folder_sizes)) return out;
  // Both markers have the stale bit set as well, so they have to be recognised before the mask
  // below; after it they would be formatted as enormous sizes.
  if (value == kCounting) {
    out.text = "...";
    out.dimmed = true;
    return out;
  }
  if (value == kNotCounted) return out;
  const uint64_t plain = value & ~kStaleValueBit;
  out.text = FormatFileSize(plain, header.size_format, header.use_commas, header.bytes_suffix);
  out.dimmed = (value & kStaleValueBit) != 0;
  out.fraction = BarFraction(plain, largest, header.sub_format);
  return out;
}

CellValue CountCellValue(uint64_t value, uint64_t largest, const FileHeader& header) {
  CellValue out;
  if (value == kCounting || value == kNotCounted) return out;
  const bool commas = header.use_commas == kUseGlobalSetting ? GetModelSettings().SizeUseCommas()
                                                             : header.use_commas != 0;
  const uint64_t plain = value & ~kStaleValueBit;
  out.text = FormatCount(plain, commas);
  out.dimmed = (value & kStaleValueBit) != 0;
  out.fraction = BarFraction(plain, largest, header.sub_format);
  return out;
}

float DateFraction(uint32_t date, uint32_t oldest, uint32_t now) {
  const int32_t span = PackedDaysBetween(now, oldest);
  // A span of no days has no scale: the date is as recent as any.
  if (span == 0) return 1;
  // The age is clamped to the side of zero the span is on, so the fraction stays within 0 to 1
  // even if the oldest date lies after now. An age of 6 in a span of 10 gives 0.6.
  int32_t age = PackedDaysBetween(date, oldest);
  age = span > 0 ? std::clamp(age, 0, span) : std::clamp(age, span, 0);
  return float(age) / float(span);
}

int32_t DateLabelAlpha(float fraction) {
  // The product is cut to a whole number: 0.5 adds 77 and gives 177.
  return 100 + int32_t(155 * std::clamp(fraction, 0.0f, 1.0f));
}

PRect CellBarRect(const PRect& cell, float top, float fraction) {
  // A cell 104 wide with a fraction of 0.25 gets 25 pixels. A negative fraction also ends up as 2
  // pixels, so "no bar" cannot be told from the result.
  const float length = std::max(2.0f, std::floor((cell.Width() - 4) * fraction));
  return PRect(cell.left + 2, top, cell.left + 2 + length, top + 2);
}
