#pragma once

// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) are
// caught and kept, so that the program's event loop ends it in order (its
// settings written) instead of the process dying where it stands.

namespace platform {

// Installs the handlers (main thread, at start-up; again changes nothing).
void WatchQuitSignals();
// The signal caught and not yet taken, 0 when none; taking it clears it.
int TakeQuitSignal();

}  // namespace platform
