#include "platform/display/Display.h"

#include <SDL.h>
#include <pthread.h>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/display/detail/VideoAtoms.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORL_ADDRESS_SANITIZER 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define QUORL_ADDRESS_SANITIZER 1
#endif

#ifdef QUORL_ADDRESS_SANITIZER
// The address sanitizer's runtime of this compiler does not make its
// allocator safe across fork(): a child forked while another thread held
// one of its locks waits for that lock for ever. The C library's own
// allocator takes its locks around a fork; these do the same for the
// sanitizer's (the runtime is linked into the program, so its functions
// are there to call).
namespace __lsan {
void LockAllocator();
void UnlockAllocator();
}  // namespace __lsan
namespace __sanitizer {
void StackDepotLockAll();
void StackDepotUnlockAll();
}  // namespace __sanitizer
#endif

namespace platform {

namespace {

// SDL shows a box from a process it forks off this one, which has many
// threads; what the child then allocates must not wait on a lock that one
// of those threads held at the fork.
void MakeAllocationSafeAcrossFork() {
#ifdef QUORL_ADDRESS_SANITIZER
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork(
        [] {
          __lsan::LockAllocator();
          __sanitizer::StackDepotLockAll();
        },
        [] {
          __sanitizer::StackDepotUnlockAll();
          __lsan::UnlockAllocator();
        },
        [] {
          __sanitizer::StackDepotUnlockAll();
          __lsan::UnlockAllocator();
        });
  });
#endif
}

std::atomic<SDL_threadID> gVideoThread{0};
std::atomic<bool> gVideoStarted{false};

// The gate of a video start that other threads wait on.
std::mutex gStartMutex;
std::condition_variable gStartEnded;
std::atomic<bool> gStartUnderWay{false};
std::vector<std::function<void(bool)>> gStartTasks;  // under gStartMutex
// The connection that found the X display answering, kept until SDL has
// its own: an X server whose last client leaves resets itself, and a
// connection made during that reset waits for its end.
xcb_connection_t* gProbe = nullptr;  // main thread only

void CloseProbe() {
  if (gProbe) xcb_disconnect(gProbe);
  gProbe = nullptr;
}

}  // namespace

bool StartVideo(std::string* error) {
  gVideoThread.store(SDL_ThreadID());
  SetMessageBoxFunction(ShowDisplayMessageBox);
  // Quit signals are the event loop's own (QuitSignals.h): SDL's handlers
  // would miss SIGHUP and wait behind a box.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A file manager leaves the screen saver alone. SDL would otherwise ask the
  // desktop to hold it off through the session bus, and without a session
  // bus it starts a bus launcher first: milliseconds of every start.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  PrefetchVideoAtoms();
  // Before the display library starts too: it keeps the handler it finds
  // and puts it back as it stops, when its last requests' errors (about a
  // window gone meanwhile) are still to come. Found, the X library's handler
  // would end the process at a quit.
  WatchProtocolErrors();
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    if (error) *error = SDL_GetError();
    StopPrefetchingVideoAtoms();
    return false;
  }
  // Over the display library's handler, which hands refusals on to the X
  // library's, which ends the process.
  WatchProtocolErrors();
  gVideoStarted.store(true);
  return true;
}

void StopVideo() {
  CloseProbe();
  gVideoStarted.store(false);
  // A display that went away is left as it is: closing its windows would
  // wait for a server that is gone.
  if (!DisplayConnectionLost()) SDL_Quit();
  // The display library puts the exiting handler back as it stops; the
  // program's other connections still use the one handler.
  WatchProtocolErrors();
  StopPrefetchingVideoAtoms();
}

bool CanStartVideoAlongside() {
  if (getenv("SDL_VIDEODRIVER")) return false;
  const char* display = getenv("DISPLAY");
  if (!display || !display[0]) return false;
  // SDL tries its X11 driver first; it takes a display that answers this.
  CloseProbe();
  int screen = 0;
  gProbe = xcb_connect(display, &screen);
  if (xcb_connection_has_error(gProbe) == 0) return true;
  CloseProbe();
  return false;
}

bool VideoDriverMayBeX11() {
  const char* driver = getenv("SDL_VIDEODRIVER");
  if (driver && driver[0] && std::strcmp(driver, "x11") != 0) return false;
  const char* display = getenv("DISPLAY");
  return display && display[0];
}

void BeginVideoStart() {
  // The thread that starts the video never waits for its own start.
  gVideoThread.store(SDL_ThreadID());
  gStartUnderWay.store(true);
  SetMessageBoxFunction(ShowDisplayMessageBox);
}

void EndVideoStart() {
  CloseProbe();
  std::vector<std::function<void(bool)>> tasks;
  {
    std::lock_guard<std::mutex> lock(gStartMutex);
    tasks.swap(gStartTasks);
    gStartUnderWay.store(false);
  }
  const bool started = gVideoStarted.load();
  for (auto& task : tasks) task(started);
  gStartEnded.notify_all();
}

bool RunAtVideoStart(std::function<void(bool started)> task) {
  std::lock_guard<std::mutex> lock(gStartMutex);
  if (!gStartUnderWay.load()) return false;
  gStartTasks.push_back(std::move(task));
  return true;
}

bool WaitForVideo() {
  // The starting thread itself never waits for its own start.
  if (gStartUnderWay.load() && SDL_ThreadID() != gVideoThread.load()) {
    std::unique_lock<std::mutex> lock(gStartMutex);
    gStartEnded.wait(lock, [] { return !gStartUnderWay.load(); });
  }
  return gVideoStarted.load();
}

bool VideoStartUnderWay() {
  return gStartUnderWay.load();
}

void ShowDisplayMessageBox(const char* caption, const char* text, MessageBoxIcon icon) {
  Uint32 flags = icon == MessageBoxIcon::kError     ? SDL_MESSAGEBOX_ERROR
                 : icon == MessageBoxIcon::kWarning ? SDL_MESSAGEBOX_WARNING
                                                    : SDL_MESSAGEBOX_INFORMATION;
  // Standard error always has the text: a box may be handed to a helper
  // program that fails without a display and reports nothing back.
  PrintMessageBox(caption, text, icon);
  // SDL's state is the starting thread's until the start ends.
  WaitForVideo();
  // The box belongs to the window the user works in (the one an open that
  // failed was asked from): made transient for it, it stays above that
  // window whatever raises the window later.
  SDL_Window* owner = SDL_GetKeyboardFocus();
  // SDL shows the box from a child process (its own, or a helper program).
  MakeAllocationSafeAcrossFork();
  BeginBoxHelper();
  SDL_ShowSimpleMessageBox(flags, caption, text, owner);
  EndBoxHelper();
  // A thread of ours that is not SDL's keeps SDL's per-thread error text
  // for good otherwise.
  if (SDL_ThreadID() != gVideoThread.load()) SDL_TLSCleanup();
}

}  // namespace platform
