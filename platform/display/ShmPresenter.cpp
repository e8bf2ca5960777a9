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
#include <atomic>
#include <cstring>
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
// Ordinary memory for a window's first frames, in huge pages where the
// system gives them (a whole number of them): one fault backs it, where
// memory shared with the server takes one a page.
struct FirstBuffer {
  XImage* image = nullptr;  // made on the main thread
  void* pixels = nullptr;
  size_t bytes = 0;  // as allocated
  int32_t width = 0;
  int32_t height = 0;
};
}  // namespace shm
using shm::FirstBuffer;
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

// An image over pixels that are not its own allocation.
void DropImage(XImage** image) {
  if (!*image) return;
  (*image)->data = nullptr;
  XDestroyImage(*image);
  *image = nullptr;
}

// Lets go of a segment the server no longer holds: one never attached, or
// one detached and followed by a round trip. An empty one (taken by a
// presenter) is left alone.
void ReleaseSegment(Segment* segment) {
  if (!segment->pixels) return;
  DropImage(&segment->image);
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

bool MakeFirstBuffer(int32_t width, int32_t height, FirstBuffer* buffer) {
  constexpr size_t kHugePage = size_t(2) << 20;
  const size_t used = size_t(width) * size_t(height) * 4;
  const size_t bytes = (used + kHugePage - 1) / kHugePage * kHugePage;
  void* pixels = AllocatePages(bytes);
  if (!pixels) return false;
  buffer->pixels = pixels;
  buffer->bytes = bytes;
  buffer->width = width;
  buffer->height = height;
  return true;
}

void ReleaseFirstBuffer(FirstBuffer* buffer) {
  DropImage(&buffer->image);
  FreePages(buffer->pixels, buffer->bytes);
  *buffer = FirstBuffer();
}

}  // namespace

struct ShmPremade::Parts {
  FirstBuffer first;  // pixels null once a presenter took it
};

ShmPremade::ShmPremade() : parts_(std::make_unique<Parts>()) {}

ShmPremade::~ShmPremade() {
  ReleaseFirstBuffer(&parts_->first);
}

std::unique_ptr<ShmPremade> ShmPresenter::Premake(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return nullptr;
  std::unique_ptr<ShmPremade> premade(new ShmPremade());
  if (!MakeFirstBuffer(width, height, &premade->parts_->first)) return nullptr;
  return premade;
}

struct ShmPresenter::Impl {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  std::mutex mutex;  // guards the buffers between Reserve and Show
  // The canvas until the shared segment is ready (pixels null after): the
  // first frames are sent, as a new segment's first frame is anyway, and a
  // helper readies the segment's pages meanwhile, after the first frame.
  FirstBuffer first;
  FirstBuffer retired_first;  // let go of at the next Show
  Segment pending;            // the helper's; the main thread's once `ready`
  std::thread readying;
  std::atomic<bool> ready{false};
  std::function<void()> ready_hook;  // set before the helper starts
  bool pending_failed = false;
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

  bool MakeImage(FirstBuffer* buffer) {
    if (!buffer->image)
      buffer->image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0,
                                   static_cast<char*>(buffer->pixels), unsigned(buffer->width),
                                   unsigned(buffer->height), 32, buffer->width * 4);
    return buffer->image != nullptr;
  }

  // Main thread: the rectangle of `image` sent in the request, which holds
  // a copy (the canvas is free again on return); false when it is empty.
  // The frame goes in pieces of at most 256 kB. The window's very first one
  // is handled by the server in one go, so no other program (a compositor,
  // a screen reader) sees a part of it; a frame after a resize may tear as
  // any does.
  bool Send(XImage* image, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    const bool whole = !shown;
    if (whole) XGrabServer(display);
    XPutImage(display, window, gc, image, x, y, x, y, unsigned(width), unsigned(height));
    if (whole) XUngrabServer(display);
    shown = true;
    return true;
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
    ReleaseFirstBuffer(&retired_first);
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

  // Once the helper is done with it, the segment readied for the first
  // buffer's size, or none.
  void TakePending() {
    if (readying.joinable()) readying.join();
    ready.store(false);
  }

  // After the first buffer's first frame: a segment of its size, its pages
  // readied by a helper (backed, and each written once) while the program
  // goes on.
  void PrepareSegment() {
    if (readying.joinable() || pending.pixels || pending_failed) return;
    pending.width = first.width;
    pending.height = first.height;
    try {
      readying = std::thread([this] {
        PlatformSetThreadName("shm_pages");
        if (MakeSegment(pending.width, pending.height, &pending))
          ReadyPages(pending.pixels, pending.bytes);
        ready.store(true);
        if (ready_hook) ready_hook();
      });
    } catch (const std::system_error&) {
      pending_failed = true;
    }
  }

  // The first buffer gives way to the readied segment, which takes its
  // pixels: the canvas keeps what was drawn. The buffer goes at once: the
  // caller draws into Pixels() from the Show that moved it on.
  void SwitchToSegment() {
    TakePending();
    if (!pending.pixels) {
      // No memory to share: the first buffer is sent, frame after frame.
      pending = Segment();
      pending_failed = true;
      return;
    }
    std::memcpy(pending.pixels, first.pixels, size_t(first.width) * size_t(first.height) * 4);
    current = pending;
    pending = Segment();
    ReleaseFirstBuffer(&first);
  }

  // Any thread, under `mutex`: the first buffer and any segment readied for
  // it are given up for good (the window outgrew them).
  void DropFirst() {
    if (!first.pixels) return;
    TakePending();
    ReleaseSegment(&pending);
    pending = Segment();
    pending_failed = false;
    ReleaseFirstBuffer(&retired_first);
    retired_first = first;
    first = FirstBuffer();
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
    FirstBuffer& made = premade->parts_->first;
    if (made.width == width && made.height == height) {
      impl->first = made;
      made = FirstBuffer();
    }
    premade.reset();
  }
  if (!impl->first.pixels && !MakeSegment(width, height, &impl->current)) return nullptr;
  // From here a presenter that is not returned lets its buffers go.
  Impl& d = *impl;
  std::unique_ptr<ShmPresenter> presenter(new ShmPresenter(std::move(impl)));
  const XImage* image = nullptr;
  if (d.first.pixels) {
    if (!d.MakeImage(&d.first)) return nullptr;
    image = d.first.image;
  } else {
    if (!d.MakeImage(&d.current)) return nullptr;
    image = d.current.image;
  }
  if (image->bits_per_pixel != 32 || image->bytes_per_line != width * 4 ||
      image->byte_order != (SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst))
    return nullptr;
  d.gc = XCreateGC(d.display, d.window, 0, nullptr);
  if (!d.gc) return nullptr;
  return presenter;
}

