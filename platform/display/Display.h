#pragma once

// Starting and stopping the display connection. Main thread only, except
// where a function says otherwise.

#include <functional>
#include <string>

#include "platform/MessageBox.h"

struct SDL_Window;

namespace platform {

// Starts the video subsystem; on failure false with the reason in `error`.
// Message boxes show on the display from then on, even when it failed to
// start (a box may still appear where the video subsystem cannot).
bool StartVideo(std::string* error);
void StopVideo();

// Whether the program's own start-up may run on other threads while the
// main thread starts the video subsystem: no video driver is asked for and
// the X display named by DISPLAY accepts a connection, so the video start
// ends with the X11 driver or fails (it never falls back to a driver that
// shows nothing). The connection stays open until EndVideoStart or
// StopVideo.
bool CanStartVideoAlongside();
// Whether the video driver is or will be X11 as far as the environment
// tells: no other driver is asked for and DISPLAY names a display. Any
// thread, without touching the display.
bool VideoDriverMayBeX11();
// A video start while other threads already run: BeginVideoStart before
// those threads start (it installs the display's message boxes), then
// StartVideo on the main thread, then EndVideoStart once the main thread
// has read from the display what the others need. Until then the other
// threads' first use of the display waits in WaitForVideo.
void BeginVideoStart();
void EndVideoStart();
// Waits for a video start that is under way (any thread but the one that
// starts it); true when the video subsystem runs. Without BeginVideoStart
// it does not wait.
bool WaitForVideo();
// True while a start begun with BeginVideoStart has not ended (any thread).
bool VideoStartUnderWay();
// While a start is under way, queues `task` for the starting thread, which
// runs it as the start ends, before the waiting threads go on, and returns
// true; `task` learns whether the video subsystem runs. Otherwise returns
// false and does nothing (any thread).
bool RunAtVideoStart(std::function<void(bool started)> task);

// Every X connection of the process (the display library's own included)
// is watched from its opening: when it breaks (the server ended: a logout,
// a dropped remote session), the program is asked to end as a hang-up
// signal asks it, in order, with what it keeps written, and the X library
// no longer ends the process where it stands. Calls on the broken
// connection return at once from then on, and nothing more may be asked of
// the display. True once that happened (any thread).
bool DisplayConnectionLost();

// A request the display refuses (a protocol error) no longer ends the
// process, as the X library's own handler does: one handler for the whole
// process, set by StartVideo over the display library's, logs the error on
// standard error and goes on. A refusal that says a window being watched
// is gone (another client destroyed it) closes that window instead, as its
// window manager's close button would.
void WatchProtocolErrors();
// Main thread: a native window is watched from its making until the
// program lets go of it, just before destroying it; a window found gone is
// readied then so that destroying it does not wait for the server.
void WatchForWindowLoss(SDL_Window* window);
void StopWatchingForWindowLoss(SDL_Window* window);

// While one lives, the display library's calls on this thread leave the
// windows' stacking alone: handing a window its size limits or a new size
// does not bring it over the others.
class StackingKept {
 public:
  StackingKept();
  ~StackingKept();
  StackingKept(const StackingKept&) = delete;
  StackingKept& operator=(const StackingKept&) = delete;
};

// A message box on the display, and its text on standard error as well.
// Any thread; during a video start it waits for its end.
void ShowDisplayMessageBox(const char* caption, const char* text, MessageBoxIcon icon);

}  // namespace platform
