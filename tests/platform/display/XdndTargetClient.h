/*
 * Answers a drag as a target window would. Run() creates the window, publishes it through Ready()
 * and loops on X events until a selection answer arrives, or until a leave when stop_after_leave
 * is set. WaitReady() blocks the test thread until then. The mutex covers only the handed-over
 * window, so the result fields are to be read once the thread in Run() has been joined.
 */
#pragma once

// Another program's window for drag tests on a private X server: it speaks
// the X drag-and-drop protocol, accepts what is dragged over it, asks for
// "text/uri-list" on the drop and records what it got. Run() serves it on
// the calling thread over a connection of its own.

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

// After any test headers: the X headers define None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

class DropTargetClient {
 public:
  // The window's place on the screen (root coordinates).
  DropTargetClient(const std::string& display, int x = 100, int y = 100)
      : display_name_(display), x_(x), y_(y) {}

  void Run() {
    Display* d = XOpenDisplay(display_name_.c_str());
    if (!d) {
      // Zero still wakes WaitReady(), so a failed open shows as a null window and not as an
      // endless wait.
      Ready(0);
      return;
    }
    const Window root = DefaultRootWindow(d);
    const Window w = XCreateSimpleWindow(d, root, x_, y_, 400, 300, 0, 0, 0);
    const Atom aware = XInternAtom(d, "XdndAware", False);
    const Atom enter = XInternAtom(d, "XdndEnter", False);
    const Atom position = XInternAtom(d, "XdndPosition", False);
    const Atom status = XInternAtom(d, "XdndStatus", False);
    const Atom drop = XInternAtom(d, "XdndDrop", False);
    const Atom leave = XInternAtom(d, "XdndLeave", False);
    const Atom finished = XInternAtom(d, "XdndFinished", False);
    const Atom selection = XInternAtom(d, "XdndSelection", False);
    const Atom copy = XInternAtom(d, "XdndActionCopy", False);
    const Atom uri_list = XInternAtom(d, "text/uri-list", False);
    const Atom property = XInternAtom(d, "QUORL_TEST_DROP", False);
    // Xlib takes format 32 property data as an array of longs, so the version sits in an Atom, not
    // in a 32-bit integer.
    const Atom version = 5;
    XChangeProperty(d, w, aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XMapWindow(d, w);
    // The round trip makes sure the server has the mapped window and its property before another
    // connection is told of it.
    XSync(d, False);
    Ready(w);
    Window source = 0;
    for (bool done = false; !done;) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == ClientMessage) {
        const XClientMessageEvent& m = event.xclient;
        if (m.message_type == enter) {
          source = Window(m.data.l[0]);
          // The protocol version is in the top byte: 0x05000000 >> 24 is 5. Of the offered types
          // only the first, l[2], is compared.
          entered_version = m.data.l[1] >> 24;
          offered_type = Atom(m.data.l[2]) == uri_list;
        } else if (m.message_type == position) {
          positions++;
          Reply(d, source, status, w, 1 | 2, long(copy));
        } else if (m.message_type == leave) {
          leaves++;
          if (stop_after_leave) done = true;
        } else if (m.message_type == drop) {
          XConvertSelection(d, selection, uri_list, property, w, Time(m.data.l[2]));
          XFlush(d);
        }
      } else if (event.type == SelectionNotify) {
        // None means the conversion was refused: received stays empty, but the finish is still
        // sent and the loop ends.
        if (event.xselection.property != None) {
          Atom type;
          int format;
          unsigned long count, after;
          unsigned char* value = nullptr;
          // The length counts 32-bit units, so up to 4 MiB is read; True deletes the property once
          // it has been read whole.
          XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                             &count, &after, &value);
          if (value) {
            received.assign(reinterpret_cast<char*>(value), count);
            XFree(value);
          }
        }
        Reply(d, source, finished, w, 1, long(copy));
        done = true;
      }
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  Window WaitReady() {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate covers a Ready() that came before this call as well as spurious wakeups.
    ready_.wait(hold, [&] { return is_ready_; });
    return window_;
  }

  long entered_version = 0;
  bool offered_type = false;
  int positions = 0;
  int leaves = 0;
  bool stop_after_leave = false;
  std::string received;

 private:
  static void Reply(Display* d, Window to, Atom type, Window self, long flags, long action) {
    XEvent e;
    memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(self);
    e.xclient.data.l[1] = flags;
    // XdndStatus carries its action in l[4] and XdndFinished in l[2]; filling both lets one helper
    // send either.
    e.xclient.data.l[4] = action;
    e.xclient.data.l[2] = action;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
  }
  void Ready(Window w) {
    std::lock_guard<std::mutex> hold(mutex_);
    window_ = w;
    is_ready_ = true;
    ready_.notify_all();
  }

  std::string display_name_;
  int x_, y_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool is_ready_ = false;
  Window window_ = 0;
};

