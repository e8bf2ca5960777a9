#pragma once

#include "framework/support/PString.h"

// The text side of a library browser's templates: parenthesised conditions
// and sort keys. Template expansion itself is Database2::FormatRecordText.
namespace record_templates {

// Replaces the innermost parenthesised groups by "1" or "0" where they are
// comparisons ("(a=b)", "(3>1)", "(x$y)", several operators left to right).
// Quote mode repeats until no group is left, drops the parentheses of a group
// that is no comparison, and evaluates the whole text once more at the end.
// An opening parenthesis without a closing one appends an error text.
void EvaluateConditions(PString& text, bool quote_mode);

// The key a record sorts by: lower case, "Generators" and "Generator
// Presets" first, "\" as a blank, a lone digit before "th" widened so that
// 7th sorts before 11th. Plain byte order of keys is the browser's order.
PString SortKey(const char* text);

}  // namespace record_templates
