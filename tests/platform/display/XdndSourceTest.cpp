#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/display/XdndSource.h"
#include "tests/ui/sdl/XvfbFixture.h"

// After the test headers: the X headers define None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

TEST(XdndUris, PathsBecomeEscapedFileUris) {
  EXPECT_EQ(platform::FileUri("/tmp/a b/ü#1%.txt"), "file:///tmp/a%20b/%C3%BC%231%25.txt");
  EXPECT_EQ(platform::UriList({"/x", "/y z"}), "file:///x\r\nfile:///y%20z\r\n");
}

// Another program's window on the display: it speaks XDND, accepts what is
// dragged over it, asks for "text/uri-list" on the drop and records it.
class DropTargetClient {
 public:
  explicit DropTargetClient(const std::string& display) : display_name_(display) {}

  void Run() {
    Display* d = XOpenDisplay(display_name_.c_str());
    if (!d) {
      Ready(0);
      return;
    }
    const Window root = DefaultRootWindow(d);
    const Window w = XCreateSimpleWindow(d, root, 100, 100, 400, 300, 0, 0, 0);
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
    const Atom version = 5;
    XChangeProperty(d, w, aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XMapWindow(d, w);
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
        if (event.xselection.property != None) {
          Atom type;
          int format;
          unsigned long count, after;
          unsigned char* value = nullptr;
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
  std::mutex mutex_;
  std::condition_variable ready_;
  bool is_ready_ = false;
  Window window_ = 0;
};

using XdndSourceTest = XvfbFixture;

TEST_F(XdndSourceTest, ADropOnAnotherProgramsWindowHandsItTheUriList) {
  DropTargetClient client(fDisplay);
  std::thread target([&] { client.Run(); });
  const Window w = client.WaitReady();
  ASSERT_NE(w, 0u);
  std::unique_ptr<platform::XdndSource> source = platform::XdndSource::Open(fDisplay.c_str());
  ASSERT_NE(source, nullptr);
  source->Begin({"/tmp/one file.txt", "/tmp/tracks/ü.mid"});
  // Outside the window: no target.
  source->Move(20, 20);
  EXPECT_EQ(source->TargetWindow(), 0u);
  source->Move(200, 200);
  EXPECT_EQ(source->TargetWindow(), w);
  source->Move(210, 220);
  EXPECT_TRUE(source->Drop());
  target.join();
  EXPECT_EQ(client.entered_version, 5);
  EXPECT_TRUE(client.offered_type);
  EXPECT_GE(client.positions, 1);
  EXPECT_EQ(client.received, "file:///tmp/one%20file.txt\r\nfile:///tmp/tracks/%C3%BC.mid\r\n");
}

TEST_F(XdndSourceTest, LeavingTheWindowTellsIt) {
  DropTargetClient client(fDisplay);
  client.stop_after_leave = true;
  std::thread target([&] { client.Run(); });
  ASSERT_NE(client.WaitReady(), 0u);
  std::unique_ptr<platform::XdndSource> source = platform::XdndSource::Open(fDisplay.c_str());
  ASSERT_NE(source, nullptr);
  source->Begin({"/tmp/x"});
  source->Move(150, 150);
  source->Move(5, 5);  // off the window: it is left
  EXPECT_EQ(source->TargetWindow(), 0u);
  EXPECT_FALSE(source->Drop(200));
  target.join();
  EXPECT_EQ(client.leaves, 1);
  EXPECT_TRUE(client.received.empty());
}

}  // namespace