ShmPresenter::~ShmPresenter() {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  Impl& d = *impl_;
  d.TakePending();
  ReleaseSegment(&d.pending);
  ReleaseFirstBuffer(&d.first);
  d.retired.push_back(d.current);
  d.current = Segment();
  d.DropRetired();
  if (d.gc) XFreeGC(d.display, d.gc);
}

void ShmPresenter::SetSharedMemoryReadyHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  if (!impl_->readying.joinable()) impl_->ready_hook = std::move(hook);
}

uint32_t* ShmPresenter::Reserve(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  Impl& d = *impl_;
  if (d.broken) return nullptr;
  if (d.first.pixels) {
    if (width <= d.first.width && height <= d.first.height)
      return static_cast<uint32_t*>(d.first.pixels);
  } else if (width <= d.current.width && height <= d.current.height) {
    return static_cast<uint32_t*>(d.current.pixels);
  }
  Segment grown;
  const int32_t w = std::max(width, std::max(d.current.width, d.first.width));
  const int32_t h = std::max(height, std::max(d.current.height, d.first.height));
  if (!MakeSegment(w + w / 4, h + h / 4, &grown)) {
    d.broken = true;
    return nullptr;
  }
  d.DropFirst();
  d.retired.push_back(d.current);
  d.current = grown;
  return static_cast<uint32_t*>(d.current.pixels);
}

uint32_t* ShmPresenter::Pixels() const {
  const Impl& d = *impl_;
  return static_cast<uint32_t*>(d.first.pixels ? d.first.pixels : d.current.pixels);
}

int32_t ShmPresenter::Width() const {
  return impl_->first.pixels ? impl_->first.width : impl_->current.width;
}

int32_t ShmPresenter::Height() const {
  return impl_->first.pixels ? impl_->first.height : impl_->current.height;
}

size_t ShmPresenter::Bytes() const {
  const Impl& d = *impl_;
  return d.first.pixels ? size_t(d.first.width) * size_t(d.first.height) * 4 : d.current.bytes;
}

bool ShmPresenter::Show(int32_t x, int32_t y, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(impl_->mutex);
  Impl& d = *impl_;
  if (d.broken) return false;
  d.DropRetired();
  if (d.first.pixels && !d.pending_failed && d.ready.load()) d.SwitchToSegment();
  x = std::max(x, 0);
  y = std::max(y, 0);
  width = std::min(width, (d.first.pixels ? d.first.width : d.current.width) - x);
  height = std::min(height, (d.first.pixels ? d.first.height : d.current.height) - y);
  if (d.first.pixels) {
    // Sent, as the first frame of any buffer is.
    if (!d.MakeImage(&d.first)) {
      d.broken = true;
      return false;
    }
    if (d.Send(d.first.image, x, y, width, height)) {
      XFlush(d.display);
      d.PrepareSegment();
    }
    return true;
  }
  if (!d.current.attached) {
    // The server's first read of a buffer it has just mapped faults its
    // pages in one by one: milliseconds for a window, several times what
    // sending the same pixels takes. So a new buffer's first frame is sent,
    // and the server maps the buffer after it, for the frames to come.
    if (!d.MakeImage(&d.current)) {
      d.broken = true;
      return false;
    }
    d.Send(d.current.image, x, y, width, height);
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
