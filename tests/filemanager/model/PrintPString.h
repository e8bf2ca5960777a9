#pragma once

#include <ostream>

#include "framework/support/PString.h"

// Lets test failures show texts rather than bytes.
inline void PrintTo(const PString& text, std::ostream* os) {
  *os << '"' << text.Text() << '"';
}
