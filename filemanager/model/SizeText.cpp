/*
 * Turns sizes, packed dates and counts into display text, filling unset options from the installed
 * ModelSettings. A size first gets a unit, then an integer count of thousandths or 1024ths of that
 * unit, which the number helpers print; commas and the trimming of trailing zeros come last.
 * Grouping leaves texts with a point alone and trimming touches only those, so the two never
 * change the same number.
 */
#include "filemanager/model/SizeText.h"

#include <cstring>

#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"

namespace {

PString ThousandsNumber(uint64_t n) {
  // n counts thousandths of the unit.
  if (n < 10000) return FormatString("%.3f", double(n) * 0.001);
  // Fewer decimals as the number grows keep about four digits: 12346 prints as "12.35". From 1000
  // units on the fraction is cut, not rounded, so 1234567 prints as "1234".
  if (n < 100000) return FormatString("%.2f", double(n) * 0.001);
  if (n < 1000000) return FormatString("%.1f", double(n) * 0.001);
  return FormatString("%llu", (unsigned long long)(n / 1000));
}

PString BinaryNumber(uint64_t n) {
  // n counts 1024ths of the unit.
  if (n < 10240) return FormatString("%.3f", double(n) / 1024);
  if (n < 102400) return FormatString("%.2f", double(n) / 1024);
  if (n < 1024000) return FormatString("%.1f", double(n) / 1024);
  return FormatString("%llu", (unsigned long long)(n >> 10));
}

const char* const kDecimalUnits[] = {"KB", "MB", "GB", "TB"};
const char* const kBinaryUnitsSI[] = {"KiB", "MiB", "GiB", "TiB"};

// 0 kilo .. 3 tera by the ladder both unit systems share; -1 beyond it.
int LadderStep(uint64_t v) {
  // The limits are powers of two for 1000-based units as well. 1030000 bytes lie below 1048576, so
  // they stay in kilobytes and show as 1030 KB rather than 1.03 MB.
  if (v < (uint64_t(1) << 20)) return 0;
  if (v < (uint64_t(1) << 30)) return 1;
  if (v < (uint64_t(1) << 40)) return 2;
  if (v < (uint64_t(1) << 50)) return 3;
  return -1;
}

// Divides bytes down to thousandths of the unit, not to the unit itself: bytes already are
// thousandths of a KB, and bytes / 1000 are thousandths of a MB.
const uint64_t kDivisors[] = {1, 1000, 1000000, 1000000000};

}  // namespace

PString GroupThousands(const PString& digits) {
  if (digits.ContainsChar('.')) return digits;
  const char* text = digits.Text();
  int32_t length = digits.Length();
  int32_t lead = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  PString out;
  for (int32_t i = 0; i < length; i++) {
    out.AppendChar(text[i]);
    int32_t remaining = length - 1 - i;
    // Starting at lead keeps a comma from following the sign: "-123456" becomes "-123,456", not
    // "-,123,456".
    if (i >= lead && remaining > 0 && remaining % 3 == 0) out.AppendChar(',');
  }
  return out;
}

