#pragma once

// The main loop run by a test until something it waits for holds.

#include "tests/framework/app/Eventually.h"
#include "ui/window/UIMainLoop.h"

// Runs the main loop's passes until `done` holds, as the program's loop runs
// them (without its waits: the tests have no application to wake it). The
// bound only ends a test that would otherwise hang.
template <typename Done>
bool PumpUntil(Done done, int ms = kWaitLimitMs) {
  MainLoopState state;
  return Eventually(
      [&] {
        MainLoopPass(nullptr, state, false);
        return done();
      },
      ms);
}
