// Drag and drop: the process's drag state, the drop target's rules and the
// SDL side (pointer feeding while a drag runs, file drops from outside).

#include "ui/window/UIDragDrop.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/display/XdndSource.h"
#include "ui/view/UIView.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

// With moving allowed, Ctrl and Shift together must be tested before Ctrl alone, or a link would
// come out as a copy. Shift alone still moves.
int32_t DropEffectFor(bool move_allowed, int32_t modifiers) {
  if (!move_allowed) return kDropEffectCopy;
  const bool ctrl = (modifiers & kModCtrl) != 0;
  const bool shift = (modifiers & kModShift) != 0;
  if (ctrl && shift) return kDropEffectLink;
  if (ctrl) return kDropEffectCopy;
  return kDropEffectMove;
}

// Makes a see-through copy of the image for the pointer. An image that is empty or not 4 bytes per
// pixel yields an empty bitmap, not null.
std::unique_ptr<PBitmap> MakeDragCursorImage(const PBitmap& image, bool round_corners) {
  auto cursor = std::make_unique<PBitmap>();
  if (image.bytes_per_pixel != 4 || image.width <= 0 || image.height <= 0) return cursor;
  const int32_t w = image.width, h = image.height;
  cursor->Create(PRect(0, 0, float(w), float(h)), 4);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const uint32_t p = image.PixelAt(x, y);
      // Half plus a quarter of the pixel value leaves three quarters of its alpha in the top byte,
      // and the sum cannot overflow: alpha 255 becomes 191. The colour bits are taken unchanged
      // from the source.
      const uint32_t alpha = (((p >> 1) + (p >> 2)) >> 24) & 0xff;
      cursor->SetPixel(x, y, (alpha << 24) | (p & 0xffffff));
    }
  if (round_corners) {
    // Each corner's 3 × 3 square keeps what lies within 3 pixels of a centre
    // 3 pixels in from both edges.
    for (int32_t y = 0; y < std::min(3, h); y++)
      for (int32_t x = 0; x < std::min(3, w); x++) {
        // Measured from pixel centres. Pixel (0, 0) gives 2.5² + 2.5² = 12.5 and is cleared; pixel
        // (1, 0) gives 1.5² + 2.5² = 8.5 and stays. The result is mirrored to the other three
        // corners.
        const float dx = 3 - (float(x) + 0.5f), dy = 3 - (float(y) + 0.5f);
        if (dx * dx + dy * dy <= 9) continue;
        cursor->SetPixel(x, y, 0);
        cursor->SetPixel(w - 1 - x, y, 0);
        cursor->SetPixel(x, h - 1 - y, 0);
        cursor->SetPixel(w - 1 - x, h - 1 - y, 0);
      }
  }
  return cursor;
}

// The pointer is borrowed from the cursors and is null where that image was not supplied. An
// effect of none falls through to the plain image.
const PBitmap* DragCursorFor(const UIDragCursors& cursors, int32_t effect) {
  if (!cursors.move_allowed) return cursors.image.get();
  if (effect == kDropEffectLink) return cursors.link.get();
  if (effect == kDropEffectCopy) return cursors.copy.get();
  return cursors.image.get();
}

// Rebuilds the message without its pointer items, at every nesting depth, and keeps the order of
// the rest.
void StripPointerItems(PMessage* message) {
  if (!message) return;
  PMessage clean(message->what);
  for (int32_t i = 0; i < message->CountItems(); i++) {
    const MessageItem& item = message->ItemAt(i);
    if (item.type == kPointerType) continue;
    if (item.type == kMessageType) {
      PMessage nested;
      // Works on a copy of the nested message; one without data becomes an empty message under the
      // same name.
      if (item.data) nested = *static_cast<const PMessage*>(item.data);
      StripPointerItems(&nested);
      clean.AddMessage(item.name, nested);
      continue;
    }
    clean.AddItem(item.name, item.type, -1, int32_t(item.size), item.Bytes());
  }
  *message = clean;
  // These fields hold addresses as well, so they are cleared like the pointer items.
  message->function = nullptr;
  message->callback = nullptr;
  message->user_data = nullptr;
  message->target = nullptr;
}

