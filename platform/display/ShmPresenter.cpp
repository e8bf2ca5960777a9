#include "platform/display/ShmPresenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Memory.h"
#include "platform/PlatformThread.h"

namespace platform {

namespace shm {
// One block of shared memory and the server's image over it: named, as
// the presenter's parts hold it.
struct Segment {
  XShmSegmentInfo info{};
  XImage* image = nullptr;  // made when the server is told (main thread)
  void* pixels = nullptr;
  size_t bytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool attached = false;  // the server has attached it
};
}  // namespace shm
using shm::Segment;

namespace {

// Where the canvas's 0xAARRGGBB words keep each colour.
constexpr unsigned long kCanvasRed = 0x00ff0000;
constexpr unsigned long kCanvasGreen = 0x0000ff00;
constexpr unsigned long kCanvasBlue = 0x000000ff;

// X errors during an attach: Xlib reports them to one process-wide handler,
// so the one in force is swapped for this one around the request (main
// thread only).
bool gRefused = false;
int NoteRefusal(Display*, XErrorEvent*) {
  gRefused = true;
  return 0;
}

bool MakeSegment(int32_t width, int32_t height, Segment* segment) {
  const size_t bytes = size_t(width) * size_t(height) * 4;
  // Readable and writable by this user only: the server runs as root or as
  // the same user.
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* pixels = shmat(id, nullptr, 0);
  if (pixels == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  segment->info.shmid = id;
  segment->info.shmaddr = static_cast<char*>(pixels);
  segment->info.readOnly = True;
  segment->pixels = pixels;
  segment->bytes = bytes;
  segment->width = width;
  segment->height = height;
  return true;
}

// Lets go of a segment the server no longer holds: one never attached, or
// one detached and followed by a round trip. An empty one (taken by a
// presenter) is left alone.
void ReleaseSegment(Segment* segment) {
  if (!segment->pixels) return;
  if (segment->image) {
    // The pixels are the segment's, not the image's own allocation.
    segment->image->data = nullptr;
    XDestroyImage(segment->image);
    segment->image = nullptr;
  }
  if (!segment->attached) shmctl(segment->info.shmid, IPC_RMID, nullptr);
  shmdt(segment->pixels);
  segment->pixels = nullptr;
}

// A helper's work on memory nobody else touches yet: the kernel backs the
// pages, then each is written once with what it holds. On some virtual
// machines a backed page still costs a trap at its first write from the
// program, as much as the fault itself.
void ReadyPages(void* pixels, size_t bytes) {
  Prefault(pixels, bytes);
  const long page = sysconf(_SC_PAGESIZE);
  const size_t step = page > 0 ? size_t(page) : 4096;
  auto* byte = static_cast<volatile unsigned char*>(pixels);
  for (size_t at = 0; at < bytes; at += step) byte[at] = byte[at];
}

}  // namespace

struct ShmPremade::Parts {
  Segment segment;  // pixels null once a presenter took it
  std::thread readying;
};

ShmPremade::ShmPremade() : parts_(std::make_unique<Parts>()) {}

ShmPremade::~ShmPremade() {
  if (parts_->readying.joinable()) parts_->readying.join();
  ReleaseSegment(&parts_->segment);
}

std::unique_ptr<ShmPremade> ShmPresenter::Premake(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return nullptr;
  std::unique_ptr<ShmPremade> premade(new ShmPremade());
  Segment& segment = premade->parts_->segment;
  if (!MakeSegment(width, height, &segment)) return nullptr;
  try {
    premade->parts_->readying = std::thread([pixels = segment.pixels, bytes = segment.bytes] {
      PlatformSetThreadName("shm_pages");
      ReadyPages(pixels, bytes);
    });
  } catch (const std::system_error&) {
    // Without a helper the pages fault in as the first frame is drawn.
  }
  return premade;
}

struct ShmPresenter::Impl {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  std::mutex mutex;  // guards the segments between Reserve and Show
  Segment current;
  std::vector<Segment> retired;  // still known to the server or mapped
  bool broken = false;
  bool shown = false;  // a frame has reached the window

  // The image over `segment`'s pixels, made without the server.
  bool MakeImage(Segment* segment) {
    if (!segment->image)
      segment->image =
          XShmCreateImage(display, visual, unsigned(depth), ZPixmap, segment->info.shmaddr,
                          &segment->info, unsigned(segment->width), unsigned(segment->height));
    return segment->image != nullptr;
  }

  // Main thread: the server attaches `segment`; false when it refused.
  bool Attach(Segment* segment) {
    if (!MakeImage(segment)) return false;
    gRefused = false;
    XErrorHandler previous = XSetErrorHandler(NoteRefusal);
    const Status asked = XShmAttach(display, &segment->info);
    XSync(display, False);
    XSetErrorHandler(previous);
    // Marked for removal once both sides hold it: it goes with the last of
    // them, even when this program ends abruptly.
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    segment->attached = asked && !gRefused;
    return segment->attached;
  }

