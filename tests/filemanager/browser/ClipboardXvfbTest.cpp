// The clipboard texts of the file context menu as another X client reads
// them: the copying side runs in a forked child on a private Xvfb and
// serves the selection; this process asks for it with plain Xlib.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "filemanager/browser/ContextCommands.h"
#include "filemanager/operations/ShellUtilities.h"
#include "platform/display/Clipboard.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/sdl/XvfbFixture.h"

// Last: Xlib's macros (None, Success, ...) would clash with the test headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

class ClipboardXvfb : public XvfbFixture {};

// What the CLIPBOARD owner hands over as UTF8_STRING; "" when nothing came
// (the bound only ends a test that would otherwise hang).
std::string ReadClipboard(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return "";
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  const Atom property = XInternAtom(x, "QUORL_TEST_CLIP", False);
  XConvertSelection(x, clipboard, utf8, property, window, CurrentTime);
  XFlush(x);
  std::string text;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
  while (std::chrono::steady_clock::now() < give_up) {
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type != SelectionNotify) continue;
      if (event.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, window, property, 0, 1 << 20, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
          text.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
        }
      }
      XDestroyWindow(x, window);
      XCloseDisplay(x);
      return text;
    }
    pollfd fd{ConnectionNumber(x), POLLIN, 0};
    poll(&fd, 1, 100);
  }
  XDestroyWindow(x, window);
  XCloseDisplay(x);
  return text;
}

TEST_F(ClipboardXvfb, ASecondClientReadsTheCopiedNames) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    setenv("DISPLAY", fDisplay.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(2);
    // The application's writer, on what is this process's main thread.
    SetClipboardWriter([](const std::string& text) { platform::SetClipboardText(text.c_str()); });
    FileMenuContext menu;
    menu.selection.AddItem(new FileRef{PString("/docs/a.txt"), nullptr});
    menu.selection.AddItem(new FileRef{PString("/docs/b \"c\".txt"), nullptr});
    CopyClipboardText(menu, kCopyFileNames);
    // Ready once the server knows the owner: the request may still sit in
    // this client's buffer, and a reader asking first would get nothing.
    Display* check = XOpenDisplay(fDisplay.c_str());
    if (!check) _exit(4);
    const Atom clipboard = XInternAtom(check, "CLIPBOARD", False);
    // Bounded: a child that never owns the selection says so by its exit.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (XGetSelectionOwner(check, clipboard) == None) {
      if (std::chrono::steady_clock::now() >= give_up) _exit(5);
      SDL_PumpEvents();
    }
    XCloseDisplay(check);
    if (write(ready[1], "r", 1) != 1) _exit(3);
    // Serves the selection until the test ends this process: the requests
    // are answered while SDL waits for its events.
    for (SDL_Event event;;) SDL_WaitEvent(&event);
  }
  close(ready[1]);
  char byte = 0;
  const bool copied = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  std::string text;
  if (copied) text = ReadClipboard(fDisplay);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(copied);
  EXPECT_EQ(text, "a.txt\nb \"c\".txt\n");
}

}  // namespace
