/*
 * Runs the source side of an X11 file drag over a connection of its own. Begin sets the uri list
 * and claims the XDND selection, Move finds the window under the pointer and sends it enter and
 * position messages, and Drop or Leave ends the drag. Answers arrive as events that only Pump
 * reads, so they take effect just while Move or Drop runs it. The target fetches the list through
 * a selection request, which the same loop serves.
 */
#include "platform/display/XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <cstring>

#include "platform/Trash.h"

namespace platform {

namespace {

// The highest protocol version spoken; targets below 3 are not offered to.
constexpr long kXdndVersion = 5;
constexpr long kOldestVersion = 3;

// Monotonic, so that setting the system clock does not stretch or cut short the deadline in Drop.
int64_t NowMilliseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

// The trash's Path values are percent-encoded the same way.
std::string FileUri(const std::string& path) {
  return "file://" + EncodeTrashPath(path);
}

// Each URI ends in CRLF, the last one too; no paths give an empty string.
std::string UriList(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& p : paths) list += FileUri(p) + "\r\n";
  return list;
}

// The connection and the drag in progress. A target of 0 means no window has been entered;
// accepted and the waiting flags belong to the current target and are cleared with it by
// SendLeave.
struct XdndSource::State {
  Display* display = nullptr;
  Window root = 0;
  Window source = 0;
  Atom aware, enter, position, status, leave, drop, finished, selection, action_copy, uri_list,
      targets;
  std::string data;  // the uri list offered
  Window target = 0;
  // The version agreed with the current target, set when Move enters it.
  long version = 0;
  bool accepted = false;
  bool waiting_status = false;  // a position was sent and not answered yet
  bool position_pending = false;
  int32_t pending_x = 0, pending_y = 0;
  bool finished_seen = false;
  bool finished_ok = false;

  ~State() {
    if (display) {
      if (source) XDestroyWindow(display, source);
      XCloseDisplay(display);
    }
  }

  // The mask is empty, so the server delivers the event to the client that created the window. The
  // flush sends it at once, since the caller may not touch the connection again for a while.
  void Send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
  }

  // The XDND version a window speaks, 0 when it does not.
  long AwareVersion(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    long version = 0;
    if (XGetWindowProperty(display, w, aware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &value) == Success &&
        value) {
      if (type == XA_ATOM && format == 32 && count == 1)
        version = long(*reinterpret_cast<unsigned long*>(value));
      XFree(value);
    }
    return version;
  }

  // The outermost window under the point, from the root down, that speaks
  // XDND; our own window never counts.
  Window FindTarget(int32_t x, int32_t y, long* version) {
    // Each step asks which child of w holds the point and goes down into it, giving up when there
    // is none or after 64 levels.
    Window w = root;
    for (int depth = 0; depth < 64; depth++) {
      int dx = 0, dy = 0;
      Window child = None;
      if (!XTranslateCoordinates(display, root, w, x, y, &dx, &dy, &child)) return 0;
      if (child == None) return 0;
      w = child;
      if (w == source) return 0;
      const long v = AwareVersion(w);
      // A window that says 7 is spoken to in version 5 and one that says 4 in 4; one that says 2
      // is passed over and its children are tried.
      if (v >= kOldestVersion) {
        *version = v < kXdndVersion ? v : kXdndVersion;
        return w;
      }
    }
    return 0;
  }

  void SendPosition(int32_t x, int32_t y) {
    // The point travels as one number, x in the high 16 bits and y in the low: (300, 200) becomes
    // 19661000. The mask keeps a negative y from spilling into x.
    Send(target, position, long(source), 0, (long(x) << 16) | (long(y) & 0xffff), CurrentTime,
         long(action_copy));
    waiting_status = true;
    position_pending = false;
  }

  // Safe to call with no target: it then sends nothing and only clears the flags.
  void SendLeave() {
    if (target) Send(target, leave, long(source), 0, 0, 0, 0);
    target = 0;
    accepted = false;
    waiting_status = false;
    position_pending = false;
  }

  void Serve(const XSelectionRequestEvent& request) {
    XEvent reply;
    memset(&reply, 0, sizeof(reply));
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor it was refused; it stays so for another selection or an unoffered
    // type.
    reply.xselection.property = None;
    // Old clients may name no property; the convention is then to use the target atom as its name.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == selection && request.target == uri_list) {
      XChangeProperty(display, request.requestor, property, uri_list, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
      reply.xselection.property = property;
    } else if (request.selection == selection && request.target == targets) {
      const Atom offered[] = {targets, uri_list};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
      reply.xselection.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
  }

  void Handle(XEvent& event) {
    if (event.type == SelectionRequest) {
      Serve(event.xselectionrequest);
      return;
    }
    if (event.type != ClientMessage) return;
    const XClientMessageEvent& m = event.xclient;
    // An answer from a window already left does not match the target, so it cannot change the
    // state of the new one.
    if (m.message_type == status && Window(m.data.l[0]) == target) {
      accepted = (m.data.l[1] & 1) != 0;
      waiting_status = false;
      // Sending the held position sets waiting_status again, so Drop goes on waiting for the
      // answer to the newest point.
      if (position_pending) SendPosition(pending_x, pending_y);
    } else if (m.message_type == finished && Window(m.data.l[0]) == target) {
      finished_seen = true;
      // The success bit came with version 5; from older targets the message itself counts as
      // success.
      finished_ok = version < 5 || (m.data.l[1] & 1) != 0;
    }
  }

  // Handles what has arrived; with a wait, blocks up to it for more.
  void Pump(int32_t wait_ms) {
    XFlush(display);
    // Events already queued in Xlib would not make the socket readable, so the poll is made only
    // when none are pending. It may end early, so callers who need a certain answer loop.
    if (!XPending(display) && wait_ms > 0) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, wait_ms);
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      Handle(event);
    }
  }
};