  // Main thread: the server lets go of every retired segment.
  void DropRetired() {
    if (retired.empty()) return;
    bool detached = false;
    for (Segment& segment : retired)
      if (segment.attached) {
        XShmDetach(display, &segment.info);
        detached = true;
      }
    if (detached) XSync(display, False);
    for (Segment& segment : retired) ReleaseSegment(&segment);
    retired.clear();
  }
};

ShmPresenter::ShmPresenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ShmPresenter> ShmPresenter::Create(SDL_Window* window, int32_t width,
                                                   int32_t height,
                                                   std::unique_ptr<ShmPremade> premade) {
  if (!window || width < 1 || height < 1) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->display = info.info.x11.display;
  impl->window = info.info.x11.window;
  if (!impl->display || !XShmQueryExtension(impl->display)) return nullptr;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(impl->display, impl->window, &attributes)) return nullptr;
  impl->visual = attributes.visual;
  impl->depth = attributes.depth;
  // The server must read the canvas's words as they are.
  if (!impl->visual || impl->visual->red_mask != kCanvasRed ||
      impl->visual->green_mask != kCanvasGreen || impl->visual->blue_mask != kCanvasBlue ||
      (impl->depth != 24 && impl->depth != 32))
    return nullptr;
  if (premade) {
    ShmPremade::Parts& parts = *premade->parts_;
    if (parts.readying.joinable()) parts.readying.join();
    if (parts.segment.width == width && parts.segment.height == height) {
      impl->current = parts.segment;
      parts.segment = Segment();
    }
    premade.reset();
  }
  if (!impl->current.pixels && !MakeSegment(width, height, &impl->current)) return nullptr;
  // From here a presenter that is not returned lets its segment go.
  Impl& d = *impl;
  std::unique_ptr<ShmPresenter> presenter(new ShmPresenter(std::move(impl)));
  if (!d.MakeImage(&d.current)) return nullptr;
  const XImage* image = d.current.image;
  if (image->bits_per_pixel != 32 || image->bytes_per_line != width * 4 ||
      image->byte_order != (SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst))
    return nullptr;
  d.gc = XCreateGC(d.display, d.window, 0, nullptr);
  if (!d.gc) return nullptr;
  return presenter;
}

ShmPresenter::~ShmPresenter() {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  impl_->retired.push_back(impl_->current);
  impl_->current = Segment();
  impl_->DropRetired();
  if (impl_->gc) XFreeGC(impl_->display, impl_->gc);
}

uint32_t* ShmPresenter::Reserve(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  Impl& d = *impl_;
  if (d.broken) return nullptr;
  if (width <= d.current.width && height <= d.current.height)
    return static_cast<uint32_t*>(d.current.pixels);
  Segment grown;
  const int32_t w = std::max(width, d.current.width);
  const int32_t h = std::max(height, d.current.height);
  if (!MakeSegment(w + w / 4, h + h / 4, &grown)) {
    d.broken = true;
    return nullptr;
  }
  d.retired.push_back(d.current);
  d.current = grown;
  return static_cast<uint32_t*>(d.current.pixels);
}

uint32_t* ShmPresenter::Pixels() const {
  return static_cast<uint32_t*>(impl_->current.pixels);
}

int32_t ShmPresenter::Width() const {
  return impl_->current.width;
}

int32_t ShmPresenter::Height() const {
  return impl_->current.height;
}

size_t ShmPresenter::Bytes() const {
  return impl_->current.bytes;
}

bool ShmPresenter::Show(int32_t x, int32_t y, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  Impl& d = *impl_;
  if (d.broken) return false;
  d.DropRetired();
  x = std::max(x, 0);
  y = std::max(y, 0);
  width = std::min(width, d.current.width - x);
  height = std::min(height, d.current.height - y);
  if (!d.current.attached) {
    // The server's first read of a buffer it has just mapped faults its
    // pages in one by one: milliseconds for a window, several times what
    // sending the same pixels takes. So a new buffer's first frame is sent
    // (the requests hold a copy: the canvas is free again on return), and
    // the server maps the buffer after it, for the frames to come. The frame
    // goes in pieces of at most 256 kB. The window's very first one is
    // handled by the server in one go, so no other program (a compositor, a
    // screen reader) sees a part of it; a frame after a resize may tear as
    // any does.
    if (!d.MakeImage(&d.current)) {
      d.broken = true;
      return false;
    }
    if (width > 0 && height > 0) {
      const bool whole = !d.shown;
      if (whole) XGrabServer(d.display);
      XPutImage(d.display, d.window, d.gc, d.current.image, x, y, x, y, unsigned(width),
                unsigned(height));
      if (whole) XUngrabServer(d.display);
      d.shown = true;
    }
    if (!d.Attach(&d.current)) {
      d.broken = true;
      return false;
    }
    return true;
  }
  if (width <= 0 || height <= 0) return true;
  XShmPutImage(d.display, d.window, d.gc, d.current.image, x, y, x, y, unsigned(width),
               unsigned(height), False);
  // The server reads the pixels when it handles the request: only after
  // this round trip may the canvas be drawn again.
  XSync(d.display, False);
  return true;
}

}  // namespace platform
