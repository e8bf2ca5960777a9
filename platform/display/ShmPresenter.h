#pragma once

// A window's pixels in memory shared with the X server: drawn in place and
// shown without a copy, in a buffer that outlives resizes within its size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct SDL_Window;

namespace platform {

class ShmPremade;

class ShmPresenter {
 public:
  // Made before its window exists, on any thread: memory for the first
  // frames of a presenter of width × height pixels, ordinary memory in huge
  // pages where the system gives them, so that the window's first frame
  // takes one fault for its pages instead of one a page (memory shared with
  // the server cannot be in huge pages). The presenter sends the frames
  // drawn there, and moves the canvas to shared memory, readied by a helper
  // after the first frame, at a later Show. Null when no memory was given.
  static std::unique_ptr<ShmPremade> Premake(int32_t width, int32_t height);
  // Main thread. A presenter whose buffer holds width × height pixels; null
  // where the window is not an X11 window, the server shares no memory with
  // this program, or its pixels are not 32-bit xRGB in this machine's byte
  // order. Premade memory of the same size is used (once its helper is
  // done); other memory is let go of.
  static std::unique_ptr<ShmPresenter> Create(SDL_Window* window, int32_t width, int32_t height,
                                              std::unique_ptr<ShmPremade> premade = nullptr);
  // Main thread, before the display connection closes.
  ~ShmPresenter();
  // Main thread, before the first Show: called on the helper's thread once
  // the shared memory readied for premade memory is there, so that the
  // window shows again and moves to it (a Show of nothing will); until it
  // does, both are held.
  void SetSharedMemoryReadyHook(std::function<void()> hook);
  ShmPresenter(const ShmPresenter&) = delete;
  ShmPresenter& operator=(const ShmPresenter&) = delete;

  // Any thread, with the caller's lock that also guards Show: a buffer of at
  // least width × height pixels, rows of Width() pixels. A larger buffer is
  // new (zeroed) and a quarter larger than asked, so a window dragged wider
  // does not make one per step; the old one stays mapped until the next
  // Show lets the server go of it. Null when no memory could be shared (the
  // presenter is then of no further use).
  uint32_t* Reserve(int32_t width, int32_t height);
  uint32_t* Pixels() const;
  int32_t Width() const;
  int32_t Height() const;
  size_t Bytes() const;

  // Main thread: puts the rectangle of the buffer at the same place in the
  // window and returns once the server has read it, so the buffer may be
  // drawn again. A buffer's first frame is sent in the request, and the
  // server maps the buffer after it; premade memory's frames are all sent.
  // Pixels() may differ after it, whatever it returns (premade memory gave
  // way to shared memory holding the same pixels, and is gone): the canvas
  // is there from then on. False when the server refused the buffer (the
  // presenter is then of no further use; that frame may have been shown).
  bool Show(int32_t x, int32_t y, int32_t width, int32_t height);

 private:
  struct Impl;
  explicit ShmPresenter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Memory made for a presenter before its window (ShmPresenter::Premake).
class ShmPremade {
 public:
  // Waits for the helper, then lets go of memory no presenter took.
  ~ShmPremade();
  ShmPremade(const ShmPremade&) = delete;
  ShmPremade& operator=(const ShmPremade&) = delete;

 private:
  friend class ShmPresenter;
  struct Parts;
  ShmPremade();
  std::unique_ptr<Parts> parts_;
};

}  // namespace platform
