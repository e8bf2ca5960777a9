/*
 * Turns one number into display text under a format string. FormatValue first offers the format to
 * FormatSpecial, which knows the formats that are not printf's own. It then passes the rest to
 * FormatChecked as a printf format with a single argument, and prints the bare value when that
 * refuses too. FormatChecked copies plain characters and parses each conversion by hand, and
 * PrintArgument chooses the length and C type that match the value. The functions share no state.
 */
#include "ui/view/FormatValue.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kLongestField = 512;  // width or precision a format may ask for

// One conversion rebuilt from its parts: "%" flags width .precision, then the
// length and letter chosen for the argument.
PString PrintOne(const char* spec_head, const char* length, int letter, ...) {
  // A head from FormatChecked has at most 41 characters, so with "ll", the letter and the
  // terminator it needs 45 of these 64 bytes.
  char spec[64];
  std::snprintf(spec, sizeof(spec), "%s%s%c", spec_head, length, letter);
  va_list args;
  va_start(args, letter);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  PString text = FormatStringV(spec, args);
#pragma GCC diagnostic pop
  va_end(args);
  return text;
}

bool PrintArgument(const char* spec_head, char letter, const FormatArgument& argument,
                   PString* out) {
  const bool integer_conversion = std::strchr("diouxX", letter) != nullptr;
  const bool real_conversion = std::strchr("fFeEgGaA", letter) != nullptr;
  if (letter == 's') {
    if (argument.kind != FormatArgument::kText) return false;
    *out += PrintOne(spec_head, "", 's', argument.text);
    return true;
  }
  // A text argument holds 0 in both number fields, so printing it under a numeric letter would
  // show a made-up 0.
  if (argument.kind == FormatArgument::kText) return false;
  if (integer_conversion) {
    int64_t whole = argument.kind == FormatArgument::kReal ? TruncateSaturated64(argument.real)
                                                           : argument.integer;
    const bool is_signed = letter == 'd' || letter == 'i';
    // An int32 of -1 is held sign-extended in 64 bits. Cutting it to uint32_t first makes "%x"
    // print ffffffff instead of sixteen f's.
    if (is_signed)
      *out += PrintOne(spec_head, "ll", letter, (long long)whole);
    else if (argument.kind == FormatArgument::kInt32)
      *out += PrintOne(spec_head, "ll", letter, (unsigned long long)uint32_t(whole));
    else
      *out += PrintOne(spec_head, "ll", letter, (unsigned long long)whole);
    return true;
  }
  if (real_conversion) {
    const double real =
        argument.kind == FormatArgument::kReal ? argument.real : double(argument.integer);
    *out += PrintOne(spec_head, "", letter, real);
    return true;
  }
  // "%n", "%c", "%p" and a '*' end up here, so they never reach printf.
  return false;
}

// The rules before printf; `as_real` is the value for the automatic and fixed
// formats, `percent` the value already multiplied by 100.
bool FormatSpecial(const char* text, double as_real, double percent, PString* out) {
  auto equals = [&](const char* s) { return std::strcmp(text, s) == 0; };
  if (std::strstr(text, "%.Af") || std::strstr(text, "%.ALf") || equals("%.AMf") ||
      equals("%.ANf")) {
    // The range is tested before rounding: 99.999 prints as "100.00", while 100 prints as "100.0".
    // NaN fails both range tests and takes the last branch.
    if (as_real > -100 && as_real < 100)
      *out = FormatString("%.2f", as_real);
    else if (as_real > -1000 && as_real < 1000)
      *out = FormatString("%.1f", as_real);
    else
      *out = FormatString("%.0f", as_real);
    return true;
  }
  if (equals("%.3Lf") || equals("%.3Mf") || equals("%.3Nf")) {
    *out = FormatString("%.3f", as_real);
    return true;
  }
  const int32_t digits = PercentFormatDigits(text);
  // False sends the caller on to FormatChecked with the same format.
  if (digits < 0) return false;
  *out = FormatString("%.*f", int(digits), percent);
  return true;
}

}  // namespace