XdndSource::XdndSource(std::unique_ptr<State> state) : state_(std::move(state)) {}

XdndSource::~XdndSource() {
  // The target is told before the state goes, as its destructor closes the connection.
  if (state_ && state_->target) state_->SendLeave();
}

std::unique_ptr<XdndSource> XdndSource::Open(const char* display_name) {
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(display_name);
  if (!state->display) return nullptr;
  Display* d = state->display;
  state->root = DefaultRootWindow(d);
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof(attributes));
  attributes.override_redirect = True;
  // A window to own the selection and receive the answers. Override-redirect keeps the window
  // manager out of it.
  state->source = XCreateWindow(d, state->root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWOverrideRedirect, &attributes);
  state->aware = XInternAtom(d, "XdndAware", False);
  state->enter = XInternAtom(d, "XdndEnter", False);
  state->position = XInternAtom(d, "XdndPosition", False);
  state->status = XInternAtom(d, "XdndStatus", False);
  state->leave = XInternAtom(d, "XdndLeave", False);
  state->drop = XInternAtom(d, "XdndDrop", False);
  state->finished = XInternAtom(d, "XdndFinished", False);
  state->selection = XInternAtom(d, "XdndSelection", False);
  state->action_copy = XInternAtom(d, "XdndActionCopy", False);
  state->uri_list = XInternAtom(d, "text/uri-list", False);
  state->targets = XInternAtom(d, "TARGETS", False);
  XFlush(d);
  return std::unique_ptr<XdndSource>(new XdndSource(std::move(state)));
}

void XdndSource::Begin(const std::vector<std::string>& paths) {
  State& s = *state_;
  // Ends an earlier drag still over a window before its data is replaced.
  s.SendLeave();
  s.data = UriList(paths);
  s.finished_seen = s.finished_ok = false;
  XSetSelectionOwner(s.display, s.selection, s.source, CurrentTime);
  XFlush(s.display);
}

bool XdndSource::Move(int32_t root_x, int32_t root_y) {
  State& s = *state_;
  // Takes in a waiting status first, so that the new position can go out now rather than be held.
  s.Pump(0);
  long version = 0;
  const Window target = s.FindTarget(root_x, root_y, &version);
  if (target != s.target) {
    s.SendLeave();
    if (!target) return false;
    s.target = target;
    s.version = version;
    // The version sits in the top byte, 5 giving 0x05000000. The low bit stays clear because the
    // types, here just one, fit in the message itself.
    s.Send(target, s.enter, long(s.source), version << 24, long(s.uri_list), None, None);
  }
  if (s.waiting_status) {
    // One position at a time: the newest goes once the last is answered.
    s.position_pending = true;
    s.pending_x = root_x;
    s.pending_y = root_y;
  } else {
    s.SendPosition(root_x, root_y);
  }
  s.Pump(0);
  // The latest answer read, which may be for an earlier point; false after entering a window until
  // it answers.
  return s.accepted;
}

void XdndSource::Leave() {
  state_->SendLeave();
}

bool XdndSource::Drop(int32_t wait_ms) {
  State& s = *state_;
  // One deadline covers both waits: with 1000 ms, a status that takes 300 leaves about 700 for the
  // finish.
  const int64_t deadline = NowMilliseconds() + wait_ms;
  // The answer to the last position decides whether the target takes it.
  while (s.target && s.waiting_status && NowMilliseconds() < deadline)
    s.Pump(int32_t(deadline - NowMilliseconds()));
  if (!s.target || !s.accepted) {
    s.SendLeave();
    return false;
  }
  s.finished_seen = false;
  s.Send(s.target, s.drop, long(s.source), 0, CurrentTime, 0, 0);
  // The target usually asks for the data now, and Pump serves that request while waiting for the
  // finish.
  while (!s.finished_seen && NowMilliseconds() < deadline)
    s.Pump(int32_t(deadline - NowMilliseconds()));
  const bool done = s.finished_seen && s.finished_ok;
  // Cleared without a leave message, since the drop has already ended the exchange with this
  // window.
  s.target = 0;
  s.accepted = false;
  return done;
}

unsigned long XdndSource::TargetWindow() const {
  return state_->target;
}

bool XdndSource::IsAccepted() const {
  return state_->accepted;
}

}  // namespace platform
