#include "ui/view/FormatValue.h"

#include <cmath>
#include <cstring>

bool IsSingleFloatFormat(const char* format) {
  if (!format) return false;
  int32_t conversions = 0;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    if (*p == 'l') p++;  // no effect on a double
    if (!*p || !std::strchr("fFeEgGaA", *p)) return false;
    conversions++;
  }
  return conversions == 1;
}

PString FormatValue(const PString& format, float value) {
  const char* text = format.Text();
  auto equals = [&](const char* s) { return std::strcmp(text, s) == 0; };
  if (std::strstr(text, "%.Af") || std::strstr(text, "%.ALf") || equals("%.AMf") ||
      equals("%.ANf")) {
    float magnitude = std::fabs(value);
    if (value > -100 && value < 100) return FormatString("%.2f", double(value));
    if (magnitude < 1000) return FormatString("%.1f", double(value));
    return FormatString("%.0f", double(value));
  }
  if (equals("%.3Lf") || equals("%.3Mf") || equals("%.3Nf"))
    return FormatString("%.3f", double(value));
  const char* percent[] = {"%.0p", "%.1p", "%.2p", "%.3p"};
  const char* fixed[] = {"%.0f", "%.1f", "%.2f", "%.3f"};
  for (int i = 0; i < 4; i++)
    if (equals(percent[i])) return FormatString(fixed[i], double(value) * 100);
  if (!IsSingleFloatFormat(text)) return FormatString("%g", double(value));
  PString out;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  out = FormatString(text, double(value));
#pragma GCC diagnostic pop
  return out;
}
