#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/support/PString.h"

// A cursor over the text lines of file types ("Type:", "Icon:", "Action:").
// Fields are separated by blanks (spaces and tabs); quoted fields carry
// their double quotes escaped with a backslash.
struct TypeTextReader {
  const char* p;

  void SkipBlanks() {
    while (*p == ' ' || *p == '\t') p++;
  }
  // A quoted field with its escapes restored; empty when the next character
  // is no double quote (nothing is consumed then).
  PString Quoted() {
    PString out;
    if (*p != '"') return out;
    p++;
    while (*p && *p != '"') {
      if (*p == '\\' && p[1] == '"') p++;
      out.AppendChar(*p++);
    }
    if (*p == '"') p++;
    return out;
  }
  // Quoted, or else the run up to the next character below '!'.
  PString Field() {
    if (*p == '"') return Quoted();
    const char* start = p;
    while (uint8_t(*p) >= '!') p++;
    PString out;
    out.SetToLength(start, int32_t(p - start));
    return out;
  }
  // Decimal, or hexadecimal after "0x"; 0 (and nothing consumed) when there
  // is no number.
  int64_t Integer() {
    char* end = nullptr;
    int64_t value;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
      value = int64_t(strtoull(p, &end, 16));
    else
      value = strtoll(p, &end, 10);
    if (end && end != p) p = end;
    return value;
  }
  double Number() {
    char* end = nullptr;
    double value = strtod(p, &end);
    if (end && end != p) p = end;
    return value;
  }
  // Past the first line break: CR, LF, CR LF or LF CR.
  void SkipLine() {
    while (*p && *p != '\r' && *p != '\n') p++;
    if (*p == '\r') {
      p++;
      if (*p == '\n') p++;
    } else if (*p == '\n') {
      p++;
      if (*p == '\r') p++;
    }
  }
};

// Writes text between double quotes with its double quotes escaped, and a blank.
inline void AppendQuoted(PString& out, const char* text) {
  out.AppendChar('"');
  for (const char* q = text; *q; q++) {
    if (*q == '"') out.AppendChar('\\');
    out.AppendChar(*q);
  }
  out.AppendText("\" ");
}