PString FormatFileSize(uint64_t v, uint8_t format, uint8_t commas, uint8_t bytes_suffix,
                       bool* in_bytes) {
  if (in_bytes) *in_bytes = false;
  // The two highest values mark a size that was not counted. They must be caught before the top
  // bit is cleared, or they would pass as huge sizes.
  if (v >= ~uint64_t(1)) return PString();
  v &= ~(uint64_t(1) << 63);
  const ModelSettings& settings = GetModelSettings();
  if (format == 0) format = settings.SizeFormat();
  if (commas == 255) commas = settings.SizeUseCommas();
  if (bytes_suffix == 255) bytes_suffix = settings.SizeUseBForBytes();
  const bool si = settings.UseSIForSizes() != 0;

  // 0 bytes; 1..4 kilo..tera in 1000s; 5..8 kilo..tera in 1024s; -1 nothing.
  int unit = -1;
  switch (format) {
    case 1:
    case 2:
    case 3: {
      if (v < 1024) {
        unit = 0;
        break;
      }
      int step = LadderStep(v);
      if (step < 0) return PString();
      bool thousands = format == 2 || (format == 1 && si);
      unit = (thousands ? 1 : 5) + step;
      break;
    }
    case 4:
      unit = 0;
      break;
    default:
      // Odd formats are 1000-based and even ones 1024-based, in pairs: 7 gives 1 + 1 = 2 (MB), 8
      // gives 5 + 1 = 6 (MiB).
      if (format >= 5 && format <= 12) unit = (format % 2 ? 1 : 5) + (format - 5) / 2;
      break;
  }

  PString number, label;
  if (unit == 0) {
    number = FormatString("%llu", (unsigned long long)v);
    if (bytes_suffix) label = "B";
    if (in_bytes) *in_bytes = true;
  } else if (unit >= 1 && unit <= 4) {
    number = ThousandsNumber(v / kDivisors[unit - 1]);
    label = kDecimalUnits[unit - 1];
  } else if (unit >= 5 && unit <= 8) {
    // Shifts one step less than the unit, leaving 1024ths: 1536 bytes in KiB are not shifted and
    // print as 1536 / 1024 = "1.500".
    number = BinaryNumber(v >> (10 * (unit - 5)));
    label = si ? kBinaryUnitsSI[unit - 5] : kDecimalUnits[unit - 5];
  }

  if (commas) number = GroupThousands(number);
  if (number.ContainsChar('.')) {
    // Drops trailing zeros, then a point left bare: "1.500" becomes "1.5" and "2.000" becomes "2".
    int32_t n = number.Length();
    const char* t = number.Text();
    while (n > 0 && t[n - 1] == '0') n--;
    if (n > 0 && t[n - 1] == '.') n--;
    number.SetToLength(t, n);
  }
  if (label.Length() == 0) return number;
  return number + " " + label;
}

PString FormatFileDate(uint32_t d, int16_t days, int16_t minutes, uint8_t format) {
  if (d == kNoPackedDate) return PString();
  if (format == 0) format = GetModelSettings().DateFormat();
  const int year = PackedYear(d), month = PackedMonth(d), day = PackedDay(d);
  // The leading blank joins the time to a date; the default case returns it too.
  PString time = FormatString(" %02d:%02d:%02d", PackedHour(d), PackedMinute(d), PackedSecond(d));
  auto by_days = [&](const char* other) -> PString {
    if (days == 0) return "Today";
    if (days == 1) return "Yesterday";
    return FormatString(other, int(days));
  };
  switch (format) {
    case 1:
      return FormatString("%04d-%02d-%02d", year, month, day) + time;
    case 2:
      return FormatString("%04d/%02d/%02d", year, month, day) + time;
    case 3:
      return FormatString("%02d-%02d-%04d", month, day, year) + time;
    case 4:
      return FormatString("%02d/%02d/%04d", month, day, year) + time;
    case 5:
      return FormatString("%02d-%02d-%04d", day, month, year) + time;
    case 6:
      return FormatString("%02d/%02d/%04d", day, month, year) + time;
    case 10:
      return by_days("-%d days");
    case 11:
      // Negative minutes mean another day, so the text falls through to days. 119 minutes are
      // still given in minutes, 150 as "2 hours ago".
      if (minutes >= 0 && minutes < 120) return FormatString("%d minutes ago", int(minutes));
      if (minutes >= 0 && minutes < 1440) return FormatString("%d hours ago", minutes / 60);
      return by_days("%d days ago");
    default:
      return time;
  }
}

PString FormatCount(uint64_t value, bool commas) {
  if (value == ~uint64_t(0)) return PString();
  PString text = FormatString("%llu", (unsigned long long)value);
  return commas ? GroupThousands(text) : text;
}