std::unique_ptr<PMessage> DraggedMessageFrom(const UIDragData& data) {
  // Token() answers 0 when no drag runs, so an origin of 0 has to be ruled out first, or data
  // without an origin would pass as this process's own.
  const bool own = data.origin != 0 && data.origin == UIDragSession::Token();
  if (own && !data.private_message.empty()) {
    auto message = std::make_unique<PMessage>();
    // A private message that cannot be read back gives null, and Drop then delivers nothing.
    if (message->Unflatten(data.private_message.data(), int32_t(data.private_message.size())) !=
        kOk)
      return nullptr;
    return message;
  }
  // Another process's private format is never read: its pointer items
  // would point into nothing (or anywhere).
  std::unique_ptr<PMessage> message;
  if (!data.files.empty()) {
    message = std::make_unique<PMessage>(kDropFilesWhat);
    for (const std::string& file : data.files) message->AddString("file", file.c_str());
  } else {
    message = std::make_unique<PMessage>(kDropUnknownWhat);
  }
  if (!own) StripPointerItems(message.get());
  return message;
}

// Takes the message by value, so the drop items added here do not reach the caller's copy. The
// outcome is one of three: a view takes the drop at once, the window gets it as a posted message,
// or a blocked point refuses it and the answer is false.
bool DeliverDrop(UIWindowBase* window, PMessage message, PPoint point, int32_t effect) {
  if (!window || !window->IsAlive()) return false;
  // Items of these names may have come along in the dragged message; removing them leaves the
  // receiver just this drop's values.
  message.RemoveName("drop_point");
  message.RemoveName("drop_effect");
  message.AddPoint("drop_point", point);
  message.AddInt32("drop_effect", effect);
  // The result is kept so that Unlock is called only for a lock that was taken.
  const bool locked = window->Lock();
  bool blocked = false;
  UIView* view = window->DropTargetAt(point, message.what, &blocked);
  bool delivered = false;
  if (view) {
    view->MessageDropped(point, &message);
    delivered = true;
  } else if (!blocked) {
    delivered = window->PostMessage(message) == kOk;
  }
  if (locked) window->Unlock();
  return delivered;
}

// Feeds the drag to the window as a pointer move. Callers pass (-1, -1) with a null message to
// tell a window that the drag has left it.
void ShowDragOver(UIWindowBase* window, PPoint point, const PMessage* dragged) {
  if (!window || !window->Lock()) return;
  window->RouteMouseMoved(point, const_cast<PMessage*>(dragged));
  window->Unlock();
}

// --- The drag state ---

namespace {

// The one drag this process can run at a time; the mutex guards the other fields. The windows are
// plain pointers, which WindowGone clears.
struct DragState {
  std::mutex mutex;
  bool active = false;
  uint64_t token = 0;
  UIWindowBase* source = nullptr;
  UIWindowBase* target = nullptr;
  UIDragData data;
  UIDragCursors cursors;
  std::shared_ptr<PMessage> dragged;  // as the current target built it
};

DragState& State() {
  static DragState state;
  return state;
}

// Takes the mutex itself, so callers must have released it: std::mutex cannot be locked twice by
// one thread.
void EndDrag(DragState& state) {
  std::lock_guard<std::mutex> guard(state.mutex);
  state.active = false;
  state.token = 0;
  state.source = nullptr;
  state.target = nullptr;
  state.dragged.reset();
  state.data = UIDragData();
  state.cursors = UIDragCursors();
}

// Zero means no drag, so a drawn zero is thrown away. The generator has its own mutex because
// Begin calls this with only the drag state locked.
uint64_t NewToken() {
  static std::mutex mutex;
  static std::mt19937_64 generator{[] {
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
  }()};
  std::lock_guard<std::mutex> guard(mutex);
  uint64_t token = 0;
  while (token == 0) token = generator();
  return token;
}

}  // namespace

// A file list is kept as paths, which other programs can take as well; other messages are
// flattened into the private form. All of this happens before the state is locked, so a failure
// leaves the state as it was.
bool UIDragSession::Begin(UIWindowBase* source, const PMessage* message,
                          const UIDragCursors& cursors) {
  if (!message) return false;
  UIDragData data;
  if (message->what == kDropFilesWhat) {
    for (int32_t i = 0; i < message->CountName("file"); i++)
      if (const char* file = message->GetString("file", i)) data.files.emplace_back(file);
  } else {
    const int32_t size = message->FlattenedSize();
    if (size <= 0) return false;
    data.private_message.resize(size_t(size));
    if (message->Flatten(data.private_message.data(), size) != kOk) return false;
  }
  DragState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  // A second drag is refused and the running one goes on undisturbed.
  if (state.active) return false;
  state.active = true;
  state.token = NewToken();
  data.origin = state.token;
  state.data = std::move(data);
  state.source = source;
  state.target = nullptr;
  state.cursors = cursors;
  state.dragged.reset();
  return true;
}

