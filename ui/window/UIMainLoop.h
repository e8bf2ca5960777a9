#pragma once

#include <cstdint>

class PApplication;

// The main thread's loop: polls SDL events and dispatches them, runs the
// application's due main-thread tasks, draws every dirty window into its
// canvas and presents it. Installed with PApplication::SetMainLoop.
void RunMainLoop();
// Pushes a wake-up event, so a waiting loop looks at its tasks and flags.
void WakeMainLoop();
// The same, at most once per pass of the loop (for frequent callers).
void WakeMainLoopOnce();

// The thread that calls SDL (recorded by RunMainLoop; until then the thread
// that made the first window).
int32_t UIMainThreadId();
void SetUIMainThreadId(int32_t id);

// One pass of the loop, for the loop itself and for tests.
struct MainLoopState {
  bool reset = false;        // a render reset: re-create textures, upload all
  int32_t presented = 0;     // windows presented by the last pass
  int64_t wait_us = 0;       // how long the last pass chose to wait
  bool quit_posted = false;  // SDL_QUIT seen in the last pass
  bool end_held = false;     // an end at once waits for the application's thread
};
// Handles the pending events, runs due tasks, posts due key presses and
// draws; then waits (bounded by the next due time, 10 ms at most) when
// nothing was presented and `wait` is set.
void MainLoopPass(PApplication* app, MainLoopState& state, bool wait);

// Makes RunMainLoop the application's main loop and WakeMainLoop its wake-up.
void InstallMainLoop();
