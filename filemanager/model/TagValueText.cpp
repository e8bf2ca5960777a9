// Tag values as text, and text typed back into tag values.
#include "filemanager/model/detail/TagValueText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/model/TimeTexts.h"

namespace {

// The factor turns metres into the unit. A header's three unit bits index the table, and entry 0
// stands for automatic choice, which FormatDistance replaces before the look-up.
struct DistanceUnit {
  double factor;
  const char* label;
};
const DistanceUnit kDistanceUnits[] = {
    {1, ""},        {1000, " mm"},       {100, " cm"},      {1, " m"},
    {0.001, " km"}, {39.37008, " inch"}, {3.2808, " feet"}, {0.0006213712, " miles"},
};

PString FormatDistance(double d, const FileHeader* h) {
  int unit = h ? (h->sub_format >> 5) & 7 : 0;
  bool with_label = h ? (h->sub_format & 0x10) != 0 : true;
  // The automatic choice goes by size: 0.05 shows as "50.000 mm", 0.5 as "50.000 cm", 1500 as
  // "1.500 km". A negative distance falls below 0.1 and is shown in mm.
  if (unit == 0) unit = d < 0.1 ? 1 : d < 1 ? 2 : d < 1000 ? 3 : 4;
  PString text = FormatString("%.3f", d * kDistanceUnits[unit].factor);
  if (with_label) text += kDistanceUnits[unit].label;
  return text;
}

PString FormatDuration(bool is_double, int64_t c, double d, const FileHeader* h) {
  // The header's sub-format is used only when the column itself is a duration tag; the same bits
  // mean something else under other units, so other columns get plain seconds.
  if (!h || h->info_kind != kHeaderTag || (h->tag_kind & kTagUnitMask) != kUnitDuration)
    return is_double ? FormatString("%.3f sec", d) : FormatString("%lld sec", (long long)c);
  const int t = h->sub_format >> 4;
  PString text;
  // The value is in seconds, and d holds it for integer tags too. Forms 2 to 4 scale it to milli-,
  // micro- and nanoseconds; the clock and timecode forms take milliseconds and return at once,
  // without the suffix added below.
  switch (t) {
    case 0:
    case 1:
      text = is_double ? FormatString("%.6f", d) : FormatString("%lld", (long long)c);
      break;
    case 2:
      text = FormatString("%lld", (long long)TagIntegerFromReal(d * 1000));
      break;
    case 3:
      text = FormatString("%lld", (long long)TagIntegerFromReal(d * 1000000));
      break;
    case 4:
      text = FormatString("%lld", (long long)TagIntegerFromReal(d * 1000000000));
      break;
    case 5:
      return FormatClockTime(TagIntegerFromReal(d * 1000), true);
    case 6:
      return FormatClockTime(TagIntegerFromReal(d * 1000), false);
    case 8:
      return FormatTimecode(TagIntegerFromReal(d * 1000), 24);
    case 9:
      return FormatTimecode(TagIntegerFromReal(d * 1000), 25);
    case 10:
      return FormatTimecode(TagIntegerFromReal(d * 1000), 29);
    case 11:
      return FormatTimecode(TagIntegerFromReal(d * 1000), 30);
    default:
      return PString();
  }
  // Here the header's format text is a suffix put after the number, not a printf pattern.
  if (h->format.Length()) text += " " + h->format;
  return text;
}

bool EqualsNoCase(const PString& a, const char* b) {
  return CompareNoCase(a.Text(), b) == 0;
}

}  // namespace

