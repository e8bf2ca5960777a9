/*
 * Times a scope: construction stores the system time, and destruction formats the elapsed
 * microseconds with the name and sends the text to the debug output.
 */
#include "framework/app/PStopwatch.h"

#include "framework/app/PClock.h"
#include "platform/FileAccess.h"

PStopwatch::PStopwatch(const char* name) : fName(name), fStart(SystemTimeMicroseconds()) {}

PStopwatch::PStopwatch(PString&& name) : fName(std::move(name)), fStart(SystemTimeMicroseconds()) {}

PStopwatch::~PStopwatch() {
  // From here fStart holds a duration, so Elapsed() would no longer be meaningful; Format takes
  // the value directly.
  fStart = Elapsed();
  platform::DebugOutput(Format(fStart).Text());
}

int64_t PStopwatch::Elapsed() const {
  int64_t elapsed = SystemTimeMicroseconds() - fStart;
  // A system clock set back gives 0, not a negative time.
  return elapsed < 0 ? 0 : elapsed;
}

PString PStopwatch::ElapsedText() const {
  return Format(Elapsed());
}

PString PStopwatch::Format(int64_t elapsed) const {
  // The format is the developer's own text, written for one int64.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  return FormatString(fName.Text(), (long long)elapsed);
#pragma GCC diagnostic pop
}
