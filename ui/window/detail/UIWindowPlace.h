#pragma once

// A window is placed where it was asked for by its client area (what a
// window's frame is saved as). Window managers that reparent place the
// decorated frame at the asked point instead, so the client area lands one
// border and one title bar lower, and a window saved and restored creeps at
// every start. The window's asked place is remembered at creation; once its
// first move shows the decorations' size, the window is moved back by that
// much. Main thread, except where said.

#include <cstdint>

struct SDL_Window;

void RememberAskedPlace(SDL_Window* window, int x, int y);
// A move of the window to (x, y), its client area (SDL_WINDOWEVENT_MOVED).
void KeepAskedPlace(SDL_Window* window, int x, int y);
// Whether (x, y) is where the decorations shifted the window from the place
// it was asked for, which it is still to be moved back to (or is being
// moved back to), or where the window manager moved it before telling the
// decorations; then the place asked for. Any thread.
bool ShiftedFromAskedPlace(SDL_Window* window, int x, int y, int* asked_x, int* asked_y);
void ForgetAskedPlace(SDL_Window* window);
// Looks again at the windows whose move away from the asked place came
// before their decorations were known; true while one still waits for them,
// so that the main loop comes back soon. `now` is the monotonic clock's µs.
bool ResolvePendingPlaces(int64_t now);
