#pragma once

#include <cstdint>
#include <string>

// One built-in icon: an SVG document as a printf format whose placeholders
// the layout names (see RenderIconTemplate).
struct IconTemplate {
  uint32_t code;    // four-character code, first character in the top byte
  const char* svg;  // the format
  int32_t layout;   // placeholder layout
};

// The built-in templates in table order; searches stop at the first row with a
// code. Made once, on first use, from any thread.
const IconTemplate* IconTemplates(int32_t* count);
// The first row with the code, or null.
const IconTemplate* FindIconTemplate(uint32_t code);
// The template with its conversions filled from `values` in order, exactly as
// snprintf would; the templates hold only %d, %02X (a colour byte) and %%.
// False, with `text` undefined, for any other conversion, a colour byte out
// of range or more conversions than values (snprintf is then the way).
bool FillIconTemplate(const char* svg_template, const int* values, int count, std::string& text);
