#pragma once

// Drag and drop between the windows of this process, and files dropped in
// from other programs.
//
// A drag is one process-wide drag state (UIDragSession). It starts with
// UIWindowBase::DragFiles: a '_DRP' message (a file list, one "file" string
// per path) is carried as a file list, any other message flattened in the
// framework's private format. While it runs, the SDL event translation feeds
// it the pointer: the window under the pointer is the drop target, whose
// views see the dragged message through their mouse-moved and drag-over
// hooks; releasing the button drops, Escape cancels.
//
// The private format is accepted only from the drag state of this process
// (it carries a random token that no other process knows), because a
// flattened message may hold pointer items that mean something only here.
// A message built from anything that came from outside has its pointer
// items stripped.
//
// Files dropped from other programs arrive as SDL drop events and are
// dropped the same way as a '_DRP' message. A file list dragged out of the
// program's windows goes on as an X drag to other programs, which get the
// files as "text/uri-list" (not where there is no X display).
//
// The drop reaches UIWindowBase::DropTargetAt (point, what code): that
// view's MessageDropped gets the message with "drop_point" (canvas pixels
// of the target window) and "drop_effect" (int32); without such a view the
// message is posted to the window, unless a layer covers the point.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/PMessage.h"
#include "framework/support/PPoint.h"
#include "graphics/raster/PBitmap.h"

class UIWindowBase;

// Drop effects.
enum UIDropEffect : int32_t {
  kDropEffectNone = 0,
  kDropEffectCopy = 1,
  kDropEffectMove = 2,
  kDropEffectLink = 4,
};

// The private format's what code of a file list and of an unknown item.
constexpr uint32_t kDropFilesWhat = FrameworkTag("_DRP");
constexpr uint32_t kDropUnknownWhat = FrameworkTag("UNKN");

// The effect a target window reports for the modifier keys held: copy when
// its last own drag did not allow moving; otherwise link with Ctrl and
// Shift, copy with Ctrl alone, else move.
int32_t DropEffectFor(bool move_allowed, int32_t modifiers);

// What a drag offers, in the forms a drop target reads.
struct UIDragData {
  std::vector<std::string> files;        // a file list (paths, UTF-8)
  std::vector<uint8_t> private_message;  // a flattened framework message
  uint64_t origin = 0;                   // token of the drag state that made it
};

// The dragged message a target builds from a drag's data: the private
// format when it comes from this process's running drag (null when it does
// not unflatten), else a '_DRP' with one "file" per path, else an empty
// 'UNKN'. Anything not from this process has no pointer items.
std::unique_ptr<PMessage> DraggedMessageFrom(const UIDragData& data);

// The pixels of a drag cursor made from an image: each pixel keeps its colour
// and about three quarters of its alpha (the top byte of (p >> 1) + (p >> 2));
// with rounded corners the corner pixels outside a radius of 3 become clear.
std::unique_ptr<PBitmap> MakeDragCursorImage(const PBitmap& image, bool round_corners);

// The cursors a drag shows: over a target that allows moving, the link
// image for a link, the copy image for a copy, else the image; otherwise the
// image when there is one, else the system's cursor.
struct UIDragCursors {
  std::shared_ptr<PBitmap> image, copy, link;  // cursor pixels, or null
  PPoint hotspot;
  bool move_allowed = false;
};
// The cursor image for an effect (null: the system's cursor).
const PBitmap* DragCursorFor(const UIDragCursors& cursors, int32_t effect);

// Removes pointer items (also in nested messages) and the in-memory
// delivery fields (function, callback, user data, target).
void StripPointerItems(PMessage* message);

// Delivers a drop to a window (the calling thread takes its view lock):
// adds "drop_point" and "drop_effect", then hands the message to the view
// accepting its what code, or posts it to the window unless a layer blocked
// the point. Answers whether a view or the window received it.
bool DeliverDrop(UIWindowBase* window, PMessage message, PPoint point, int32_t effect);

// The pointer over a window with a dragged message (null ends the feedback):
// the hover view and the mouse watchers see it, on the calling thread under
// the view lock.
void ShowDragOver(UIWindowBase* window, PPoint point, const PMessage* dragged);

// The process's drag state. Every function is safe on any thread; targets
// are entered and left on the thread that moves the pointer (the main
// thread for SDL windows).
class UIDragSession {
 public:
  // Starts a drag of a copy of the message from a window; false when one
  // runs already, the message is null or cannot be flattened.
  static bool Begin(UIWindowBase* source, const PMessage* message,
                    const UIDragCursors& cursors = UIDragCursors());
  static UIDragCursors Cursors();
  static bool IsActive();
  // The running drag's token (0 = none).
  static uint64_t Token();
  // The files of the running drag (empty for other messages).
  static std::vector<std::string> Files();
  static UIWindowBase* Source();
  // The window under the pointer now, or null.
  static UIWindowBase* Target();
  // The pointer is over `window` (null: over no window of ours) at a point
  // in its canvas pixels: leaves the previous target, enters the new one,
  // shows the dragged message there. Answers the effect (0 over nothing).
  static int32_t Track(UIWindowBase* window, PPoint point, int32_t modifiers);
  // The button was released over `window` (null: nowhere): the drop. Ends
  // the drag; answers the effect reported to the source (0 = nothing
  // dropped).
  static int32_t Drop(UIWindowBase* window, PPoint point, int32_t modifiers);
  // Escape: the target is left, nothing dropped, the drag ends.
  static void Cancel();
  // A window that goes away is forgotten as source and target.
  static void WindowGone(UIWindowBase* window);
};

// Handles one SDL event for a window while a drag runs (main thread):
// pointer moves, the release and Escape belong to the drag. Answers whether
// the event was used up.
union SDL_Event;
class UISDLWindow;
bool HandleDragEvent(UISDLWindow* window, const SDL_Event& event);
// The end of an SDL file drop on a window: the drop list becomes a '_DRP'
// dropped at the pointer.
void HandleFileDrop(UISDLWindow* window, const std::vector<std::string>& files, PPoint point,
                    int32_t modifiers);
