#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/support/PString.h"

// A cursor over the text lines of file types ("Type:", "Icon:", "Action:").
// Fields are separated by blanks (spaces and tabs). A quoted field escapes
// its double quotes with a backslash; backslashes are themselves except in
// a run right before a double quote, where each pair stands for one
// backslash (C:\dir\ is written "C:\dir\\"). No field and no number reaches
// past the end of its line.
struct TypeTextReader {
  const char* p;

  void SkipBlanks() {
    while (*p == ' ' || *p == '\t') p++;
  }
  // A quoted field with its escapes restored; empty when the next character
  // is no double quote (nothing is consumed then). A field left open ends at
  // the line break.
  PString Quoted() {
    PString out;
    if (*p != '"') return out;
    p++;
    while (*p && *p != '"' && *p != '\r' && *p != '\n') {
      if (*p != '\\') {
        out.AppendChar(*p++);
        continue;
      }
      int32_t run = 0;
      while (p[run] == '\\') run++;
      if (p[run] != '"') {
        for (int32_t i = 0; i < run; i++) out.AppendChar('\\');
        p += run;
        continue;
      }
      for (int32_t i = 0; i < run / 2; i++) out.AppendChar('\\');
      p += run;
      if (run % 2 == 1) out.AppendChar(*p++);  // an escaped quote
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
  // is no number on this line.
  int64_t Integer() {
    if (!StartsNumber()) return 0;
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
    if (!StartsNumber()) return 0;
    char* end = nullptr;
    double value = strtod(p, &end);
    if (end && end != p) p = end;
    return value;
  }
  // strtoll and strtod skip any white space, line breaks included.
  bool StartsNumber() const {
    return (*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.';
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

// Writes text between double quotes, and a blank: each double quote gets a
// backslash, and a run of backslashes before a double quote or before the
// closing quote is doubled (the reader's rule above).
inline void AppendQuoted(PString& out, const char* text) {
  out.AppendChar('"');
  for (const char* q = text; *q; q++) {
    if (*q == '\\') {
      int32_t run = 0;
      while (q[run] == '\\') run++;
      const bool before_quote = q[run] == '"' || q[run] == 0;
      for (int32_t i = 0; i < (before_quote ? run * 2 : run); i++) out.AppendChar('\\');
      q += run - 1;
      continue;
    }
    if (*q == '"') out.AppendChar('\\');
    out.AppendChar(*q);
  }
  out.AppendText("\" ");
}
