#pragma once

// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) are
// blocked and kept pending, so that the program's event loop ends it in order (its
// settings written) instead of the process dying where it stands.

namespace platform {

// Blocks them in the calling thread, and so in every thread it starts
// later, and catches them where a thread does not block them (main thread,
// at start-up, before any other thread; again changes nothing).
void WatchQuitSignals();
// The signal asked for and not yet taken, 0 when none; taking it clears it.
// On the thread that watched, or one started after it.
int TakeQuitSignal();
// Asks the program to end as a hang-up signal would (the display it shows
// on went away): TakeQuitSignal answers SIGHUP. Any thread.
void AskToQuitAsHungUp();

}  // namespace platform