std::vector<std::string> UIDragSession::Files() {
  DragState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.active ? state.data.files : std::vector<std::string>();
}

// Answers a copy that shares the images, so they outlast EndDrag for as long as the caller holds
// it.
UIDragCursors UIDragSession::Cursors() {
  DragState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.cursors;
}

bool UIDragSession::IsActive() {
  DragState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.active;
}

uint64_t UIDragSession::Token() {
  DragState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.active ? state.token : 0;
}

UIWindowBase* UIDragSession::Source() {
  DragState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.source;
}

UIWindowBase* UIDragSession::Target() {
  DragState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.target;
}

// One pointer step of the drag. Going from window A to window B first tells A that the drag left,
// then builds the message for B and shows it there; further steps over B reuse that message. A
// null window only does the leaving part.
int32_t UIDragSession::Track(UIWindowBase* window, PPoint point, int32_t modifiers) {
  DragState& state = State();
  UIWindowBase* left = nullptr;
  UIDragData data;
  bool entered = false;
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.active) return kDropEffectNone;
    if (state.target != window) {
      left = state.target;
      state.target = window;
      // Dropped on each change of window, so the next target starts from a freshly built message.
      state.dragged.reset();
      entered = window != nullptr;
      data = state.data;
    }
  }
  // Windows are called without the state's lock: a window's thread may hold
  // its view lock while it starts a drag.
  if (left) ShowDragOver(left, PPoint(-1, -1), nullptr);
  if (!window) return kDropEffectNone;
  std::shared_ptr<PMessage> dragged;
  if (entered) {
    dragged = DraggedMessageFrom(data);
    std::lock_guard<std::mutex> guard(state.mutex);
    // The lock was open while the message was built, so the drag may have ended or moved on. The
    // message is stored only if this window is still the target.
    if (state.active && state.target == window) state.dragged = dragged;
  } else {
    std::lock_guard<std::mutex> guard(state.mutex);
    // The shared copy keeps the message alive during the call below, even if another thread ends
    // the drag meanwhile.
    dragged = state.dragged;
  }
  ShowDragOver(window, point, dragged.get());
  return DropEffectFor(window->DragMoveAllowed(), modifiers);
}

// Ends the drag before any window is called, so a new drag can already begin from within the
// delivery. A null window ends it without delivering.
int32_t UIDragSession::Drop(UIWindowBase* window, PPoint point, int32_t modifiers) {
  DragState& state = State();
  UIWindowBase* previous = nullptr;
  std::shared_ptr<PMessage> dragged;
  UIDragData data;
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.active) return kDropEffectNone;
    previous = state.target;
    // The message shown while hovering serves for the drop too; a window that was not the last
    // target has one built below.
    dragged = previous == window ? state.dragged : nullptr;
    data = state.data;
  }
  // The dragged message is read while the drag still runs (its token is the
  // proof of origin), then the drag ends.
  if (window && !dragged) dragged = DraggedMessageFrom(data);
  EndDrag(state);
  // The release can land on a window that Track never saw, and the last tracked one must still
  // hear that the drag left.
  if (previous && previous != window) ShowDragOver(previous, PPoint(-1, -1), nullptr);
  if (!window || !dragged) return kDropEffectNone;
  const int32_t effect = DropEffectFor(window->DragMoveAllowed(), modifiers);
  DeliverDrop(window, *dragged, point, effect);
  return effect;
}

void UIDragSession::Cancel() {
  DragState& state = State();
  UIWindowBase* previous = nullptr;
  {
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.active) return;
    // Read now because EndDrag clears it; the window is told after the mutex is free.
    previous = state.target;
  }
  EndDrag(state);
  if (previous) ShowDragOver(previous, PPoint(-1, -1), nullptr);
}

// Forgets the window but lets the drag run on, so later steps do not call a window that is gone.
// The message goes with the target it was built for.
void UIDragSession::WindowGone(UIWindowBase* window) {
  DragState& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.source == window) state.source = nullptr;
  if (state.target == window) {
    state.target = nullptr;
    state.dragged.reset();
  }
}

// --- The window's side ---

bool UIWindowBase::DragFiles(PMessage* message, PBitmap* image, PPoint hotspot, PBitmap* copy_image,
                             PBitmap* link_image) {
  (void)image, (void)hotspot, (void)link_image;
  if (!message) return false;
  fDragMoveAllowed.store(copy_image != nullptr);
  return UIDragSession::Begin(this, message);
}

// --- SDL ---