int32_t PercentFormatDigits(const char* format) {
  if (format == nullptr) return -1;
  // The index in this table is the number of decimals returned, so the order matters.
  static const char* const kPercent[] = {"%.0p", "%.1p", "%.2p", "%.3p"};
  for (int32_t digits = 0; digits < 4; digits++)
    if (std::strcmp(format, kPercent[digits]) == 0) return digits;
  return -1;
}

bool FormatChecked(const char* format, const FormatArgument* arguments, int32_t count,
                   PString* out) {
  if (format == nullptr) format = "";
  // The text is collected here and copied to `out` only at the end, so a refusal halfway leaves
  // `out` untouched.
  PString text;
  int32_t used = 0;
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      text.AppendChar(*p);
      continue;
    }
    if (p[1] == '%') {
      text.AppendChar('%');
      p++;
      continue;
    }
    // "%" flags width .precision: kept as written, bounded.
    char head[64];
    int32_t n = 0;
    head[n++] = '%';
    p++;
    // strchr also finds the terminating zero, so *p must be tested first or the loop would run
    // past the end of the format. Surplus flags are consumed but not stored.
    while (*p && std::strchr("-+ #0'", *p)) {
      if (n < 12) head[n++] = *p;
      p++;
    }
    auto digits = [&](int32_t* value) {
      *value = 0;
      while (*p >= '0' && *p <= '9') {
        *value = *value * 10 + (*p - '0');
        // Checked after each digit, so the value cannot overflow. The limit on n stops a long run
        // of zeros in a precision, which would fill the head while the value stays 0.
        if (*value > kLongestField || n > 40) return false;
        head[n++] = *p++;
      }
      return true;
    };
    int32_t width = 0, precision = 0;
    if (!digits(&width)) return false;
    if (*p == '.') {
      head[n++] = *p++;
      if (!digits(&precision)) return false;
    }
    head[n] = '\0';
    while (*p && std::strchr("hlLjztq", *p)) p++;
    // The end of the format must be caught before PrintArgument, whose strchr tests would accept a
    // zero letter as a match.
    if (*p == '\0' || used >= count) return false;
    if (!PrintArgument(head, *p, arguments[used], &text)) return false;
    used++;
  }
  *out = text;
  return true;
}

int64_t TruncateSaturated64(double value) {
  if (std::isnan(value)) return 0;
  // As a double this constant rounds up to 2^63, so every value too large for the cast is caught;
  // an out-of-range cast is undefined.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(value);
}

int32_t TruncateSaturated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

PString FormatValue(const PString& format, int32_t value) {
  PString out;
  // The percent value is computed in single precision: 2 under "%.0p" becomes 200.
  if (FormatSpecial(format.Text(), double(value), double(float(value) * 100.0f), &out)) return out;
  const FormatArgument argument = FormatArgument::Int32(value);
  if (FormatChecked(format.Text(), &argument, 1, &out)) return out;
  return FormatString("%lld", (long long)value);
}

PString FormatValue(const PString& format, int64_t value) {
  PString out;
  // A double holds integers exactly only up to 2^53, so larger values may round in these formats;
  // FormatChecked below gets the full integer.
  if (FormatSpecial(format.Text(), double(value), double(float(value) * 100.0f), &out)) return out;
  const FormatArgument argument = FormatArgument::Int64(value);
  if (FormatChecked(format.Text(), &argument, 1, &out)) return out;
  return FormatString("%lld", (long long)value);
}

PString FormatValue(const PString& format, float value) {
  PString out;
  // The product is rounded to a float before it is widened, unlike in the double version below.
  if (FormatSpecial(format.Text(), double(value), double(value * 100.0f), &out)) return out;
  const FormatArgument argument = FormatArgument::Real(value);
  if (FormatChecked(format.Text(), &argument, 1, &out)) return out;
  return FormatString("%g", double(value));
}

PString FormatValue(const PString& format, double value) {
  PString out;
  if (FormatSpecial(format.Text(), value, value * 100, &out)) return out;
  const FormatArgument argument = FormatArgument::Real(value);
  if (FormatChecked(format.Text(), &argument, 1, &out)) return out;
  return FormatString("%g", value);
}
