#pragma once

// Dragging files out of the program to other programs on an X display: the
// source side of the X drag-and-drop protocol (XDND), offering the files as
// "text/uri-list". It keeps a connection and a small unmapped window of its
// own, so the events of the display library's connection are never touched.
// Where there is no X display (Wayland without XWayland) Open fails and
// nothing is offered.
//
// Thread: one thread uses a source at a time (the main thread, where the
// pointer is followed). Drop waits, serving the target's data request,
// until the target has finished or the wait is over.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// "file://" + the path with every byte outside the unreserved characters and
// '/' written as %XX.
std::string FileUri(const std::string& path);
// The text/uri-list body of the paths: one URI a line, "\r\n" after each.
std::string UriList(const std::vector<std::string>& paths);

class XdndSource {
 public:
  // A source on the named display (null: $DISPLAY); null when none opens.
  static std::unique_ptr<XdndSource> Open(const char* display_name = nullptr);
  ~XdndSource();
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  // Starts offering the files (absolute paths); a drag in progress ends.
  void Begin(const std::vector<std::string>& paths);
  // The pointer is at a point of the screen (root coordinates): the window
  // there that speaks XDND is told of the drag; any earlier one is left.
  // True when that window accepts the drop.
  bool Move(int32_t root_x, int32_t root_y);
  // The pointer went back over one of the program's own windows.
  void Leave();
  // The button was released: drops on the accepting window and serves its
  // data request; true when it reports the drop done. Waits at most
  // `wait_ms` milliseconds.
  bool Drop(int32_t wait_ms = 3000);
  void Cancel() { Leave(); }

  // The window under the last point that speaks XDND (0 when none).
  unsigned long TargetWindow() const;
  bool IsAccepted() const;

 private:
  struct State;
  explicit XdndSource(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