// Rebuilds a typed format so that it can go to printf with exactly one numeric argument. For an
// integer "%5ld" becomes "%5lld", and for a double "%.1lf" becomes "%.1f". An empty result means
// unusable: no conversion, more than one, or one of the wrong kind, such as "%s".
PString ValidatedNumberFormat(const char* format, bool for_double) {
  if (!format) return PString();
  PString out;
  int conversions = 0;
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      out.AppendChar(*p);
      continue;
    }
    if (p[1] == '%') {
      out.AppendText("%%");
      p++;
      continue;
    }
    // A second conversion would read an argument that is not passed.
    if (++conversions > 1) return PString();
    out.AppendChar('%');
    p++;
    while (*p && strchr("-+ #0", *p)) out.AppendChar(*p++);
    // Widths and precisions stay small: a huge one would only make a huge text.
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 3) return PString();
      out.AppendChar(*p++);
    }
    if (*p == '.') {
      out.AppendChar(*p++);
      digits = 0;
      while (*p >= '0' && *p <= '9') {
        if (++digits > 3) return PString();
        out.AppendChar(*p++);
      }
    }
    // Length modifiers the user may have typed are replaced by the right one.
    while (*p && strchr("hlLqjzt", *p)) p++;
    // This test must come before the next: strchr also finds the terminating NUL, so a format
    // ending in a bare "%" would count as a valid conversion.
    if (!*p) return PString();
    if (for_double ? strchr("feEgG", *p) == nullptr : strchr("diuxXo", *p) == nullptr)
      return PString();
    // Integers are passed as long long, so the conversion must say so whatever length was typed.
    if (!for_double) out.AppendText("ll");
    out.AppendChar(*p);
  }
  return conversions == 1 ? out : PString();
}

PString FileTag::FormatValue(const FileHeader* h, int32_t max_length) const {
  // The value is taken under the tag lock and formatted outside it.
  int32_t type, unit;
  int64_t c = 0;
  double d = 0;
  PString text;
  {
    FileTagLocker lock;
    type = Type();
    unit = Unit();
    if (type == kTagText)
      text = value.text;
    else if (type == kTagInt)
      c = value.integer;
    else if (type == kTagDouble)
      d = value.real;
  }
  if (type == kTagText) {
    if (max_length > 0) text = text.Truncate(max_length, true, true);
    return text;
  }
  // Both c and d are filled whatever the stored type, so each unit below can take the form it
  // needs.
  if (type == kTagInt) {
    d = double(c);
  } else if (type == kTagDouble) {
    c = TagIntegerFromReal(d);
  } else {
    return PString();
  }
  const bool is_double = type == kTagDouble;
  switch (unit) {
    case kUnitByteSize:
      // Without a header, 0 and 255 make FormatFileSize use the global settings.
      return h ? FormatFileSize(uint64_t(c), h->size_format, h->use_commas, h->bytes_suffix)
               : FormatFileSize(uint64_t(c), 0, 255, 255);
    case kUnitDate: {
      uint32_t now = GetPackedLocalTime();
      uint32_t date = uint32_t(c);
      // The ages fit in 16 bits: packed years run from 1970 to 2033, about 23,400 days, and
      // minutes within one day stay below 1440.
      return FormatFileDate(date, int16_t(PackedDaysBetween(now, date)),
                            int16_t(PackedMinutesBetween(now, date)), h ? h->date_format : 0);
    }
    case kUnitResolution:
      // Width in the upper 32 bits, height in the lower 32.
      return FormatString("%ldx%ld", long(c >> 32), long(uint32_t(c)));
    case kUnitDistance:
      return FormatDistance(d, h);
    case kUnitFrequency:
      if (!h) return FormatString("%lld Hz", (long long)c);
      // Bit 0x80 selects kHz with three decimals and bit 0x40 adds the label: 44100 becomes
      // "44.100 kHz" with both set, "44100 Hz" with 0x40 alone.
      if (h->sub_format & 0x80)
        return FormatString("%.3f", d * 0.001) + ((h->sub_format & 0x40) ? " kHz" : "");
      return FormatString("%lld", (long long)c) + ((h->sub_format & 0x40) ? " Hz" : "");
    case kUnitBitrate: {
      if (!h) return FormatString("%lld bps", (long long)c);
      // Bit 0x20 adds the label, and the two bits above it choose bps, Kbps or Mbps; their fourth
      // value gives an empty text.
      const bool label = h->sub_format & 0x20;
      switch ((h->sub_format >> 6) & 3) {
        case 0:
          return FormatString("%lld", (long long)c) + (label ? " bps" : "");
        case 1:
          return FormatString("%.3f", d * 0.001) + (label ? " Kbps" : "");
        case 2:
          return FormatString("%.3f", d * 0.000001) + (label ? " Mbps" : "");
        default:
          return PString();
      }
    }
    case kUnitDuration:
      return FormatDuration(is_double, c, d, h);
    default:
      break;
  }
  if (h && h->info_kind != kHeaderContent && h->info_kind != kHeaderInfo && h->format.Length()) {
    // The user's format: literal text with one numeric conversion that fits
    // the value; anything else falls back on the plain form.
    PString format = ValidatedNumberFormat(h->format.Text(), is_double);
    if (format.Length()) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      return is_double ? FormatString(format.Text(), d) : FormatString(format.Text(), (long long)c);
#pragma GCC diagnostic pop
    }
  }
  return is_double ? FormatString("%.3f", d) : FormatString("%lld", (long long)c);
}

