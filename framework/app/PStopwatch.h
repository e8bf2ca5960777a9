#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// Measures a stretch of code and reports it to the diagnostics channel when
// it goes out of scope. The name is a printf format given the elapsed
// microseconds as one int64 (for instance "load took %lld us\n").
class PStopwatch {
 public:
  explicit PStopwatch(const char* name);
  explicit PStopwatch(PString&& name);
  ~PStopwatch();
  PStopwatch(const PStopwatch&) = delete;
  PStopwatch& operator=(const PStopwatch&) = delete;

  // Microseconds since construction.
  int64_t Elapsed() const;
  PString ElapsedText() const;

 private:
  PString Format(int64_t elapsed) const;

  PString fName;
  // System time at construction; the elapsed time once reported.
  int64_t fStart;
};
