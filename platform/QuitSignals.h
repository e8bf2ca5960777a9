#pragma once

// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) are
// caught and kept, so that the program's event loop ends it in order (its
// settings written) instead of the process dying where it stands.

namespace platform {

// Installs the handlers (main thread, at start-up; again changes nothing).
void WatchQuitSignals();
// The signal caught and not yet taken, 0 when none; taking it clears it.
int TakeQuitSignal();
// Asks the program to end as a hang-up signal would (the display it shows
// on went away): TakeQuitSignal answers SIGHUP. Any thread.
void AskToQuitAsHungUp();

}  // namespace platform