// Reads typed text by the tag's type and unit and stores it through the owning record. A message
// is left where the text was rejected, and nothing is stored then. A tag without a record is left
// alone, and text tags take the text unchanged.
void FileTag::ParseValue(const char* text, PString& message) {
  message = "";
  if (!text) text = "";
  // Type, unit and owner are taken together under the lock, which is released before the record's
  // write methods are called.
  FileTagLock().Lock();
  const int32_t type = Type();
  const int32_t unit = Unit();
  FileRecord* owner = record;
  FileTagLock().Unlock();
  if (!owner) return;
  if (type == kTagText) {
    owner->WriteTagString(this, text);
    return;
  }

  // The number: commas gone, leading blanks and control characters gone, cut
  // at the first blank.
  PString number;
  // Number and unit are split at the first blank after the number: "1,536 KB" gives "1536" here
  // and "KB" further down. "1.5MB" without a blank fails the character check, as M belongs to no
  // number.
  const char* p = text;
  while (*p && static_cast<unsigned char>(*p) <= 32) p++;
  for (; *p && *p != ' '; p++)
    if (*p != ',') number.AppendChar(*p);

  const bool is_double = type == kTagDouble;
  const bool resolution = unit == kUnitResolution;
  // Sizes are shown with decimals ("1.5 MB"): they read back with them.
  const bool decimals = is_double || unit == kUnitByteSize;
  for (const char* q = number.Text(); *q; q++) {
    bool ok = (*q >= '0' && *q <= '9') || *q == '+' || *q == '-' || (decimals && *q == '.') ||
              (resolution && (*q == 'x' || *q == 'X' || *q == '*'));
    if (!ok) {
      message = is_double ? "Not a valid floating point number!" : "Not a valid integer number!";
      return;
    }
  }
  // The number must be read whole: "09" is no octal number and ", 5" no
  // number at all, not a silent 0. ("0x10" and "010" read as C reads them.)
  const char* first = number.Text();
  char* end = nullptr;
  const double d = strtod(first, &end);
  // Nothing typed at all clears the value to 0.
  const bool cleared = text[strspn(text, " \t\r\n")] == 0;
  // This must be worked out before strtoll below, which overwrites end.
  const bool double_whole = cleared || (number.Length() > 0 && end == first + number.Length());
  const int64_t c = strtoll(first, &end, 0);
  const bool int_whole = cleared || (number.Length() > 0 && end == first + number.Length());
  // A resolution is two numbers around a separator, so it cannot be read whole here; its own case
  // checks both halves. A byte size goes by the double reading, so "1.5" passes for it even though
  // the tag is an integer.
  if (!resolution && !(decimals ? double_whole : int_whole)) {
    message = is_double ? "Not a valid floating point number!" : "Not a valid integer number!";
    return;
  }

  PString suffix;
  if (const char* blank = strchr(text, ' '))
    for (const char* q = blank + 1; *q; q++)
      if (*q != ' ') suffix.AppendChar(*q);

  auto store_int = [&](int64_t v) { owner->WriteTagInt(this, v); };
  auto store_double = [&](double v) { owner->WriteTagDouble(this, v); };

  switch (unit) {
    case kUnitByteSize: {
      if (suffix.Length() == 0 || suffix == "B" || suffix == "b") {
        store_int(TagIntegerFromReal(d));
        return;
      }
      // KB, MB, GB and TB follow the global setting, while KiB and its like are always 1024-based.
      // "1.5 MB" is stored as 1500000 or 1572864, and "1.5 MiB" always as 1572864.
      const double f = GetModelSettings().UseSIForSizes() ? 1000 : 1024;
      double v;
      if (EqualsNoCase(suffix, "KB"))
        v = f * d;
      else if (EqualsNoCase(suffix, "KiB"))
        v = 1024 * d;
      else if (EqualsNoCase(suffix, "MB"))
        v = f * d * f;
      else if (EqualsNoCase(suffix, "MiB"))
        v = 1048576 * d;
      else if (EqualsNoCase(suffix, "GB"))
        v = f * d * f * f;
      else if (EqualsNoCase(suffix, "GiB"))
        v = 1073741824 * d;
      else if (EqualsNoCase(suffix, "TB"))
        v = f * d * f * f * f;
      else if (EqualsNoCase(suffix, "TiB"))
        v = 1099511627776.0 * d;
      else {
        message = "Invalid size suffix! Value not set.";
        return;
      }
      store_int(TagIntegerFromReal(v));
      return;
    }
    // Typed dates and durations change nothing and leave no message.
    case kUnitDate:
    case kUnitDuration:
      return;
    case kUnitResolution: {
      const char* t = number.Text();
      const char* sep = strchr(t, 'x');
      if (!sep) sep = strchr(t, 'X');
      if (!sep) sep = strchr(t, '*');
      if (!sep) {
        message = "Invalid resolution format! Value not set.";
        return;
      }
      PString width;
      width.SetToLength(t, int32_t(sep - t));
      char* width_end = nullptr;
      char* height_end = nullptr;
      int64_t w = strtoll(width.Text(), &width_end, 0);
      int32_t height = int32_t(strtol(sep + 1, &height_end, 0));
      // Both halves must be present and read to their end: "x1080", "1920x" and "1920x1080x2" are
      // all refused.
      if (width.Length() == 0 || *width_end || !sep[1] || *height_end) {
        message = "Invalid resolution format! Value not set.";
        return;
      }
      // Packs the width above the height, as FormatValue unpacks them: 1920x1080 is 1920 * 2^32 +
      // 1080. The unsigned casts keep a negative height from spreading its sign bits over the
      // width.
      store_int(int64_t(uint64_t(w) << 32 | uint32_t(height)));
      return;
    }
    case kUnitDistance: {
      // Everything is stored in metres. The inch, feet and miles factors are the reciprocals of
      // those in kDistanceUnits, so a displayed distance typed back gives the same length, up to
      // its three decimals.
      double v;
      if (suffix.Length() == 0 || suffix == "m" || suffix == "M")
        v = d;
      else if (EqualsNoCase(suffix, "mm"))
        v = d * 0.001;
      else if (EqualsNoCase(suffix, "cm"))
        v = d * 0.01;
      else if (EqualsNoCase(suffix, "km"))
        v = d * 1000;
      else if (EqualsNoCase(suffix, "inch"))
        v = d * 0.025399999187200026;
      else if (EqualsNoCase(suffix, "feet"))
        v = d * 0.30480370641307;
      else if (EqualsNoCase(suffix, "miles"))
        v = d * 1609.3439798947877;
      else {
        message = "Invalid distance suffix! Value not set.";
        return;
      }
      store_double(v);
      return;
    }
    case kUnitFrequency:
    case kUnitBitrate: {
      const bool freq = unit == kUnitFrequency;
      // Both units share the scales 1, 1000 and 1000000; only the accepted suffixes differ, and
      // their case does not matter.
      int64_t scale;
      if (suffix.Length() == 0 || EqualsNoCase(suffix, freq ? "Hz" : "bps"))
        scale = 1;
      else if (EqualsNoCase(suffix, freq ? "kHz" : "kbps"))
        scale = 1000;
      else if (EqualsNoCase(suffix, freq ? "MHz" : "Mbps"))
        scale = 1000000;
      else {
        message = freq ? "Invalid frequency suffix! Value not set."
                       : "Invalid bitrate suffix! Value not set.";
        return;
      }
      // "44.1 kHz" reaches this point only for a double tag, giving 44100; an integer tag has
      // already refused the point. The integer product is formed unsigned, so a value too large
      // wraps instead of being undefined.
      if (is_double)
        store_double(d * double(scale));
      else
        store_int(int64_t(uint64_t(c) * uint64_t(scale)));
      return;
    }
    default:
      if (is_double)
        store_double(d);
      else
        store_int(c);
      return;
  }
}