namespace {

// The live window whose area holds a screen point (window units). The
// window the drag came from wins where windows overlap; among the others
// the first listed (SDL does not tell the stacking order).
UISDLWindow* WindowAtScreenPoint(int x, int y, UISDLWindow* preferred) {
  std::shared_lock<std::shared_mutex> guard(WindowListLock());
  UISDLWindow* found = nullptr;
  for (UISDLWindow* window : LiveWindows()) {
    SDL_Window* native = window->NativeWindow();
    if (!native) continue;
    const uint32_t flags = SDL_GetWindowFlags(native);
    // Hidden and minimized windows still report a position and size, so they are passed over
    // before the area test.
    if (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) continue;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    SDL_GetWindowPosition(native, &wx, &wy);
    SDL_GetWindowSize(native, &ww, &wh);
    // The right and bottom edges lie outside: a window at 100 with a width of 50 covers 100 to
    // 149.
    if (x < wx || y < wy || x >= wx + ww || y >= wy + wh) continue;
    if (window == preferred) return window;
    // The search goes on after the first hit, since the preferred window may come later in the
    // list.
    if (!found) found = window;
  }
  return found;
}

// The window under an event's pointer and the point in its canvas pixels.
UISDLWindow* PointerTarget(UISDLWindow* window, int32_t event_x, int32_t event_y, PPoint* point) {
  // Event coordinates count from the window that received the event, which need not be the one
  // under the pointer. With that window at (100, 100), an event at (250, 20) is screen point (350,
  // 120); a target at (300, 100) with scale 2 gets (100, 40). With no target the point is left
  // unset.
  int wx = 0, wy = 0;
  if (window->NativeWindow()) SDL_GetWindowPosition(window->NativeWindow(), &wx, &wy);
  const int sx = wx + event_x, sy = wy + event_y;
  UISDLWindow* target =
      WindowAtScreenPoint(sx, sy, dynamic_cast<UISDLWindow*>(UIDragSession::Source()));
  if (!target) return nullptr;
  int tx = 0, ty = 0;
  SDL_GetWindowPosition(target->NativeWindow(), &tx, &ty);
  const float scale = target->PixelScale();
  *point = PPoint(float(sx - tx) * scale, float(sy - ty) * scale);
  return target;
}

// The SDL cursors of the running drag (main thread only).
struct SdlDragCursors {
  // The drag these cursors were made for; 0 while there are none.
  uint64_t token = 0;
  const PBitmap* images[3] = {nullptr, nullptr, nullptr};
  SDL_Cursor* cursors[3] = {nullptr, nullptr, nullptr};
  UIDragCursors source;  // keeps the images alive
};

SdlDragCursors& DragCursors() {
  static SdlDragCursors cursors;
  return cursors;
}

// The SDL cursors are plain pointers and must be freed one by one; the reset after that lets go of
// the images and clears the token.
void FreeDragCursors() {
  SdlDragCursors& c = DragCursors();
  for (SDL_Cursor*& cursor : c.cursors) {
    if (cursor) SDL_FreeCursor(cursor);
    cursor = nullptr;
  }
  c = SdlDragCursors();
}

SDL_Cursor* MakeSdlCursor(const PBitmap* image, PPoint hotspot) {
  if (!image || !image->pixels) return nullptr;
  // The surface borrows the bitmap's pixels rather than copying them, and its row length assumes 4
  // bytes per pixel.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      image->pixels, image->width, image->height, 32, image->width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  // SDL refuses a hotspot outside the image, so it is pulled to the nearest pixel inside.
  const int x = std::clamp(int(hotspot.x), 0, image->width - 1);
  const int y = std::clamp(int(hotspot.y), 0, image->height - 1);
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, x, y);
  SDL_FreeSurface(surface);
  return cursor;
}

// Shows the cursor for the effect over the current target.
void ShowDragCursor(int32_t effect) {
  SdlDragCursors& c = DragCursors();
  const uint64_t token = UIDragSession::Token();
  // Cursors are built once per drag: a new token means the held ones belong to an earlier drag.
  if (c.token != token) {
    FreeDragCursors();
    c.token = token;
    c.source = UIDragSession::Cursors();
    c.images[0] = c.source.image.get();
    c.images[1] = c.source.copy.get();
    c.images[2] = c.source.link.get();
    for (int i = 0; i < 3; i++) c.cursors[i] = MakeSdlCursor(c.images[i], c.source.hotspot);
  }
  // The chosen image is matched by address to its SDL cursor. Where there is no image or its
  // cursor could not be made, the present cursor stays.
  const PBitmap* image = DragCursorFor(c.source, effect);
  for (int i = 0; i < 3; i++)
    if (image && c.images[i] == image && c.cursors[i]) SDL_SetCursor(c.cursors[i]);
}

// After the drag: the window's own cursor again.
void EndDragCursor(UISDLWindow* window) {
  // Token 0 means this drag set no cursor, so there is nothing to put back.
  if (DragCursors().token == 0) return;
  FreeDragCursors();
  SetCursorKind(0, window);
}

}  // namespace

namespace {

// A file list dragged off the program's windows goes on as an X drag to
// other programs (main thread only). The source is opened on the first such
// drag and kept; without an X display it is never tried again.
struct OutsideDrag {
  std::unique_ptr<platform::XdndSource> source;
  bool unavailable = false;
  uint64_t token = 0;  // the drag the source offers now (0: none)
};

OutsideDrag& Outside() {
  static OutsideDrag outside;
  return outside;
}

void FollowOutside(UISDLWindow* window, int32_t event_x, int32_t event_y, bool over_ours) {
  OutsideDrag& o = Outside();
  if (over_ours) {
    // The token is kept, so when the pointer goes outside again the same outside drag continues
    // with Move and no second Begin.
    if (o.source && o.token) o.source->Leave();
    return;
  }
  if (o.unavailable) return;
  const std::vector<std::string> files = UIDragSession::Files();
  // Empty also for a drag with a private message, which therefore never opens the X source.
  if (files.empty()) return;
  if (!o.source) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && strcmp(driver, "x11") == 0) o.source = platform::XdndSource::Open();
    if (!o.source) {
      o.unavailable = true;
      return;
    }
  }
  const uint64_t token = UIDragSession::Token();
  // Offers the files once per drag; later steps only move.
  if (o.token != token) {
    o.source->Begin(files);
    o.token = token;
  }
  int wx = 0, wy = 0;
  if (window->NativeWindow()) SDL_GetWindowPosition(window->NativeWindow(), &wx, &wy);
  // The source takes screen coordinates, so the window's position is added to the event's.
  o.source->Move(wx + event_x, wy + event_y);
}

// The release: a drop on another program's window when one accepts.
void EndOutside(bool drop) {
  OutsideDrag& o = Outside();
  // Nothing to end if the drag never left the program's windows.
  if (!o.source || !o.token) return;
  if (drop)
    o.source->Drop();
  else
    o.source->Leave();
  o.token = 0;
}

}  // namespace

// True means the event is used up by the drag. Without a running drag the answer is false and the
// event takes its usual course.
bool HandleDragEvent(UISDLWindow* window, const SDL_Event& event) {
  if (!UIDragSession::IsActive()) return false;
  PPoint point;
  switch (event.type) {
    case SDL_MOUSEMOTION: {
      UISDLWindow* target = PointerTarget(window, event.motion.x, event.motion.y, &point);
      if (!(event.motion.state & SDL_BUTTON_LMASK)) {
        // The button went up before the drag began (or its release was
        // missed): the drag drops where the pointer is.
        EndOutside(target == nullptr);
        UIDragSession::Drop(target, point, GetModifierKeys());
        EndDragCursor(window);
        return true;
      }
      FollowOutside(window, event.motion.x, event.motion.y, target != nullptr);
      ShowDragCursor(UIDragSession::Track(target, point, GetModifierKeys()));
      return true;
    }
    case SDL_MOUSEBUTTONUP: {
      UISDLWindow* target = PointerTarget(window, event.button.x, event.button.y, &point);
      // No window of this program under the pointer means the release may belong to another
      // program; otherwise the outside drag is just left.
      EndOutside(target == nullptr);
      UIDragSession::Drop(target, point, GetModifierKeys());
      EndDragCursor(window);
      return false;  // the pressed view still gets its release
    }
    case SDL_KEYDOWN:
      if (event.key.keysym.sym != SDLK_ESCAPE) return false;
      // Escape leaves the other program's window without a drop before the program's own drag is
      // cancelled.
      EndOutside(false);
      UIDragSession::Cancel();
      EndDragCursor(window);
      return true;
    default:
      return false;
  }
}

// Files from outside arrive without a drag session, so the message is built here and the drag
// state is not touched.
void HandleFileDrop(UISDLWindow* window, const std::vector<std::string>& files, PPoint point,
                    int32_t modifiers) {
  PMessage drop(kDropFilesWhat);
  for (const std::string& file : files) drop.AddString("file", file.c_str());
  // Shown as a hover first, so the window sees the drag at this point before the drop arrives.
  ShowDragOver(window, point, &drop);
  DeliverDrop(window, drop, point, DropEffectFor(window->DragMoveAllowed(), modifiers));
}
